#pragma once

#include "qv_term_desktop/runtime/identity/envelope.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The signer keys built into the program, for when no signer registry is held: envelope keys to
// seal to, receipt keys to verify answers of the unnamed signer. Their values are build
// settings (the public points in base64; the kid follows from the point); a build without them
// has none, and sealing then refuses. The development keys exist only in unpackaged builds.
namespace qv::identity {

QList<SignerKey> production_envelope();
QList<SignerKey> production_receipt();
QList<SignerKey> development_envelope();
QList<SignerKey> development_receipt();

// Packaged: the production keys; otherwise the production keys followed by the development
// keys. By default the flag is whether this run is the packaged build.
QList<SignerKey> envelope_keys();
QList<SignerKey> envelope_keys(bool packaged);
QList<SignerKey> receipt_keys();
QList<SignerKey> receipt_keys(bool packaged);

// The key (64 hex digits) and the 26-byte domain prefix of the signature of the development
// signer's registry; none in a packaged build or when the build setting is not a key.
struct RegistryTrust {
    QString public_hex;
    QByteArray domain;
};
std::optional<RegistryTrust> development_registry();

// A key from the base64 of its point (uncompressed or compressed); empty when the text is not
// a P-256 point.
QList<SignerKey> signer_key_of(const QString& public_b64);

}  // namespace qv::identity
