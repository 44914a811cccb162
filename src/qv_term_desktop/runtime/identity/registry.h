#pragma once

#include "qv_term_desktop/runtime/identity/envelope.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

// The signer registry: the maker's signed list of the service's signers (envelope key,
// receipt key, egress addresses) and of which signer serves which exchange.
namespace qv::identity {

inline constexpr int REGISTRY_VERSION = 1;
inline constexpr const char* REGISTRY_KIND = "qv-term/signer-registry";
// Manifests larger than this are refused unread.
inline constexpr qsizetype REGISTRY_LIMIT = 1 << 20;

// A refused registry; the text names the broken rule (for keys and addresses it begins with
// the signer id and the member: "eu-1.receipt: …").
class RegistryError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct SignerEntry {
    QString id;
    QString name;
    SignerKey envelope;
    SignerKey receipt;
    QList<QString> egress_ips;  // normal forms, manifest order
};

struct Registry {
    long long serial = 0;
    QDateTime issued_at;
    QList<std::pair<QString, SignerEntry>> signers;  // manifest order
    QList<std::pair<QString, QString>> routes;       // exchange code -> signer id, manifest order
    QString manifest;                                // as received
    QString signature;                               // lower-case hex, set by verify

    const SignerEntry* signer(const QString& id) const;
    const SignerEntry* signer_for(const QString& exchange) const;
    QList<QString> ips_for(const QString& exchange) const;
};

// The 26-byte domain prefix (build setting QV_REGISTRY_DOMAIN followed by a line feed); empty
// when the build has none, and then every registry is refused.
QByteArray registry_domain();

namespace registry {

Registry parse(const QString& manifest);
// Checks the Ed25519 signature (hex) of domain ‖ manifest by the release key (or the given
// key, 64 hex digits) before reading the manifest. `domain` replaces the build's prefix.
Registry verify(const QString& manifest, const QString& signature_hex,
                const std::optional<QString>& public_key_hex = {}, const std::optional<QByteArray>& domain = {});

}  // namespace registry

}  // namespace qv::identity
