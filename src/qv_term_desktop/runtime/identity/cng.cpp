/*
 * Performs P-256 key agreement, signing and verification, AES-256-GCM sealing and HKDF through
 * OpenSSL, converting between its objects and fixed byte layouts. Raw points become OpenSSL keys
 * through one import helper that also validates them. A new signing key is packed into a private
 * blob, and the public-part and signing functions slice that blob at the same offsets. Failed
 * library calls mostly surface as CngError, while a malformed signature or an unacceptable encoded
 * point is reported through the return value. The state kept between calls is a mutex-guarded
 * cache of verification keys.
 */
#include "qv_term_desktop/runtime/identity/cng.h"

#include "qv_term_desktop/runtime/identity/bytes.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>

#include <QHash>

#include <cstring>
#include <memory>
#include <mutex>

namespace qv::identity {
namespace {

// Statuses of failures found by the software layer itself, for the log.
constexpr std::uint32_t STATUS_INVALID_PARAMETER = 0xC000000Du;
constexpr std::uint32_t STATUS_UNSUCCESSFUL = 0xC0000001u;

// The field prime of P-256, big-endian.
constexpr unsigned char P256_P[32] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff,
                                      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// One deleter serves the OpenSSL types owned here, so a throw halfway through a function releases
// what was already created. Numbers go through BN_clear_free because some of them are private
// scalars.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(EC_GROUP* p) const { EC_GROUP_free(p); }
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
template <class T>
using Own = std::unique_ptr<T, Free>;

const auto* u8(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// The low byte goes first: 32 is appended as 20 00 00 00 in hex.
void put_le32(QByteArray& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// Starts at byte 3 so that byte 0 ends up lowest. The array must hold at least four bytes, which
// the caller checks beforehand.
std::uint32_t get_le32(const QByteArray& in)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(in[i]);
    }
    return v;
}

// Both numbers are big-endian and 32 bytes long, so the byte order used by memcmp equals their
// numeric order. The prime itself does not count as below.
bool below_p(const char* be32)
{
    return std::memcmp(be32, P256_P, 32) < 0;
}

void require_point(const QByteArray& point)
{
    // The size is tested first, so an empty array is never indexed.
    if (point.size() != POINT_BYTES || static_cast<unsigned char>(point[0]) != 0x04) {
        throw std::invalid_argument("точка P-256 должна занимать 65 байт и начинаться с 0x04");
    }
}

void require_private_blob(const QByteArray& blob)
{
    if (blob.size() != PRIVATE_BLOB_BYTES) {
        throw std::invalid_argument("закрытый ключ ECDSA должен занимать 104 байта");
    }
}

// An EC key over P-256 from a point (and a private scalar, when given).
Own<EVP_PKEY> make_key(const QByteArray& point, const QByteArray* scalar, const QString& step)
{
    Own<OSSL_PARAM_BLD> build(OSSL_PARAM_BLD_new());
    Own<BIGNUM> d;
    if (scalar) {
        d.reset(BN_bin2bn(u8(*scalar), static_cast<int>(scalar->size()), nullptr));
    }
    // A scalar that was given but could not be converted must stop here; otherwise the key would
    // be built without its private half.
    if (!build || (scalar && !d) ||
        !OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
        !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                          static_cast<size_t>(point.size())) ||
        (d && !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()))) {
        throw CngError(step, STATUS_UNSUCCESSFUL);
    }
    // The builder only refers to the pushed values until this call, so the point and the number
    // must stay alive up to here.
    Own<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(build.get()));
    Own<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        throw CngError(step, STATUS_INVALID_PARAMETER);
    }
    Own<EVP_PKEY> owned(key);
    // The import takes the point as given; a key off the curve is refused here.
    Own<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    // With a scalar, the pairwise check shows that it belongs to the point, so a blob whose halves
    // do not match is refused. Without one, the point alone is validated.
    if (!check || (scalar ? EVP_PKEY_pairwise_check(check.get()) : EVP_PKEY_public_check(check.get())) != 1) {
        throw CngError(step, STATUS_INVALID_PARAMETER);
    }
    return owned;
}

QByteArray public_point(EVP_PKEY* key, const QString& step)
{
    QByteArray out(POINT_BYTES, '\0');
    size_t length = 0;
    // The export must be exactly 65 bytes with a leading 0x04, because ecdsa_new cuts the
    // coordinates out at fixed offsets. A compressed encoding would have 33 bytes and is refused.
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, reinterpret_cast<unsigned char*>(out.data()),
                                        static_cast<size_t>(out.size()), &length) != 1 ||
        length != POINT_BYTES || out[0] != 0x04) {
        throw CngError(step, 0);
    }
    return out;
}

Own<EVP_PKEY> new_p256_key(const QString& step)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) {
        throw CngError(step, STATUS_UNSUCCESSFUL);
    }
    return Own<EVP_PKEY>(key);
}

// Verification keys already imported and checked, by point: receipts of the same few signers are
// checked over and over, and the import with its full point check costs more than the check of
// a signature itself.
std::shared_ptr<EVP_PKEY> verification_key(const QByteArray& point)
{
    static std::mutex lock;
    static QHash<QByteArray, std::shared_ptr<EVP_PKEY>> keys;
    {
        const std::lock_guard guard(lock);
        if (const auto it = keys.constFind(point); it != keys.constEnd()) {
            return *it;
        }
    }
    // The import runs without the lock, so a slow check does not hold up lookups of other points.
    // Two threads may import the same point at once; the later insert replaces the earlier entry,
    // and the shared pointer keeps the replaced key alive for its user. A refused point throws
    // here and is never cached.
    std::shared_ptr<EVP_PKEY> key(make_key(point, nullptr, QStringLiteral("импорт ключа проверки")).release(),
                                  EVP_PKEY_free);
    const std::lock_guard guard(lock);
    // Bounds the cache: when 256 points are held, the whole table is dropped before the next one
    // goes in. Keys still in use survive through their shared pointers.
    if (keys.size() >= 256) {
        keys.clear();
    }
    keys.insert(point, key);
    return key;
}

}  // namespace

// Upper case is applied to the padded digits alone, so the prefix keeps its small x: status
// 0x8009000F gives "step: 0x8009000F", and status 0 gives "step: 0x00000000".
CngError::CngError(const QString& step, std::uint32_t status)
    : std::runtime_error(QStringLiteral("%1: 0x%2")
                             .arg(step, QStringLiteral("%1").arg(status, 8, 16, QLatin1Char('0')).toUpper())
                             .toStdString()),
      status(status)
{}

// Each call makes a new key pair and frees its private half on return, so the same peer yields a
// different point and secret every time. The secret is handed over raw, and wiping it is left to
// the caller.
std::pair<QByteArray, QByteArray> ecdh_agree(const QByteArray& peer_point)
{
    require_point(peer_point);
    const QString step = QStringLiteral("согласование ECDH");
    // The peer's point is imported first, so a bad one fails before a temporary key is generated.
    Own<EVP_PKEY> peer = make_key(peer_point, nullptr, QStringLiteral("импорт ключа получателя"));
    Own<EVP_PKEY> own = new_p256_key(QStringLiteral("создание временного ключа"));
    const QByteArray own_point = public_point(own.get(), step);
    Own<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    size_t length = 0;
    // The call without a buffer asks for the length. The buffer below is fixed at 32 bytes, so
    // another length is refused before anything is written.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1 || length != 32) {
        throw CngError(step, STATUS_UNSUCCESSFUL);
    }
    QByteArray secret(32, '\0');
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) != 1 || length != 32) {
        wipe(secret);
        throw CngError(step, STATUS_UNSUCCESSFUL);
    }
    return {own_point, secret};
}

// The caller must supply a new IV for each message under the same key, since GCM loses its
// guarantees when such a pair repeats.
QByteArray aes_gcm_seal(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext, const QByteArray& aad)
{
    if (key.size() != 32 || iv.size() != 12) {
        throw std::invalid_argument("AES-256-GCM требует ключ 32 байта и вектор 12 байт");
    }
    const QString step = QStringLiteral("шифрование AES-GCM");
    Own<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    // GCM does not change the length: 100 bytes of plaintext give 116, with the tag starting at
    // offset 100. An empty plaintext gives the tag alone.
    QByteArray out(plaintext.size() + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int n = 0;
    // The cipher is chosen without a key or IV first, so that the IV length is settled before the
    // IV itself is read.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(iv)) != 1) {
        throw CngError(step, STATUS_UNSUCCESSFUL);
    }
    // The null output marks these bytes as authenticated only; they do not appear in the result.
    // They have to be fed in before the plaintext.
    if (!aad.isEmpty() && EVP_EncryptUpdate(ctx.get(), nullptr, &n, u8(aad), static_cast<int>(aad.size())) != 1) {
        throw CngError(step, STATUS_UNSUCCESSFUL);
    }
    if (!plaintext.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), o, &n, u8(plaintext), static_cast<int>(plaintext.size())) != 1) {
        throw CngError(step, STATUS_UNSUCCESSFUL);
    }
    // Finalising writes no bytes in this mode, so the buffer only gives the call somewhere to
    // point. The tag can be read only after that step.
    unsigned char rest[16];
    if (EVP_EncryptFinal_ex(ctx.get(), rest, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, o + plaintext.size()) != 1) {
        throw CngError(step, STATUS_UNSUCCESSFUL);
    }
    return out;
}

std::pair<QByteArray, QByteArray> ecdsa_new()
{
    const QString step = QStringLiteral("создание ключа ECDSA");
    Own<EVP_PKEY> key = new_p256_key(step);
    const QByteArray point = public_point(key.get(), step);
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) {
        throw CngError(step, STATUS_UNSUCCESSFUL);
    }
    Own<BIGNUM> d(raw);
    QByteArray scalar(32, '\0');
    // Pads on the left with zeros. A small scalar would otherwise come out shorter than 32 bytes
    // and leave the blob below 104.
    if (BN_bn2binpad(d.get(), reinterpret_cast<unsigned char*>(scalar.data()), 32) != 32) {
        throw CngError(step, STATUS_UNSUCCESSFUL);
    }
    // Layout: magic at 0, coordinate size at 4, X at 8, Y at 40, scalar at 72, ending at 104. The
    // leading 0x04 of the point is dropped and put back by ecdsa_public. The blob holds the
    // private key, so the caller has to wipe it.
    QByteArray blob;
    blob.reserve(PRIVATE_BLOB_BYTES);
    put_le32(blob, ECDSA_PRIVATE_P256_MAGIC);
    put_le32(blob, 32);
    blob.append(point.mid(1));
    blob.append(scalar);
    wipe(scalar);
    return {blob, point};
}

// Only the size is checked here. Whether the scalar belongs to this point shows when ecdsa_sign
// imports both.
QByteArray ecdsa_public(const QByteArray& private_blob)
{
    require_private_blob(private_blob);
    return QByteArray(1, '\x04') + private_blob.mid(8, 64);
}

QList<QByteArray> ecdsa_sign(const QByteArray& private_blob, const QList<QByteArray>& digests)
{
    require_private_blob(private_blob);
    if (get_le32(private_blob) != ECDSA_PRIVATE_P256_MAGIC) {
        throw std::invalid_argument("закрытый ключ ECDSA имеет чужую сигнатуру формата");
    }
    // All digests are checked before the key is imported, so one of the wrong size stops the batch
    // before anything is signed.
    for (const QByteArray& digest : digests) {
        if (digest.size() != 32) {
            throw std::invalid_argument("подписывается только хеш SHA-256 (32 байта)");
        }
    }
    const QString step = QStringLiteral("подпись ECDSA");
    QByteArray scalar = private_blob.mid(72, 32);
    // Declared right after the scalar, so the copy is cleared on every way out, including a failed
    // import or signature.
    WipeOnExit wipe_scalar(scalar);
    Own<EVP_PKEY> key = make_key(ecdsa_public(private_blob), &scalar, QStringLiteral("импорт закрытого ключа"));
    Own<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) {
        throw CngError(step, STATUS_UNSUCCESSFUL);
    }
    QList<QByteArray> out;
    for (const QByteArray& digest : digests) {
        // OpenSSL returns the signature in DER. Two integers of at most 33 bytes, each with a
        // 2-byte header, inside a 2-byte outer header make 2 + 2 × 35 = 72 bytes, so 80 are
        // enough. The length is set anew each round, because the call reads it as capacity and
        // overwrites it with the actual size.
        unsigned char der[80];
        size_t length = sizeof der;
        if (EVP_PKEY_sign(ctx.get(), der, &length, u8(digest), 32) != 1) {
            throw CngError(step, STATUS_UNSUCCESSFUL);
        }
        const unsigned char* p = der;
        Own<ECDSA_SIG> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length)));
        QByteArray raw(SIGNATURE_BYTES, '\0');
        auto* r = reinterpret_cast<unsigned char*>(raw.data());
        // DER drops leading zeros, so both numbers are padded back to 32 bytes; r then always
        // starts at 0 and s at 32.
        if (!sig || BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), r, 32) != 32 ||
            BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), r + 32, 32) != 32) {
            throw CngError(step, STATUS_UNSUCCESSFUL);
        }
        out.append(raw);
    }
    return out;
}

bool ecdsa_verify(const QByteArray& point, const QByteArray& digest, const QByteArray& signature)
{
    require_point(point);
    // The key comes before the signature check, so an invalid point throws even when the signature
    // has the wrong length.
    const std::shared_ptr<EVP_PKEY> key = verification_key(point);
    if (signature.size() != SIGNATURE_BYTES || digest.size() != 32) {
        return false;
    }
    Own<ECDSA_SIG> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(u8(signature), 32, nullptr);
    BIGNUM* s = BN_bin2bn(u8(signature) + 32, 32, nullptr);
    // A successful set0 takes ownership of both numbers, and sig frees them from then on. On
    // failure they still belong to this function, and BN_free accepts null.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    // Verification expects DER, so the raw pair is encoded again. With a null pointer passed in,
    // OpenSSL allocates the buffer, which is why it is freed below.
    const int der_length = i2d_ECDSA_SIG(sig.get(), &der);
    if (der_length <= 0) {
        return false;
    }
    Own<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // A mismatch is reported as 0 and an error as a negative value; comparing with 1 turns both
    // into false.
    const bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
                    EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(der_length), u8(digest), 32) == 1;
    OPENSSL_free(der);
    return ok;
}

QByteArray hkdf_sha256(const QByteArray& ikm, const QByteArray& salt, const QByteArray& info, int length)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    Own<EVP_KDF_CTX> ctx(kdf ? EVP_KDF_CTX_new(kdf) : nullptr);
    // The context keeps its own reference, so the fetched one can go at once; freeing null is
    // allowed.
    EVP_KDF_free(kdf);
    QByteArray out(length, '\0');
    char digest[] = "SHA256";
    // These constructors take non-const pointers even for inputs, hence the casts; the derivation
    // only reads them. No mode is set, which leaves HKDF at its default of extract and expand.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(ikm.constData()),
                                          static_cast<size_t>(ikm.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.constData()),
                                          static_cast<size_t>(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.constData()),
                                          static_cast<size_t>(info.size())),
        OSSL_PARAM_construct_end(),
    };
    // HKDF yields at most 255 blocks of 32 bytes, so a length above 8160 fails here and throws.
    if (!ctx || EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(length),
                               params) != 1) {
        wipe(out);
        throw CngError(QStringLiteral("вывод ключа HKDF"), STATUS_UNSUCCESSFUL);
    }
    return out;
}

std::optional<QByteArray> p256_point(const QByteArray& encoded)
{
    const auto first = encoded.isEmpty() ? 0 : static_cast<unsigned char>(encoded[0]);
    // The length must fit the lead byte. This also turns away the one-byte encoding of infinity
    // and the hybrid forms 0x06 and 0x07, which OpenSSL's decoder would accept.
    if (!((encoded.size() == 65 && first == 0x04) || (encoded.size() == 33 && (first == 0x02 || first == 0x03)))) {
        return std::nullopt;
    }
    // X starts at offset 1 and Y at 33. A compressed point ends at 33, so Y is compared only for
    // the long form.
    if (!below_p(encoded.constData() + 1) || (encoded.size() == 65 && !below_p(encoded.constData() + 33))) {
        return std::nullopt;
    }
    Own<EC_GROUP> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    Own<EC_POINT> point(group ? EC_POINT_new(group.get()) : nullptr);
    if (!point ||
        EC_POINT_oct2point(group.get(), point.get(), u8(encoded), static_cast<size_t>(encoded.size()), nullptr) != 1 ||
        EC_POINT_is_on_curve(group.get(), point.get(), nullptr) != 1 ||
        EC_POINT_is_at_infinity(group.get(), point.get())) {
        return std::nullopt;
    }
    // For a compressed input the decoder has already computed Y from X and the parity in the lead
    // byte, so both encodings of one point give the same 65 bytes.
    QByteArray out(65, '\0');
    if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                           reinterpret_cast<unsigned char*>(out.data()), 65, nullptr) != 65) {
        return std::nullopt;
    }
    return out;
}

}  // namespace qv::identity
