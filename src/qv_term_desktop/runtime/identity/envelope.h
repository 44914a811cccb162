#pragma once

#include "qv_term_desktop/runtime/identity/instant.h"
#include "qv_term_desktop/runtime/identity/json_tree.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The sealed envelope, version 1: one JSON body encrypted to a signer's envelope key (ephemeral
// ECDH, HKDF-SHA256, AES-256-GCM) and signed by the device key over six lines.
namespace qv::identity {

inline constexpr int ENVELOPE_VERSION = 1;
inline constexpr const char* ENVELOPE_INFO = "qv-term/envelope/v1";

// A signer's public key: `kid` (16 lower-case hex digits) and `public_b64` (standard base64 of
// the 65-byte uncompressed point).
struct SignerKey {
    QString kid;
    QString public_b64;
    // The point, decoded as strict base64; null when it does not decode.
    std::optional<QByteArray> point() const;
    friend bool operator==(const SignerKey&, const SignerKey&) = default;
};

// Exchange credentials. Printed only as "ExchangeKey(…)".
struct ExchangeKey {
    QString api_key;
    QString api_secret;
    std::optional<QString> passphrase;
    QString printable() const { return QStringLiteral("ExchangeKey(…)"); }
};

// First 16 lower-case hex digits of SHA-256 of the point.
QString key_id(const QByteArray& point);

// A sealed envelope waiting for the device signature.
struct Draft {
    QString kid, epk, iv, ct, device;
    // The six lines "1", kid, epk, iv, ct, device joined by line feeds.
    QByteArray message() const;
    // The envelope text; the signature must be 64 bytes (r then s).
    QString finish(const QByteArray& signature) const;
};

// Seals `body` (an object without "device" and "at") for the signer key, from the device's
// point, at an instant with a zone. Value errors (std::invalid_argument) for a naive instant,
// a body with "device" or "at", a key whose kid is not its point's.
Draft draft_body(const SignerKey& key, const QByteArray& device_point, const JsonValue& body, const Instant& at);

}  // namespace qv::identity
