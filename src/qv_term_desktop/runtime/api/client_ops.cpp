// The operations of CoreApiClient: each builds its request and reads its reply.

#include "qv_term_desktop/runtime/api/client.h"

#include "qv_term_desktop/runtime/api/reply.h"
#include "qv_term_desktop/wire/enums.h"

namespace qv::api {

using namespace qv::contracts;

namespace {

using Json = wire::Json;

// Builds the call of a plain read. The path is used as given, so an id in it must already be
// encoded, which `strategy_path` and `account_path` do; free text such as a symbol belongs in the
// query. `Effect::reads` does not alter the request itself: `send` hands it to `transport_error`
// when no usable reply arrives.
CoreApiClient::Call get(QString path, net::Query query = {})
{
    return CoreApiClient::Call{"GET", std::move(path), std::move(query), std::nullopt, Effect::reads};
}

// A request that changes something on the service.
CoreApiClient::Call change(QByteArray method, QString path, std::optional<QByteArray> body = std::nullopt,
                           net::Query query = {})
{
    // `Effect::changes` goes into the error raised when the reply is lost, because the service may
    // have acted on the request by then. A body of nullopt means that the call has none, which is
    // not the same as an empty JSON object.
    return CoreApiClient::Call{std::move(method), std::move(path), std::move(query), std::move(body), Effect::changes};
}

// A POST that only reads (a lookup or a test); an unanswered one cannot have changed anything.
CoreApiClient::Call post_read(QString path, QByteArray body)
{
    // The query stays empty, since what these lookups ask for travels in the body. Marking such a
    // call as a change would make a lost reply look like a change of unknown outcome.
    return CoreApiClient::Call{"POST", std::move(path), {}, std::move(body), Effect::reads};
}

// Path of one level under its binding: idx 3 with rest "/armed" gives
// "/strategies/<id>/levels/3/armed", and without a rest it ends at "/levels/3". The rest is
// appended as it stands, so it must begin with its own slash and hold nothing that needs encoding.
QString level_path(QUuid strategy_id, std::int64_t idx, QStringView rest = {})
{
    QString tail = QStringLiteral("/levels/") + QString::number(idx);
    tail += rest;
    // `tail` is passed as a view and must live until the call returns; `id_path` has copied its
    // text into the new path by then.
    return strategy_path(strategy_id, tail);
}

}  // namespace

// The request is built inside the task, so a refusal of bad input reaches whoever awaits the
// operation rather than the caller of it; the reply is awaited as a named value, never as a
// temporary inside the co_await.
template <class Build, class Read>
async::Task<std::invoke_result_t<Read, const QByteArray&>> CoreApiClient::request(Build build, Read read,
                                                                                  std::optional<QUuid> session)
{
    // `build` runs once, in whichever branch is taken. A repeat after a lapsed session therefore
    // resends the same method, path, query and body from the stored `Call`, and does not serialise
    // the input a second time.
    auto reply = session ? send_in_session(*session, build()) : send(build());
    // From here on only `body` and `read` are used, and both live in this coroutine's frame. Keep
    // it so: the client may be destroyed while the reply is on its way, and touching a member
    // after this await would then read freed memory.
    const QByteArray body = co_await reply;
    // Reading starts only after a 2xx reply, so for a changing call a ValidationError thrown here
    // does not mean that the service turned the change down. With `read_nothing` the expression is
    // void and the task carries no value, yet a body that is not JSON still throws.
    co_return read(body);
}

// Leaves out each parameter that would say nothing. With lookback_minutes 60, period 0, no
// lot_base, an empty axis and tf 5 the query is lookback_minutes=60 and tf=5; with the default
// arguments of `chart` it is empty.
net::Query chart_query(std::optional<std::int64_t> lookback_minutes, const std::optional<wire::Decimal>& lot_base,
                       std::optional<std::int64_t> period, const QString& axis, std::int64_t tf)
{
    net::Query query;
    // Zero counts as not given, but a negative number is not filtered and would be sent. The same
    // holds for `period` below.
    if (lookback_minutes && *lookback_minutes != 0) {
        query.append({QStringLiteral("lookback_minutes"), QString::number(*lookback_minutes)});
    }
    // Unlike the two integers, a lot_base of zero is sent, because only its presence is tested.
    if (lot_base) {
        query.append({QStringLiteral("lot_base"), lot_base->to_qstring()});
    }
    if (period && *period != 0) {
        query.append({QStringLiteral("period"), QString::number(*period)});
    }
    if (!axis.isEmpty()) {
        query.append({QStringLiteral("axis"), axis});
    }
    // The value left out is 1, not 0, so a tf of 0 does go to the service.
    if (tf != 1) {
        query.append({QStringLiteral("tf"), QString::number(tf)});
    }
    return query;
}

// --- bindings

async::Task<QList<BindingListView>> CoreApiClient::list_strategies()
{
    return request([=] { return get(QStringLiteral("/strategies")); }, read_list<BindingListView>);
}

async::Task<QList<BindingListView>> CoreApiClient::list_archived_strategies(std::int64_t limit, std::int64_t offset)
{
    return request(
        [=] {
            // Both numbers are sent even when they equal the defaults (limit=500, offset=0), and
            // neither is checked for range here.
            return get(QStringLiteral("/strategies/archived"), {{QStringLiteral("limit"), QString::number(limit)},
                                                                {QStringLiteral("offset"), QString::number(offset)}});
        },
        read_list<BindingListView>);
}

async::Task<QList<BindingTotalsView>> CoreApiClient::strategy_totals()
{
    return request([=] { return get(QStringLiteral("/strategies/totals")); }, read_list<BindingTotalsView>);
}

async::Task<BindingDetail> CoreApiClient::get_strategy(QUuid strategy_id)
{
    // This function is not a coroutine: it returns the task of `request` and its own parameters
    // end with it. The lambda must therefore capture by value, as the other operations do; a
    // reference to `strategy_id` could be read after it is gone.
    return request([=] { return get(strategy_path(strategy_id)); }, read_model<BindingDetail>);
}

async::Task<BindingDetail> CoreApiClient::create_strategy(BindingConfigInput config)
{
    // The input is serialised inside the lambda, not before the call to `request`, so that a
    // failure in `body_of` surfaces where the task is awaited, like any other failure of the
    // operation.
    return request([=] { return change("POST", QStringLiteral("/strategies"), body_of(config)); },
                   read_model<BindingDetail>);
}

async::Task<BindingDetail> CoreApiClient::update_strategy(QUuid strategy_id, BindingConfigInput config)
{
    return request([=] { return change("PUT", strategy_path(strategy_id), body_of(config)); },
                   read_model<BindingDetail>);
}

async::Task<BindingDetail> CoreApiClient::sign_strategy(QUuid strategy_id, MandateInput mandate)
{
    return request([=] { return change("PUT", strategy_path(strategy_id, u"/mandate"), body_of(mandate)); },
                   read_model<BindingDetail>);
}

async::Task<> CoreApiClient::archive_strategy(QUuid strategy_id, std::optional<MandateInput> revocation)
{
    return request(
        [=] {
            // Stays nullopt without a revocation, so the archive request then goes out with no
            // body at all.
            std::optional<QByteArray> body;
            if (revocation) {
                body = body_of(*revocation);
            }
            return change("POST", strategy_path(strategy_id, u"/archive"), std::move(body));
        },
        read_nothing);
}

async::Task<> CoreApiClient::unarchive_strategy(QUuid strategy_id)
{
    return request([=] { return change("POST", strategy_path(strategy_id, u"/unarchive")); }, read_nothing);
}

async::Task<> CoreApiClient::set_range_view(QUuid strategy_id, std::optional<wire::Decimal> lot_base,
                                            std::optional<std::int64_t> period)
{
    return request(
        [=] {
            // Both fields are assigned even when they hold no value, so one call states the whole
            // range view. A caller that wants to change one of them must pass the current value of
            // the other.
            RangeViewUpdate update;
            update.lot_base = std::move(lot_base);
            update.period = period;
            return change("POST", strategy_path(strategy_id, u"/range-view"), body_of(update));
        },
        read_nothing);
}

async::Task<MeasureReadiness> CoreApiClient::measure_readiness(QUuid strategy_id)
{
    return request([=] { return get(strategy_path(strategy_id, u"/measure-readiness")); },
                   read_model<MeasureReadiness>);
}

async::Task<CollectionResult> CoreApiClient::start_collection(QUuid strategy_id)
{
    return request([=] { return change("POST", strategy_path(strategy_id, u"/data-collection/start")); },
                   read_model<CollectionResult>);
}

async::Task<CollectionResult> CoreApiClient::stop_collection(QUuid strategy_id)
{
    return request([=] { return change("POST", strategy_path(strategy_id, u"/data-collection/stop")); },
                   read_model<CollectionResult>);
}

// --- the trading session and its levels

async::Task<> CoreApiClient::engage_session(QUuid strategy_id)
{
    // No session is named here, and none may be: `send_in_session` calls this operation to reopen
    // a lapsed session, so naming one would let a "session gone" refusal of this very request call
    // it again without end.
    return request([=] { return change("POST", strategy_path(strategy_id, u"/session")); }, read_nothing);
}

async::Task<> CoreApiClient::release_session(QUuid strategy_id)
{
    // Sent without a session as well, so a refusal that the session is gone reaches the caller
    // instead of opening a session merely to close it.
    return request([=] { return change("DELETE", strategy_path(strategy_id, u"/session")); }, read_nothing);
}

async::Task<ManualTradeResult> CoreApiClient::manual_trade(QUuid strategy_id, ManualTradeInput input)
{
    // Passing `strategy_id` as the last argument selects `send_in_session`. The trade is sent a
    // second time only after a 400 refusal that asks for the session to be reopened; a timeout or
    // a lost connection is thrown on at once, so an order whose outcome is unknown is not
    // repeated.
    return request([=] { return change("POST", strategy_path(strategy_id, u"/manual-trade"), body_of(input)); },
                   read_model<ManualTradeResult>, strategy_id);
}

async::Task<> CoreApiClient::arm_level(QUuid strategy_id, std::int64_t idx, bool armed,
                                       std::optional<Direction> direction, LevelSide side)
{
    return request(
        [=] {
            // The index travels in the path, while the side and the optional direction go in the
            // body. `remove_level` differs: it puts the side in the query.
            LevelArmInput input;
            input.armed = armed;
            input.direction = direction;
            input.side = side;
            return change("PUT", level_path(strategy_id, idx, u"/armed"), body_of(input));
        },
        read_nothing, strategy_id);
}

async::Task<> CoreApiClient::set_session_level_settings(QUuid strategy_id, wire::Decimal entry_verify_sec,
                                                        wire::Decimal exit_verify_sec,
                                                        std::int64_t entry_requote_timeout_sec,
                                                        std::int64_t exit_requote_timeout_sec)
{
    return request(
        [=] {
            // All four values are set on each call, so none is left at the default of the model.
            // The verify times are decimals and the requote timeouts whole seconds.
            LevelSettingsInput input;
            input.entry_verify_sec = std::move(entry_verify_sec);
            input.exit_verify_sec = std::move(exit_verify_sec);
            input.entry_requote_timeout_sec = entry_requote_timeout_sec;
            input.exit_requote_timeout_sec = exit_requote_timeout_sec;
            return change("PUT", strategy_path(strategy_id, u"/session/level-settings"), body_of(input));
        },
        read_nothing, strategy_id);
}

async::Task<> CoreApiClient::add_level(QUuid strategy_id, ManualLevelInput input)
{
    return request([=] { return change("POST", strategy_path(strategy_id, u"/levels"), body_of(input)); }, read_nothing,
                   strategy_id);
}

async::Task<> CoreApiClient::update_level(QUuid strategy_id, std::int64_t idx, ManualLevelInput input)
{
    return request([=] { return change("PATCH", level_path(strategy_id, idx), body_of(input)); }, read_nothing,
                   strategy_id);
}

async::Task<> CoreApiClient::remove_level(QUuid strategy_id, std::int64_t idx, LevelSide side)
{
    return request(
        [=] {
            // The explicit nullopt fills the body parameter, which comes before the query in
            // `change`; this DELETE carries its side in the query alone.
            return change("DELETE", level_path(strategy_id, idx), std::nullopt,
                          {{QStringLiteral("side"), wire::enum_qtext(side)}});
        },
        read_nothing, strategy_id);
}

// --- charts and live views

async::Task<ChartView> CoreApiClient::chart(QUuid strategy_id, std::optional<std::int64_t> lookback_minutes,
                                            std::optional<wire::Decimal> lot_base, std::optional<std::int64_t> period,
                                            QString axis, std::int64_t tf)
{
    // A whole history runs to megabytes: its body is read on a worker so the window stays responsive.
    auto body = request(
        [=] {
            // The reader passed to `request` below returns the bytes untouched, which keeps the
            // costly parse off the GUI thread, where the reply arrives.
            return get(strategy_path(strategy_id, u"/chart"),
                       chart_query(lookback_minutes, lot_base, period, axis, tf));
        },
        [](const QByteArray& bytes) { return bytes; });
    const QByteArray bytes = co_await body;
    // The closure holds its own `QByteArray`, so the worker does not read through this coroutine's
    // frame. The copy is cheap, since Qt shares the data between copies and counts references
    // atomically.
    auto read = [bytes] { return read_model<ChartView>(bytes); };
    co_return co_await async::run_on_worker(std::move(read));
}

async::Task<QList<PositionView>> CoreApiClient::positions(QUuid strategy_id)
{
    return request([=] { return get(strategy_path(strategy_id, u"/positions")); }, read_list<PositionView>);
}

async::Task<QList<OrderView>> CoreApiClient::orders(QUuid strategy_id)
{
    return request([=] { return get(strategy_path(strategy_id, u"/orders")); }, read_list<OrderView>);
}

async::Task<BindingStatsView> CoreApiClient::stats(QUuid strategy_id)
{
    return request([=] { return get(strategy_path(strategy_id, u"/stats")); }, read_model<BindingStatsView>);
}

async::Task<BindingPositionView> CoreApiClient::position_view(QUuid strategy_id)
{
    return request([=] { return get(strategy_path(strategy_id, u"/position-view")); }, read_model<BindingPositionView>);
}

async::Task<QList<OrderView>> CoreApiClient::orders_all()
{
    return request([=] { return get(QStringLiteral("/orders")); }, read_list<OrderView>);
}

async::Task<QList<PositionView>> CoreApiClient::positions_all()
{
    return request([=] { return get(QStringLiteral("/positions")); }, read_list<PositionView>);
}

// --- connections, instruments, reference data

async::Task<QList<AccountView>> CoreApiClient::accounts()
{
    return request([=] { return get(QStringLiteral("/accounts")); }, read_list<AccountView>);
}

async::Task<AccountView> CoreApiClient::create_account(AccountCreateInput input)
{
    return request([=] { return change("POST", QStringLiteral("/accounts"), body_of(input)); },
                   read_model<AccountView>);
}

async::Task<AccountView> CoreApiClient::update_account(QUuid account_id, AccountUpdateInput input)
{
    return request([=] { return change("PUT", account_path(account_id), body_of(input)); }, read_model<AccountView>);
}

async::Task<> CoreApiClient::delete_account(QUuid account_id, std::optional<QString> order)
{
    return request(
        [=] {
            // Only the absence of an order drops the body: an order that is present but empty is
            // still sent, as {"order": ""}.
            std::optional<QByteArray> body;
            if (order) {
                body = body_of_json(Json{{"order", order->toStdString()}});
            }
            return change("DELETE", account_path(account_id), std::move(body));
        },
        read_nothing);
}

async::Task<AccountTestResult> CoreApiClient::test_account(AccountTestInput input)
{
    // Sent as a POST because its input travels in the body, but marked as a read: a test without
    // an answer has left nothing on the service to check or undo.
    return request([=] { return post_read(QStringLiteral("/accounts/test"), body_of(input)); },
                   read_model<AccountTestResult>);
}

async::Task<AccountPositionMode> CoreApiClient::account_position_mode(QUuid account_id, QString symbol, QString market)
{
    return request(
        [=] {
            return get(account_path(account_id, u"/position-mode"),
                       {{QStringLiteral("symbol"), symbol}, {QStringLiteral("market"), market}});
        },
        read_model<AccountPositionMode>);
}

async::Task<AccountBalance> CoreApiClient::account_balance(QUuid account_id, QString market, QString quote)
{
    return request(
        [=] {
            return get(account_path(account_id, u"/balance"),
                       {{QStringLiteral("market"), market}, {QStringLiteral("quote"), quote}});
        },
        read_model<AccountBalance>);
}

async::Task<QList<InstrumentView>> CoreApiClient::instruments()
{
    return request([=] { return get(QStringLiteral("/instruments")); }, read_list<InstrumentView>);
}

async::Task<InstrumentResolveResult> CoreApiClient::resolve_instrument(InstrumentResolveInput input)
{
    return request([=] { return post_read(QStringLiteral("/instruments/resolve"), body_of(input)); },
                   read_model<InstrumentResolveResult>);
}

async::Task<QList<ExchangeView>> CoreApiClient::exchanges()
{
    return request([=] { return get(QStringLiteral("/exchanges")); }, read_list<ExchangeView>);
}

async::Task<EgressIps> CoreApiClient::egress_ips(QString exchange)
{
    return request(
        [=] {
            net::Query query;
            // An empty string means that no exchange was named, and the parameter is then left out
            // instead of being sent with an empty value.
            if (!exchange.isEmpty()) {
                query.append({QStringLiteral("exchange"), exchange});
            }
            return get(QStringLiteral("/egress-ips"), std::move(query));
        },
        read_model<EgressIps>);
}

namespace {

// An empty body, null, "" or an empty object or list: the service has no registry to give.
std::optional<SignerRegistryView> read_registry(const QByteArray& body)
{
    // The body is first read as a plain tree, just to tell "no registry" from a registry. Text
    // that is not JSON, or is nested too deep, throws here and is not mistaken for a missing
    // registry.
    const auto tree = read_tree(body);
    // The order of the tests matters: `tree` must hold a value before it is looked into, and its
    // type must be known to be a string before `get_ref` asks for one. A value such as false or 0
    // is not taken as empty and goes on to the typed parse.
    if (!tree || tree->is_null() || (tree->is_string() && tree->get_ref<const std::string&>().empty()) ||
        ((tree->is_object() || tree->is_array()) && tree->empty())) {
        return std::nullopt;
    }
    return wire::parse<SignerRegistryView>(body);
}

}  // namespace

async::Task<std::optional<SignerRegistryView>> CoreApiClient::signer_registry()
{
    return request([=] { return get(QStringLiteral("/signers/registry")); }, read_registry);
}

// --- account-wide settings

namespace {

// Serves both the fetch and the save. After a save, the throw for an empty reply comes when the
// service has already answered with a 2xx status, so it tells the caller that the stored settings
// are unknown, not that the save was refused.
ProfileSettingsView read_settings(const QByteArray& body)
{
    if (is_blank(body)) {
        // Taken as every default it would overwrite the user's settings: unreadable instead.
        throw wire::ValidationError("", "json", "empty reply: no settings");
    }
    return wire::parse<ProfileSettingsView>(body);
}

}  // namespace

async::Task<ProfileSettingsView> CoreApiClient::profile_settings()
{
    return request([=] { return get(QStringLiteral("/profile/settings")); }, read_settings);
}

async::Task<ProfileSettingsView> CoreApiClient::set_profile_settings(ProfileSettingsView settings)
{
    return request([=] { return change("PUT", QStringLiteral("/profile/settings"), body_of(settings)); },
                   read_settings);
}

// --- device operations

async::Task<DeviceReceipt> CoreApiClient::device_status(DeviceStatusInput input)
{
    return request([=] { return post_read(QStringLiteral("/devices/status"), body_of(input)); },
                   read_model<DeviceReceipt>);
}

// Common body of the three sealed operations, which differ only in their path. The sealed text is
// passed on without being looked into, and the call counts as a change, unlike `device_status`.
async::Task<DeviceReceipt> CoreApiClient::sealed_call(QString path, QString sealed, std::optional<QString> signer)
{
    return request(
        [=] {
            Json body{{"sealed", sealed.toStdString()}};
            // The key is left out altogether when no signer is given, rather than sent as null.
            if (signer) {
                body["signer"] = signer->toStdString();
            }
            return change("POST", std::move(path), body_of_json(body));
        },
        read_model<DeviceReceipt>);
}

async::Task<DeviceReceipt> CoreApiClient::device_pair_request(QString sealed, std::optional<QString> signer)
{
    return sealed_call(QStringLiteral("/devices/pair/request"), std::move(sealed), std::move(signer));
}

async::Task<DeviceReceipt> CoreApiClient::device_pair_approve(QString sealed, std::optional<QString> signer)
{
    return sealed_call(QStringLiteral("/devices/pair/approve"), std::move(sealed), std::move(signer));
}

async::Task<DeviceReceipt> CoreApiClient::device_remove(QString sealed, std::optional<QString> signer)
{
    return sealed_call(QStringLiteral("/devices/remove"), std::move(sealed), std::move(signer));
}

}  // namespace qv::api
