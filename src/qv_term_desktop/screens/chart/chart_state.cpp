/*
 * Holds one chart's candles and band points in time order and derives from them the percent arrays
 * to draw. load replaces the content, maps it once if the view is reciprocal, and drops the
 * caches; arrays_ref, measured_ref and band_lines build them on first read. Ticks pass through
 * apply_tick or apply_newer to apply_candle and apply_band, which change the stored lists and
 * patch, extend or drop the caches. A bar's x is its place in the candle list, so an insertion
 * among older bars makes every cache stale.
 */
#include "qv_term_desktop/screens/chart/chart_state.h"

#include <algorithm>

namespace qv::screens::chart {

using contracts::BandsPoint;
using contracts::ChartTick;
using contracts::ChartView;
using contracts::SpreadCandleView;
using wire::Decimal;

namespace {

double pct(const Decimal& value)
{
    return value.to_double() * PCT;
}

// A linear search through the point's few pairs. The result points into `values`, so it must not
// outlive them; null means the point has no value for that multiplier.
const Decimal* band_value(const contracts::BandValues& values, std::int64_t mult)
{
    for (const auto& [m, v] : values) {
        if (m == mult) {
            return &v;
        }
    }
    return nullptr;
}

// Maps the values and keeps each multiplier and the order. The swap of upper and lower is left to
// reciprocal_bands.
contracts::BandValues mapped(const contracts::BandValues& values)
{
    contracts::BandValues out;
    out.reserve(values.size());
    for (const auto& [m, v] : values) {
        out.emplace_back(m, recip_gross(v));
    }
    return out;
}

// Multipliers the chart can draw, once each, in the service's order. A multiplier outside
// RANGE_MULTS has no curve, so building its line would only cost time on a large reply.
std::vector<std::int64_t> drawable_mults(const QList<std::int64_t>& mults)
{
    // The order of first appearance is kept: 3, 2, 9, 3 gives 3, 2.
    std::vector<std::int64_t> out;
    for (std::int64_t m : mults) {
        const bool known = std::find(RANGE_MULTS.begin(), RANGE_MULTS.end(), m) != RANGE_MULTS.end();
        if (known && std::find(out.begin(), out.end(), m) == out.end()) {
            out.push_back(m);
        }
    }
    return out;
}

// Both refs are made from the shared line and the address of its vectors, not of their elements.
// Points that apply_band pushes or patches later therefore show through the same view, even after
// a vector has grown.
plot::XYRef view_of(const std::shared_ptr<plot::XY>& line)
{
    return {plot::ValuesRef(line, &line->xs), plot::ValuesRef(line, &line->ys)};
}

}  // namespace

namespace {

// The keys of the drawable multipliers, made once (ticks ask for them many times a second).
const QString* known_key(std::int64_t mult, bool upper)
{
    // Slot 0 holds the upper key and slot 1 the lower one. The table is static, so the pointers
    // returned below stay valid after the call.
    static const auto keys = [] {
        std::array<std::array<QString, 2>, RANGE_MULTS.size()> out;
        for (std::size_t i = 0; i < RANGE_MULTS.size(); ++i) {
            out[i][0] = QStringLiteral("u") + QString::number(RANGE_MULTS[i]);
            out[i][1] = QStringLiteral("l") + QString::number(RANGE_MULTS[i]);
        }
        return out;
    }();
    for (std::size_t i = 0; i < RANGE_MULTS.size(); ++i) {
        if (RANGE_MULTS[i] == mult) {
            return &keys[i][upper ? 0 : 1];
        }
    }
    return nullptr;
}

}  // namespace

// A multiplier outside RANGE_MULTS still gets a key, built on each call: 7 gives "u7".
QString upper_key(std::int64_t mult)
{
    const QString* known = known_key(mult, true);
    return known ? *known : QStringLiteral("u") + QString::number(mult);
}

QString lower_key(std::int64_t mult)
{
    const QString* known = known_key(mult, false);
    return known ? *known : QStringLiteral("l") + QString::number(mult);
}

const QList<QString>& band_keys()
{
    static const QList<QString> keys = [] {
        QList<QString> out{BASIS_KEY};
        for (int m : RANGE_MULTS) {
            out << upper_key(m) << lower_key(m);
        }
        return out;
    }();
    return keys;
}

// Step 1 gives multiplier 2 and step 5 gives 6; a step of 0 is taken as 1, and 9 as 5.
int range_step_mult(int step)
{
    const int clamped = std::clamp(step, 1, RANGE_STEPS);
    return RANGE_MULTS[std::size_t(clamped - 1)];
}

SpreadCandleView reciprocal_candle(const SpreadCandleView& candle)
{
    // The copy carries over the fields that are not prices, such as the instant and the sample
    // count. High is taken from low and low from high because the mapping turns their order round.
    SpreadCandleView out = candle;
    out.open = recip_gross(candle.open);
    out.close = recip_gross(candle.close);
    out.high = recip_gross(candle.low);
    out.low = recip_gross(candle.high);
    return out;
}

BandsPoint reciprocal_bands(const BandsPoint& point)
{
    BandsPoint out;
    out.ts = point.ts;
    out.basis = recip_gross(point.basis);
    out.upper = mapped(point.lower);
    out.lower = mapped(point.upper);
    return out;
}

bool detect_reciprocal(const ChartView& view)
{
    std::vector<Decimal> closes;
    closes.reserve(std::size_t(view.candles.size()) + 1);
    for (const SpreadCandleView& c : view.candles) {
        closes.push_back(c.close);
    }
    if (view.current) {
        closes.push_back(view.current->close);
    }
    if (closes.empty()) {
        return false;
    }
    // nth_element puts the right value at the middle without sorting the rest. With four closes
    // the index is 2: -0.02, -0.01, 0.01, 0.03 gives 0.01, so the view is not taken as reciprocal.
    const auto middle = closes.begin() + std::ptrdiff_t(closes.size() / 2);
    std::nth_element(closes.begin(), middle, closes.end());
    return middle->sign() < 0;
}

// Mirroring only changes the sign of the percent and does not use recip_gross: 0.0123 gives 1.23,
// mirrored -1.23.
double level_y(const Decimal& gross, bool mirror)
{
    const double y = pct(gross);
    return mirror ? -y : y;
}

int rebase_shift(const std::vector<Ts>& previous, const std::vector<Ts>& current)
{
    if (previous.empty() || current.empty()) {
        return 0;
    }
    // The binary search needs `current` in ascending order. If the old first bar is 100 and the
    // new list is 80, 90, 100, 110, the shift is 2.
    const auto it = std::lower_bound(current.begin(), current.end(), previous.front());
    if (it == current.end() || *it != previous.front()) {
        return 0;
    }
    return int(it - current.begin());
}

// --- ChartState

void ChartState::load(const ChartView& view, std::optional<bool> reciprocal_flag)
{
    load(ChartView(view), reciprocal_flag);
}

void ChartState::load(ChartView&& view, std::optional<bool> reciprocal_flag)
{
    axis = view.axis;
    tf = view.tf;
    mults = view.mults;
    // Detection reads the view's closes, so it must come before the candles are moved out below.
    reciprocal = reciprocal_flag ? *reciprocal_flag : detect_reciprocal(view);
    // The lists are taken over whole: the service sends them in time order, once per instant.
    candles.assign(std::move(view.candles), [](const SpreadCandleView& c) { return c.ts.toMSecsSinceEpoch(); });
    bands.assign(std::move(view.bands), [](const BandsPoint& b) { return b.ts.toMSecsSinceEpoch(); });
    if (reciprocal) {
        candles.transform(reciprocal_candle);
        bands.transform(reciprocal_bands);
    }
    // The open candle joins after the whole list was transformed and is mapped here on its own, so
    // no candle is mapped twice. It replaces a listed candle of the same instant.
    if (view.current) {
        SpreadCandleView& c = *view.current;
        const Ts ts = c.ts.toMSecsSinceEpoch();  // before the candle is moved from
        candles.insert_or_assign(ts, reciprocal ? reciprocal_candle(c) : std::move(c));
    }
    available_lots = view.available_lots;
    drop_caches();
}

// Only this object's hold on the arrays ends. A caller that kept a shared array still has the old
// one, which ticks no longer update.
void ChartState::drop_caches()
{
    arrays_.reset();
    measured_.reset();
    band_cache_.reset();
}

void ChartState::build_caches()
{
    arrays_ref();
    measured_ref();
    band_lines();
}

std::optional<int> ChartState::index_of(Ts ts) const
{
    if (const auto at = candles.position(ts)) {
        return int(*at);
    }
    return std::nullopt;
}

// The pointer leads into the candle list, so it should be used before the next tick or load
// changes that list.
const SpreadCandleView* ChartState::candle_at(int index) const
{
    if (index < 0 || std::size_t(index) >= candles.size()) {
        return nullptr;
    }
    return &candles[std::size_t(index)];
}

std::shared_ptr<const plot::CandleArrays> ChartState::arrays_ref()
{
    if (!arrays_) {
        auto out = std::make_shared<plot::CandleArrays>();
        const std::size_t n = candles.size();
        out->xs.reserve(n);
        out->opens.reserve(n);
        out->highs.reserve(n);
        out->lows.reserve(n);
        out->closes.reserve(n);
        // x counts bars from 0 and takes no account of the time between them; apply_candle relies
        // on this when it appends.
        double x = 0;
        for (const SpreadCandleView& c : candles.values()) {
            out->xs.push_back(x);
            out->opens.push_back(pct(c.open));
            out->highs.push_back(pct(c.high));
            out->lows.push_back(pct(c.low));
            out->closes.push_back(pct(c.close));
            x += 1.0;
        }
        arrays_ = std::move(out);
    }
    return arrays_;
}

plot::FlagsRef ChartState::measured_ref()
{
    if (!measured_) {
        auto out = std::make_shared<plot::Flags>();
        out->reserve(candles.size());
        for (const SpreadCandleView& c : candles.values()) {
            out->push_back(c.sample_count > 0);
        }
        measured_ = std::move(out);
    }
    return measured_;
}

// The map is part of the band cache. A reference to it ends when the cache is dropped, so a caller
// that keeps lines across ticks must copy the refs.
const BandLines& ChartState::band_lines()
{
    if (!band_cache_) {
        build_bands();
    }
    return band_cache_->views;
}

void ChartState::build_bands()
{
    // Every line has at most one point per band point. A line that gets none is left out below;
    // its reserve was never written, so it cost no memory.
    const auto make_line = [n = bands.size()] {
        auto line = std::make_shared<plot::XY>();
        line->xs.reserve(n);
        line->ys.reserve(n);
        return line;
    };
    struct MultLines {
        std::int64_t mult;
        std::shared_ptr<plot::XY> upper;
        std::shared_ptr<plot::XY> lower;
    };
    const auto add = [](plot::XY& line, double x, double y) {
        line.xs.push_back(x);
        line.ys.push_back(y);
    };
    const std::shared_ptr<plot::XY> basis = make_line();
    std::vector<MultLines> per_mult;
    for (std::int64_t m : drawable_mults(mults)) {
        per_mult.push_back({m, make_line(), make_line()});
    }
    BandCache cache;
    // Both lists are in time order: one merge pass finds the bars that have a band point.
    const std::vector<Ts>& order = ordered_ts();
    const std::vector<Ts>& band_ts = bands.keys();
    std::size_t at = 0;
    // Bars 10, 20, 30 with band points 5, 20, 30 give points at x 1 and 2: 5 is skipped as older
    // than the first bar, and bar 10 has no band point. A band point without a bar is not drawn.
    for (std::size_t i = 0; i < order.size() && at < band_ts.size(); ++i) {
        while (at < band_ts.size() && band_ts[at] < order[i]) {
            ++at;
        }
        if (at == band_ts.size() || band_ts[at] != order[i]) {
            continue;
        }
        const BandsPoint& point = bands[at];
        const double x = double(i);
        add(*basis, x, pct(point.basis));
        for (MultLines& ml : per_mult) {
            // A multiplier missing from this point adds nothing to its line, so lines may differ
            // in length and each carries its own xs.
            if (const Decimal* v = band_value(point.upper, ml.mult)) {
                add(*ml.upper, x, pct(*v));
            }
            if (const Decimal* v = band_value(point.lower, ml.mult)) {
                add(*ml.lower, x, pct(*v));
            }
        }
        // After the loop this is the last bar that has a band point, which need not be the newest
        // bar. apply_band compares new points with it.
        cache.tail = order[i];
        cache.tail_x = int(i);
    }
    if (!basis->xs.empty()) {
        cache.lines.emplace(BASIS_KEY, basis);
    }
    for (const MultLines& ml : per_mult) {
        if (!ml.upper->xs.empty()) {
            cache.lines.emplace(upper_key(ml.mult), ml.upper);
        }
        if (!ml.lower->xs.empty()) {
            cache.lines.emplace(lower_key(ml.mult), ml.lower);
        }
    }
    for (const auto& [key, line] : cache.lines) {
        cache.views.emplace(key, view_of(line));
    }
    band_cache_ = std::move(cache);
}

// Must yield the same keys and values as build_bands would for this point, because apply_band
// writes them straight into the cached lines.
std::vector<std::pair<QString, double>> ChartState::fresh_band_values(const BandsPoint& point) const
{
    std::vector<std::pair<QString, double>> out;
    out.emplace_back(BASIS_KEY, pct(point.basis));
    for (std::int64_t m : drawable_mults(mults)) {
        if (const Decimal* v = band_value(point.upper, m)) {
            out.emplace_back(upper_key(m), pct(*v));
        }
        if (const Decimal* v = band_value(point.lower, m)) {
            out.emplace_back(lower_key(m), pct(*v));
        }
    }
    return out;
}

bool ChartState::apply_tick(const ChartTick& tick)
{
    bool changed = false;
    // The candle goes first: for a new bar, apply_band can extend the lines only when that bar is
    // already the newest in the list.
    if (tick.current) {
        apply_candle(reciprocal ? reciprocal_candle(*tick.current) : *tick.current);
        changed = true;
    }
    if (tick.band) {
        apply_band(reciprocal ? reciprocal_bands(*tick.band) : *tick.band);
        changed = true;
    }
    return changed;
}

bool ChartState::apply_newer(const ChartTick& tick)
{
    bool changed = false;
    // The comparison is strict, so the loaded content wins at an equal instant: with 300 as the
    // newest bar, a tick for 300 is skipped and one for 360 applied. Candle and band are judged
    // separately.
    if (tick.current && (candles.empty() || tick.current->ts.toMSecsSinceEpoch() > candles.keys().back())) {
        apply_candle(reciprocal ? reciprocal_candle(*tick.current) : *tick.current);
        changed = true;
    }
    if (tick.band && (bands.empty() || tick.band->ts.toMSecsSinceEpoch() > bands.keys().back())) {
        apply_band(reciprocal ? reciprocal_bands(*tick.band) : *tick.band);
        changed = true;
    }
    return changed;
}

void ChartState::apply_candle(const SpreadCandleView& candle)
{
    const Ts ts = candle.ts.toMSecsSinceEpoch();
    // Must be read before the insertion, after which the last key is never older than ts.
    const bool newest = candles.empty() || ts > candles.keys().back();
    const auto [position, fresh] = candles.insert_or_assign(ts, candle);
    if (!fresh) {
        // Both caches are patched on their own: either may exist without the other.
        if (arrays_) {
            arrays_->opens[position] = pct(candle.open);
            arrays_->highs[position] = pct(candle.high);
            arrays_->lows[position] = pct(candle.low);
            arrays_->closes[position] = pct(candle.close);
        }
        if (measured_) {
            (*measured_)[position] = candle.sample_count > 0;
        }
        return;
    }
    if (!newest) {
        // A bar older than the newest one moves every later bar: rebuilt on next use.
        drop_caches();
        return;
    }
    // The new bar's position equals the arrays' old length: after 100 bars it is 100, and that is
    // also its x.
    if (arrays_) {
        arrays_->xs.push_back(double(position));
        arrays_->opens.push_back(pct(candle.open));
        arrays_->highs.push_back(pct(candle.high));
        arrays_->lows.push_back(pct(candle.low));
        arrays_->closes.push_back(pct(candle.close));
    }
    if (measured_) {
        measured_->push_back(candle.sample_count > 0);
    }
}

void ChartState::apply_band(const BandsPoint& point)
{
    const Ts ts = point.ts.toMSecsSinceEpoch();
    const auto fresh = fresh_band_values(point);
    // The branches below use at(), which throws on a missing key, so every fresh key must already
    // have a line.
    auto all_known = [&fresh](const BandCache& cache) {
        return std::all_of(fresh.begin(), fresh.end(),
                           [&cache](const auto& kv) { return cache.lines.count(kv.first) > 0; });
    };
    bool kept = false;
    if (band_cache_ && band_cache_->tail && *band_cache_->tail == ts && all_known(*band_cache_)) {
        // Patch only when the lines ending at the tail are exactly the fresh keys.
        const double tail_x = double(band_cache_->tail_x);
        std::size_t ending = 0;
        // Positions are whole numbers held as doubles, so the equality is exact. If basis, u2 and
        // l2 end at the tail but the new point has only basis and u2, the count is 3 against 2,
        // and patching would leave the old l2 value standing.
        for (const auto& [key, line] : band_cache_->lines) {
            if (!line->xs.empty() && line->xs.back() == tail_x) {
                ++ending;
            }
        }
        bool match = ending == fresh.size();
        for (const auto& [key, value] : fresh) {
            const auto& line = band_cache_->lines.at(key);
            // The reverse case: a fresh key whose line stops at an earlier bar needs a new point,
            // not a changed one.
            match = match && !line->xs.empty() && line->xs.back() == tail_x;
        }
        if (match) {
            for (const auto& [key, value] : fresh) {
                band_cache_->lines.at(key)->ys.back() = value;
            }
            kept = true;
        }
    } else if (band_cache_ && !candles.empty() && ts == candles.keys().back() &&
               (!band_cache_->tail || ts > *band_cache_->tail) && all_known(*band_cache_)) {
        // The point belongs to the newest bar, so its x is the last position. Bars passed over
        // since the tail simply have no point.
        const int position = int(candles.size()) - 1;
        for (const auto& [key, value] : fresh) {
            auto& line = *band_cache_->lines.at(key);
            line.xs.push_back(double(position));
            line.ys.push_back(value);
        }
        band_cache_->tail = ts;
        band_cache_->tail_x = position;
        kept = true;
    }
    // Whatever could not be patched or appended, such as a point for an older bar, is left to a
    // full rebuild on the next band_lines call.
    if (!kept) {
        band_cache_.reset();
    }
    // The stored list takes the point in every case, so a later rebuild includes it.
    bands.insert_or_assign(ts, point);
}

}  // namespace qv::screens::chart
