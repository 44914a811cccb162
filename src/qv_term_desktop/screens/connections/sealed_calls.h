#pragma once

// How the connection wizard sends a new key sealed: seal it (with the status texts of each
// failure), try the envelopes in order, seal once more when the service no longer takes the key
// it was sealed for and the signer's key changed, and reuse a test's envelope for the save
// unless the service finds it stale or no longer known.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/signing/key_sealer.h"
#include "qv_term_desktop/screens/connections/connection_inputs.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace qv::api {
class CoreApiClient;
}
namespace qv::signing {
class RegistryBook;
}

namespace qv::screens::connections {

// What one sealed request needs of its screen.
struct SealContext {
    signing::Sealer sealer;
    QObject* parent = nullptr;
    signing::RegistryBook* book = nullptr;  // none: the route never changes
    api::CoreApiClient* api = nullptr;
    std::function<void(const QString&)> status;  // the status line; empty clears it
    std::function<void()> route_checked;         // after a registry refresh (the route may be gone)
    QString exchange;
    KeyTexts texts;
    Descriptors descriptors;
};

template <class Reply>
struct Sealed {
    Reply reply;
    QString envelope;  // the envelope the service accepted
};

template <class Reply>
using SendSealed = std::function<async::Task<Reply>(QString envelope)>;

const log::Module& sealing_log();

// The envelopes, or none when nothing was sealed (the status line says why, or is cleared when
// the passcode prompt was closed).
async::Task<std::optional<QList<QString>>> seal_key(const SealContext& context);

// Whether a refreshed registry routes the exchange to a signer whose envelope key differs from
// the one routed before.
async::Task<bool> route_changed(const SealContext& context);

// Sends with each envelope in turn while the service answers "unknown_key" and another is left;
// the last refusal is thrown.
template <class Reply>
async::Task<Sealed<Reply>> try_envelopes(QList<QString> envelopes, SendSealed<Reply> send)
{
    for (qsizetype i = 0; i < envelopes.size(); ++i) {
        try {
            Reply reply = co_await send(envelopes[i]);
            co_return Sealed<Reply>{std::move(reply), envelopes[i]};
        } catch (const api::ApiError& e) {
            if (i + 1 == envelopes.size() || signing::refused_reason(e) != QLatin1String(signing::REASON_UNKNOWN_KEY)) {
                throw;
            }
        }
    }
    throw std::logic_error("no envelope to send");
}

// Seals and sends; none when nothing was sealed. A refusal is thrown as ApiError.
template <class Reply>
async::Task<std::optional<Sealed<Reply>>> sealed_call(SealContext context, SendSealed<Reply> send)
{
    const auto envelopes = co_await seal_key(context);
    if (!envelopes) {
        co_return std::nullopt;
    }
    std::optional<api::ApiError> refusal;
    try {
        co_return co_await try_envelopes<Reply>(*envelopes, send);
    } catch (const api::ApiError& e) {
        if (signing::refused_reason(e) != QLatin1String(signing::REASON_UNKNOWN_KEY)) {
            throw;
        }
        refusal = e;
    }
    if (!co_await route_changed(context)) {
        throw *refusal;
    }
    sealing_log()()->warn("the signer's envelope key changed for {}; sealing the key again",
                          context.exchange.toStdString());
    const auto again = co_await seal_key(context);
    if (!again) {
        co_return std::nullopt;
    }
    co_return co_await try_envelopes<Reply>(*again, send);
}

// The save of a sealed key: the test's envelope first when one is held; when the service finds
// it stale or no longer knows its key, a fresh sealing as for any call.
template <class Reply>
async::Task<std::optional<Sealed<Reply>>> sealed_create(SealContext context, std::optional<QString> held,
                                                        SendSealed<Reply> send)
{
    if (held) {
        try {
            Reply reply = co_await send(*held);
            co_return Sealed<Reply>{std::move(reply), *held};
        } catch (const api::ApiError& e) {
            const auto reason = signing::refused_reason(e);
            if (reason != QLatin1String(signing::REASON_STALE) &&
                reason != QLatin1String(signing::REASON_UNKNOWN_KEY)) {
                throw;
            }
            sealing_log()()->info("the test's envelope was refused ({}); sealing the key again", reason->toStdString());
        }
    }
    co_return co_await sealed_call<Reply>(std::move(context), std::move(send));
}

// Plain key fields travel only to https or to a loopback address.
bool plain_keys_allowed(const QString& base_url);

}  // namespace qv::screens::connections
