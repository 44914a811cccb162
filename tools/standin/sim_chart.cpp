// A binding's spread chart: one-minute candles from the live samples where the market measured
// them and from the slow course before, gathered into the asked timeframe, with bands.

#include "sim_world_internal.h"

#include <algorithm>
#include <cmath>

namespace qv::standin {

using namespace qv::contracts;

namespace {

// band_view pairs each multiplier with the band's upper and lower value at the same index, so
// band_at must be given this same list.
const std::vector<int> BAND_MULTS = {1, 2};
constexpr std::int64_t MAX_CHART_MINUTES = 200000;  // about 139 days
// Bounds the extra minutes measured ahead of the first shown candle. A period of 600 at a
// 240-minute timeframe would want 144000 minutes and gets 20000, about 83 candles.
constexpr std::int64_t MAX_WARM_MINUTES = 20000;

// A query with its defaults and limits applied. chart and chart_tick both build one, so the same
// query gives them the same side, lot, timeframe and period; chart_tick ignores the candle count.
struct Plan {
    bool sell_a = true;
    double lot = 0;
    int tf = 1;
    int period = 20;
    std::int64_t candles = 0;  // closed candles asked for
};

SpreadCandleView candle_view(const Candle& c, bool closed)
{
    SpreadCandleView v;
    v.ts = at_ms(c.minute * 60000);
    v.open = fixed(c.open, 6);
    v.high = fixed(c.high, 6);
    v.low = fixed(c.low, 6);
    v.close = fixed(c.close, 6);
    v.sample_count = c.samples;
    v.closed = closed;
    return v;
}

BandsPoint band_view(std::int64_t minute, const Band& band)
{
    BandsPoint p;
    p.ts = at_ms(minute * 60000);
    p.basis = fixed(band.basis, 6);
    for (std::size_t k = 0; k < BAND_MULTS.size(); ++k) {
        p.upper.emplace_back(BAND_MULTS[k], fixed(band.upper[k], 6));
        p.lower.emplace_back(BAND_MULTS[k], fixed(band.lower[k], 6));
    }
    return p;
}

}  // namespace

// Returns candles oldest first, with both end minutes included. History fills the minutes before
// the first live one and the live series supplies the rest, so no minute comes from both. Without
// live candles the boundary falls after to_minute and everything is drawn from history.
std::vector<Candle> World::minute_candles(const Binding& b, bool sell_a, double lot, std::int64_t from_minute,
                                          std::int64_t to_minute) const
{
    // The live samples were taken at the binding's own lot; another lot stands apart from them
    // by what the deeper book costs now.
    const CandleSeries& live = b.live[sell_a ? 0 : 1];
    const double base_lot = default_lot(b);
    // If the spread now is 0.0010 at the default lot and 0.0008 at the asked one, every live price
    // moves by -0.0002. The tolerance treats lots that differ only by floating-point error as
    // equal and skips pricing the book.
    const double shift = std::fabs(lot - base_lot) > 1e-12 ? series(b, sell_a, lot) - series(b, sell_a, base_lot) : 0.0;
    const std::int64_t live_from = live.first_minute().value_or(to_minute + 1);
    std::vector<Candle> out;
    out.reserve(std::size_t(std::max<std::int64_t>(0, to_minute - from_minute + 1)));
    for (std::int64_t m = from_minute; m < std::min(to_minute + 1, live_from); ++m) {
        Candle c{m};
        for (int k = 0; k < 4; ++k) {
            // Samples at 0, 15, 30 and 45 seconds into the minute; history is priced at the asked
            // lot directly, so it needs no shift.
            c.add(history_series(b, sell_a, lot, m * 60000 + k * 15000));
        }
        out.push_back(c);
    }
    auto shifted = [shift](Candle c) {
        c.open += shift;
        c.high += shift;
        c.low += shift;
        c.close += shift;
        return c;
    };
    for (const Candle& c : live.closed()) {
        if (c.minute >= from_minute && c.minute <= to_minute) {
            out.push_back(shifted(c));
        }
    }
    // The minute still forming goes last, which keeps the order that chart_tick relies on when it
    // takes the final candle as the current one.
    if (live.current() && live.current()->minute >= from_minute && live.current()->minute <= to_minute) {
        out.push_back(shifted(*live.current()));
    }
    return out;
}

namespace {

Plan plan_of(const World::Binding& b, const ChartQuery& q, double default_lot, std::int64_t now_ms)
{
    Plan plan;
    // An empty axis passes this check and means selling A; any other unknown text is refused with
    // a 400.
    if (!q.axis.isEmpty() && q.axis != QLatin1String(World::AXIS_SELL_A) &&
        q.axis != QLatin1String(World::AXIS_BUY_A)) {
        throw Refused{400, {}, "unknown axis"};
    }
    plan.sell_a = q.axis != QLatin1String(World::AXIS_BUY_A);
    plan.tf = int(std::clamp<std::int64_t>(q.tf, 1, 240));
    // A missing, zero or negative lot falls back to the binding's default.
    plan.lot = q.lot_base && q.lot_base->sign() > 0 ? q.lot_base->to_double() : default_lot;
    // The query's period wins, then the binding's own, then 20; the result is held between 2 and
    // 600.
    plan.period = int(std::clamp<std::int64_t>(q.period.value_or(b.range_period.value_or(20)), 2, 600));
    // No look-back (or 0) asks for the whole history: everything since the binding was made.
    const std::int64_t whole = (now_ms - b.created_ms) / 60000 + plan.tf;
    // The whole span includes one extra timeframe, so a binding made moments ago still yields one
    // candle.
    const std::int64_t asked = q.lookback_minutes && *q.lookback_minutes > 0 ? *q.lookback_minutes : whole;
    const std::int64_t lookback = std::clamp<std::int64_t>(std::min(asked, whole), 1, World::MAX_LOOKBACK_MINUTES);
    // One reply measures at most MAX_CHART_MINUTES minutes, whatever it is asked.
    const std::int64_t most = std::min<std::int64_t>(std::int64_t(World::MAX_CANDLES), MAX_CHART_MINUTES / plan.tf);
    // A look-back of 1000 minutes at a 15-minute timeframe gives 66 candles, and one shorter than
    // the timeframe gives 1. The inner max keeps the upper bound at 1 or more, since std::clamp
    // needs its bounds in order.
    plan.candles = std::clamp<std::int64_t>(lookback / plan.tf, 1, std::max<std::int64_t>(most, 1));
    return plan;
}

}  // namespace

ChartView World::chart(const QUuid& id, const ChartQuery& query) const
{
    const Binding& b = find(id);
    const Plan plan = plan_of(b, query, default_lot(b), now_ms());
    const std::int64_t now_minute = now_ms() / 60000;
    // Timeframes are aligned to the epoch, not to the query: minute 1007 at a 15-minute timeframe
    // belongs to the candle that starts at 1005.
    const std::int64_t current_start = now_minute - now_minute % plan.tf;
    const std::int64_t born = b.created_ms / 60000;
    const std::int64_t first = current_start - plan.candles * plan.tf;
    // Bands need closes from before the first shown candle: a period of 20 at 15 minutes starts
    // 300 minutes earlier. Nothing is measured from before the binding was made.
    const std::int64_t warm =
        std::max(first - std::min<std::int64_t>(std::int64_t(plan.period) * plan.tf, MAX_WARM_MINUTES), born);
    const std::vector<Candle> candles = aggregate(minute_candles(b, plan.sell_a, plan.lot, warm, now_minute), plan.tf);

    ChartView view;
    view.binding_id = id;
    view.grid_mode = GridMode::manual;
    view.axis = plan.sell_a ? QString::fromLatin1(AXIS_SELL_A) : QString::fromLatin1(AXIS_BUY_A);
    view.tf = plan.tf;
    view.lot_base = fixed(plan.lot, -catalog_.asset_of(b.inst[0]).step_exp);
    view.period = plan.period;
    for (int m : BAND_MULTS) {
        view.mults.append(m);
    }
    std::vector<double> closes;
    closes.reserve(candles.size());
    for (const Candle& c : candles) {
        closes.push_back(c.close);
    }
    for (std::size_t i = 0; i < candles.size(); ++i) {
        const Candle& c = candles[i];
        // Warm-up candles are not shown, but their closes stay in the list the bands are computed
        // from.
        if (c.minute < first) {
            continue;
        }
        const bool forming = c.minute == current_start;
        if (forming) {
            view.current = candle_view(c, false);
        } else {
            view.candles.append(candle_view(c, true));
        }
        // Passing i + 1 counts the closes up to and including this candle, so later ones stay out
        // of its band. A candle may get no band, so the two lists are matched by time, not by
        // position.
        if (auto band = band_at(closes, i + 1, plan.period, BAND_MULTS)) {
            view.bands.append(band_view(c.minute, *band));
        }
    }
    view.available_lots = b.lots();
    const QString a = catalog_.exchange_of(b.inst[0]).code + u' ' + catalog_.instrument(b.inst[0]).symbol;
    const QString bb = catalog_.exchange_of(b.inst[1]).code + u' ' + catalog_.instrument(b.inst[1]).symbol;
    // Selling A means being short A and long B; the other axis swaps the labels.
    view.long_label = plan.sell_a ? bb : a;
    view.short_label = plan.sell_a ? a : bb;
    return view;
}

ChartTick World::chart_tick(const QUuid& id, const ChartQuery& query) const
{
    const Binding& b = find(id);
    const Plan plan = plan_of(b, query, default_lot(b), now_ms());
    const std::int64_t now_minute = now_ms() / 60000;
    const std::int64_t current_start = now_minute - now_minute % plan.tf;
    // A tick comes several times a second: its bands look back a day at most, which the live
    // candles hold, so a tick never walks history.
    const std::int64_t warm = std::max(
        current_start - std::min<std::int64_t>(std::int64_t(plan.period) * plan.tf, 1440), b.created_ms / 60000);
    const std::vector<Candle> candles = aggregate(minute_candles(b, plan.sell_a, plan.lot, warm, now_minute), plan.tf);
    ChartTick tick;
    tick.binding_id = id;
    // Without a candle for the running timeframe the tick carries only the binding's id.
    if (candles.empty() || candles.back().minute != current_start) {
        return tick;
    }
    tick.current = candle_view(candles.back(), false);
    std::vector<double> closes;
    for (const Candle& c : candles) {
        closes.push_back(c.close);
    }
    // The forming candle's latest close counts here, so the band moves with each tick.
    if (auto band = band_at(closes, closes.size(), plan.period, BAND_MULTS)) {
        tick.band = band_view(current_start, *band);
    }
    return tick;
}

}  // namespace qv::standin
