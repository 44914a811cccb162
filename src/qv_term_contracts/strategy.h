#pragma once

// A binding as the core service keeps it: its text enums, the binding as listed and in full with
// its two legs, and the inputs and results of the operations on one binding. The service builds
// every received model here; the terminal builds only the inputs, through wire::checked.

#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qv::contracts {

// "a_short_b_long" is the convergence trade, "a_long_b_short" the divergence trade.
enum class Direction { a_long_b_short, a_short_b_long };
QV_WIRE_ENUM(Direction, {Direction::a_long_b_short, "a_long_b_short"}, {Direction::a_short_b_long, "a_short_b_long"})

enum class MarginMode { isolated, cross };
QV_WIRE_ENUM(MarginMode, {MarginMode::isolated, "isolated"}, {MarginMode::cross, "cross"})

enum class StrategyStatus { active, stopped, error, paused, archived };
QV_WIRE_ENUM(StrategyStatus, {StrategyStatus::active, "active"}, {StrategyStatus::stopped, "stopped"},
             {StrategyStatus::error, "error"}, {StrategyStatus::paused, "paused"},
             {StrategyStatus::archived, "archived"})

enum class GridMode { manual, sliding };
QV_WIRE_ENUM(GridMode, {GridMode::manual, "manual"}, {GridMode::sliding, "sliding"})

enum class MarketType { perp, spot };
QV_WIRE_ENUM(MarketType, {MarketType::perp, "perp"}, {MarketType::spot, "spot"})

enum class ReadOnlyReason { no_connection, api_closed };
QV_WIRE_ENUM(ReadOnlyReason, {ReadOnlyReason::no_connection, "no_connection"},
             {ReadOnlyReason::api_closed, "api_closed"})

enum class LevelExecMode { crossing, while_holds, once };
QV_WIRE_ENUM(LevelExecMode, {LevelExecMode::crossing, "crossing"}, {LevelExecMode::while_holds, "while_holds"},
             {LevelExecMode::once, "once"})

enum class LevelOnFull { keep, disarm };
QV_WIRE_ENUM(LevelOnFull, {LevelOnFull::keep, "keep"}, {LevelOnFull::disarm, "disarm"})

enum class ManualAction { open, close };
QV_WIRE_ENUM(ManualAction, {ManualAction::open, "open"}, {ManualAction::close, "close"})

// Which legs a manual trade touches; legs are lower case here.
enum class ManualScope { both, a, b };
QV_WIRE_ENUM(ManualScope, {ManualScope::both, "both"}, {ManualScope::a, "a"}, {ManualScope::b, "b"})

enum class MakerSide { fixed_a, fixed_b, taker_only };
QV_WIRE_ENUM(MakerSide, {MakerSide::fixed_a, "fixed_a"}, {MakerSide::fixed_b, "fixed_b"},
             {MakerSide::taker_only, "taker_only"})

enum class Mode { entry_only, exit_only, entry_exit_once, entry_exit_infinite };
QV_WIRE_ENUM(Mode, {Mode::entry_only, "entry_only"}, {Mode::exit_only, "exit_only"},
             {Mode::entry_exit_once, "entry_exit_once"}, {Mode::entry_exit_infinite, "entry_exit_infinite"})

enum class Comparator { gt, lt, none };
QV_WIRE_ENUM(Comparator, {Comparator::gt, "gt"}, {Comparator::lt, "lt"}, {Comparator::none, "none"})

// A leg named in upper case: pair blocks, leg statistics and manual-trade results.
enum class LegName { A, B };
QV_WIRE_ENUM(LegName, {LegName::A, "A"}, {LegName::B, "B"})

// A leg named in lower case: read-only legs (and, as ManualScope, a manual trade's scope).
enum class LegKey { a, b };
QV_WIRE_ENUM(LegKey, {LegKey::a, "a"}, {LegKey::b, "b"})

// The side of a level.
enum class LevelSide { entry, exit };
QV_WIRE_ENUM(LevelSide, {LevelSide::entry, "entry"}, {LevelSide::exit, "exit"})

// The order side of one leg of a manual trade; `none` ("") when the leg placed nothing.
enum class TradeSide { buy, sell, none };
QV_WIRE_ENUM(TradeSide, {TradeSide::buy, "buy"}, {TradeSide::sell, "sell"}, {TradeSide::none, ""})

// Any JSON value by name, member order kept.
using JsonParams = std::vector<std::pair<QString, wire::Json>>;

// A signed mandate or a signed revocation. Both texts together authorise trading on the
// account, so the log form hides them.
struct MandateInput {
    QString mandate;
    QString sig;
    static const wire::Schema<MandateInput>& schema();
};

// A binding's configuration as the binding form sends it.
struct BindingConfigInput {
    QString name;
    std::optional<QUuid> account_a_id;  // required, may be null
    std::optional<QUuid> account_b_id;  // required, may be null
    QUuid instrument_a_id;
    QUuid instrument_b_id;
    wire::Decimal entry_verify_sec = wire::Decimal::from_string("0.3");
    wire::Decimal exit_verify_sec = wire::Decimal::from_string("0.3");
    wire::Decimal min_exit_range_net = wire::Decimal::from_string("0.003");
    std::optional<wire::Decimal> leverage_a;
    std::optional<wire::Decimal> leverage_b;
    std::optional<MarginMode> margin_mode_a;
    std::optional<MarginMode> margin_mode_b;
    wire::Decimal min_order_base_a;
    wire::Decimal min_order_base_b;
    std::optional<wire::Decimal> measure_lot_base;
    std::optional<QList<wire::Decimal>> measure_lots_base;  // at most 10, all > 0, no repeats
    std::optional<wire::Decimal> position_limit_base_a;
    std::optional<wire::Decimal> position_limit_base_b;
    std::optional<MandateInput> mandate;
    static const wire::Schema<BindingConfigInput>& schema();
};

// One leg of a binding.
struct BindingLeg {
    QString exchange;
    QString symbol;
    MarketType market = MarketType::perp;
    QString quote;
    std::optional<wire::Decimal> step_base;
    wire::Decimal base_multiplier = wire::Decimal(1);
    std::optional<QDateTime> delisted_at;
    QList<ReadOnlyReason> read_only;
    static const wire::Schema<BindingLeg>& schema();
};

// A binding as listed.
struct BindingListView {
    QUuid id;
    QString name;
    StrategyStatus status = StrategyStatus::active;
    std::int64_t version = 0;
    bool running = false;
    bool collecting = false;
    bool collect_data = false;
    std::optional<wire::Decimal> range_lot_base;
    std::optional<std::int64_t> range_period;
    QList<wire::Decimal> available_lots;
    QString position_state = QStringLiteral("none");  // free text: "none", "open", "no_hedge", "closed", ...
    std::optional<QDateTime> updated_at;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> last_activity_at;
    std::optional<BindingLeg> leg_a;  // the MAX leg
    std::optional<BindingLeg> leg_b;  // the MIN leg
    static const wire::Schema<BindingListView>& schema();
};

// A binding in full: every field of the listed binding, then its configuration as stored.
// The service's values are taken as they come: none of the input's range checks apply.
struct BindingDetail : BindingListView {
    std::optional<QUuid> account_a_id;  // required, may be null
    std::optional<QUuid> account_b_id;  // required, may be null
    QUuid instrument_a_id;
    QUuid instrument_b_id;
    std::int64_t leg_risk_timeout_sec = 0;
    wire::Decimal entry_verify_sec = wire::Decimal::from_string("0.3");
    wire::Decimal exit_verify_sec = wire::Decimal::from_string("0.3");
    wire::Decimal min_exit_range_net = wire::Decimal::from_string("0.003");
    std::optional<wire::Decimal> leverage_a;  // required, may be null
    std::optional<wire::Decimal> leverage_b;  // required, may be null
    std::optional<MarginMode> margin_mode_a;  // required, may be null
    std::optional<MarginMode> margin_mode_b;  // required, may be null
    wire::Decimal min_order_base_a;
    wire::Decimal min_order_base_b;
    std::optional<wire::Decimal> measure_lot_base;
    std::optional<QList<wire::Decimal>> measure_lots_base;
    std::optional<wire::Decimal> last_price_a;
    std::optional<wire::Decimal> last_price_b;
    std::optional<wire::Decimal> position_limit_base_a;
    std::optional<wire::Decimal> position_limit_base_b;
    std::optional<std::int64_t> mandate_version;
    std::optional<QString> mandate_receipt;  // the service's signed receipts, verified by the signing flows
    QList<QString> mandate_receipts;
    static const wire::Schema<BindingDetail>& schema();
};

// Reply of starting or stopping data collection.
struct CollectionResult {
    QUuid binding_id;
    bool collecting = false;
    std::optional<QString> message;
    static const wire::Schema<CollectionResult>& schema();
};

// A manual market trade.
struct ManualTradeInput {
    ManualAction action = ManualAction::open;
    ManualScope scope = ManualScope::both;
    wire::Decimal size_base;  // > 0
    std::optional<Direction> direction;
    static const wire::Schema<ManualTradeInput>& schema();
};

// A level to add, or to put in the place of an existing one.
struct ManualLevelInput {
    LevelSide side = LevelSide::entry;
    wire::Decimal spread_gross;  // gross spread as a fraction
    bool gross_on_chart = false;
    wire::Decimal lot_base;  // > 0
    std::optional<wire::Decimal> level_limit_base;
    std::int64_t requote_timeout_sec = 1;
    LevelExecMode mode = LevelExecMode::crossing;
    LevelOnFull on_full = LevelOnFull::keep;
    std::optional<Direction> direction;
    bool sliding = false;  // follows the entry by range_from_entry; exit side only
    std::optional<wire::Decimal> range_from_entry;
    static const wire::Schema<ManualLevelInput>& schema();
};

// One leg of a manual trade's result.
struct ManualLegResult {
    LegName leg = LegName::A;
    QString exchange;
    QString symbol;
    TradeSide side = TradeSide::none;
    wire::Decimal size_base;
    bool placed = false;
    std::optional<QString> order_id;
    std::optional<QString> message;
    QString code;       // refusal code of this leg; empty when none
    JsonParams params;  // the code's parameters
    static const wire::Schema<ManualLegResult>& schema();
};

// A manual trade's result. `placed` and `total` are the service's own counts; the legs tell.
struct ManualTradeResult {
    QUuid binding_id;
    ManualAction action = ManualAction::open;
    QList<ManualLegResult> legs;
    std::optional<QString> message;
    std::int64_t placed = 0;
    std::int64_t total = 0;
    static const wire::Schema<ManualTradeResult>& schema();
};

// One measurement lot's readiness.
struct LotReadiness {
    wire::Decimal lot_base;
    std::int64_t have = 0;
    bool ready = false;
    static const wire::Schema<LotReadiness>& schema();
};

struct MeasureReadiness {
    GridMode grid_mode = GridMode::manual;
    std::int64_t need = 0;
    std::optional<wire::Decimal> selected_lot_base;
    std::int64_t have = 0;
    bool ready = true;
    QList<LotReadiness> lots;
    static const wire::Schema<MeasureReadiness>& schema();
};

// Bodies the core client writes itself; declared so that their shape lives in one place.
struct RangeViewUpdate {
    std::optional<wire::Decimal> lot_base;  // > 0
    std::optional<std::int64_t> period;     // 2 to 600
    static const wire::Schema<RangeViewUpdate>& schema();
};

struct LevelArmInput {
    bool armed = false;
    std::optional<Direction> direction;
    LevelSide side = LevelSide::entry;
    static const wire::Schema<LevelArmInput>& schema();
};

struct LevelSettingsInput {
    wire::Decimal entry_verify_sec;
    wire::Decimal exit_verify_sec;
    std::int64_t entry_requote_timeout_sec = 0;
    std::int64_t exit_requote_timeout_sec = 0;
    static const wire::Schema<LevelSettingsInput>& schema();
};

}  // namespace qv::contracts
