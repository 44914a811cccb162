/*
 * Plays the receiving side of an envelope for the tests. reference_open parses the text, gets the
 * shared secret from reference_ecdh, derives the AES key, decrypts with reference_gcm_open and
 * then checks the device signature. Text that does not parse or decrypt gives nullopt, while a bad
 * signature is only reported in the result. Key agreement and decryption use OpenSSL directly;
 * HKDF, the public point and the signature check come from cng.h.
 */
#pragma once

// What a signer does with what this program sends, written straight on OpenSSL's lower layers
// (not through the program's own cryptography): the reference the tests compare against.

#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "qv_term_desktop/runtime/identity/json_tree.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace qv::identity::test {

// The x-coordinate (big-endian) of d·P for the private scalar of a 104-byte blob.
inline QByteArray reference_ecdh(const QByteArray& private_blob, const QByteArray& point)
{
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    EC_POINT* peer = EC_POINT_new(group);
    EC_POINT* product = EC_POINT_new(group);
    // The scalar starts after the 8-byte header and the 32-byte X and Y: 8 + 64 = 72.
    BIGNUM* d = BN_bin2bn(reinterpret_cast<const unsigned char*>(private_blob.constData()) + 72, 32, nullptr);
    BIGNUM* x = BN_new();
    QByteArray out(32, '\0');
    // Reads 65 bytes, so the caller must pass an uncompressed point.
    EC_POINT_oct2point(group, peer, reinterpret_cast<const unsigned char*>(point.constData()), 65, nullptr);
    EC_POINT_mul(group, product, nullptr, peer, d, nullptr);
    EC_POINT_get_affine_coordinates(group, product, x, nullptr, nullptr);
    // Padding keeps leading zero bytes. Without it an X with a zero top byte would come out
    // shorter than the 32-byte secret it is compared with.
    BN_bn2binpad(x, reinterpret_cast<unsigned char*>(out.data()), 32);
    BN_free(x);
    BN_clear_free(d);
    EC_POINT_free(product);
    EC_POINT_free(peer);
    EC_GROUP_free(group);
    return out;
}

// Takes the ciphertext with its 16-byte tag at the end, and returns nullopt when the tag does not
// fit the key, IV, data and aad.
inline std::optional<QByteArray> reference_gcm_open(const QByteArray& key, const QByteArray& iv,
                                                    const QByteArray& sealed, const QByteArray& aad)
{
    if (sealed.size() < 16) {
        return std::nullopt;
    }
    const QByteArray ct = sealed.left(sealed.size() - 16);
    QByteArray tag = sealed.right(16);
    // The 16 spare bytes keep the buffer from being empty when there is no ciphertext; they are
    // cut off at the end.
    QByteArray out(ct.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The chain stops at the first step that fails. The IV length has to be set before the IV is
    // loaded, and the additional data goes in before the ciphertext, with a null output.
    bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, iv.size(), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData())) == 1 &&
        EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.constData()), aad.size()) == 1 &&
        EVP_DecryptUpdate(ctx, o, &n, reinterpret_cast<const unsigned char*>(ct.constData()), ct.size()) == 1;
    // Saved now because the final call writes to n again.
    total = n;
    // The tag must be set before the final call, which is the step that compares it. Until that
    // succeeds the decrypted bytes are unverified.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx, o + total, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        return std::nullopt;
    }
    out.truncate(total);
    return out;
}

struct OpenedEnvelope {
    JsonValue envelope;
    QByteArray plaintext;
    // Kept apart from the decryption result, so a test can tell an envelope that opens but is
    // badly signed from one that does not open.
    bool signature_ok = false;
};

// Opens an envelope as its signer would: ECDH with the signer's private key, HKDF, AES-GCM, and
// the device signature over the six lines with the point in "device".
inline std::optional<OpenedEnvelope> reference_open(const QByteArray& signer_blob, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The view borrows from utf8, which therefore has to outlive the parse.
    auto parsed = parse_json(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!parsed) {
        return std::nullopt;
    }
    // The result of find is used directly, so the envelope must hold every field asked for below.
    auto field = [&](const char* name) { return QByteArray::fromStdString(parsed->find(name)->text()); };
    const QByteArray epk = QByteArray::fromBase64(field("epk"));
    const QByteArray signer_point = ecdsa_public(signer_blob);
    const QByteArray secret = reference_ecdh(signer_blob, epk);
    // The salt is the ephemeral point followed by the signer's point, 130 bytes in this order. The
    // sender has to build the same salt and label to reach the same key.
    const QByteArray key = hkdf_sha256(secret, epk + signer_point, "qv-term/envelope/v1", 32);
    const QByteArray aad = "1\n" + field("kid") + "\n" + field("device");
    const auto plain =
        reference_gcm_open(key, QByteArray::fromBase64(field("iv")), QByteArray::fromBase64(field("ct")), aad);
    if (!plain) {
        return std::nullopt;
    }
    // The signature covers the Base64 texts as they stand in the envelope, not the decoded bytes,
    // joined by newlines with none at the end.
    const QByteArray message =
        "1\n" + field("kid") + "\n" + field("epk") + "\n" + field("iv") + "\n" + field("ct") + "\n" + field("device");
    // The verifying key is the envelope's own device field, so the flag says that the envelope is
    // consistent with the device it names. Which device that should be is for the test to check.
    const bool ok =
        ecdsa_verify(QByteArray::fromBase64(field("device")), sha256(message), QByteArray::fromBase64(field("sig")));
    return OpenedEnvelope{*parsed, *plain, ok};
}

}  // namespace qv::identity::test
