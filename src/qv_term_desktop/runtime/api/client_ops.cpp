// The operations of CoreApiClient: each builds its request and reads its reply.

#include "qv_term_desktop/runtime/api/client.h"

#include "qv_term_desktop/runtime/api/reply.h"
#include "qv_term_desktop/wire/enums.h"

namespace qv::api {

using namespace qv::contracts;

namespace {

using Json = wire::Json;

CoreApiClient::Call get(QString path, net::Query query = {})
{
    return CoreApiClient::Call{"GET", std::move(path), std::move(query), std::nullopt, Effect::reads};
}

// A request that changes something on the service.
CoreApiClient::Call change(QByteArray method, QString path, std::optional<QByteArray> body = std::nullopt,
                           net::Query query = {})
{
    return CoreApiClient::Call{std::move(method), std::move(path), std::move(query), std::move(body), Effect::changes};
}

// A POST that only reads (a lookup or a test); an unanswered one cannot have changed anything.
CoreApiClient::Call post_read(QString path, QByteArray body)
{
    return CoreApiClient::Call{"POST", std::move(path), {}, std::move(body), Effect::reads};
}

QString level_path(QUuid strategy_id, std::int64_t idx, QStringView rest = {})
{
    QString tail = QStringLiteral("/levels/") + QString::number(idx);
    tail += rest;
    return strategy_path(strategy_id, tail);
}

}  // namespace

net::Query chart_query(std::optional<std::int64_t> lookback_minutes, const std::optional<wire::Decimal>& lot_base,
                       std::optional<std::int64_t> period, const QString& axis, std::int64_t tf)
{
    net::Query query;
    if (lookback_minutes && *lookback_minutes != 0) {
        query.append({QStringLiteral("lookback_minutes"), QString::number(*lookback_minutes)});
    }
    if (lot_base) {
        query.append({QStringLiteral("lot_base"), lot_base->to_qstring()});
    }
    if (period && *period != 0) {
        query.append({QStringLiteral("period"), QString::number(*period)});
    }
    if (!axis.isEmpty()) {
        query.append({QStringLiteral("axis"), axis});
    }
    if (tf != 1) {
        query.append({QStringLiteral("tf"), QString::number(tf)});
    }
    return query;
}

// --- bindings

async::Task<QList<BindingListView>> CoreApiClient::list_strategies()
{
    auto call = get(QStringLiteral("/strategies"));
    auto reply = send(std::move(call));
    co_return read_list<BindingListView>(co_await reply);
}

async::Task<QList<BindingListView>> CoreApiClient::list_archived_strategies(std::int64_t limit, std::int64_t offset)
{
    auto call = get(QStringLiteral("/strategies/archived"),
                    {{QStringLiteral("limit"), QString::number(limit)}, {QStringLiteral("offset"), QString::number(offset)}});
    auto reply = send(std::move(call));
    co_return read_list<BindingListView>(co_await reply);
}

async::Task<QList<BindingTotalsView>> CoreApiClient::strategy_totals()
{
    auto call = get(QStringLiteral("/strategies/totals"));
    auto reply = send(std::move(call));
    co_return read_list<BindingTotalsView>(co_await reply);
}

async::Task<BindingDetail> CoreApiClient::get_strategy(QUuid strategy_id)
{
    auto call = get(strategy_path(strategy_id));
    auto reply = send(std::move(call));
    co_return read_model<BindingDetail>(co_await reply);
}

async::Task<BindingDetail> CoreApiClient::create_strategy(BindingConfigInput config)
{
    auto call = change("POST", QStringLiteral("/strategies"), body_of(config));
    auto reply = send(std::move(call));
    co_return read_model<BindingDetail>(co_await reply);
}

async::Task<BindingDetail> CoreApiClient::update_strategy(QUuid strategy_id, BindingConfigInput config)
{
    auto call = change("PUT", strategy_path(strategy_id), body_of(config));
    auto reply = send(std::move(call));
    co_return read_model<BindingDetail>(co_await reply);
}

async::Task<BindingDetail> CoreApiClient::sign_strategy(QUuid strategy_id, MandateInput mandate)
{
    auto call = change("PUT", strategy_path(strategy_id, u"/mandate"), body_of(mandate));
    auto reply = send(std::move(call));
    co_return read_model<BindingDetail>(co_await reply);
}

async::Task<> CoreApiClient::archive_strategy(QUuid strategy_id, std::optional<MandateInput> revocation)
{
    std::optional<QByteArray> body;
    if (revocation) {
        body = body_of(*revocation);
    }
    auto call = change("POST", strategy_path(strategy_id, u"/archive"), std::move(body));
    auto reply = send(std::move(call));
    read_nothing(co_await reply);
}

async::Task<> CoreApiClient::unarchive_strategy(QUuid strategy_id)
{
    auto call = change("POST", strategy_path(strategy_id, u"/unarchive"));
    auto reply = send(std::move(call));
    read_nothing(co_await reply);
}

async::Task<> CoreApiClient::set_range_view(QUuid strategy_id, std::optional<wire::Decimal> lot_base,
                                            std::optional<std::int64_t> period)
{
    RangeViewUpdate update;
    update.lot_base = std::move(lot_base);
    update.period = period;
    auto call = change("POST", strategy_path(strategy_id, u"/range-view"), body_of(update));
    auto reply = send(std::move(call));
    read_nothing(co_await reply);
}

async::Task<MeasureReadiness> CoreApiClient::measure_readiness(QUuid strategy_id)
{
    auto call = get(strategy_path(strategy_id, u"/measure-readiness"));
    auto reply = send(std::move(call));
    co_return read_model<MeasureReadiness>(co_await reply);
}

async::Task<CollectionResult> CoreApiClient::start_collection(QUuid strategy_id)
{
    auto call = change("POST", strategy_path(strategy_id, u"/data-collection/start"));
    auto reply = send(std::move(call));
    co_return read_model<CollectionResult>(co_await reply);
}

async::Task<CollectionResult> CoreApiClient::stop_collection(QUuid strategy_id)
{
    auto call = change("POST", strategy_path(strategy_id, u"/data-collection/stop"));
    auto reply = send(std::move(call));
    co_return read_model<CollectionResult>(co_await reply);
}

// --- the trading session and its levels

async::Task<> CoreApiClient::engage_session(QUuid strategy_id)
{
    auto call = change("POST", strategy_path(strategy_id, u"/session"));
    auto reply = send(std::move(call));
    read_nothing(co_await reply);
}

async::Task<> CoreApiClient::release_session(QUuid strategy_id)
{
    auto call = change("DELETE", strategy_path(strategy_id, u"/session"));
    auto reply = send(std::move(call));
    read_nothing(co_await reply);
}

async::Task<ManualTradeResult> CoreApiClient::manual_trade(QUuid strategy_id, ManualTradeInput input)
{
    auto call = change("POST", strategy_path(strategy_id, u"/manual-trade"), body_of(input));
    auto reply = send_in_session(strategy_id, std::move(call));
    co_return read_model<ManualTradeResult>(co_await reply);
}

async::Task<> CoreApiClient::arm_level(QUuid strategy_id, std::int64_t idx, bool armed,
                                       std::optional<Direction> direction, LevelSide side)
{
    LevelArmInput input;
    input.armed = armed;
    input.direction = direction;
    input.side = side;
    auto call = change("PUT", level_path(strategy_id, idx, u"/armed"), body_of(input));
    auto reply = send_in_session(strategy_id, std::move(call));
    read_nothing(co_await reply);
}

async::Task<> CoreApiClient::set_session_level_settings(QUuid strategy_id, wire::Decimal entry_verify_sec,
                                                        wire::Decimal exit_verify_sec,
                                                        std::int64_t entry_requote_timeout_sec,
                                                        std::int64_t exit_requote_timeout_sec)
{
    LevelSettingsInput input;
    input.entry_verify_sec = std::move(entry_verify_sec);
    input.exit_verify_sec = std::move(exit_verify_sec);
    input.entry_requote_timeout_sec = entry_requote_timeout_sec;
    input.exit_requote_timeout_sec = exit_requote_timeout_sec;
    auto call = change("PUT", strategy_path(strategy_id, u"/session/level-settings"), body_of(input));
    auto reply = send_in_session(strategy_id, std::move(call));
    read_nothing(co_await reply);
}

async::Task<> CoreApiClient::add_level(QUuid strategy_id, ManualLevelInput input)
{
    auto call = change("POST", strategy_path(strategy_id, u"/levels"), body_of(input));
    auto reply = send_in_session(strategy_id, std::move(call));
    read_nothing(co_await reply);
}

async::Task<> CoreApiClient::update_level(QUuid strategy_id, std::int64_t idx, ManualLevelInput input)
{
    auto call = change("PATCH", level_path(strategy_id, idx), body_of(input));
    auto reply = send_in_session(strategy_id, std::move(call));
    read_nothing(co_await reply);
}

async::Task<> CoreApiClient::remove_level(QUuid strategy_id, std::int64_t idx, LevelSide side)
{
    auto call = change("DELETE", level_path(strategy_id, idx), std::nullopt,
                       {{QStringLiteral("side"), wire::enum_qtext(side)}});
    auto reply = send_in_session(strategy_id, std::move(call));
    read_nothing(co_await reply);
}

// --- charts and live views

async::Task<ChartView> CoreApiClient::chart(QUuid strategy_id, std::optional<std::int64_t> lookback_minutes,
                                            std::optional<wire::Decimal> lot_base, std::optional<std::int64_t> period,
                                            QString axis, std::int64_t tf)
{
    auto call = get(strategy_path(strategy_id, u"/chart"), chart_query(lookback_minutes, lot_base, period, axis, tf));
    auto reply = send(std::move(call));
    co_return read_model<ChartView>(co_await reply);
}

async::Task<QList<PositionView>> CoreApiClient::positions(QUuid strategy_id)
{
    auto call = get(strategy_path(strategy_id, u"/positions"));
    auto reply = send(std::move(call));
    co_return read_list<PositionView>(co_await reply);
}

async::Task<QList<OrderView>> CoreApiClient::orders(QUuid strategy_id)
{
    auto call = get(strategy_path(strategy_id, u"/orders"));
    auto reply = send(std::move(call));
    co_return read_list<OrderView>(co_await reply);
}

async::Task<BindingStatsView> CoreApiClient::stats(QUuid strategy_id)
{
    auto call = get(strategy_path(strategy_id, u"/stats"));
    auto reply = send(std::move(call));
    co_return read_model<BindingStatsView>(co_await reply);
}

async::Task<BindingPositionView> CoreApiClient::position_view(QUuid strategy_id)
{
    auto call = get(strategy_path(strategy_id, u"/position-view"));
    auto reply = send(std::move(call));
    co_return read_model<BindingPositionView>(co_await reply);
}

async::Task<QList<OrderView>> CoreApiClient::orders_all()
{
    auto call = get(QStringLiteral("/orders"));
    auto reply = send(std::move(call));
    co_return read_list<OrderView>(co_await reply);
}

async::Task<QList<PositionView>> CoreApiClient::positions_all()
{
    auto call = get(QStringLiteral("/positions"));
    auto reply = send(std::move(call));
    co_return read_list<PositionView>(co_await reply);
}

// --- connections, instruments, reference data

async::Task<QList<AccountView>> CoreApiClient::accounts()
{
    auto call = get(QStringLiteral("/accounts"));
    auto reply = send(std::move(call));
    co_return read_list<AccountView>(co_await reply);
}

async::Task<AccountView> CoreApiClient::create_account(AccountCreateInput input)
{
    auto call = change("POST", QStringLiteral("/accounts"), body_of(input));
    auto reply = send(std::move(call));
    co_return read_model<AccountView>(co_await reply);
}

async::Task<AccountView> CoreApiClient::update_account(QUuid account_id, AccountUpdateInput input)
{
    auto call = change("PUT", account_path(account_id), body_of(input));
    auto reply = send(std::move(call));
    co_return read_model<AccountView>(co_await reply);
}

async::Task<> CoreApiClient::delete_account(QUuid account_id, std::optional<QString> order)
{
    std::optional<QByteArray> body;
    if (order) {
        body = body_of_json(Json{{"order", order->toStdString()}});
    }
    auto call = change("DELETE", account_path(account_id), std::move(body));
    auto reply = send(std::move(call));
    read_nothing(co_await reply);
}

async::Task<AccountTestResult> CoreApiClient::test_account(AccountTestInput input)
{
    auto call = post_read(QStringLiteral("/accounts/test"), body_of(input));
    auto reply = send(std::move(call));
    co_return read_model<AccountTestResult>(co_await reply);
}

async::Task<AccountPositionMode> CoreApiClient::account_position_mode(QUuid account_id, QString symbol, QString market)
{
    auto call = get(account_path(account_id, u"/position-mode"),
                    {{QStringLiteral("symbol"), symbol}, {QStringLiteral("market"), market}});
    auto reply = send(std::move(call));
    co_return read_model<AccountPositionMode>(co_await reply);
}

async::Task<AccountBalance> CoreApiClient::account_balance(QUuid account_id, QString market, QString quote)
{
    auto call = get(account_path(account_id, u"/balance"),
                    {{QStringLiteral("market"), market}, {QStringLiteral("quote"), quote}});
    auto reply = send(std::move(call));
    co_return read_model<AccountBalance>(co_await reply);
}

async::Task<QList<InstrumentView>> CoreApiClient::instruments()
{
    auto call = get(QStringLiteral("/instruments"));
    auto reply = send(std::move(call));
    co_return read_list<InstrumentView>(co_await reply);
}

async::Task<InstrumentResolveResult> CoreApiClient::resolve_instrument(InstrumentResolveInput input)
{
    auto call = post_read(QStringLiteral("/instruments/resolve"), body_of(input));
    auto reply = send(std::move(call));
    co_return read_model<InstrumentResolveResult>(co_await reply);
}

async::Task<QList<ExchangeView>> CoreApiClient::exchanges()
{
    auto call = get(QStringLiteral("/exchanges"));
    auto reply = send(std::move(call));
    co_return read_list<ExchangeView>(co_await reply);
}

async::Task<EgressIps> CoreApiClient::egress_ips(QString exchange)
{
    net::Query query;
    if (!exchange.isEmpty()) {
        query.append({QStringLiteral("exchange"), exchange});
    }
    auto call = get(QStringLiteral("/egress-ips"), std::move(query));
    auto reply = send(std::move(call));
    co_return read_model<EgressIps>(co_await reply);
}

async::Task<std::optional<SignerRegistryView>> CoreApiClient::signer_registry()
{
    auto call = get(QStringLiteral("/signers/registry"));
    auto reply = send(std::move(call));
    const QByteArray body = co_await reply;
    // An empty body, null, "" or an empty object or list: the service has no registry to give.
    const auto tree = read_tree(body);
    if (!tree || tree->is_null() || (tree->is_string() && tree->get_ref<const std::string&>().empty()) ||
        ((tree->is_object() || tree->is_array()) && tree->empty())) {
        co_return std::nullopt;
    }
    co_return wire::parse<SignerRegistryView>(body);
}

// --- account-wide settings

namespace {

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
    auto call = get(QStringLiteral("/profile/settings"));
    auto reply = send(std::move(call));
    co_return read_settings(co_await reply);
}

async::Task<ProfileSettingsView> CoreApiClient::set_profile_settings(ProfileSettingsView settings)
{
    auto call = change("PUT", QStringLiteral("/profile/settings"), body_of(settings));
    auto reply = send(std::move(call));
    co_return read_settings(co_await reply);
}

// --- device operations

async::Task<DeviceReceipt> CoreApiClient::device_status(DeviceStatusInput input)
{
    auto call = post_read(QStringLiteral("/devices/status"), body_of(input));
    auto reply = send(std::move(call));
    co_return read_model<DeviceReceipt>(co_await reply);
}

async::Task<DeviceReceipt> CoreApiClient::sealed_call(QString path, QString sealed, std::optional<QString> signer)
{
    Json body{{"sealed", sealed.toStdString()}};
    if (signer) {
        body["signer"] = signer->toStdString();
    }
    auto call = change("POST", std::move(path), body_of_json(body));
    auto reply = send(std::move(call));
    co_return read_model<DeviceReceipt>(co_await reply);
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
