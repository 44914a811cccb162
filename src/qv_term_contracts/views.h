#pragma once

// The live trading state as the core service reports it: positions and orders, money totals,
// spread ranges and live spreads, position pair blocks and per-leg deal statistics, the state of
// a binding's levels and the locks and read-only marks of its legs. All of them are received.
// Money ending in `_usd` is in USD; `_pct` fields are percentages, every other spread a fraction.

#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/view_enums.h"
#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace qv::contracts {

// Joins the parts of a fee paid in several currencies: the amounts in one cell, their
// currencies, in the same order, in the next.
inline constexpr QLatin1String FEE_PARTS_SEP(" / ");

enum class PositionSide { long_, short_ };
QV_WIRE_ENUM(PositionSide, {PositionSide::long_, "long"}, {PositionSide::short_, "short"})

// "a_short_b_long" trades are convergence, "a_long_b_short" divergence.
enum class ArbDirection { convergence, divergence };
QV_WIRE_ENUM(ArbDirection, {ArbDirection::convergence, "convergence"}, {ArbDirection::divergence, "divergence"})

// One part of a fee.
struct FeeSlice {
    QString currency;
    wire::Decimal amount;
    static const wire::Schema<FeeSlice>& schema();
};

// One position of one leg of a binding.
struct PositionView {
    QUuid binding_id;
    QString exchange;
    QString symbol;
    std::optional<PositionSide> side;  // required, may be null
    wire::Decimal size_base;
    std::optional<wire::Decimal> entry_avg_price;
    std::optional<wire::Decimal> exit_avg_price;
    std::optional<wire::Decimal> mark_price;
    std::optional<wire::Decimal> unrealized_pnl;
    std::optional<wire::Decimal> realized_pnl;
    std::optional<wire::Decimal> leverage;
    std::optional<QString> margin_mode;
    std::optional<QDateTime> opened_at;
    std::optional<QDateTime> closed_at;
    std::optional<QDateTime> reconciled_at;
    MarketType market = MarketType::perp;
    std::optional<QString> settle;
    std::optional<wire::Decimal> liquidation_price;
    wire::Decimal entry_volume_base;
    wire::Decimal exit_volume_base;
    std::optional<wire::Decimal> entry_volume_usd;
    std::optional<wire::Decimal> exit_volume_usd;
    std::optional<wire::Decimal> current_volume_usd;
    std::optional<wire::Decimal> unrealized_usd;
    std::optional<wire::Decimal> realized_usd;
    wire::Decimal fees;
    QList<FeeSlice> fee_breakdown;
    std::optional<wire::Decimal> fees_native;
    std::optional<QString> fee_currency;
    std::optional<wire::Decimal> fees_usd;
    std::int64_t fee_unpriced = 0;
    std::optional<wire::Decimal> funding;
    std::optional<QString> funding_currency;
    std::optional<wire::Decimal> funding_usd;
    std::optional<wire::Decimal> qv_commission;
    std::optional<wire::Decimal> margin_usd;
    std::optional<QDateTime> last_fill_at;
    std::optional<QUuid> pair_id;
    std::optional<wire::Decimal> pair_total_usd;
    std::optional<wire::Decimal> pair_roi_pct;
    std::int64_t pair_legs = 1;
    bool pair_imbalanced = false;
    std::optional<QDateTime> pair_last_fill_at;
    static const wire::Schema<PositionView>& schema();
};

// One order. `side`, `purpose` and `status` are free texts: known values are translated by the
// screens, others shown as received. Its fee keys are singular (`fee_native`, `fee_usd`).
struct OrderView {
    QUuid id;
    std::optional<QUuid> binding_id;
    std::optional<QString> exchange_order_id;
    std::optional<QString> client_order_id;
    std::optional<QString> exchange;
    std::optional<QString> symbol;
    QString side;
    QString type;
    QString purpose;
    QString status;
    wire::Decimal qty;
    wire::Decimal filled_qty;
    std::optional<wire::Decimal> price;
    std::optional<wire::Decimal> avg_fill_price;
    std::optional<wire::Decimal> fee;
    QList<FeeSlice> fee_breakdown;
    std::optional<wire::Decimal> fee_native;
    std::optional<QString> fee_currency;
    std::optional<wire::Decimal> fee_usd;
    std::int64_t fee_unpriced = 0;
    std::optional<wire::Decimal> qv_commission;
    std::optional<wire::Decimal> filled_usd;
    std::optional<std::int64_t> level_idx;
    std::optional<QDateTime> created_at;
    std::optional<QString> error;
    bool external = false;
    MarketType market = MarketType::perp;
    std::optional<QString> settle;
    static const wire::Schema<OrderView>& schema();
};

// Money totals in one quote currency.
struct QuoteMoney {
    QString quote;
    wire::Decimal realized_pnl;
    wire::Decimal unrealized_pnl;
    wire::Decimal fees;
    wire::Decimal funding;
    wire::Decimal volume_quote;
    bool quote_is_usd = false;
    wire::Decimal qv_commission;
    static const wire::Schema<QuoteMoney>& schema();
};

// Money totals in USD; the default record is all zeros and complete.
struct UsdMoney {
    wire::Decimal realized_pnl;
    wire::Decimal unrealized_pnl;
    wire::Decimal total_pnl;
    wire::Decimal fees;
    wire::Decimal funding;
    wire::Decimal volume;
    wire::Decimal qv_commission;
    bool complete = true;
    std::int64_t unpriced_fills = 0;
    static const wire::Schema<UsdMoney>& schema();
};

// The money totals that a binding's totals and its statistics share.
struct MoneyTotals {
    wire::Decimal realized_pnl;
    wire::Decimal unrealized_pnl;
    wire::Decimal total_pnl;
    wire::Decimal fees;
    wire::Decimal funding;
    QList<QuoteMoney> by_quote;
    UsdMoney usd;
    wire::Decimal volume_quote;
    std::int64_t orders_count = 0;
};

// One binding's money totals.
struct BindingTotalsView : MoneyTotals {
    QUuid binding_id;
    static const wire::Schema<BindingTotalsView>& schema();
};

// One binding's statistics; the frame or the request names the binding.
struct BindingStatsView : MoneyTotals {
    std::int64_t fills_count = 0;
    static const wire::Schema<BindingStatsView>& schema();
};

// A binding's spread range lines.
struct SpreadRangeView {
    QUuid binding_id;
    wire::Decimal entry_line;
    wire::Decimal exit_line;
    std::optional<wire::Decimal> conv_entry_line;
    std::optional<wire::Decimal> conv_exit_line;
    std::optional<wire::Decimal> lot_base;
    std::optional<std::int64_t> period;
    static const wire::Schema<SpreadRangeView>& schema();
};

// A binding's live spreads.
struct LiveSpreadView {
    QUuid binding_id;
    std::optional<wire::Decimal> div_entry;
    std::optional<wire::Decimal> conv_entry;
    std::optional<wire::Decimal> lot_base;
    static const wire::Schema<LiveSpreadView>& schema();
};

// One leg of a position pair block.
struct PairLegView {
    LegName leg = LegName::A;
    QString exchange;
    QString asset;
    std::optional<PositionSide> side;
    wire::Decimal entry_volume_base;
    std::optional<wire::Decimal> entry_avg_price;
    wire::Decimal exit_volume_base;
    std::optional<wire::Decimal> exit_avg_price;
    std::optional<wire::Decimal> unrealized_pnl;
    std::optional<wire::Decimal> realized_pnl;
    wire::Decimal fees;
    std::optional<wire::Decimal> funding;
    QList<FeeSlice> fee_breakdown;
    std::optional<wire::Decimal> fees_native;
    std::optional<QString> fee_currency;
    std::optional<wire::Decimal> fees_usd;
    std::int64_t fee_unpriced = 0;
    std::optional<QString> funding_currency;
    std::optional<wire::Decimal> funding_usd;
    std::optional<wire::Decimal> qv_commission;
    std::optional<wire::Decimal> unrealized_usd;
    std::optional<wire::Decimal> realized_usd;
    std::optional<wire::Decimal> total_pnl;
    std::optional<wire::Decimal> total_usd;
    std::optional<wire::Decimal> entry_volume_usd;
    std::optional<wire::Decimal> exit_volume_usd;
    std::optional<wire::Decimal> current_volume_usd;
    std::optional<wire::Decimal> margin_usd;
    std::optional<wire::Decimal> leverage;
    std::optional<QDateTime> last_fill_at;
    std::optional<QString> base;
    std::optional<QString> quote;
    std::optional<QString> settle;
    std::optional<wire::Decimal> last_price;
    std::optional<wire::Decimal> liquidation_price;
    std::optional<wire::Decimal> current_volume_base;
    std::optional<QDateTime> closed_at;
    wire::Decimal base_multiplier = wire::Decimal(1);
    MarketType market = MarketType::perp;
    static const wire::Schema<PairLegView>& schema();
};

// One pair of opposite positions of a binding.
struct BindingPairBlock {
    std::optional<PairLegView> leg_a;
    std::optional<PairLegView> leg_b;
    std::optional<ArbDirection> arb_direction;
    std::optional<wire::Decimal> entry_spread_pct;
    std::optional<wire::Decimal> exit_spread_pct;
    std::optional<wire::Decimal> realized_spread_pct;
    wire::Decimal unrealized_pnl;
    wire::Decimal realized_pnl;
    std::optional<QDateTime> opened_at;
    std::optional<QDateTime> closed_at;
    std::optional<wire::Decimal> total_usd;
    std::optional<wire::Decimal> margin_usd;
    std::optional<wire::Decimal> roi_pct;
    static const wire::Schema<BindingPairBlock>& schema();
};

// A pair block of the state frame.
struct PairBlockRow {
    QUuid binding_id;
    QString binding_name;
    BindingPairBlock block;
    static const wire::Schema<PairBlockRow>& schema();
};

// Deal statistics of one leg.
struct LegStatsView {
    LegName leg = LegName::A;
    QString exchange;
    QString asset;
    MarketType market = MarketType::perp;
    std::optional<QString> settle;
    std::int64_t deals_total = 0;
    std::int64_t deals_profit = 0;
    std::int64_t deals_loss = 0;
    wire::Decimal volume_base;
    UsdMoney usd;
    std::optional<wire::Decimal> pair_total_usd;
    static const wire::Schema<LegStatsView>& schema();
};

// Leg statistics of the state frame.
struct LegStatsRow {
    QUuid binding_id;
    QString binding_name;
    LegStatsView stats;
    static const wire::Schema<LegStatsRow>& schema();
};

// One binding's pair view.
struct BindingPositionView {
    QUuid binding_id;
    QList<BindingPairBlock> blocks;
    QList<LegStatsView> leg_stats;
    static const wire::Schema<BindingPositionView>& schema();
};

// The state of one level. Unlike the level input, its texts take any value the service sends.
struct LevelFillView {
    std::int64_t idx = 0;
    wire::Decimal lot_base;
    wire::Decimal filled_base;
    std::optional<wire::Decimal> limit_base;
    bool armed = false;
    wire::Decimal spread_gross;
    wire::Decimal spread_net;
    wire::OpenEnum<FillSide> side = FillSide::entry;
    LevelPolarity polarity = FillPolarity::none;
    wire::OpenEnum<FillMode> mode = FillMode::crossing;
    wire::OpenEnum<FillOnFull> on_full = FillOnFull::keep;
    std::int64_t requote_timeout_sec = 1;
    bool sliding = false;
    std::optional<wire::Decimal> range_from_entry;
    bool awaiting_entry = false;
    bool clamped_by_floor = false;
    static const wire::Schema<LevelFillView>& schema();
    friend bool operator==(const LevelFillView&, const LevelFillView&) = default;
};

// The trading session's level settings. Its defaults (0 and 3) are the session's own, not
// those of the inputs.
struct LevelSettingsView {
    wire::Decimal entry_verify_sec;
    wire::Decimal exit_verify_sec;
    std::int64_t entry_requote_timeout_sec = 3;
    std::int64_t exit_requote_timeout_sec = 3;
    static const wire::Schema<LevelSettingsView>& schema();
};

// A leg that cannot be traded from the terminal; its leg is lower case.
struct ReadOnlyLegView {
    LegKey leg = LegKey::a;
    QString exchange;
    QList<ReadOnlyReason> reasons;
    static const wire::Schema<ReadOnlyLegView>& schema();
};

// Legs held by open positions of other bindings.
struct LegLockView {
    QList<QString> names;  // those bindings' names
    bool exit_locked = true;
    static const wire::Schema<LegLockView>& schema();
};

// Which directions the binding may trade in.
struct PolarityLockView {
    bool dual = true;               // both directions allowed
    std::optional<QString> locked;  // the one allowed Direction text when not dual
    static const wire::Schema<PolarityLockView>& schema();
};

}  // namespace qv::contracts
