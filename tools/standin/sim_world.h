#pragma once

// The stand-in's account: exchange connections, bindings with their levels and sessions,
// positions and orders made by manual trades and level fills, funding, totals, statistics,
// alerts and notices, all over the simulated market. The REST operations and the stream frames
// read and change it; it never reads a clock of its own, so a seed and the same calls at the
// same moments give the same account.

#include "sim_candles.h"
#include "sim_catalog.h"
#include "sim_market.h"
#include "sim_random.h"

#include "qv_term_contracts/chart.h"
#include "qv_term_contracts/errors.h"
#include "qv_term_contracts/events.h"
#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/settings.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qv::standin {

// A refused operation: the HTTP status, and the code with its parameters.
struct Refused {
    int status = 400;
    contracts::Coded coded;
    std::string detail;
};

struct WorldOptions {
    std::uint64_t seed = 1;
    int scale = 1;  // multiplies bindings, positions and orders
    std::int64_t start_ms = 0;
};

// What a chart is asked for (the query of the chart request and of the chart stream).
struct ChartQuery {
    std::optional<std::int64_t> lookback_minutes;
    std::optional<wire::Decimal> lot_base;
    std::optional<std::int64_t> period;
    QString axis;
    std::int64_t tf = 1;
};

class World {
public:
    // The series a chart draws: selling A against buying B, or buying A against selling B.
    static constexpr const char* AXIS_SELL_A = "sell_a";
    static constexpr const char* AXIS_BUY_A = "buy_a";
    static constexpr std::int64_t SESSION_IDLE_MS = 15 * 60 * 1000;
    static constexpr std::int64_t MAX_LOOKBACK_MINUTES = 183LL * 24 * 60;
    static constexpr std::size_t MAX_CANDLES = 50000;

    explicit World(WorldOptions options);
    ~World();

    // Walks the market to `now_ms` and lets every armed level, funding and event happen on the
    // way, step by step.
    void advance_to(std::int64_t now_ms);
    std::int64_t now_ms() const { return market_.now_ms(); }
    const Catalog& catalog() const { return catalog_; }
    const Market& market() const { return market_; }

    // --- bindings
    QList<contracts::BindingListView> bindings(bool archived) const;
    QList<contracts::BindingTotalsView> totals() const;
    contracts::BindingDetail binding(const QUuid& id) const;
    contracts::BindingDetail create_binding(const contracts::BindingConfigInput& config);
    contracts::BindingDetail update_binding(const QUuid& id, const contracts::BindingConfigInput& config);
    contracts::BindingDetail sign_binding(const QUuid& id, const contracts::MandateInput& mandate);
    // The signer's answer to the binding's mandate of that version: its receipts.
    contracts::BindingDetail confirm_mandate(const QUuid& id, std::int64_t version, QList<QString> receipts);
    // Receipts for the bindings that have a mandate and none yet (the seeded account's), made by
    // `receipt` from the binding, the mandate version and the number of keyed legs.
    void confirm_mandates(const std::function<QString(const QUuid&, std::int64_t, int)>& receipt);
    void archive(const QUuid& id);
    void unarchive(const QUuid& id);
    void set_range_view(const QUuid& id, const contracts::RangeViewUpdate& update);
    contracts::MeasureReadiness readiness(const QUuid& id) const;
    contracts::CollectionResult set_collecting(const QUuid& id, bool on);

    // --- the trading session and its levels; every call but engage needs an open session
    void engage(const QUuid& id);
    void release(const QUuid& id);
    contracts::ManualTradeResult manual_trade(const QUuid& id, const contracts::ManualTradeInput& input);
    void arm_level(const QUuid& id, std::int64_t idx, const contracts::LevelArmInput& input);
    void set_level_settings(const QUuid& id, const contracts::LevelSettingsInput& input);
    void add_level(const QUuid& id, const contracts::ManualLevelInput& input);
    void update_level(const QUuid& id, std::int64_t idx, const contracts::ManualLevelInput& input);
    void remove_level(const QUuid& id, std::int64_t idx, contracts::LevelSide side);

    // --- charts and live views
    contracts::ChartView chart(const QUuid& id, const ChartQuery& query) const;
    contracts::ChartTick chart_tick(const QUuid& id, const ChartQuery& query) const;
    QList<contracts::PositionView> positions(const std::optional<QUuid>& id = std::nullopt) const;
    QList<contracts::OrderView> orders(const std::optional<QUuid>& id = std::nullopt) const;
    contracts::BindingStatsView stats(const QUuid& id) const;
    contracts::BindingPositionView position_view(const QUuid& id) const;

    // --- connections, instruments, reference data, settings
    QList<contracts::AccountView> accounts() const;
    // `signer`: the signer that holds the sealed key (none for a plain one).
    contracts::AccountView create_account(const contracts::AccountCreateInput& input,
                                          std::optional<QString> signer = std::nullopt);
    contracts::AccountView update_account(const QUuid& id, const contracts::AccountUpdateInput& input);
    void delete_account(const QUuid& id);
    contracts::AccountTestResult test_account(const contracts::AccountTestInput& input) const;
    contracts::AccountPositionMode position_mode(const QUuid& id) const;
    contracts::AccountBalance balance(const QUuid& id, const QString& market, const QString& quote) const;
    QList<contracts::InstrumentView> instruments() const;
    contracts::InstrumentResolveResult resolve(const contracts::InstrumentResolveInput& input) const;
    QList<contracts::ExchangeView> exchanges() const;
    contracts::EgressIps egress_ips(const QString& exchange) const;
    const contracts::ProfileSettingsView& profile_settings() const { return settings_; }
    contracts::ProfileSettingsView set_profile_settings(const contracts::ProfileSettingsView& settings);

    // --- streams
    // The whole account state with every block; the state stream leaves out what did not
    // change. Alerts and notices are those after `event_seq` (moved to the newest).
    contracts::StateSnapshot state_frame(std::int64_t& event_seq) const;
    std::int64_t event_seq() const { return event_seq_; }
    contracts::BindingDetailSnapshot binding_frame(const QUuid& id) const;
    bool has_binding(const QUuid& id) const;

    struct Binding;

private:
    struct Leg;
    struct Pair;
    struct Level;
    struct Event;

    Binding& find(const QUuid& id);
    const Binding& find(const QUuid& id) const;
    Binding& in_session(const QUuid& id);
    void check_config(const contracts::BindingConfigInput& config) const;
    void apply_config(Binding& b, const contracts::BindingConfigInput& config);
    void seed_account();

    // One step of the account after the market moved.
    void on_step();
    void sample(Binding& b);
    void check_levels(Binding& b);
    void pay_funding(Binding& b, std::int64_t from_ms, std::int64_t to_ms);
    void random_events();

    // Trading.
    double series(const Binding& b, bool sell_a, double lot) const;
    double history_series(const Binding& b, bool sell_a, double lot, std::int64_t t_ms) const;
    double default_lot(const Binding& b) const;
    contracts::ManualLegResult fill_leg(Binding& b, int leg, bool buy, const wire::Decimal& qty, bool opening,
                                        std::optional<std::int64_t> level_idx, contracts::Direction direction);
    std::optional<QString> trade(Binding& b, contracts::Direction direction, bool open, const wire::Decimal& size,
                                 std::optional<std::int64_t> level_idx);
    void close_pair_if_flat(Binding& b);
    void push_event(Event event);

    // Views.
    contracts::BindingListView list_view(const Binding& b) const;
    contracts::BindingDetail detail_view(const Binding& b) const;
    contracts::BindingLeg leg_view(const Binding& b, int leg) const;
    void add_position_views(const Binding& b, QList<contracts::PositionView>& out) const;
    contracts::BindingTotalsView totals_view(const Binding& b) const;
    std::optional<contracts::BindingPairBlock> pair_block(const Binding& b, const Pair& pair) const;
    QList<contracts::LegStatsView> leg_stats(const Binding& b) const;
    contracts::PairFundingView funding_view(const Binding& b) const;
    std::vector<Candle> minute_candles(const Binding& b, bool sell_a, double lot, std::int64_t from_minute,
                                       std::int64_t to_minute) const;

    WorldOptions options_;
    Catalog catalog_;
    Market market_;
    Rng rng_;
    std::vector<contracts::AccountView> accounts_;
    std::vector<std::unique_ptr<Binding>> bindings_;
    std::vector<contracts::OrderView> orders_;
    std::int64_t order_counter_ = 0;
    contracts::ProfileSettingsView settings_;
    std::vector<std::unique_ptr<Event>> events_;
    std::int64_t event_seq_ = 0;
};

}  // namespace qv::standin
