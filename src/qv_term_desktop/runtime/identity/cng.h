#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

// The cryptography the device key, the envelopes and the receipts stand on: P-256 ECDH, ECDSA
// and AES-256-GCM with the byte forms of the platform's key interface (uncompressed points,
// 104-byte private blobs, raw r‖s signatures), in software on OpenSSL. Stateless and blocking;
// safe from any thread. Inputs of the wrong size or form throw std::invalid_argument before any
// key is touched.
namespace qv::identity {

inline constexpr int POINT_BYTES = 65;
inline constexpr int PRIVATE_BLOB_BYTES = 104;
inline constexpr int SIGNATURE_BYTES = 64;
inline constexpr std::uint32_t ECDH_PUBLIC_P256_MAGIC = 0x314B4345u;
inline constexpr std::uint32_t ECDSA_PUBLIC_P256_MAGIC = 0x31534345u;
inline constexpr std::uint32_t ECDSA_PRIVATE_P256_MAGIC = 0x32534345u;
inline constexpr std::uint32_t NTE_BAD_KEYSET = 0x80090016u;
inline constexpr std::uint32_t NTE_EXISTS = 0x8009000Fu;

// A failed cryptography call: a short label of the step, ": 0x" and the status in eight
// upper-case hex digits. Status 0 marks a failure found here rather than by a call.
class CngError : public std::runtime_error {
public:
    CngError(const QString& step, std::uint32_t status);
    std::uint32_t status;
};

// Ephemeral ECDH with the peer's point: (own ephemeral point, shared secret = the big-endian
// x-coordinate of the product, 32 bytes).
std::pair<QByteArray, QByteArray> ecdh_agree(const QByteArray& peer_point);
// Ciphertext followed by the 16-byte tag.
QByteArray aes_gcm_seal(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext,
                        const QByteArray& aad);
// (private blob of 104 bytes, point).
std::pair<QByteArray, QByteArray> ecdsa_new();
QByteArray ecdsa_public(const QByteArray& private_blob);
// One 64-byte signature (r then s) per 32-byte digest, in order.
QList<QByteArray> ecdsa_sign(const QByteArray& private_blob, const QList<QByteArray>& digests);
// False for a signature that does not match (any length); CngError for a point that is not a
// valid key, std::invalid_argument for one of the wrong form.
bool ecdsa_verify(const QByteArray& point, const QByteArray& digest, const QByteArray& signature);

// HKDF-SHA256 (extract and expand).
QByteArray hkdf_sha256(const QByteArray& ikm, const QByteArray& salt, const QByteArray& info, int length);

// A P-256 point, uncompressed (65 bytes, 0x04) or compressed (33 bytes, 0x02/0x03), checked
// to lie on the curve with both coordinates below p; the uncompressed form, or null.
std::optional<QByteArray> p256_point(const QByteArray& encoded);

}  // namespace qv::identity
