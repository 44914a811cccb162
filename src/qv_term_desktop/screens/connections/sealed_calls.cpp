/*
 * Turns the typed key fields into sealed envelopes, finds out whether the signer's envelope key
 * has changed, and decides whether unsealed keys may go to an address. seal_key turns the failures
 * it knows into a status text and an empty result, so its callers only have to stop. route_changed
 * comes into play after the service has refused an envelope's key as unknown: a true answer makes
 * sealed_call seal a second time.
 */
#include "qv_term_desktop/screens/connections/sealed_calls.h"

#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "qv_term_desktop/runtime/identity/device_errors.h"
#include "qv_term_desktop/runtime/identity/sealing.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/signing/registry_book.h"

#include <QUrl>

namespace qv::screens::connections {

using i18n::t;

const log::Module& sealing_log()
{
    static const log::Module logger("qv_term_desktop.connections.sealing");
    return logger;
}

namespace {

void say(const SealContext& context, const QString& text)
{
    if (context.status) {
        context.status(text);
    }
}

}  // namespace

async::Task<std::optional<QList<QString>>> seal_key(const SealContext& context)
{
    identity::ExchangeKey key;
    try {
        key = exchange_key(context.texts, context.descriptors);
    } catch (const InputError& e) {
        say(context, t(u"common.form_error", {{QStringLiteral("exc"), e.text()}}));
        co_return std::nullopt;
    }
    say(context, t(u"accounts.wiz.sealing"));
    std::optional<QList<QString>> envelopes;
    try {
        envelopes = co_await context.sealer(context.parent, context.exchange, std::move(key));
    } catch (const signing::NoRoute&) {
        say(context, t(u"accounts.wiz.no_route"));
        co_return std::nullopt;
    } catch (const identity::NoSignerKeys&) {
        sealing_log()()->error("this build holds no envelope key to seal the exchange key for");
        say(context, t(u"refusal.envelope_refused.unknown_key"));
        co_return std::nullopt;
    } catch (const identity::DeviceKeyError& e) {
        sealing_log()()->error("sealing the exchange key failed: {}", e.what());
        say(context, t(u"device.err.failed"));
        co_return std::nullopt;
    } catch (const identity::CngError& e) {
        sealing_log()()->error("sealing the exchange key failed: {}", e.what());
        say(context, t(u"device.err.failed"));
        co_return std::nullopt;
    }
    // An empty list counts as nothing sealed; passed on, it would make try_envelopes throw its
    // logic_error.
    if (!envelopes || envelopes->isEmpty()) {
        say(context, QString());
        co_return std::nullopt;
    }
    co_return envelopes;
}

async::Task<bool> route_changed(const SealContext& context)
{
    if (!context.book || !context.api) {
        co_return false;
    }
    const signing::RegistryPtr before = context.book->current();
    const identity::SignerEntry* old = before ? before->signer_for(context.exchange) : nullptr;
    // The kid is copied before the refresh, so the comparison below does not depend on the old
    // entry.
    const std::optional<QString> old_kid = old ? std::optional<QString>(old->envelope.kid) : std::nullopt;
    const signing::RegistryPtr after = co_await context.book->refresh(*context.api);
    if (context.route_checked) {
        context.route_checked();
    }
    const identity::SignerEntry* now = after ? after->signer_for(context.exchange) : nullptr;
    // Going from no signer to one counts as a change, losing the signer does not: none to "b" is
    // true, "a" to "b" is true, "a" to "a" and "a" to none are false.
    co_return now && (!old_kid || now->envelope.kid != *old_kid);
}

bool plain_keys_allowed(const QString& base_url)
{
    const QUrl url(base_url);
    if (url.scheme() == u"https") {
        return true;
    }
    // Any scheme other than https and http, a missing one included, ends here as false.
    return url.scheme() == u"http" && net::may_carry_token(url);
}

}  // namespace qv::screens::connections
