/*
 * Seals one order for each signer, sends it and records how each signer answered. deliver() turns
 * the registry into routes, passes them to seal_and_send(), and repeats this once with a refreshed
 * registry for signers that have not answered. Within a route, send_order() tries the sealed
 * envelopes one by one. The small functions at the end sort the resulting deliveries into
 * confirmed, idle and still open ones.
 */
#include "qv_term_desktop/runtime/signing/device_orders.h"

#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/identity/group.h"
#include "qv_term_desktop/runtime/signing/refusals.h"

#include <stdexcept>

namespace qv::signing {

namespace {

// A null `only` keeps all routes, an empty list keeps none.
QList<Route> limited(QList<Route> all, const std::optional<QList<std::optional<QString>>>& only)
{
    if (!only) {
        return all;
    }
    QList<Route> out;
    for (auto& route : all) {
        if (only->contains(route.signer)) {
            out.append(std::move(route));
        }
    }
    return out;
}

bool any_unknown_signer(const QList<Delivery>& deliveries)
{
    for (const auto& delivery : deliveries) {
        if (refused_with(delivery.error, REASON_UNKNOWN_SIGNER)) {
            return true;
        }
    }
    return false;
}

// Returns one Delivery per route, in route order. An ApiError stays with its route, so later
// signers still get the order; other exceptions end the whole pass.
async::Task<QList<Delivery>> seal_and_send(Signer& signer, const QString& passcode, const identity::JsonValue& body,
                                           const OrderCall& call, const QString& op, const QList<Route>& to)
{
    QList<Delivery> deliveries;
    // Leaves before sealing, so the device key is not used when there is nobody to send to.
    if (to.isEmpty()) {
        co_return deliveries;
    }
    QList<identity::JsonValue> bodies;
    Targets targets;
    for (const auto& route : to) {
        // The same body is repeated for each route because every signer has its own envelope keys;
        // row i of the result holds the envelopes for to[i].
        bodies.append(body);
        targets.append(route.envelope);
    }
    std::optional<Targets> rows_for = std::move(targets);
    const QList<QList<QString>> rows = co_await signer.orders(passcode, std::move(bodies), std::move(rows_for));
    if (rows.size() != to.size()) {
        throw std::logic_error("one row of envelopes per signer was asked for");
    }
    // Read after sealing: sealing makes the device key when there is none yet.
    const std::optional<QString> device_key = co_await signer.device();
    const QString device = device_key.value_or(QString());
    for (qsizetype i = 0; i < to.size(); ++i) {
        const Route& route = to[i];
        auto post = [call, target = route.signer](QString envelope) { return call(std::move(envelope), target); };
        try {
            const contracts::DeviceReceipt reply = co_await send_order(std::move(post), rows[i]);
            // The receipt is checked against this operation, this device and the route's own
            // receipt keys. If it does not verify, neither receipt nor error is set, and
            // unconfirmed() reports the signer.
            deliveries.append(
                Delivery{route, identity::order_accepted(reply.receipt, op, device, route.receipt), std::nullopt});
        } catch (const api::ApiError& e) {
            deliveries.append(Delivery{route, std::nullopt, e});
        }
        if (signer.on_progress) {
            signer.on_progress(int(i + 1), int(to.size()));
        }
    }
    co_return deliveries;
}

}  // namespace

// The returned call keeps a reference to `api`, so the client must outlive it and any task it has
// started. The same holds for the two functions below.
OrderCall pair_request_call(api::CoreApiClient& api)
{
    return [&api](QString envelope, std::optional<QString> signer) {
        return api.device_pair_request(std::move(envelope), std::move(signer));
    };
}

OrderCall pair_approve_call(api::CoreApiClient& api)
{
    return [&api](QString envelope, std::optional<QString> signer) {
        return api.device_pair_approve(std::move(envelope), std::move(signer));
    };
}

OrderCall device_remove_call(api::CoreApiClient& api)
{
    return [&api](QString envelope, std::optional<QString> signer) {
        return api.device_remove(std::move(envelope), std::move(signer));
    };
}

std::optional<QString> device_reason(const api::ApiError& error)
{
    return reason_of_refusal(error, DEVICE_REFUSED);
}

bool refused_with(const std::optional<api::ApiError>& error, const char* reason)
{
    if (!error) {
        return false;
    }
    const auto got = device_reason(*error);
    return got && *got == QLatin1String(reason);
}

async::Task<contracts::DeviceReceipt> send_order(std::function<async::Task<contracts::DeviceReceipt>(QString)> post,
                                                 QList<QString> envelopes)
{
    // The loop reads envelopes[0] before any bounds check, so an empty list has to stop here.
    if (envelopes.isEmpty()) {
        throw std::invalid_argument("an order needs at least one envelope");
    }
    for (qsizetype i = 0;; ++i) {
        try {
            co_return co_await post(envelopes[i]);
        } catch (const api::ApiError& e) {
            // The signer does not know this envelope key: the order's next envelope may do.
            const auto reason = device_reason(e);
            // Only "unknown_key" moves on to the next envelope. With two envelopes, that refusal
            // of the first leads to the second, but the same refusal of the second is rethrown, as
            // is any other error at once.
            if (i + 1 >= envelopes.size() || !reason || *reason != QLatin1String(REASON_UNKNOWN_KEY)) {
                throw;
            }
        }
    }
}

// The routes copy the ids and keys, so they stay valid after the registry pointer is replaced, as
// deliver() does.
QList<Route> routes(const identity::Registry* registry, const Signer& signer)
{
    if (!registry) {
        return {Route{std::nullopt, std::nullopt, signer.receipt_keys()}};
    }
    QList<Route> out;
    for (const auto& [id, entry] : registry->signers) {
        out.append(Route{id, QList<identity::SignerKey>{entry.envelope}, {entry.receipt}});
    }
    return out;
}

bool idle(const Delivery& delivery)
{
    return refused_with(delivery.error, REASON_NO_ACCOUNT_KEYS);
}

// With a receipt from A, "no_account_keys" from B and a 503 from C, relevant() keeps A and C,
// confirmed() gives 1 and unconfirmed() gives [C].
QList<Delivery> relevant(const QList<Delivery>& deliveries)
{
    QList<Delivery> out;
    for (const auto& delivery : deliveries) {
        if (!idle(delivery)) {
            out.append(delivery);
        }
    }
    return out;
}

int confirmed(const QList<Delivery>& deliveries)
{
    int count = 0;
    for (const auto& delivery : deliveries) {
        count += delivery.receipt ? 1 : 0;
    }
    return count;
}

QList<std::optional<QString>> unconfirmed(const QList<Delivery>& deliveries)
{
    QList<std::optional<QString>> out;
    for (const auto& delivery : relevant(deliveries)) {
        if (!delivery.receipt) {
            out.append(delivery.route.signer);
        }
    }
    return out;
}

async::Task<QList<Delivery>> deliver(api::CoreApiClient& api, Signer& signer, QString passcode,
                                     identity::JsonValue body, OrderCall call, QString op,
                                     std::optional<QList<std::optional<QString>>> only)
{
    RegistryPtr registry = co_await signer.registry(api, false);
    const QList<Route> first_routes = limited(routes(registry.get(), signer), only);
    QList<Delivery> first = co_await seal_and_send(signer, passcode, body, call, op, first_routes);
    if (!any_unknown_signer(first)) {
        co_return first;
    }
    // The service no longer knows a signer: the registry has moved on. Signers that answered
    // (even with another refusal) are not sent the order again.
    registry = co_await signer.registry(api, true);
    QList<Delivery> kept;
    QList<std::optional<QString>> answered;
    for (auto& delivery : first) {
        if (!refused_with(delivery.error, REASON_UNKNOWN_SIGNER)) {
            // The id must be read before the delivery is moved into `kept`.
            answered.append(delivery.route.signer);
            kept.append(std::move(delivery));
        }
    }
    QList<Route> second_routes;
    // If A answered, B was unknown and the new registry has A and C, only C gets the order now,
    // and B no longer appears in the result. `only` applies again, so a new signer outside it is
    // left out.
    for (auto& route : limited(routes(registry.get(), signer), only)) {
        if (!answered.contains(route.signer)) {
            second_routes.append(std::move(route));
        }
    }
    QList<Delivery> second = co_await seal_and_send(signer, passcode, body, call, op, second_routes);
    // The registry is refreshed once per delivery: a signer still unknown now ends it with an
    // exception, and the receipts in `kept` do not reach the caller.
    if (any_unknown_signer(second)) {
        throw SignersChanged();
    }
    kept.append(std::move(second));
    co_return kept;
}

}  // namespace qv::signing
