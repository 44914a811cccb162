// The world as the service reports it: bindings, positions, orders, totals, pair blocks, leg
// statistics and the stream frames.

#include "sim_world_internal.h"

#include "qv_term_desktop/wire/enums.h"

#include <algorithm>
#include <cmath>

namespace qv::standin {

using namespace qv::contracts;

namespace {

// Quote, settlement, fee and funding currency fields in these views are all filled from this one
// constant, and the same amounts go into the usd fields with no conversion.
const QString USDT = QStringLiteral("USDT");

// Amounts worked out in double become Decimal here at six places, so sums of them are sums of
// already rounded values.
Decimal money(double value)
{
    return fixed(value, 6);
}

// A stored time of zero or less stands for "has not happened" and becomes an empty optional
// instead of a date in 1970.
std::optional<QDateTime> when(std::int64_t ms)
{
    return ms > 0 ? std::optional<QDateTime>(at_ms(ms)) : std::nullopt;
}

// Running sums over the legs of one binding. Fees are kept as a positive cost, which fill_totals
// subtracts, while funding is signed and added. totals_view fills the struct by position, so the
// order of these fields matters.
struct LegMoney {
    Decimal realized;
    Decimal unrealized;
    Decimal fees;
    Decimal funding;
    Decimal commission;
};

}  // namespace

BindingLeg World::leg_view(const Binding& b, int leg) const
{
    const int inst = b.inst[std::size_t(leg)];
    BindingLeg out;
    out.exchange = catalog_.exchange_of(inst).code;
    out.symbol = catalog_.instrument(inst).symbol;
    out.market = catalog_.instrument(inst).market;
    out.quote = USDT;
    out.step_base = catalog_.step(inst);
    // A leg without an account can be watched but not traded. binding_frame applies the same test
    // for its keyless and read-only lists, so a change here belongs there too.
    if (!b.account[std::size_t(leg)]) {
        out.read_only.append(ReadOnlyReason::no_connection);
    }
    return out;
}

BindingListView World::list_view(const Binding& b) const
{
    BindingListView out;
    out.id = b.id;
    out.name = b.name;
    // Archived wins over running. archive() also clears the running flag, so a binding taken back
    // out of the archive shows as stopped.
    out.status = b.archived ? StrategyStatus::archived : b.running ? StrategyStatus::active : StrategyStatus::stopped;
    out.version = b.version;
    out.running = b.running && !b.archived;
    out.collecting = b.collecting;
    out.collect_data = b.collecting;
    out.range_lot_base = b.range_lot;
    out.range_period = b.range_period;
    out.available_lots = b.lots();
    if (b.open) {
        // The sizes are compared exactly, with no tolerance: 0.5 against 0.5 is "open", 0.5
        // against 0.4 is "no_hedge". A binding with neither an open nor a closed pair leaves
        // position_state untouched.
        const bool hedged = b.open->legs[0].size == b.open->legs[1].size;
        out.position_state = hedged ? QStringLiteral("open") : QStringLiteral("no_hedge");
    } else if (!b.closed.empty()) {
        out.position_state = QStringLiteral("closed");
    }
    out.updated_at = when(b.updated_ms);
    out.created_at = when(b.created_ms);
    out.last_activity_at = when(b.activity_ms);
    out.leg_a = leg_view(b, 0);
    out.leg_b = leg_view(b, 1);
    return out;
}

BindingDetail World::detail_view(const Binding& b) const
{
    BindingDetail out;
    // The cast assigns just the base part of the detail, so a field added to list_view shows up
    // here without further work. It has to come before the detail fields are filled in.
    static_cast<BindingListView&>(out) = list_view(b);
    const BindingConfigInput& c = b.config;
    out.account_a_id = b.account[0];
    out.account_b_id = b.account[1];
    out.instrument_a_id = catalog_.instrument(b.inst[0]).id;
    out.instrument_b_id = catalog_.instrument(b.inst[1]).id;
    out.leg_risk_timeout_sec = 30;
    out.entry_verify_sec = c.entry_verify_sec;
    out.exit_verify_sec = c.exit_verify_sec;
    out.min_exit_range_net = c.min_exit_range_net;
    out.leverage_a = c.leverage_a;
    out.leverage_b = c.leverage_b;
    out.margin_mode_a = c.margin_mode_a;
    out.margin_mode_b = c.margin_mode_b;
    out.min_order_base_a = c.min_order_base_a;
    out.min_order_base_b = c.min_order_base_b;
    out.measure_lot_base = c.measure_lot_base;
    out.measure_lots_base = c.measure_lots_base;
    for (int leg = 0; leg < 2; ++leg) {
        const int inst = b.inst[std::size_t(leg)];
        // tick_exp is a power of ten and the second argument counts decimals, hence the minus
        // sign: a tick_exp of -2 gives a price with two decimals.
        const Decimal price = fixed(market_.mid(inst), -catalog_.asset_of(inst).tick_exp);
        (leg == 0 ? out.last_price_a : out.last_price_b) = price;
    }
    out.position_limit_base_a = c.position_limit_base_a;
    out.position_limit_base_b = c.position_limit_base_b;
    out.mandate_version = b.mandate_version;
    out.mandate_receipts = b.mandate_receipts;
    return out;
}

// Appends one row per used leg, closed pairs first and the open one last. Rows are added to what
// out already holds, which lets positions() and state_frame collect several bindings in one list.
void World::add_position_views(const Binding& b, QList<PositionView>& out) const
{
    auto add_pair = [&](const Pair& pair, bool open) {
        const bool imbalanced = pair.legs[0].size != pair.legs[1].size;
        const std::int64_t pair_last = std::max(pair.legs[0].last_fill_ms, pair.legs[1].last_fill_ms);
        for (int leg = 0; leg < 2; ++leg) {
            const Leg& l = pair.legs[std::size_t(leg)];
            if (!l.used) {
                continue;
            }
            const int inst = b.inst[std::size_t(leg)];
            const InstrumentDef& def = catalog_.instrument(inst);
            const AssetDef& asset = catalog_.asset_of(inst);
            const double mark = market_.mid(inst);
            // The sign turns a price move into a gain for the side held. A short of 2 entered at
            // 100 with the mark at 98 gives (98 - 100) * 2 * -1 = 4.
            const double sign = l.side == PositionSide::long_ ? 1.0 : -1.0;
            const double unrealized = open ? (mark - l.entry_avg.to_double()) * l.size.to_double() * sign : 0.0;
            // A missing leverage counts as 1, so the margin of such a leg equals its full current
            // value.
            const double leverage =
                (leg == 0 ? b.config.leverage_a : b.config.leverage_b).value_or(Decimal(1)).to_double();
            PositionView p;
            p.binding_id = b.id;
            p.exchange = catalog_.exchange_of(inst).code;
            p.symbol = def.symbol;
            p.side = l.side;
            p.size_base = l.size;
            p.entry_avg_price = l.entry_avg;
            // The average exit price is notional divided by volume, so a leg with no exits must
            // skip it or divide by zero. The result keeps two digits beyond the tick: with
            // tick_exp -2, a notional of 301 over a volume of 3 becomes 100.3333.
            if (!l.exit_volume.is_zero()) {
                p.exit_avg_price = l.exit_notional.divide(l.exit_volume, 28, wire::Rounding::half_even)
                                       .quantize(asset.tick_exp - 2, wire::Rounding::half_even);
            }
            p.mark_price = fixed(mark, -asset.tick_exp);
            p.unrealized_pnl = money(unrealized);
            p.realized_pnl = l.realized;
            p.market = def.market;
            p.settle = USDT;
            if (def.perp()) {
                p.leverage = fixed(leverage, 2);
                p.margin_mode = QStringLiteral("cross");
                const double entry = l.entry_avg.to_double();
                // The loss that uses up the margin is 1 / leverage of the entry price, less a
                // 0.005 allowance. With entry 100 and leverage 5 a long gives 100 * (1 - 0.2 +
                // 0.005) = 80.5 and a short gives 119.5. random_events repeats this formula for
                // its alert, so the two must change together.
                const double liq = l.side == PositionSide::long_ ? entry * (1.0 - 1.0 / leverage + 0.005)
                                                                 : entry * (1.0 + 1.0 / leverage - 0.005);
                // Only a leg that still holds something has a liquidation price. A long with
                // leverage below 1 would come out negative, for example at 0.5, so the value is
                // held at zero or above.
                if (open && !l.size.is_zero()) {
                    p.liquidation_price = fixed(std::max(liq, 0.0), -asset.tick_exp);
                }
                p.funding = l.funding;
                p.funding_currency = USDT;
                p.funding_usd = l.funding;
            }
            p.opened_at = at_ms(pair.opened_ms);
            if (!open) {
                p.closed_at = at_ms(pair.closed_ms);
            }
            // The time is cut down to the whole minute: 125000 ms becomes 120000 ms. The value
            // therefore changes once a minute, not on every frame.
            p.reconciled_at = at_ms(now_ms() - now_ms() % 60000);
            p.entry_volume_base = l.entry_volume;
            p.exit_volume_base = l.exit_volume;
            p.entry_volume_usd = l.entry_notional.quantize(-2, wire::Rounding::half_even);
            p.exit_volume_usd = l.exit_notional.quantize(-2, wire::Rounding::half_even);
            const double current = l.size.to_double() * mark;
            p.current_volume_usd = money(current).quantize(-2, wire::Rounding::half_even);
            p.unrealized_usd = p.unrealized_pnl;
            p.realized_usd = l.realized;
            p.fees = l.fees;
            p.fee_breakdown = {FeeSlice{USDT, l.fees}};
            p.fees_native = l.fees;
            p.fee_currency = USDT;
            p.fees_usd = l.fees;
            // The commission is reported beside the fees and is not part of them; the totals leave
            // it out of the profit as well.
            p.qv_commission = l.commission;
            p.margin_usd = money(current / leverage).quantize(-2, wire::Rounding::half_even);
            p.last_fill_at = when(l.last_fill_ms);
            p.pair_id = pair.id;
            p.pair_legs = (pair.legs[0].used ? 1 : 0) + (pair.legs[1].used ? 1 : 0);
            // A closed pair is not flagged, even if its legs ended with different sizes. Both rows
            // of an open pair carry the same flag and the same last fill time, because those are
            // computed once for the pair.
            p.pair_imbalanced = open && imbalanced;
            p.pair_last_fill_at = when(pair_last);
            out.append(p);
        }
    };
    for (const Pair& pair : b.closed) {
        add_pair(pair, false);
    }
    if (b.open) {
        add_pair(*b.open, true);
    }
}

QList<PositionView> World::positions(const std::optional<QUuid>& id) const
{
    QList<PositionView> out;
    for (const auto& b : bindings_) {
        // Without an id the archived bindings are left out; with an id the binding is shown
        // whether it is archived or not.
        if ((!id && !b->archived) || (id && b->id == *id)) {
            add_position_views(*b, out);
        }
    }
    // An empty list can mean a known binding that has not traded or an id that does not exist. The
    // lookup tells the two apart, and it is needed only when nothing was found.
    if (id && out.isEmpty()) {
        (void)find(*id);  // 404 for an unknown binding
    }
    return out;
}

QList<OrderView> World::orders(const std::optional<QUuid>& id) const
{
    // The id is checked first, so that an unknown binding is refused instead of looking like one
    // without orders.
    if (id) {
        (void)find(*id);
    }
    QList<OrderView> out;
    // Newest first.
    for (auto it = orders_.rbegin(); it != orders_.rend(); ++it) {
        // Without an id the orders of archived bindings are included too, unlike in positions().
        if (!id || it->binding_id == *id) {
            out.append(*it);
        }
    }
    return out;
}

namespace {

// Writes the same figures three times: at the top level, as the single by_quote row and in the usd
// part. A change to one copy has to be made in all three, or clients will see totals that
// disagree.
void fill_totals(MoneyTotals& t, const LegMoney& m, const Decimal& volume, std::int64_t orders)
{
    t.realized_pnl = m.realized;
    t.unrealized_pnl = m.unrealized;
    t.fees = m.fees;
    t.funding = m.funding;
    // Funding is added with its sign and fees are subtracted: 12 realized, -3 unrealized, 1
    // funding and 2 fees give 8. The commission is not deducted.
    t.total_pnl = m.realized + m.unrealized + m.funding - m.fees;
    QuoteMoney q;
    q.quote = USDT;
    q.realized_pnl = m.realized;
    q.unrealized_pnl = m.unrealized;
    q.fees = m.fees;
    q.funding = m.funding;
    q.volume_quote = volume;
    q.quote_is_usd = true;
    q.qv_commission = m.commission;
    t.by_quote = {q};
    t.usd.realized_pnl = m.realized;
    t.usd.unrealized_pnl = m.unrealized;
    t.usd.total_pnl = t.total_pnl;
    t.usd.fees = m.fees;
    t.usd.funding = m.funding;
    t.usd.volume = volume;
    t.usd.qv_commission = m.commission;
    t.volume_quote = volume;
    t.orders_count = orders;
}

}  // namespace

// Starts from the sums kept for closed pairs and adds the legs of the open pair. The closed sums
// must not already contain amounts of the open pair, or those would be counted twice.
BindingTotalsView World::totals_view(const Binding& b) const
{
    // The values follow the field order of LegMoney. All of them are Decimal, so a swapped pair
    // would still compile and give wrong totals.
    LegMoney m{b.closed_realized, {}, b.closed_fees, b.closed_funding, b.closed_commission};
    if (b.open) {
        for (int leg = 0; leg < 2; ++leg) {
            const Leg& l = b.open->legs[std::size_t(leg)];
            const int inst = b.inst[std::size_t(leg)];
            const double sign = l.side == PositionSide::long_ ? 1.0 : -1.0;
            m.realized += l.realized;
            // Each leg is rounded to six places before it is added, exactly as in pair_block, so
            // the total agrees with the sum of the legs shown there.
            m.unrealized += money((market_.mid(inst) - l.entry_avg.to_double()) * l.size.to_double() * sign);
            m.fees += l.fees;
            m.funding += l.funding;
            m.commission += l.commission;
        }
    }
    BindingTotalsView out;
    fill_totals(out, m, b.volume_quote, b.order_count);
    out.binding_id = b.id;
    return out;
}

BindingStatsView World::stats(const QUuid& id) const
{
    const Binding& b = find(id);
    const BindingTotalsView totals = totals_view(b);
    BindingStatsView out;
    // Copies the shared money part and leaves out the binding id; the count of fills is the one
    // figure added on top.
    static_cast<MoneyTotals&>(out) = static_cast<const MoneyTotals&>(totals);
    out.fills_count = b.fills;
    return out;
}

// Builds the two-legged view of one pair, open or closed. A leg that was not used stays empty, and
// a pair with no used leg gives no block at all, which callers must check for.
std::optional<BindingPairBlock> World::pair_block(const Binding& b, const Pair& pair) const
{
    // Whether the pair is open is found by comparing ids with the open pair of the binding, so the
    // pair passed in must belong to that same binding.
    const bool open = b.open && b.open->id == pair.id;
    BindingPairBlock block;
    Decimal unrealized;
    Decimal realized;
    double total = 0;
    double margin = 0;
    for (int leg = 0; leg < 2; ++leg) {
        const Leg& l = pair.legs[std::size_t(leg)];
        if (!l.used) {
            continue;
        }
        const int inst = b.inst[std::size_t(leg)];
        const AssetDef& asset = catalog_.asset_of(inst);
        const double mark = market_.mid(inst);
        const double sign = l.side == PositionSide::long_ ? 1.0 : -1.0;
        const Decimal u = open ? money((mark - l.entry_avg.to_double()) * l.size.to_double() * sign) : Decimal(0);
        const double leverage = (leg == 0 ? b.config.leverage_a : b.config.leverage_b).value_or(Decimal(1)).to_double();
        PairLegView v;
        v.leg = leg == 0 ? LegName::A : LegName::B;
        v.exchange = catalog_.exchange_of(inst).code;
        v.asset = asset.base;
        v.side = l.side;
        v.entry_volume_base = l.entry_volume;
        v.entry_avg_price = l.entry_avg;
        v.exit_volume_base = l.exit_volume;
        if (!l.exit_volume.is_zero()) {
            v.exit_avg_price = l.exit_notional.divide(l.exit_volume, 28, wire::Rounding::half_even)
                                   .quantize(asset.tick_exp - 2, wire::Rounding::half_even);
        }
        v.unrealized_pnl = u;
        v.realized_pnl = l.realized;
        v.fees = l.fees;
        v.fee_breakdown = {FeeSlice{USDT, l.fees}};
        v.fees_native = l.fees;
        v.fee_currency = USDT;
        v.fees_usd = l.fees;
        v.qv_commission = l.commission;
        v.unrealized_usd = u;
        v.realized_usd = l.realized;
        // The leg total uses the same rule as fill_totals: realized plus unrealized plus funding,
        // less fees. Summing these over the legs gives total_usd of the block.
        const Decimal leg_total = l.realized + u + l.funding - l.fees;
        v.total_pnl = leg_total;
        v.total_usd = leg_total;
        v.entry_volume_usd = l.entry_notional.quantize(-2, wire::Rounding::half_even);
        v.exit_volume_usd = l.exit_notional.quantize(-2, wire::Rounding::half_even);
        const double current = l.size.to_double() * mark;
        v.current_volume_usd = fixed(current, 2);
        v.current_volume_base = l.size;
        v.margin_usd = fixed(current / leverage, 2);
        v.last_fill_at = when(l.last_fill_ms);
        v.base = asset.base;
        v.quote = USDT;
        v.settle = USDT;
        v.last_price = fixed(mark, -asset.tick_exp);
        v.market = catalog_.instrument(inst).market;
        if (catalog_.instrument(inst).perp()) {
            v.funding = l.funding;
            v.funding_currency = USDT;
            v.funding_usd = l.funding;
            v.leverage = fixed(leverage, 2);
        }
        if (!open) {
            v.closed_at = at_ms(pair.closed_ms);
        }
        unrealized += u;
        realized += l.realized;
        total += leg_total.to_double();
        // An open leg is measured against the margin for its current value, a closed one against
        // the margin it was entered with. A closed leg with an entry notional of 1000 and leverage
        // 5 adds 200.
        margin += open ? current / leverage : l.entry_notional.to_double() / leverage;
        (leg == 0 ? block.leg_a : block.leg_b) = v;
    }
    if (!block.leg_a && !block.leg_b) {
        return std::nullopt;
    }
    block.arb_direction =
        pair.direction == Direction::a_short_b_long ? ArbDirection::convergence : ArbDirection::divergence;
    // Spreads are stored as fractions and shown in percent, so 0.0012 becomes 0.12.
    block.entry_spread_pct = fixed(pair.entry_spread * 100.0, 4);
    if (!open) {
        block.exit_spread_pct = fixed(pair.exit_spread * 100.0, 4);
        // The exit spread is added, not subtracted, so it has to be stored with the sign of its
        // effect on the result: 0.003 at entry and -0.001 at exit give 0.2 percent.
        block.realized_spread_pct = fixed((pair.entry_spread + pair.exit_spread) * 100.0, 4);
        block.closed_at = at_ms(pair.closed_ms);
    }
    block.unrealized_pnl = unrealized;
    block.realized_pnl = realized;
    block.opened_at = at_ms(pair.opened_ms);
    block.total_usd = fixed(total, 6);
    block.margin_usd = fixed(margin, 2);
    // With no margin there is nothing to divide by and roi_pct stays unset. A total of 4 on a
    // margin of 400 gives 1 percent.
    if (margin > 0) {
        block.roi_pct = fixed(total / margin * 100.0, 4);
    }
    return block;
}

BindingPositionView World::position_view(const QUuid& id) const
{
    const Binding& b = find(id);
    BindingPositionView out;
    out.binding_id = id;
    // Closed pairs come first in stored order and the open pair last, the same order as in
    // add_position_views.
    for (const Pair& pair : b.closed) {
        if (auto block = pair_block(b, pair)) {
            out.blocks.append(*block);
        }
    }
    if (b.open) {
        if (auto block = pair_block(b, *b.open)) {
            out.blocks.append(*block);
        }
    }
    out.leg_stats = leg_stats(b);
    return out;
}

QList<LegStatsView> World::leg_stats(const Binding& b) const
{
    QList<LegStatsView> out;
    for (int leg = 0; leg < 2; ++leg) {
        // A leg gets a row once it has a counted deal or takes part in the open pair, so a first
        // position shows up with zero counts.
        if (b.deals[std::size_t(leg)] == 0 && !(b.open && b.open->legs[std::size_t(leg)].used)) {
            continue;
        }
        const int inst = b.inst[std::size_t(leg)];
        LegStatsView s;
        s.leg = leg == 0 ? LegName::A : LegName::B;
        s.exchange = catalog_.exchange_of(inst).code;
        s.asset = catalog_.asset_of(inst).base;
        s.market = catalog_.instrument(inst).market;
        s.settle = USDT;
        s.deals_total = b.deals[std::size_t(leg)];
        s.deals_profit = b.deals_profit[std::size_t(leg)];
        // Losses are the remainder, so a deal that was not counted as a profit lands here,
        // whatever its exact result.
        s.deals_loss = s.deals_total - s.deals_profit;
        s.volume_base = b.leg_volume[std::size_t(leg)];
        // These sums come from closed pairs only. The open pair's running figures are left out, so
        // they need not match totals_view while a position is open.
        s.usd.realized_pnl = b.closed_leg_realized[std::size_t(leg)];
        s.usd.fees = b.closed_leg_fees[std::size_t(leg)];
        s.usd.funding = b.closed_leg_funding[std::size_t(leg)];
        s.usd.total_pnl = s.usd.realized_pnl + s.usd.funding - s.usd.fees;
        out.append(s);
    }
    return out;
}

PairFundingView World::funding_view(const Binding& b) const
{
    PairFundingView out;
    for (int leg = 0; leg < 2; ++leg) {
        const int inst = b.inst[std::size_t(leg)];
        // Spot has no funding, so such a leg is left empty instead of showing a rate of zero.
        if (!catalog_.instrument(inst).perp()) {
            continue;
        }
        LegFundingView f;
        f.rate = fixed(market_.funding_rate(inst, now_ms()), 6);
        f.next_ts_ms = market_.next_funding_ms(inst, now_ms());
        f.interval_h = catalog_.instrument(inst).funding_h;
        (leg == 0 ? out.leg_a : out.leg_b) = f;
    }
    return out;
}

// Builds the whole frame for the stream. event_seq belongs to the reader: it comes in as the last
// event already delivered and goes out as the newest one, so each reader needs its own counter and
// has to pass the same one every time.
StateSnapshot World::state_frame(std::int64_t& event_seq) const
{
    StateSnapshot frame;
    frame.ts_ms = now_ms();
    QList<BindingListView> bindings;
    QList<BindingTotalsView> totals;
    QList<SpreadRangeView> ranges;
    QList<LiveSpreadView> spreads;
    QList<BindingFundingRow> funding;
    QList<PairBlockRow> pairs;
    QList<LegStatsRow> leg_rows;
    QList<PositionView> positions;
    for (const auto& bp : bindings_) {
        const Binding& b = *bp;
        if (b.archived) {
            continue;
        }
        bindings.append(list_view(b));
        totals.append(totals_view(b));
        add_position_views(b, positions);
        // The range of the last period of minutes, from the live candles.
        const std::int64_t period = b.range_period.value_or(60);
        SpreadRangeView range;
        range.binding_id = b.id;
        std::array<double, 4> bounds{b.last_buy_a, b.last_buy_a, b.last_sell_a,
                                     b.last_sell_a};  // div hi/lo, conv hi/lo
        // Series 0 follows last_sell_a and fills the convergence bounds at 2 and 3; series 1
        // follows last_buy_a and fills the divergence bounds at 0 and 1. Every starting value in
        // bounds is replaced.
        for (int s = 0; s < 2; ++s) {
            const auto& closed = b.live[std::size_t(s)].closed();
            // Takes the last period closed candles, or all of them if there are fewer: 200 candles
            // and a period of 60 start at 140, 20 candles start at 0.
            const std::size_t from = closed.size() > std::size_t(period) ? closed.size() - std::size_t(period) : 0;
            // Starting from the latest spread brings the unfinished minute into the range and
            // gives a defined result when no candle has closed yet.
            double hi = s == 0 ? b.last_sell_a : b.last_buy_a;
            double lo = hi;
            for (std::size_t i = from; i < closed.size(); ++i) {
                hi = std::max(hi, closed[i].high);
                lo = std::min(lo, closed[i].low);
            }
            bounds[std::size_t(s == 0 ? 2 : 0)] = hi;
            bounds[std::size_t(s == 0 ? 3 : 1)] = lo;
        }
        range.entry_line = fixed(bounds[0], 6);
        range.exit_line = fixed(bounds[1], 6);
        range.conv_entry_line = fixed(bounds[2], 6);
        range.conv_exit_line = fixed(bounds[3], 6);
        // value(0) returns a default Decimal for an empty list, so a binding without lots does not
        // break the frame.
        range.lot_base = b.range_lot ? b.range_lot : std::optional<Decimal>(b.lots().value(0));
        range.period = period;
        ranges.append(range);
        LiveSpreadView live;
        live.binding_id = b.id;
        live.div_entry = fixed(b.last_buy_a, 6);
        live.conv_entry = fixed(b.last_sell_a, 6);
        live.lot_base = range.lot_base;
        spreads.append(live);
        funding.append(BindingFundingRow{b.id, funding_view(b)});
        if (b.open) {
            if (auto block = pair_block(b, *b.open)) {
                pairs.append(PairBlockRow{b.id, b.name, *block});
            }
        }
        for (const LegStatsView& s : leg_stats(b)) {
            leg_rows.append(LegStatsRow{b.id, b.name, s});
        }
    }
    frame.bindings = bindings;
    frame.totals = totals;
    frame.positions = positions;
    QList<OrderView> recent;
    // The cap grows with the scale, so that a larger account does not crowd out its own orders:
    // scale 3 keeps the newest 300.
    const std::size_t keep = std::size_t(100) * std::size_t(options_.scale);
    for (auto it = orders_.rbegin(); it != orders_.rend() && std::size_t(recent.size()) < keep; ++it) {
        recent.append(*it);
    }
    frame.orders = recent;
    frame.ranges = ranges;
    frame.live_spreads = spreads;
    frame.funding = funding;
    frame.pair_blocks = pairs;
    frame.leg_stats = leg_rows;
    for (const auto& event : events_) {
        // Events up to the reader's number were sent before. push_event drops old entries, so a
        // reader that falls far behind does not get those any more.
        if (event->seq <= event_seq) {
            continue;
        }
        if (event->alert) {
            frame.alerts.append(*event->alert);
        }
        if (event->notice) {
            frame.notices.append(*event->notice);
        }
    }
    event_seq = event_seq_;
    return frame;
}

// Gathers everything about one binding, archived or not. Each part looks the id up again, and an
// unknown id is refused by the first lookup before any part is built.
BindingDetailSnapshot World::binding_frame(const QUuid& id) const
{
    const Binding& b = find(id);
    BindingDetailSnapshot frame;
    frame.ts_ms = now_ms();
    frame.binding_id = id;
    frame.stats = stats(id);
    frame.position_view = position_view(id);
    // orders() returns the newest first, so the first 200 are the most recent ones.
    frame.orders = orders(id).mid(0, 200);
    frame.positions = positions(id);
    frame.collecting = b.collecting;
    for (LevelSide side : {LevelSide::entry, LevelSide::exit}) {
        const auto& levels = side == LevelSide::entry ? b.entry_levels : b.exit_levels;
        for (std::size_t idx = 0; idx < levels.size(); ++idx) {
            const Level& level = levels[idx];
            LevelFillView v;
            // The index starts again at zero for each side, so a level is identified by index and
            // side together. arm_level, update_level and remove_level expect the same pair.
            v.idx = std::int64_t(idx);
            v.lot_base = level.input.lot_base;
            v.filled_base = level.filled;
            v.limit_base = level.input.level_limit_base;
            v.armed = level.armed;
            v.spread_gross = level.input.spread_gross;
            const double fees = catalog_.exchange_of(b.inst[0]).taker_fee + catalog_.exchange_of(b.inst[1]).taker_fee;
            // A round trip trades both legs twice, at entry and at exit, so the sum of the two
            // taker fees is taken twice. With 0.0005 on each venue, a gross spread of 0.005 leaves
            // 0.005 - 2 * 0.001 = 0.003.
            v.spread_net = fixed(level.input.spread_gross.to_double() - 2 * fees, 6);
            // The conversions are dereferenced unchecked, so each value of the level enums needs a
            // counterpart in the matching fill enum. Extend both together.
            v.side = *wire::enum_as<contracts::FillSide>(side);
            v.polarity = level.input.direction ? *wire::enum_as<contracts::FillPolarity>(*level.input.direction)
                                               : contracts::FillPolarity::none;
            v.mode = *wire::enum_as<contracts::FillMode>(level.input.mode);
            v.on_full = *wire::enum_as<contracts::FillOnFull>(level.input.on_full);
            v.requote_timeout_sec = level.input.requote_timeout_sec;
            v.sliding = level.input.sliding;
            v.range_from_entry = level.input.range_from_entry;
            // A sliding level has no entry to work from until a pair is open.
            v.awaiting_entry = level.input.sliding && !b.open;
            frame.level_fills.append(v);
        }
    }
    frame.level_settings = b.level_settings;
    PolarityLockView polarity;
    // An open pair fixes the direction for the binding; without one the view keeps its default
    // state.
    if (b.open) {
        polarity.dual = false;
        polarity.locked = wire::enum_qtext(b.open->direction);
    }
    frame.polarity_lock = polarity;
    for (int leg = 0; leg < 2; ++leg) {
        if (!b.account[std::size_t(leg)]) {
            frame.keyless_legs.append(QString::fromLatin1(leg == 0 ? "a" : "b"));
            frame.read_only_legs.append(ReadOnlyLegView{leg == 0 ? LegKey::a : LegKey::b,
                                                        catalog_.exchange_of(b.inst[std::size_t(leg)]).code,
                                                        {ReadOnlyReason::no_connection}});
        }
    }
    frame.funding = funding_view(b);
    // The mid lies between bid and ask and can fall on half a tick, so it gets one decimal more
    // than a price: 100.015 for a tick of 0.01.
    frame.mid_a = fixed(market_.mid(b.inst[0]), -catalog_.asset_of(b.inst[0]).tick_exp + 1);
    frame.mid_b = fixed(market_.mid(b.inst[1]), -catalog_.asset_of(b.inst[1]).tick_exp + 1);
    return frame;
}

}  // namespace qv::standin
