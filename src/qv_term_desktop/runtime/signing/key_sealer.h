#pragma once

// The gate in front of sealing a new connection's exchange key: the route in the signer registry
// that decides which signer key to seal for, the passcode prompt, the sealing in a worker
// thread, and the reading of the service's envelope refusals.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/identity/envelope.h"
#include "qv_term_desktop/runtime/identity/registry.h"
#include "qv_term_desktop/runtime/identity/signer_keys.h"
#include "qv_term_desktop/runtime/signing/device_orders.h"
#include "qv_term_desktop/runtime/signing/device_signer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qv::api {
class ApiError;
}
namespace qv::identity {
class KeySealing;
class PasscodeLock;
}  // namespace qv::identity

namespace qv::signing {

class RegistryBook;

// A registry is held and routes no signer for the exchange.
class NoRoute : public std::runtime_error {
public:
    explicit NoRoute(QString exchange);
    const QString& exchange() const noexcept { return exchange_; }

private:
    QString exchange_;
};

// The code with which the core service refuses a sealed envelope; its reasons "unknown_key"
// (sealed for a key the service does not take) and "stale" (the sealing time is not accepted).
inline constexpr const char* ENVELOPE_REFUSED = "envelope_refused";
// REASON_UNKNOWN_KEY ("unknown_key") is shared with the device orders.
inline constexpr const char* REASON_STALE = "stale";

// Null unless the refusal is "envelope_refused"; then its "reason" parameter, or an empty text.
std::optional<QString> refused_reason(const api::ApiError& error);

// Null without a registry (seal for the keys built into the program); otherwise the envelope key
// of the signer the registry routes the exchange to. Throws NoRoute when it routes none.
std::optional<QList<identity::SignerKey>> envelope_targets(const identity::Registry* registry, const QString& exchange);

// (parent widget, exchange code, key) -> one envelope per target key in the targets' order, or
// null when the passcode prompt was closed. Throws NoRoute, NoSignerKeys, DeviceKeyError and
// CngError.
using Sealer = std::function<async::Task<std::optional<QList<QString>>>(QObject* parent, QString exchange,
                                                                        identity::ExchangeKey key)>;

// The sealer of a signed-in window. `prompt` shows the passcode confirm dialog over the parent's
// window; a lock-out in it calls `sign_out`. Without a book no registry is ever held.
Sealer make_sealer(identity::PasscodeLock& lock, std::shared_ptr<identity::KeySealing> sealing, PasscodePrompt prompt,
                   std::function<void()> sign_out, RegistryBook* book);

// Whether the development signer's keys may be used for secrets: only in an unpackaged build
// whose developer setting asks for it and that does not talk to the production gateway.
bool development_signer_allowed(bool packaged, bool development_asked, const QString& api_url);

// The key and domain that verify the registry of the service at `api_url`: the development
// signer's where it is allowed (above) and the build has them, otherwise none (the release key).
std::optional<identity::RegistryTrust> registry_trust(bool development_asked, const QString& api_url);

// The keys a new connection's key is sealed for while no registry is held: the production key,
// and the development key only in an unpackaged build whose developer setting asks for it and
// that does not talk to the production gateway, so that a key typed into a developer's build
// never becomes readable by a development signer on its way to the real service.
QList<identity::SignerKey> connection_envelope_keys(const QList<identity::SignerKey>& production,
                                                    const QList<identity::SignerKey>& development, bool packaged,
                                                    bool development_asked, const QString& api_url);
// The same for this build and its settings.
QList<identity::SignerKey> connection_envelope_keys(bool development_asked, const QString& api_url);

}  // namespace qv::signing
