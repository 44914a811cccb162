// Trading in the world: the spreads of a binding, level fills, manual trades, positions and
// funding.

#include "sim_world_internal.h"

#include <algorithm>
#include <cmath>

namespace qv::standin {

using namespace qv::contracts;

namespace {

constexpr double COMMISSION_RATE = 0.0001;  // the service's own commission on traded value

// Two digits finer than the tick: a tick_exp of -2 gives 4 decimal places. Fill prices and average
// entries are both rounded to this.
int price_places(const AssetDef& asset)
{
    return -asset.tick_exp + 2;
}

// The comparison covers four cases: a_short_b_long sells A to open and buys it to close, and the
// other direction buys A to open and sells it to close.
bool sells_a(Direction direction, bool open)
{
    // Convergence opens by selling the rich leg A; closing does the opposite.
    return (direction == Direction::a_short_b_long) == open;
}

}  // namespace

// The configured range lot wins, then the first of the binding's lots; with neither the result is
// 0.0, and sample prices both series at that size.
double World::default_lot(const Binding& b) const
{
    if (b.range_lot) {
        return b.range_lot->to_double();
    }
    const auto lots = b.lots();
    return lots.isEmpty() ? 0.0 : lots.front().to_double();
}

// Selling A against buying B (sell_a) or buying A against selling B, for one lot, as the
// fraction the sold leg's price stands above the bought one's.
double World::series(const Binding& b, bool sell_a, double lot) const
{
    const double mid_a = market_.mid(b.inst[0]);
    const double mid_b = market_.mid(b.inst[1]);
    // The last argument of fill_price is true for a buy. Both branches divide by the bought leg,
    // so sold at 101 against bought at 100 gives 0.01, and a negative result means the sold leg is
    // the cheaper one.
    if (sell_a) {
        const double sold = market_.fill_price(b.inst[0], mid_a, lot, false);
        const double bought = market_.fill_price(b.inst[1], mid_b, lot, true);
        return (sold - bought) / bought;
    }
    const double sold = market_.fill_price(b.inst[1], mid_b, lot, false);
    const double bought = market_.fill_price(b.inst[0], mid_a, lot, true);
    return (sold - bought) / bought;
}

// The same calculation as series, with the mids taken at t_ms. A change to the formula has to be
// made in both, or history and live values stop matching.
double World::history_series(const Binding& b, bool sell_a, double lot, std::int64_t t_ms) const
{
    const double mid_a = market_.history_mid(b.inst[0], t_ms);
    const double mid_b = market_.history_mid(b.inst[1], t_ms);
    if (sell_a) {
        const double sold = market_.fill_price(b.inst[0], mid_a, lot, false);
        const double bought = market_.fill_price(b.inst[1], mid_b, lot, true);
        return (sold - bought) / bought;
    }
    const double sold = market_.fill_price(b.inst[1], mid_b, lot, false);
    const double bought = market_.fill_price(b.inst[0], mid_a, lot, true);
    return (sold - bought) / bought;
}

// Refreshes the two spreads that check_levels, trade, manual_trade and close_pair_if_flat read.
// They use the stored values and not the market, so this must run before them for a decision to
// reflect current prices.
void World::sample(Binding& b)
{
    const double lot = default_lot(b);
    b.last_sell_a = series(b, true, lot);
    b.last_buy_a = series(b, false, lot);
    b.live[0].add(now_ms(), b.last_sell_a);
    b.live[1].add(now_ms(), b.last_buy_a);
}

// Tests each entry and exit level against the last sampled spreads and trades those that trigger.
// A trade changes b.open at once, so levels later in the same pass see the pair it opened,
// enlarged or closed.
void World::check_levels(Binding& b)
{
    for (LevelSide side : {LevelSide::entry, LevelSide::exit}) {
        auto& levels = b.levels(side);
        for (std::size_t idx = 0; idx < levels.size(); ++idx) {
            Level& level = levels[idx];
            // A level without a direction of its own follows the open pair, or a_short_b_long when
            // there is none.
            const Direction direction = level.input.direction ? *level.input.direction
                                        : b.open              ? b.open->direction
                                                              : Direction::a_short_b_long;
            const double value = direction == Direction::a_short_b_long ? b.last_sell_a : b.last_buy_a;
            double target = level.input.spread_gross.to_double();
            // A sliding target hangs on the open pair: entered at 0.004 with a range of 0.003, it
            // sits at 0.001. Without a pair or a range there is no target, and clearing `beyond`
            // lets the next valid target count as freshly crossed.
            if (level.input.sliding) {
                if (!b.open || !level.input.range_from_entry) {
                    level.beyond = false;
                    continue;
                }
                target = b.open->entry_spread - level.input.range_from_entry->to_double();
            }
            // Entries wait for the spread to widen to the target, exits for it to narrow to it;
            // equality counts for both.
            const bool beyond = side == LevelSide::entry ? value >= target : value <= target;
            const bool crossed = beyond && !level.beyond;
            // Stored before the armed test, so a disarmed level goes on following the spread. A
            // crossing is the change from not beyond to beyond between two passes.
            level.beyond = beyond;
            if (!level.armed) {
                continue;
            }
            // while_holds fires on each pass spent beyond the target; the other modes need a new
            // crossing.
            const bool trigger = level.input.mode == LevelExecMode::while_holds ? beyond : crossed;
            if (!trigger) {
                continue;
            }
            // Without a limit of its own a level is full after a single lot.
            const Decimal limit = level.input.level_limit_base ? *level.input.level_limit_base : level.input.lot_base;
            if (level.filled >= limit) {
                if (level.input.on_full == LevelOnFull::disarm || !crossed) {
                    continue;
                }
                level.filled = Decimal(0);  // a kept level fills again on the next crossing
            }
            // The last fill takes just what is left: with a lot of 3, a limit of 10 and 9 filled,
            // the size is 1.
            Decimal size = std::min(level.input.lot_base, limit - level.filled);
            if (side == LevelSide::exit) {
                if (!b.open || b.open->direction != direction) {
                    continue;
                }
                // The larger leg sets the cap, so uneven legs can both be emptied. With legs of 2
                // and 1.5 the size may be 2, and fill_leg cuts the smaller leg to 1.5.
                size = std::min(size, std::max(b.open->legs[0].size, b.open->legs[1].size));
                if (size.is_zero()) {
                    continue;
                }
            } else if (b.open && b.open->direction != direction) {
                continue;  // the binding holds the other polarity
            }
            const double spread_now = value;
            // A returned code means nothing was traded, so the level keeps its filled amount,
            // stays armed and raises no alert.
            if (trade(b, direction, side == LevelSide::entry, size, std::int64_t(idx))) {
                continue;
            }
            level.filled += size;
            // `once` disarms after its first fill even if the limit has room left; the other modes
            // disarm only when full and set to do so.
            if (level.input.mode == LevelExecMode::once ||
                (level.filled >= limit && level.input.on_full == LevelOnFull::disarm)) {
                level.armed = false;
            }
            AlertEvent alert;
            alert.ts_ms = now_ms();
            alert.kind = AlertKind::level;
            alert.binding_id = b.id;
            alert.binding_name = b.name;
            alert.side = side;
            alert.direction =
                direction == Direction::a_short_b_long ? ArbDirection::convergence : ArbDirection::divergence;
            alert.crossing = side == LevelSide::entry ? Crossing::up : Crossing::down;
            alert.level_idx = std::int64_t(idx);
            // Spreads are fractions inside and percent in the alert: 0.0015 is reported as 0.15.
            alert.spread_pct = fixed(spread_now * 100.0, 4);
            push_event(Event{0, alert, std::nullopt});
        }
    }
}

// Books the funding that falls due by to_ms, looking from from_ms. At most one payment is made per
// leg and call, so successive calls must advance by less than a funding interval.
void World::pay_funding(Binding& b, std::int64_t from_ms, std::int64_t to_ms)
{
    if (!b.open) {
        return;
    }
    for (int leg = 0; leg < 2; ++leg) {
        const int inst = b.inst[std::size_t(leg)];
        if (!catalog_.instrument(inst).perp()) {
            continue;
        }
        const std::int64_t due = market_.next_funding_ms(inst, from_ms);
        if (due > to_ms) {
            continue;
        }
        Leg& l = b.open->legs[std::size_t(leg)];
        // A pair can have one empty leg, for instance after a manual trade in a single leg; that
        // leg neither pays nor receives.
        if (l.size.is_zero()) {
            continue;
        }
        // Longs pay a positive rate to shorts.
        const double rate = market_.funding_rate(inst, due);
        // The position is valued at the current mid while the rate is the one for the due time.
        // With a value of 10000 and a rate of 0.0001, a long gets -1 and a short +1; a negative
        // rate turns both around.
        const double value = l.size.to_double() * market_.mid(inst);
        const double paid = (l.side == PositionSide::long_ ? -1.0 : 1.0) * rate * value;
        l.funding += fixed(paid, 6);
    }
}

// Fills one leg at the market price and books it on the leg, the order list and the binding's
// totals. b.open must be set, since it is dereferenced for closing fills as well; trade and
// manual_trade see to that. It never closes the pair, which the callers do once both legs are
// through.
ManualLegResult World::fill_leg(Binding& b, int leg, bool buy, const Decimal& qty, bool opening,
                                std::optional<std::int64_t> level_idx, Direction direction)
{
    (void)direction;
    const int inst = b.inst[std::size_t(leg)];
    const InstrumentDef& def = catalog_.instrument(inst);
    const AssetDef& asset = catalog_.asset_of(inst);
    const ExchangeDef& exchange = catalog_.exchange_of(inst);
    ManualLegResult result;
    result.leg = leg == 0 ? LegName::A : LegName::B;
    result.exchange = exchange.code;
    result.symbol = def.symbol;
    result.side = buy ? TradeSide::buy : TradeSide::sell;
    result.size_base = qty;

    Leg& l = b.open->legs[std::size_t(leg)];
    Decimal filled = qty;
    if (!opening) {
        // A close is cut to what the leg holds, so it cannot turn the position over. An empty leg
        // returns here, before any state changes, with `placed` left unset.
        filled = std::min(qty, l.size);
        if (filled.is_zero()) {
            result.code = QString::fromLatin1(MANUAL_POSITION_EMPTY.data(), qsizetype(MANUAL_POSITION_EMPTY.size()));
            result.message = QStringLiteral("position is empty");
            return result;
        }
    }
    const double mid = market_.mid(inst);
    const Decimal price = fixed(market_.fill_price(inst, mid, filled.to_double(), buy), price_places(asset));
    // Notional, fee and commission are each rounded to 8 places as they arise, so the running sums
    // add exact decimals. At a price of 100 a size of 2 has a notional of 200 and a commission of
    // 0.02.
    const Decimal notional = (price * filled).quantize(-8, wire::Rounding::half_even);
    const Decimal fee = (notional * fixed(exchange.taker_fee, 6)).quantize(-8, wire::Rounding::half_even);
    const Decimal commission = (notional * fixed(COMMISSION_RATE, 6)).quantize(-8, wire::Rounding::half_even);
    if (opening) {
        // The side is set only when the leg is empty; later additions keep it.
        if (l.size.is_zero()) {
            l.side = buy ? PositionSide::long_ : PositionSide::short_;
        }
        l.entry_notional += notional;
        l.size += filled;
        l.entry_volume += filled;
        // The average runs over all entries of the pair, because closing reduces `size` but not
        // entry_volume: 1 at 100 and 1 at 110 give 210 / 2 = 105.
        l.entry_avg = l.entry_notional.divide(l.entry_volume, 28, wire::Rounding::half_even)
                          .quantize(-price_places(asset), wire::Rounding::half_even);
    } else {
        const Decimal sign = l.side == PositionSide::long_ ? Decimal(1) : Decimal(-1);
        // Price result only, with fees and funding kept apart. Entered at 105 and closed at 108
        // with size 2, a long realizes 6 and a short -6.
        l.realized += ((price - l.entry_avg) * filled * sign).quantize(-8, wire::Rounding::half_even);
        l.exit_notional += notional;
        l.exit_volume += filled;
        l.size -= filled;
    }
    l.fees += fee;
    l.commission += commission;
    l.last_fill_ms = now_ms();
    // Stays set after the leg is emptied, which is how a pair that traded is told from one that
    // never did.
    l.used = true;

    OrderView order;
    order.id = rng_.uuid();
    order.binding_id = b.id;
    // The counter is advanced here and reused on the next line, so the two ids share a number: at
    // 1 they are 7100000001 and qv-1. Swapping the lines would break the match.
    order.exchange_order_id = QString::number(7100000000LL + (++order_counter_));
    order.client_order_id = QStringLiteral("qv-") + QString::number(order_counter_);
    order.exchange = exchange.code;
    order.symbol = def.symbol;
    order.side = buy ? QStringLiteral("buy") : QStringLiteral("sell");
    order.type = QStringLiteral("market");
    order.purpose = opening ? QStringLiteral("entry") : QStringLiteral("exit");
    order.status = QStringLiteral("filled");
    order.qty = filled;
    order.filled_qty = filled;
    order.avg_fill_price = price;
    order.fee = fee;
    order.fee_breakdown = {FeeSlice{QStringLiteral("USDT"), fee}};
    order.fee_native = fee;
    order.fee_currency = QStringLiteral("USDT");
    order.fee_usd = fee;
    order.qv_commission = commission;
    order.filled_usd = notional;
    order.level_idx = level_idx;
    order.created_at = at_ms(now_ms());
    order.market = def.market;
    order.settle = QStringLiteral("USDT");
    orders_.push_back(order);
    const std::size_t keep = std::size_t(2000) * std::size_t(options_.scale);
    // Trimming waits for 200 orders above the target, so the front of the list is not shifted for
    // each new order. At scale 1, the 2201st order removes the oldest 201 and leaves 2000.
    if (orders_.size() > keep + 200) {
        orders_.erase(orders_.begin(), orders_.begin() + std::ptrdiff_t(orders_.size() - keep));
    }

    ++b.fills;
    ++b.order_count;
    b.volume_quote += notional;
    b.leg_volume[std::size_t(leg)] += filled;
    b.activity_ms = now_ms();
    // The size reported is what was filled, which on a close can be less than what was asked.
    result.size_base = filled;
    result.placed = true;
    result.order_id = order.id.toString(QUuid::WithoutBraces);
    return result;
}

// Trades both legs of the binding; gives the refusal code when nothing could be traded.
std::optional<QString> World::trade(Binding& b, Direction direction, bool open, const Decimal& size,
                                    std::optional<std::int64_t> level_idx)
{
    if (open) {
        if (b.open && b.open->direction != direction) {
            return QString::fromLatin1(POLARITY_LOCKED.data(), qsizetype(POLARITY_LOCKED.size()));
        }
        if (!b.open) {
            Pair pair;
            pair.id = rng_.uuid();
            pair.direction = direction;
            // The entry spread is the sampled value at opening, not one worked out from the fills.
            // Adding to the pair later does not change it, and sliding levels measure from it.
            pair.entry_spread = direction == Direction::a_short_b_long ? b.last_sell_a : b.last_buy_a;
            pair.opened_ms = now_ms();
            b.open = pair;
        }
    } else if (!b.open) {
        return QString::fromLatin1(MANUAL_POSITION_EMPTY.data(), qsizetype(MANUAL_POSITION_EMPTY.size()));
    }
    const bool sell_a = sells_a(direction, open);
    // The legs get opposite sides: when A is sold, B is bought. On a close, an empty leg is left
    // unfilled by fill_leg while the other still trades.
    fill_leg(b, 0, !sell_a, size, open, level_idx, direction);
    fill_leg(b, 1, sell_a, size, open, level_idx, direction);
    close_pair_if_flat(b);
    return std::nullopt;
}

// Moves a pair whose legs are both empty from b.open into the closed totals; does nothing while
// either leg holds size, so it can follow any trade.
void World::close_pair_if_flat(Binding& b)
{
    if (!b.open || !b.open->legs[0].size.is_zero() || !b.open->legs[1].size.is_zero()) {
        return;
    }
    // Copied out before the reset, because the rest of the function still reads the pair.
    Pair pair = *b.open;
    b.open.reset();
    // A pair neither leg of which was ever filled leaves no record and counts as no deal.
    if (!pair.legs[0].used && !pair.legs[1].used) {
        return;
    }
    pair.closed_ms = now_ms();
    // Closing makes the opposite trade to opening, so the exit spread comes from the other series
    // than the entry spread.
    pair.exit_spread = pair.direction == Direction::a_short_b_long ? b.last_buy_a : b.last_sell_a;
    for (std::size_t leg = 0; leg < 2; ++leg) {
        const Leg& l = pair.legs[leg];
        if (!l.used) {
            continue;
        }
        ++b.deals[leg];
        // A deal counts as profitable after fees and funding; commission is summed below but not
        // part of this test. Realized 6, fees 6.5 and funding 0.3 give -0.2, so no profit.
        if (l.realized - l.fees + l.funding > Decimal(0)) {
            ++b.deals_profit[leg];
        }
        b.closed_leg_realized[leg] += l.realized;
        b.closed_leg_fees[leg] += l.fees;
        b.closed_leg_funding[leg] += l.funding;
        b.closed_realized += l.realized;
        b.closed_fees += l.fees;
        b.closed_funding += l.funding;
        b.closed_commission += l.commission;
    }
    b.closed.push_back(pair);
    // Only the last five pairs are kept. Dropping the oldest loses no totals, as they were added
    // above.
    if (b.closed.size() > 5) {
        b.closed.erase(b.closed.begin());
    }
}

ManualTradeResult World::manual_trade(const QUuid& id, const ManualTradeInput& input)
{
    Binding& b = in_session(id);
    const bool open = input.action == ManualAction::open;
    // Without a direction in the input the trade follows the open pair, or a_short_b_long when
    // there is none.
    const Direction direction = input.direction ? *input.direction
                                : b.open        ? b.open->direction
                                                : Direction::a_short_b_long;
    ManualTradeResult result;
    result.binding_id = id;
    result.action = input.action;
    if (open && b.open && b.open->direction != direction) {
        refuse(400, POLARITY_LOCKED, "the binding holds the other polarity");
    }
    const bool sell_a = sells_a(direction, open);
    const std::array<bool, 2> in_scope{input.scope != ManualScope::b, input.scope != ManualScope::a};
    const std::array<std::optional<Decimal>, 2> limits{b.config.position_limit_base_a, b.config.position_limit_base_b};
    const std::array<Decimal, 2> minimums{b.config.min_order_base_a, b.config.min_order_base_b};
    // The pair has to exist before the loop, since the limit test and fill_leg both read its legs.
    // If no leg is filled it is removed again below.
    if (open && !b.open) {
        Pair pair;
        pair.id = rng_.uuid();
        pair.direction = direction;
        pair.entry_spread = direction == Direction::a_short_b_long ? b.last_sell_a : b.last_buy_a;
        pair.opened_ms = now_ms();
        b.open = pair;
    }
    for (int leg = 0; leg < 2; ++leg) {
        // `total` counts the legs in scope and `placed` those that were filled, so one leg can be
        // refused while the other trades.
        if (!in_scope[std::size_t(leg)]) {
            continue;
        }
        ++result.total;
        const bool buy = leg == 0 ? !sell_a : sell_a;
        const int inst = b.inst[std::size_t(leg)];
        const Decimal step = catalog_.step(inst);
        // Rounded down to the instrument's step: 0.0257 with a step of 0.01 becomes 0.02. The legs
        // can have different steps and so end up with different sizes.
        const Decimal size = input.size_base.divide_integer(step) * step;
        ManualLegResult leg_result;
        leg_result.leg = leg == 0 ? LegName::A : LegName::B;
        leg_result.exchange = catalog_.exchange_of(inst).code;
        leg_result.symbol = catalog_.instrument(inst).symbol;
        leg_result.side = buy ? TradeSide::buy : TradeSide::sell;
        leg_result.size_base = input.size_base;
        // Only a close can get here without a pair, as an open has just made one. The refusals in
        // this chain report the size asked for, not the rounded one.
        if (!b.open) {
            leg_result.code =
                QString::fromLatin1(MANUAL_POSITION_EMPTY.data(), qsizetype(MANUAL_POSITION_EMPTY.size()));
            // The minimum holds for closes as well as opens and is compared with the rounded size.
            // The zero test is needed when the minimum itself is zero.
            leg_result.message = QStringLiteral("position is empty");
        } else if (size < minimums[std::size_t(leg)] || size.is_zero()) {
            leg_result.code =
                QString::fromLatin1(MANUAL_BELOW_MIN_ORDER.data(), qsizetype(MANUAL_BELOW_MIN_ORDER.size()));
            leg_result.params = {{QStringLiteral("floor"), wire::Json(minimums[std::size_t(leg)].to_sci_string())}};
            // Limits restrict only opens, and reaching one exactly is allowed: holding 4 with a
            // limit of 5, adding 1 passes, while adding 2 is refused with `after` at 6.
            leg_result.message = QStringLiteral("below the minimum order");
        } else if (open && limits[std::size_t(leg)] &&
                   b.open->legs[std::size_t(leg)].size + size > *limits[std::size_t(leg)]) {
            const Decimal after = b.open->legs[std::size_t(leg)].size + size;
            leg_result.code =
                QString::fromLatin1(POSITION_LIMIT_REACHED.data(), qsizetype(POSITION_LIMIT_REACHED.size()));
            leg_result.params = {{QStringLiteral("leg"), wire::Json(leg == 0 ? "A" : "B")},
                                 {QStringLiteral("after"), wire::Json(after.to_sci_string())},
                                 {QStringLiteral("limit"), wire::Json(limits[std::size_t(leg)]->to_sci_string())}};
        } else {
            leg_result = fill_leg(b, leg, buy, size, open, std::nullopt, direction);
        }
        if (leg_result.placed) {
            ++result.placed;
        }
        result.legs.append(leg_result);
    }
    if (b.open && !b.open->legs[0].used && !b.open->legs[1].used) {
        b.open.reset();  // nothing was traded into the new pair
    }
    // Called after the loop and not per leg, so that leg B still finds the pair when leg A has
    // been emptied first.
    close_pair_if_flat(b);
    return result;
}

}  // namespace qv::standin
