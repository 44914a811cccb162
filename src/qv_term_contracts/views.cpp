/*
 * Ties the members of the received records to their JSON-style wire keys, one static schema per
 * record type. A schema() call builds its table on first use from field() entries, each pairing a
 * key text with a member pointer and, where needed, the REQUIRED mark, and afterwards returns the
 * same object. The two records derived from MoneyTotals share one list of entries, which is joined
 * with their own before the schema is built. The compiler does not notice a struct member that has
 * no entry here, so a new member needs a line in both places.
 */
#include "qv_term_contracts/views.h"

#include <tuple>

namespace qv::contracts {

using wire::field;
using wire::REQUIRED;

namespace {

// The fields of the money totals, in their wire order, for both models that carry them.
auto money_fields()
{
    using T = MoneyTotals;
    // The pointers are to members of the base MoneyTotals, so the same nine entries fit both
    // derived records. An entry added here therefore appears in both schemas at once, and its
    // place in the list decides its place in both.
    return std::make_tuple(field("realized_pnl", &T::realized_pnl), field("unrealized_pnl", &T::unrealized_pnl),
                           field("total_pnl", &T::total_pnl), field("fees", &T::fees), field("funding", &T::funding),
                           field("by_quote", &T::by_quote), field("usd", &T::usd),
                           field("volume_quote", &T::volume_quote), field("orders_count", &T::orders_count));
}

// Builds a schema from entries held in a tuple, which the joined lists need because a tuple cannot
// be passed directly as separate constructor arguments. M has to be named by the caller, while the
// entry types are deduced. The parameter binds to temporaries only, as the entries are moved out
// of it.
template <class M, class... Decls>
wire::Schema<M> schema_of(std::string_view name, std::tuple<Decls...>&& decls)
{
    // std::apply spreads the tuple into the lambda's arguments. Inside the lambda each d is a
    // named variable and so an lvalue; without the second std::move the entries would be copied.
    // The name is captured as a view, so its text must outlive the call and whatever keeps the
    // view; both callers pass string literals.
    return std::apply([name](auto&&... d) { return wire::Schema<M>(name, std::move(d)...); }, std::move(decls));
}

}  // namespace

// Both parts of a slice are marked REQUIRED, since an amount means nothing without its currency.
const wire::Schema<FeeSlice>& FeeSlice::schema()
{
    // A function-local static is initialised once, on the first call, and C++ makes other threads
    // wait until that is done. The returned reference stays valid until static objects are
    // destroyed at exit, so callers need no copy. The other schema methods work the same way.
    static const wire::Schema<FeeSlice> s("FeeSlice", field("currency", &FeeSlice::currency, REQUIRED),
                                          field("amount", &FeeSlice::amount, REQUIRED));
    return s;
}

const wire::Schema<PositionView>& PositionView::schema()
{
    using M = PositionView;
    // REQUIRED and std::optional are separate matters: side has both, so its key is expected even
    // when there is no side to report. The volumes in base units and fees are plain decimals,
    // where zero and "not given" look alike; the optional prices and USD amounts can tell them
    // apart. A fresh record counts one pair leg and a perp market.
    static const wire::Schema<M> s(
        "PositionView", field("binding_id", &M::binding_id, REQUIRED), field("exchange", &M::exchange, REQUIRED),
        field("symbol", &M::symbol, REQUIRED), field("side", &M::side, REQUIRED),
        field("size_base", &M::size_base, REQUIRED), field("entry_avg_price", &M::entry_avg_price),
        field("exit_avg_price", &M::exit_avg_price), field("mark_price", &M::mark_price),
        field("unrealized_pnl", &M::unrealized_pnl), field("realized_pnl", &M::realized_pnl),
        field("leverage", &M::leverage), field("margin_mode", &M::margin_mode), field("opened_at", &M::opened_at),
        field("closed_at", &M::closed_at), field("reconciled_at", &M::reconciled_at), field("market", &M::market),
        field("settle", &M::settle), field("liquidation_price", &M::liquidation_price),
        field("entry_volume_base", &M::entry_volume_base), field("exit_volume_base", &M::exit_volume_base),
        field("entry_volume_usd", &M::entry_volume_usd), field("exit_volume_usd", &M::exit_volume_usd),
        field("current_volume_usd", &M::current_volume_usd), field("unrealized_usd", &M::unrealized_usd),
        field("realized_usd", &M::realized_usd), field("fees", &M::fees), field("fee_breakdown", &M::fee_breakdown),
        field("fees_native", &M::fees_native), field("fee_currency", &M::fee_currency), field("fees_usd", &M::fees_usd),
        field("fee_unpriced", &M::fee_unpriced), field("funding", &M::funding),
        field("funding_currency", &M::funding_currency), field("funding_usd", &M::funding_usd),
        field("qv_commission", &M::qv_commission), field("margin_usd", &M::margin_usd),
        field("last_fill_at", &M::last_fill_at), field("pair_id", &M::pair_id),
        field("pair_total_usd", &M::pair_total_usd), field("pair_roi_pct", &M::pair_roi_pct),
        field("pair_legs", &M::pair_legs), field("pair_imbalanced", &M::pair_imbalanced),
        field("pair_last_fill_at", &M::pair_last_fill_at));
    return s;
}

const wire::Schema<OrderView>& OrderView::schema()
{
    using M = OrderView;
    // Unlike a position, an order may come without a binding, exchange or symbol, so code that
    // groups orders by binding must handle an empty binding_id. Only the id, the four descriptive
    // texts and the two quantities are REQUIRED. The fee keys here differ from the position's:
    // fee_native against fees_native, fee_usd against fees_usd.
    static const wire::Schema<M> s(
        "OrderView", field("id", &M::id, REQUIRED), field("binding_id", &M::binding_id),
        field("exchange_order_id", &M::exchange_order_id), field("client_order_id", &M::client_order_id),
        field("exchange", &M::exchange), field("symbol", &M::symbol), field("side", &M::side, REQUIRED),
        field("type", &M::type, REQUIRED), field("purpose", &M::purpose, REQUIRED),
        field("status", &M::status, REQUIRED), field("qty", &M::qty, REQUIRED),
        field("filled_qty", &M::filled_qty, REQUIRED), field("price", &M::price),
        field("avg_fill_price", &M::avg_fill_price), field("fee", &M::fee), field("fee_breakdown", &M::fee_breakdown),
        field("fee_native", &M::fee_native), field("fee_currency", &M::fee_currency), field("fee_usd", &M::fee_usd),
        field("fee_unpriced", &M::fee_unpriced), field("qv_commission", &M::qv_commission),
        field("filled_usd", &M::filled_usd), field("level_idx", &M::level_idx), field("created_at", &M::created_at),
        field("error", &M::error), field("external", &M::external), field("market", &M::market),
        field("settle", &M::settle));
    return s;
}

const wire::Schema<QuoteMoney>& QuoteMoney::schema()
{
    using M = QuoteMoney;
    // The quote is the only REQUIRED key, because it tells the entries of a by_quote list apart.
    // The amounts are plain decimals, so an absent one cannot be told from zero afterwards.
    static const wire::Schema<M> s("QuoteMoney", field("quote", &M::quote, REQUIRED),
                                   field("realized_pnl", &M::realized_pnl), field("unrealized_pnl", &M::unrealized_pnl),
                                   field("fees", &M::fees), field("funding", &M::funding),
                                   field("volume_quote", &M::volume_quote), field("quote_is_usd", &M::quote_is_usd),
                                   field("qv_commission", &M::qv_commission));
    return s;
}

const wire::Schema<UsdMoney>& UsdMoney::schema()
{
    using M = UsdMoney;
    // The turnover key is "volume" here but "volume_quote" in the per-quote totals, so the two
    // lists of entries cannot be shared. Nothing is REQUIRED, and a fresh record has complete set
    // to true; code that builds one by hand must clear it when fills are left unpriced.
    static const wire::Schema<M> s("UsdMoney", field("realized_pnl", &M::realized_pnl),
                                   field("unrealized_pnl", &M::unrealized_pnl), field("total_pnl", &M::total_pnl),
                                   field("fees", &M::fees), field("funding", &M::funding), field("volume", &M::volume),
                                   field("qv_commission", &M::qv_commission), field("complete", &M::complete),
                                   field("unpriced_fills", &M::unpriced_fills));
    return s;
}

const wire::Schema<BindingTotalsView>& BindingTotalsView::schema()
{
    // tuple_cat puts the binding_id ahead of the shared entries: one plus nine gives ten fields.
    // The id needs a one-element tuple of its own, since tuple_cat joins only tuples.
    static const auto s = schema_of<BindingTotalsView>(
        "BindingTotalsView",
        std::tuple_cat(std::make_tuple(field("binding_id", &BindingTotalsView::binding_id, REQUIRED)), money_fields()));
    return s;
}

const wire::Schema<BindingStatsView>& BindingStatsView::schema()
{
    // Here the shared entries come first and fills_count is the tenth. No binding_id is among
    // them, so the receiver has to remember which binding the record belongs to.
    static const auto s = schema_of<BindingStatsView>(
        "BindingStatsView",
        std::tuple_cat(money_fields(), std::make_tuple(field("fills_count", &BindingStatsView::fills_count))));
    return s;
}

const wire::Schema<SpreadRangeView>& SpreadRangeView::schema()
{
    using M = SpreadRangeView;
    // The first two lines are REQUIRED, while the conv_ lines are optional one by one: a reader
    // must test each, as one being present does not prove the other is.
    static const wire::Schema<M> s(
        "SpreadRangeView", field("binding_id", &M::binding_id, REQUIRED), field("entry_line", &M::entry_line, REQUIRED),
        field("exit_line", &M::exit_line, REQUIRED), field("conv_entry_line", &M::conv_entry_line),
        field("conv_exit_line", &M::conv_exit_line), field("lot_base", &M::lot_base), field("period", &M::period));
    return s;
}

const wire::Schema<LiveSpreadView>& LiveSpreadView::schema()
{
    using M = LiveSpreadView;
    // Either spread may be empty on its own, so an empty value must not be read as a spread of
    // zero.
    static const wire::Schema<M> s("LiveSpreadView", field("binding_id", &M::binding_id, REQUIRED),
                                   field("div_entry", &M::div_entry), field("conv_entry", &M::conv_entry),
                                   field("lot_base", &M::lot_base));
    return s;
}

const wire::Schema<PairLegView>& PairLegView::schema()
{
    using M = PairLegView;
    // Only leg, exchange and asset are REQUIRED; a leg can thus arrive with no side or prices.
    // base_multiplier starts at 1, unlike the other plain decimals, so that multiplying by it
    // leaves a value unchanged by default.
    static const wire::Schema<M> s(
        "PairLegView", field("leg", &M::leg, REQUIRED), field("exchange", &M::exchange, REQUIRED),
        field("asset", &M::asset, REQUIRED), field("side", &M::side), field("entry_volume_base", &M::entry_volume_base),
        field("entry_avg_price", &M::entry_avg_price), field("exit_volume_base", &M::exit_volume_base),
        field("exit_avg_price", &M::exit_avg_price), field("unrealized_pnl", &M::unrealized_pnl),
        field("realized_pnl", &M::realized_pnl), field("fees", &M::fees), field("funding", &M::funding),
        field("fee_breakdown", &M::fee_breakdown), field("fees_native", &M::fees_native),
        field("fee_currency", &M::fee_currency), field("fees_usd", &M::fees_usd),
        field("fee_unpriced", &M::fee_unpriced), field("funding_currency", &M::funding_currency),
        field("funding_usd", &M::funding_usd), field("qv_commission", &M::qv_commission),
        field("unrealized_usd", &M::unrealized_usd), field("realized_usd", &M::realized_usd),
        field("total_pnl", &M::total_pnl), field("total_usd", &M::total_usd),
        field("entry_volume_usd", &M::entry_volume_usd), field("exit_volume_usd", &M::exit_volume_usd),
        field("current_volume_usd", &M::current_volume_usd), field("margin_usd", &M::margin_usd),
        field("leverage", &M::leverage), field("last_fill_at", &M::last_fill_at), field("base", &M::base),
        field("quote", &M::quote), field("settle", &M::settle), field("last_price", &M::last_price),
        field("liquidation_price", &M::liquidation_price), field("current_volume_base", &M::current_volume_base),
        field("closed_at", &M::closed_at), field("base_multiplier", &M::base_multiplier), field("market", &M::market));
    return s;
}

const wire::Schema<BindingPairBlock>& BindingPairBlock::schema()
{
    using M = BindingPairBlock;
    // No key is REQUIRED and both legs are optional, so test leg_a and leg_b before reading
    // either. The two PnL sums are plain decimals, whereas the spreads and USD figures can be
    // empty.
    static const wire::Schema<M> s(
        "BindingPairBlock", field("leg_a", &M::leg_a), field("leg_b", &M::leg_b),
        field("arb_direction", &M::arb_direction), field("entry_spread_pct", &M::entry_spread_pct),
        field("exit_spread_pct", &M::exit_spread_pct), field("realized_spread_pct", &M::realized_spread_pct),
        field("unrealized_pnl", &M::unrealized_pnl), field("realized_pnl", &M::realized_pnl),
        field("opened_at", &M::opened_at), field("closed_at", &M::closed_at), field("total_usd", &M::total_usd),
        field("margin_usd", &M::margin_usd), field("roi_pct", &M::roi_pct));
    return s;
}

const wire::Schema<PairBlockRow>& PairBlockRow::schema()
{
    using M = PairBlockRow;
    // The block key is REQUIRED even though no key inside the block is. The name is for display
    // and may be empty; binding_id identifies the row.
    static const wire::Schema<M> s("PairBlockRow", field("binding_id", &M::binding_id, REQUIRED),
                                   field("binding_name", &M::binding_name), field("block", &M::block, REQUIRED));
    return s;
}

const wire::Schema<LegStatsView>& LegStatsView::schema()
{
    using M = LegStatsView;
    // The usd member is a whole UsdMoney record, not a single amount, and its complete flag starts
    // as true. pair_total_usd sits beside it as an optional value.
    static const wire::Schema<M> s("LegStatsView", field("leg", &M::leg, REQUIRED),
                                   field("exchange", &M::exchange, REQUIRED), field("asset", &M::asset, REQUIRED),
                                   field("market", &M::market), field("settle", &M::settle),
                                   field("deals_total", &M::deals_total), field("deals_profit", &M::deals_profit),
                                   field("deals_loss", &M::deals_loss), field("volume_base", &M::volume_base),
                                   field("usd", &M::usd), field("pair_total_usd", &M::pair_total_usd));
    return s;
}

const wire::Schema<LegStatsRow>& LegStatsRow::schema()
{
    using M = LegStatsRow;
    // Same shape as PairBlockRow, but the nested key is "stats", and that record has REQUIRED keys
    // of its own.
    static const wire::Schema<M> s("LegStatsRow", field("binding_id", &M::binding_id, REQUIRED),
                                   field("binding_name", &M::binding_name), field("stats", &M::stats, REQUIRED));
    return s;
}

const wire::Schema<BindingPositionView>& BindingPositionView::schema()
{
    using M = BindingPositionView;
    // The id stands once for both lists, so the blocks and statistics inside carry none. Either
    // list may be empty.
    static const wire::Schema<M> s("BindingPositionView", field("binding_id", &M::binding_id, REQUIRED),
                                   field("blocks", &M::blocks), field("leg_stats", &M::leg_stats));
    return s;
}

const wire::Schema<LevelFillView>& LevelFillView::schema()
{
    using M = LevelFillView;
    // The index and the lot and filled sizes are REQUIRED; limit_base is optional, so a level
    // without a limit differs from one with a limit of zero. Comparison of these records is
    // defaulted and covers every member, so a new member takes part in it even before it gets an
    // entry here.
    static const wire::Schema<M> s(
        "LevelFillView", field("idx", &M::idx, REQUIRED), field("lot_base", &M::lot_base, REQUIRED),
        field("filled_base", &M::filled_base, REQUIRED), field("limit_base", &M::limit_base), field("armed", &M::armed),
        field("spread_gross", &M::spread_gross), field("spread_net", &M::spread_net), field("side", &M::side),
        field("polarity", &M::polarity), field("mode", &M::mode), field("on_full", &M::on_full),
        field("requote_timeout_sec", &M::requote_timeout_sec), field("sliding", &M::sliding),
        field("range_from_entry", &M::range_from_entry), field("awaiting_entry", &M::awaiting_entry),
        field("clamped_by_floor", &M::clamped_by_floor));
    return s;
}

const wire::Schema<LevelSettingsView>& LevelSettingsView::schema()
{
    using M = LevelSettingsView;
    // The verify times are decimals and can hold 2.5 seconds; the requote timeouts are 64-bit
    // integers and cannot.
    static const wire::Schema<M> s("LevelSettingsView", field("entry_verify_sec", &M::entry_verify_sec),
                                   field("exit_verify_sec", &M::exit_verify_sec),
                                   field("entry_requote_timeout_sec", &M::entry_requote_timeout_sec),
                                   field("exit_requote_timeout_sec", &M::exit_requote_timeout_sec));
    return s;
}

const wire::Schema<ReadOnlyLegView>& ReadOnlyLegView::schema()
{
    using M = ReadOnlyLegView;
    // The reasons are REQUIRED too, so the list is expected even if it is empty. LegKey is a
    // different enum from the LegName used by the pair legs, so the two need converting before
    // they are compared.
    static const wire::Schema<M> s("ReadOnlyLegView", field("leg", &M::leg, REQUIRED),
                                   field("exchange", &M::exchange, REQUIRED), field("reasons", &M::reasons, REQUIRED));
    return s;
}

const wire::Schema<LegLockView>& LegLockView::schema()
{
    using M = LegLockView;
    // exit_locked starts as true, so a default record already reports a locked exit, even with no
    // names in it.
    static const wire::Schema<M> s("LegLockView", field("names", &M::names), field("exit_locked", &M::exit_locked));
    return s;
}

const wire::Schema<PolarityLockView>& PolarityLockView::schema()
{
    using M = PolarityLockView;
    // A default record allows both directions. Read dual first, and still test locked before use:
    // the types do not stop dual from being false while locked is empty.
    static const wire::Schema<M> s("PolarityLockView", field("dual", &M::dual), field("locked", &M::locked));
    return s;
}

}  // namespace qv::contracts
