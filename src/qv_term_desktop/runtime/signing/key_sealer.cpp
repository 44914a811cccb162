/*
 * Turns an exchange key into envelopes for the right signer keys, asking for the passcode on the
 * way. The coroutine built by make_sealer looks up the route in the held registry, awaits the
 * prompt, then seals on a worker thread. A null target list means that no registry is held, while
 * a registry without a route raises NoRoute before the prompt appears. Separately,
 * development_signer_allowed is the one gate behind both registry_trust and
 * connection_envelope_keys, so the same inputs switch development keys on or off for both.
 */
#include "qv_term_desktop/runtime/signing/key_sealer.h"

#include "qv_term_desktop/async/worker.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/config/build_settings.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/runtime/identity/sealing.h"
#include "qv_term_desktop/runtime/identity/signer_keys.h"
#include "qv_term_desktop/runtime/signing/refusals.h"
#include "qv_term_desktop/runtime/signing/registry_book.h"

namespace qv::signing {

namespace {

const QString PURPOSE = QStringLiteral("passcode.confirm.key");

}  // namespace

NoRoute::NoRoute(QString exchange)
    : std::runtime_error("no signer routed for the exchange"), exchange_(std::move(exchange))
{}

std::optional<QString> refused_reason(const api::ApiError& error)
{
    return reason_of_refusal(error, ENVELOPE_REFUSED);
}

std::optional<QList<identity::SignerKey>> envelope_targets(const identity::Registry* registry, const QString& exchange)
{
    if (!registry) {
        return std::nullopt;
    }
    const identity::SignerEntry* entry = registry->signer_for(exchange);
    if (!entry) {
        throw NoRoute(exchange);
    }
    return QList<identity::SignerKey>{entry->envelope};
}

Sealer make_sealer(identity::PasscodeLock& lock, std::shared_ptr<identity::KeySealing> sealing, PasscodePrompt prompt,
                   std::function<void()> sign_out, RegistryBook* book)
{
    // The lock and the book are held without ownership and must outlive the sealer. The coroutine
    // reads these captures again after the prompt, so the Sealer object must also stay alive until
    // its task has finished.
    return [&lock, sealing = std::move(sealing), prompt = std::move(prompt), sign_out = std::move(sign_out),
            book](QObject* parent, QString exchange,
                  identity::ExchangeKey key) -> async::Task<std::optional<QList<QString>>> {
        // The route first: an exchange nobody takes asks for no passcode.
        const RegistryPtr registry = book ? book->current() : RegistryPtr();
        std::optional<QList<identity::SignerKey>> targets = envelope_targets(registry.get(), exchange);
        const PromptOutcome outcome = co_await prompt(parent, PURPOSE);
        if (!outcome.passcode) {
            // A closed prompt and a lock-out both end in null; the lock-out also signs the window
            // out first.
            if (outcome.signed_out && sign_out) {
                sign_out();
            }
            co_return std::nullopt;
        }
        // The job gets copies of its own, and the lock's tag is read here, before the thread
        // switch, so the worker never touches the lock.
        auto work = [sealing, passcode = *outcome.passcode, tag = lock.tag(), exchange, key = std::move(key),
                     targets = std::move(targets)] { return sealing->seal_all(passcode, tag, exchange, key, targets); };
        co_return co_await async::run_on_worker(std::move(work));
    };
}

bool development_signer_allowed(bool packaged, bool development_asked, const QString& api_url)
{
    // Only the host and an explicit port are compared, in lower case, so another path or letter
    // case still counts as the production gateway.
    const bool production_gateway = api_host(api_url) == api_host(QString::fromLatin1(config::GATEWAY_URL));
    return !packaged && development_asked && !production_gateway;
}

std::optional<identity::RegistryTrust> registry_trust(bool development_asked, const QString& api_url)
{
    if (!development_signer_allowed(config::is_frozen(), development_asked, api_url)) {
        return std::nullopt;
    }
    return identity::development_registry();
}

QList<identity::SignerKey> connection_envelope_keys(const QList<identity::SignerKey>& production,
                                                    const QList<identity::SignerKey>& development, bool packaged,
                                                    bool development_asked, const QString& api_url)
{
    if (!development_signer_allowed(packaged, development_asked, api_url)) {
        return production;
    }
    return production + development;
}

QList<identity::SignerKey> connection_envelope_keys(bool development_asked, const QString& api_url)
{
    return connection_envelope_keys(identity::production_envelope(), identity::development_envelope(),
                                    config::is_frozen(), development_asked, api_url);
}

}  // namespace qv::signing
