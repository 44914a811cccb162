#pragma once

// The terminal's one client of the core service's REST interface. Every operation sends one
// request (a lapsed trading session costs two more), validates the reply into the contract
// models and throws ApiError on any failure; a 2xx reply that is not JSON or does not validate
// throws wire::ValidationError instead. GUI thread only; several calls may be in flight at once.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/wire/decimal.h"

#include "qv_term_contracts/chart.h"
#include "qv_term_contracts/devices.h"
#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/settings.h"
#include "qv_term_contracts/signers.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

namespace qv::api {

class CoreApiClient {
public:
    // `timeout_s` bounds each phase of a request; none takes the setting `request_timeout_s`.
    // With a token every request carries "Authorization: Bearer <token>"; the token goes only to
    // https or loopback addresses, any other address refuses every call (status 0).
    explicit CoreApiClient(QString base_url, QString token = {}, std::optional<double> timeout_s = std::nullopt);
    // From the connection settings: `api_url`, `api_token`, `request_timeout_s`.
    static std::unique_ptr<CoreApiClient> from_settings();
    ~CoreApiClient();  // closes the pool

    CoreApiClient(const CoreApiClient&) = delete;
    CoreApiClient& operator=(const CoreApiClient&) = delete;

    const QString& base_url() const { return base_url_; }
    const QString& token() const { return token_; }
    std::chrono::milliseconds timeout() const;

    // Closes the pool: requests in flight fail, later ones fail at once (status 0).
    void aclose();
    bool closed() const;

    // Bindings.
    async::Task<QList<contracts::BindingListView>> list_strategies();
    async::Task<QList<contracts::BindingListView>> list_archived_strategies(std::int64_t limit = 500,
                                                                            std::int64_t offset = 0);
    async::Task<QList<contracts::BindingTotalsView>> strategy_totals();
    async::Task<contracts::BindingDetail> get_strategy(QUuid strategy_id);
    async::Task<contracts::BindingDetail> create_strategy(contracts::BindingConfigInput config);
    async::Task<contracts::BindingDetail> update_strategy(QUuid strategy_id, contracts::BindingConfigInput config);
    async::Task<contracts::BindingDetail> sign_strategy(QUuid strategy_id, contracts::MandateInput mandate);
    async::Task<> archive_strategy(QUuid strategy_id, std::optional<contracts::MandateInput> revocation = std::nullopt);
    async::Task<> unarchive_strategy(QUuid strategy_id);
    async::Task<> set_range_view(QUuid strategy_id, std::optional<wire::Decimal> lot_base,
                                 std::optional<std::int64_t> period);
    async::Task<contracts::MeasureReadiness> measure_readiness(QUuid strategy_id);
    async::Task<contracts::CollectionResult> start_collection(QUuid strategy_id);
    async::Task<contracts::CollectionResult> stop_collection(QUuid strategy_id);

    // The trading session and its levels. The calls marked (session) re-open a lapsed session
    // once: a 400 refusal with the code "session_gone" (or the service's request to reopen the
    // binding window in its detail) engages the session and repeats the call one time.
    async::Task<> engage_session(QUuid strategy_id);
    async::Task<> release_session(QUuid strategy_id);
    async::Task<contracts::ManualTradeResult> manual_trade(QUuid strategy_id,
                                                           contracts::ManualTradeInput input);  // (session)
    async::Task<> arm_level(QUuid strategy_id, std::int64_t idx, bool armed,
                            std::optional<contracts::Direction> direction = std::nullopt,
                            contracts::LevelSide side = contracts::LevelSide::entry);  // (session)
    async::Task<> set_session_level_settings(QUuid strategy_id, wire::Decimal entry_verify_sec,
                                             wire::Decimal exit_verify_sec, std::int64_t entry_requote_timeout_sec,
                                             std::int64_t exit_requote_timeout_sec);                     // (session)
    async::Task<> add_level(QUuid strategy_id, contracts::ManualLevelInput input);                       // (session)
    async::Task<> update_level(QUuid strategy_id, std::int64_t idx, contracts::ManualLevelInput input);  // (session)
    async::Task<> remove_level(QUuid strategy_id, std::int64_t idx, contracts::LevelSide side);          // (session)

    // Charts and live views of one binding. `chart` sends `lookback_minutes` and `period` only
    // when given and not 0, `lot_base` when given, `axis` when not empty, `tf` when not 1.
    async::Task<contracts::ChartView> chart(QUuid strategy_id,
                                            std::optional<std::int64_t> lookback_minutes = std::nullopt,
                                            std::optional<wire::Decimal> lot_base = std::nullopt,
                                            std::optional<std::int64_t> period = std::nullopt, QString axis = {},
                                            std::int64_t tf = 1);
    async::Task<QList<contracts::PositionView>> positions(QUuid strategy_id);
    async::Task<QList<contracts::OrderView>> orders(QUuid strategy_id);
    async::Task<contracts::BindingStatsView> stats(QUuid strategy_id);
    async::Task<contracts::BindingPositionView> position_view(QUuid strategy_id);
    async::Task<QList<contracts::OrderView>> orders_all();
    async::Task<QList<contracts::PositionView>> positions_all();

    // Exchange connections, instruments and the service's reference data.
    async::Task<QList<contracts::AccountView>> accounts();
    async::Task<contracts::AccountView> create_account(contracts::AccountCreateInput input);
    async::Task<contracts::AccountView> update_account(QUuid account_id, contracts::AccountUpdateInput input);
    // Without an order no body is sent; with one the body is {"order": order}.
    async::Task<> delete_account(QUuid account_id, std::optional<QString> order = std::nullopt);
    async::Task<contracts::AccountTestResult> test_account(contracts::AccountTestInput input);
    async::Task<contracts::AccountPositionMode> account_position_mode(QUuid account_id, QString symbol, QString market);
    async::Task<contracts::AccountBalance> account_balance(QUuid account_id, QString market, QString quote);
    async::Task<QList<contracts::InstrumentView>> instruments();
    async::Task<contracts::InstrumentResolveResult> resolve_instrument(contracts::InstrumentResolveInput input);
    async::Task<QList<contracts::ExchangeView>> exchanges();
    async::Task<contracts::EgressIps> egress_ips(QString exchange = {});
    // None when the reply is empty (204 too) or an empty JSON value.
    async::Task<std::optional<contracts::SignerRegistryView>> signer_registry();

    // Account-wide settings. An empty reply is unreadable here (wire::ValidationError), so that
    // a caller keeps its local copy rather than taking every default.
    async::Task<contracts::ProfileSettingsView> profile_settings();
    async::Task<contracts::ProfileSettingsView> set_profile_settings(contracts::ProfileSettingsView settings);

    // Device operations. The pairing and removal bodies are {"sealed": ...} with "signer" only
    // when one is named.
    async::Task<contracts::DeviceReceipt> device_status(contracts::DeviceStatusInput input);
    async::Task<contracts::DeviceReceipt> device_pair_request(QString sealed,
                                                              std::optional<QString> signer = std::nullopt);
    async::Task<contracts::DeviceReceipt> device_pair_approve(QString sealed,
                                                              std::optional<QString> signer = std::nullopt);
    async::Task<contracts::DeviceReceipt> device_remove(QString sealed, std::optional<QString> signer = std::nullopt);

    // One request as the operations build it.
    struct Call {
        QByteArray method;
        QString path;  // data segments already encoded
        net::Query query;
        std::optional<QByteArray> body;
        Effect effect = Effect::reads;
    };

private:
    // Sends the call and gives the body of a 2xx reply; throws ApiError otherwise.
    async::Task<QByteArray> send(Call call);
    // The same, re-opening a lapsed session of the binding once.
    async::Task<QByteArray> send_in_session(QUuid strategy_id, Call call);
    // One operation: the call that `build` makes, sent (in the binding's session when one is
    // named), and its body read by `read`.
    template <class Build, class Read>
    async::Task<std::invoke_result_t<Read, const QByteArray&>> request(Build build, Read read,
                                                                       std::optional<QUuid> session = std::nullopt);
    async::Task<contracts::DeviceReceipt> sealed_call(QString path, QString sealed, std::optional<QString> signer);

    QString base_url_;
    QString token_;
    std::unique_ptr<net::HttpClient> http_;
    // False once the client is destroyed, for a call that would go on with a second request.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The paths of the operations, each id encoded as one segment ("/strategies/<id>/...").
QString strategy_path(QUuid strategy_id, QStringView rest = {});
QString account_path(QUuid account_id, QStringView rest = {});
// The query of `chart` (empty when nothing applies).
net::Query chart_query(std::optional<std::int64_t> lookback_minutes, const std::optional<wire::Decimal>& lot_base,
                       std::optional<std::int64_t> period, const QString& axis, std::int64_t tf);
// Whether a refusal asks for the binding's session to be re-opened.
bool is_session_gone(const ApiError& error);

}  // namespace qv::api
