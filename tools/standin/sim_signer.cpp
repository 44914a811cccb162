/*
 * Turns hex key material into two P-256 keys and an Ed25519 seed, then uses them to publish a
 * signed registry, open sealed envelopes, verify mandates and sign receipts. read_signer_keys
 * builds the key set first and the SimSigner constructor derives both public points from it; the
 * other methods are const, share just those keys and points, and need no order among themselves.
 * Envelopes and mandates pass from shape checks to the signature check, and an envelope is
 * decrypted only after its signature holds. What open and check_mandate do not accept ends in
 * SignerRefusal, while an unusable key file ends in std::runtime_error.
 */
#include "sim_signer.h"

#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "qv_term_desktop/runtime/identity/instant.h"
#include "qv_term_desktop/wire/json.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

#ifndef QV_STANDIN_SIGNER_KEYS
#define QV_STANDIN_SIGNER_KEYS ""
#endif

namespace qv::standin {

using identity::JsonValue;

namespace {

// The free function is a template argument, so the owning pointers below store no deleter state.
// Numbers use BN_clear_free, which wipes a private scalar before its memory is released.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Digest = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

// The pointer looks into the array's own storage, so it holds only while the array lives
// unchanged.
const unsigned char* u8(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// Being noreturn, it lets callers test an optional, refuse, and then dereference it without an
// else branch.
[[noreturn]] void refuse(const char* reason)
{
    throw SignerRefusal(QString::fromLatin1(reason));
}

// The private blob of a P-256 key from its scalar: the point d·G, then the scalar.
QByteArray blob_of(const QByteArray& scalar)
{
    const Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    const Point point(EC_POINT_new(group.get()));
    const Number d(BN_bin2bn(u8(scalar), int(scalar.size()), nullptr));
    QByteArray encoded(identity::POINT_BYTES, '\0');
    // The size is tested here because BN_bin2bn takes any length. A zero scalar gives the point at
    // infinity, whose encoding is one byte, so the length comparison turns it down as well.
    if (scalar.size() != 32 || !EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, nullptr) ||
        EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                           reinterpret_cast<unsigned char*>(encoded.data()), std::size_t(encoded.size()),
                           nullptr) != std::size_t(identity::POINT_BYTES)) {
        throw std::runtime_error("not a P-256 private key");
    }
    QByteArray blob;
    // Each word goes in lowest byte first whatever the host's byte order, so 32 is stored as 20 00
    // 00 00.
    for (std::uint32_t word : {identity::ECDSA_PRIVATE_P256_MAGIC, std::uint32_t(32)}) {
        for (int i = 0; i < 4; ++i) {
            blob.append(char((word >> (8 * i)) & 0xff));
        }
    }
    // mid(1) drops the 0x04 byte that marks an uncompressed point. That leaves 8 header bytes, 64
    // of x and y and 32 of scalar, 104 in all, with the scalar at offset 72, where shared_secret
    // reads it.
    return blob + encoded.mid(1) + scalar;
}

// The x-coordinate of d·P: the ECDH secret of the signer's key and the envelope's ephemeral point.
std::optional<QByteArray> shared_secret(const QByteArray& blob, const QByteArray& peer)
{
    const Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    const Point point(EC_POINT_new(group.get()));
    const Point product(EC_POINT_new(group.get()));
    // The blob must have the layout blob_of makes: 8 header bytes and 64 point bytes come before
    // the scalar.
    const Number d(BN_bin2bn(u8(blob) + 72, 32, nullptr));
    const Number x(BN_new());
    QByteArray out(32, '\0');
    // The length test admits only the uncompressed form, and EC_POINT_oct2point fails for a point
    // off the curve. BN_bn2binpad pads on the left, so an x with leading zero bytes still gives 32
    // bytes and the same derived key on both sides.
    if (peer.size() != identity::POINT_BYTES ||
        !EC_POINT_oct2point(group.get(), point.get(), u8(peer), std::size_t(peer.size()), nullptr) ||
        !EC_POINT_mul(group.get(), product.get(), nullptr, point.get(), d.get(), nullptr) ||
        !EC_POINT_get_affine_coordinates(group.get(), product.get(), x.get(), nullptr, nullptr) ||
        BN_bn2binpad(x.get(), reinterpret_cast<unsigned char*>(out.data()), 32) != 32) {
        return std::nullopt;
    }
    return out;
}

// Opens AES-256-GCM data whose last 16 bytes are the tag. The key must be 32 bytes long, as open
// derives it; a wrong tag, key, IV or additional data gives nullopt.
std::optional<QByteArray> gcm_open(const QByteArray& key, const QByteArray& iv, const QByteArray& sealed,
                                   const QByteArray& aad)
{
    // Exactly 16 bytes is allowed: that is a tag over an empty plaintext.
    if (sealed.size() < 16 || iv.size() != 12) {
        return std::nullopt;
    }
    const QByteArray ct = sealed.left(sealed.size() - 16);
    QByteArray tag = sealed.right(16);
    // The 16 spare bytes keep the buffer from being empty when there is no ciphertext.
    QByteArray out(ct.size() + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const Cipher ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    int total = 0;
    // The order matters to OpenSSL: cipher, IV length, then key and IV, then the additional data
    // (null output), then the ciphertext. The tag has to be set before EVP_DecryptFinal_ex, which
    // compares it; until that returns 1 the plaintext in the buffer is unverified and must not
    // leave this function.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(iv)) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &n, u8(aad), int(aad.size())) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), o, &total, u8(ct), int(ct.size())) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), o + total, &n) == 1;
    if (!ok) {
        return std::nullopt;
    }
    // In GCM the final step writes no bytes, so the data update's count is the whole plaintext: 40
    // sealed bytes give 24.
    out.truncate(total);
    return out;
}

QByteArray ed25519_sign(const QByteArray& seed, const QByteArray& message)
{
    const Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, u8(seed), std::size_t(seed.size())));
    const Digest ctx(EVP_MD_CTX_new());
    unsigned char signature[64];
    std::size_t length = sizeof(signature);
    // No digest is named because Ed25519 hashes the message itself, which is also why the one-shot
    // EVP_DigestSign is used instead of update calls.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length, u8(message), std::size_t(message.size())) != 1) {
        throw std::runtime_error("the registry cannot be signed");
    }
    return QByteArray(reinterpret_cast<const char*>(signature), int(length));
}

// The limit counts UTF-8 bytes, not QString characters, so a two-byte letter counts twice; a text
// of exactly TEXT_LIMIT bytes still passes.
std::optional<JsonValue> parse(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > SimSigner::TEXT_LIMIT) {
        return std::nullopt;
    }
    return identity::parse_json(std::string_view(utf8.constData(), std::size_t(utf8.size())), 8);
}

// A missing member and one of another type are refused alike, so callers get a string or do not
// continue.
QString member_text(const JsonValue& object, const char* name)
{
    const JsonValue* value = object.find(name);
    if (!value || !value->is_string()) {
        refuse("invalid");
    }
    return QString::fromStdString(value->text());
}

JsonValue text_value(const QString& text)
{
    return JsonValue::string(text.toStdString());
}

}  // namespace

QString default_signer_keys_path()
{
    return QString::fromUtf8(QV_STANDIN_SIGNER_KEYS);
}

SignerKeys read_signer_keys(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read the signer keys " + path.toStdString());
    }
    // Parsing without exceptions yields a discarded value for broken JSON. That is not an object,
    // so the first lookup below reports it as a missing member, such as "the signer keys lack
    // envelope.private".
    const auto doc = wire::Json::parse(file.read(65536).toStdString(), nullptr, false);
    const auto text = [&](const char* key, const char* member) -> QByteArray {
        if (!doc.is_object() || !doc.contains(key) || !doc[key].is_object() || !doc[key].contains(member) ||
            !doc[key][member].is_string()) {
            throw std::runtime_error(std::string("the signer keys lack ") + key + "." + member);
        }
        return QByteArray::fromStdString(doc[key][member].get<std::string>());
    };
    SignerKeys keys;
    // The id is the one optional entry; without it the signer is called "standin".
    keys.signer = doc.is_object() && doc.contains("signer") && doc["signer"].is_string()
                      ? QString::fromStdString(doc["signer"].get<std::string>())
                      : QStringLiteral("standin");
    // fromHex skips characters that are not hex digits, so a typo shows up as a wrong length.
    // blob_of tests for 32 bytes here, and the seed is tested below.
    keys.envelope_blob = blob_of(QByteArray::fromHex(text("envelope", "private")));
    keys.receipt_blob = blob_of(QByteArray::fromHex(text("receipt", "private")));
    keys.registry_seed = QByteArray::fromHex(text("registry", "private"));
    // The file holds the domain without its line feed: 25 bytes there become the 26 tested next.
    keys.domain = text("registry", "domain") + '\n';
    if (keys.registry_seed.size() != 32 || keys.domain.size() != 26) {
        throw std::runtime_error("the signer keys hold no Ed25519 key or domain of the right size");
    }
    return keys;
}

// keys_ is declared before the two points and so is initialised first; they must read keys_, since
// the parameter has been moved from by then.
SimSigner::SimSigner(SignerKeys keys)
    : keys_(std::move(keys)),
      envelope_point_(identity::ecdsa_public(keys_.envelope_blob)),
      receipt_point_(identity::ecdsa_public(keys_.receipt_blob))
{}

// The kid is computed from the public point rather than stored, so the id that open compares with
// cannot drift from the key.
identity::SignerKey SimSigner::envelope_key() const
{
    return {identity::key_id(envelope_point_), identity::b64_text(envelope_point_)};
}

identity::SignerKey SimSigner::receipt_key() const
{
    return {identity::key_id(receipt_point_), identity::b64_text(receipt_point_)};
}

contracts::SignerRegistryView SimSigner::registry(const QList<QString>& exchanges, const QList<QString>& egress_ips,
                                                  const QList<QString>& also) const
{
    const auto key = [](const identity::SignerKey& k) {
        return wire::Json{{"kid", k.kid.toStdString()}, {"public", k.public_b64.toStdString()}};
    };
    wire::Json ips = wire::Json::array();
    for (const QString& ip : egress_ips) {
        ips.push_back(ip.toStdString());
    }
    // Each exchange maps to this signer's own id, and an exchange given twice just overwrites its
    // entry with the same value.
    wire::Json routes = wire::Json::object();
    for (const QString& exchange : exchanges) {
        routes[exchange.toStdString()] = keys_.signer.toStdString();
    }
    wire::Json signers = wire::Json::array();
    // This signer comes first; the ids in `also` get entries with the same two keys and the same
    // addresses.
    QList<QString> ids{keys_.signer};
    ids.append(also);
    for (const QString& id : ids) {
        signers.push_back({{"id", id.toStdString()},
                           {"name", "Stand-in signer"},
                           {"envelope", key(envelope_key())},
                           {"receipt", key(receipt_key())},
                           {"egress_ips", ips}});
    }
    // Serial and issue time are constants, so equal arguments give the same manifest text and,
    // Ed25519 being deterministic, the same signature.
    const wire::Json manifest = {{"v", 1},
                                 {"kind", "qv-term/signer-registry"},
                                 {"serial", 1},
                                 {"issued_at", "2026-01-01T00:00:00Z"},
                                 {"signers", signers},
                                 {"routes", routes}};
    contracts::SignerRegistryView view;
    // The signature covers the domain followed by the exact dumped text, so the manifest must
    // travel as this string; parsing and dumping it again could change the bytes.
    view.manifest = QString::fromStdString(manifest.dump());
    view.signature =
        QString::fromLatin1(ed25519_sign(keys_.registry_seed, keys_.domain + view.manifest.toUtf8()).toHex());
    return view;
}

SimSigner::Opened SimSigner::open(const QString& envelope, std::int64_t now_ms) const
{
    const auto parsed = parse(envelope);
    if (!parsed || !parsed->is_object()) {
        refuse("invalid");
    }
    const JsonValue* v = parsed->find("v");
    // A version that is no integer gives an empty optional, which compares unequal to the number
    // and is refused too.
    if (!v || v->as_int64() != identity::ENVELOPE_VERSION) {
        refuse("invalid");
    }
    const QString kid = member_text(*parsed, "kid");
    // Tested before the remaining members, so an envelope sealed for another key is answered with
    // "unknown_key" and not with a later "invalid".
    if (kid != envelope_key().kid) {
        refuse("unknown_key");
    }
    // The signed text is these six lines joined by line feeds: version, kid, epk, iv, ct, device.
    // The base64 goes in as received, not decoded, and the indexes 2 to 5 used below depend on
    // this order.
    QStringList lines{QString::number(identity::ENVELOPE_VERSION), kid};
    for (const char* name : {"epk", "iv", "ct", "device"}) {
        lines.append(member_text(*parsed, name));
    }
    const auto epk = identity::b64_strict(lines[2]);
    const auto iv = identity::b64_strict(lines[3]);
    const auto ct = identity::b64_strict(lines[4]);
    const auto device = identity::b64_strict(lines[5]);
    const auto sig = identity::b64_strict(member_text(*parsed, "sig"));
    if (!epk || !iv || !ct || !device || !sig || device->size() != identity::POINT_BYTES) {
        refuse("invalid");
    }
    // Verification can also throw on a malformed point or signature; both exception types become
    // the same refusal so that the caller sees only SignerRefusal.
    try {
        if (!identity::ecdsa_verify(*device, identity::sha256(lines.join(u'\n').toUtf8()), *sig)) {
            refuse("invalid");
        }
    } catch (const std::invalid_argument&) {
        refuse("invalid");
    } catch (const identity::CngError&) {
        refuse("invalid");
    }
    const auto secret = shared_secret(keys_.envelope_blob, *epk);
    if (!secret) {
        refuse("invalid");
    }
    // Both public points enter the derivation, the ephemeral one first, which ties the key to this
    // pair. The sealing side has to use the same order, or decryption fails.
    const QByteArray key = identity::hkdf_sha256(*secret, *epk + envelope_point_, identity::ENVELOPE_INFO, 32);
    // The additional data binds version, kid and device to the ciphertext. The two-argument arg()
    // replaces both places in one pass, so a percent sign in the kid is not expanded again.
    const auto plain = gcm_open(key, *iv, *ct, QStringLiteral("1\n%1\n%2").arg(kid, lines[5]).toUtf8());
    const auto body = plain ? identity::parse_json(plain->toStdString(), 8) : std::nullopt;
    // The device named inside the sealed body must be the same base64 text as the outer one that
    // the signature was checked against.
    if (!body || !body->is_object() || member_text(*body, "device") != lines[5]) {
        refuse("invalid");
    }
    const auto at = identity::parse_zoned_time(member_text(*body, "at"));
    if (!at) {
        refuse("invalid");
    }
    // The window reaches both ways and includes its edge: 300000 ms early or late passes, 300001
    // is stale. As the last test, it answers "stale" only for an envelope that is otherwise valid.
    if (std::abs(at->toMSecsSinceEpoch() - now_ms) > STALE_AFTER_MS) {
        refuse("stale");
    }
    return Opened{*body, lines[5]};
}

JsonValue SimSigner::check_mandate(const contracts::MandateInput& input) const
{
    const auto mandate = parse(input.mandate);
    const auto sig = identity::b64_strict(input.sig);
    if (!mandate || !mandate->is_object() || !sig) {
        refuse("invalid");
    }
    const auto device = identity::b64_strict(member_text(*mandate, "device"));
    const JsonValue* legs = mandate->find("legs");
    const JsonValue* version = mandate->find("version");
    // value_or(0) makes a version that is no integer fail the same way as 0; `legs` is only tested
    // for being an array.
    if (!device || !legs || !legs->is_array() || !version || version->as_int64().value_or(0) < 1) {
        refuse("invalid");
    }
    try {
        // The text must already be in canonical form, so a mandate that parses to the same values
        // but is written differently is refused even if its signature fits. The signature is
        // checked over the hash of exactly the bytes received.
        if (identity::canonical(*mandate) != input.mandate.toUtf8() ||
            !identity::ecdsa_verify(*device, identity::sha256(input.mandate.toUtf8()), *sig)) {
            refuse("invalid");
        }
    } catch (const std::invalid_argument&) {
        refuse("invalid");
    } catch (const identity::CngError&) {
        refuse("invalid");
    }
    return *mandate;
}

QString SimSigner::receipt(JsonValue receipt) const
{
    // The kid goes in before hashing, so the signature covers it. The receipt was taken by value,
    // which leaves the caller's object alone.
    receipt.add("kid", text_value(receipt_key().kid));
    const QByteArray digest = identity::sha256(identity::canonical(receipt));
    const QByteArray sig = identity::ecdsa_sign(keys_.receipt_blob, {digest}).first();
    JsonValue out = JsonValue::object();
    // Moved only now, because the digest above needed it. The signature is over the canonical
    // form, not over the text dump_ascii returns.
    out.add("receipt", std::move(receipt));
    out.add("sig", text_value(identity::b64_text(sig)));
    return QString::fromUtf8(identity::dump_ascii(out));
}

}  // namespace qv::standin
