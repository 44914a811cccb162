/*
 * Turns the bars held by a chart state into plain values ready to draw: point arrays, axis ticks,
 * a starting view box and legend or caption texts. The functions keep no state of their own and
 * take all they need as arguments. The x coordinate throughout is a bar's index in the state's
 * ordered timestamps, so anything taken from a second chart is first matched by timestamp and then
 * given the first chart's index. Absent data comes back as an empty optional, list or string
 * rather than as an error.
 */
#include "qv_term_desktop/screens/chart/chart_series.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include "qv_term_contracts/symbols.h"

#include <algorithm>
#include <cmath>

namespace qv::screens::chart {

using wire::Decimal;

namespace {

// Must stay ascending, because time_ticks_range takes the first step that fits. Steps below an
// hour divide 60 and the others are whole hours dividing 24, which the alignment tests there
// depend on.
constexpr std::array<int, 10> TIME_STEPS_MIN = {1, 5, 15, 30, 60, 120, 240, 360, 720, 1440};
constexpr int DAY_MIN = 1440;
constexpr qint64 MINUTE_MS = 60'000;
constexpr qint64 DAY_MS = 86'400'000;

// C++ division truncates toward zero, which would put instants before the epoch in the wrong
// minute or day. Here -1 ms divided by 60000 gives -1, not 0.
qint64 floor_div(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// For a positive divisor the result lies in 0..b-1 even when a is negative: -1 modulo 60000 is
// 59999.
qint64 floor_mod(qint64 a, qint64 b)
{
    return a - floor_div(a, b) * b;
}

// A chart coordinate as a bar number, truncated toward zero and kept within what an int holds.
qint64 truncated(double x)
{
    // Casting NaN or a double beyond the integer's range is undefined behaviour, so NaN is handled
    // and the value clamped before the cast.
    if (std::isnan(x)) {
        return 0;
    }
    return qint64(std::clamp(x, -1e12, 1e12));
}

// The offset of the chart's local time in milliseconds: the account's offset once one is
// published, else the offset the service's instants arrived with.
qint64 local_offset_ms(ChartState& state)
{
    if (const auto minutes = text::user_timezone()) {
        return qint64(*minutes) * MINUTE_MS;
    }
    if (state.candles.empty()) {
        return 0;
    }
    // The last candle's offset is applied to all bars, which lets the tick code work with a single
    // addition per bar.
    const QDateTime& ts = state.candles.rbegin()->second.ts;
    return ts.timeSpec() == Qt::LocalTime ? 0 : qint64(ts.offsetFromUtc()) * 1000;
}

// Expects milliseconds with the local offset already added. Formatting them as UTC keeps Qt from
// shifting them a second time.
QString local_text(qint64 local_ms, const QString& format)
{
    return QDateTime::fromMSecsSinceEpoch(local_ms, Qt::UTC).toString(format);
}

// The last field, rising, is also true when close equals open. The index is not checked; callers
// do that.
BarOhlc bar(const plot::CandleArrays& a, std::size_t i)
{
    return {a.opens[i], a.highs[i], a.lows[i], a.closes[i], a.closes[i] >= a.opens[i]};
}

QString price_side(bool ask)
{
    return ask ? i18n::t(u"chart.side.ask") : i18n::t(u"chart.side.bid");
}

}  // namespace

// --- series

LineArrays line_arrays(ChartState& state)
{
    // The aliasing pointers address single columns but share ownership of the whole array block,
    // so the columns stay valid as long as the result is held, without a copy.
    const auto arrays = state.arrays_ref();
    return {plot::ValuesRef(arrays, &arrays->xs), plot::ValuesRef(arrays, &arrays->closes), state.measured_ref()};
}

// Matches by exact timestamp and drops the other chart's bars that this one lacks. With own bars
// at 10:00, 10:01 and 10:02 and other bars at 10:01 and 10:03, the result is one point at x = 1.
// Identical timestamps skip the matching and share the other chart's arrays.
LineArrays companion_line(ChartState& own, ChartState& other)
{
    if (own.ordered_ts() == other.ordered_ts()) {
        return line_arrays(other);
    }
    auto xs = std::make_shared<plot::Values>();
    auto ys = std::make_shared<plot::Values>();
    auto flags = std::make_shared<plot::Flags>();
    const auto& order = other.ordered_ts();
    const auto& closes = other.arrays().closes;
    const auto& measured = other.measured();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (const auto at = own.index_of(order[i])) {
            xs->push_back(double(*at));
            ys->push_back(closes[i]);
            flags->push_back(measured[i]);
        }
    }
    return {xs, ys, flags};
}

BandLines companion_band_lines(ChartState& own, ChartState& other)
{
    if (own.ordered_ts() == other.ordered_ts()) {
        return other.band_lines();
    }
    BandLines out;
    const auto& order = other.ordered_ts();
    for (const auto& [key, line] : other.band_lines()) {
        auto xs = std::make_shared<plot::Values>();
        auto ys = std::make_shared<plot::Values>();
        for (std::size_t k = 0; k < line.size(); ++k) {
            // A band point's x is a bar index in the other chart, so it goes from index to
            // timestamp and from there to this chart's index.
            const double x = (*line.xs)[k];
            const auto i = std::size_t(x);
            if (x < 0 || i >= order.size()) {
                continue;
            }
            if (const auto at = own.index_of(order[i])) {
                xs->push_back(double(*at));
                ys->push_back((*line.ys)[k]);
            }
        }
        // A band without any matching bar still gets its key, with empty arrays.
        out.emplace(key, plot::XYRef{xs, ys});
    }
    return out;
}

// Needs a bar at exactly this timestamp; there is no nearest match or interpolation.
std::optional<double> value_at(ChartState& state, std::optional<Ts> ts)
{
    if (!ts) {
        return std::nullopt;
    }
    const auto at = state.index_of(*ts);
    if (!at) {
        return std::nullopt;
    }
    return state.arrays().closes[std::size_t(*at)];
}

// --- time axis

QList<TimeTick> time_ticks(ChartState& state, int max_labels)
{
    QList<TimeTick> out;
    const auto& order = state.ordered_ts();
    const qint64 n = qint64(order.size());
    if (n == 0) {
        return out;
    }
    const qint64 offset = local_offset_ms(state);
    // Integer division rounds the step down, so slightly more than max_labels can result: 100 bars
    // with a limit of 30 give step 3 and 34 labels.
    const qint64 step = std::max<qint64>(1, n / std::max(1, max_labels));
    for (qint64 i = 0; i < n; i += step) {
        out.append({double(i), local_text(order[std::size_t(i)] + offset, QStringLiteral("HH:mm"))});
    }
    return out;
}

QList<TimeTick> time_ticks_range(ChartState& state, double x0, double x1, int target)
{
    QList<TimeTick> out;
    const auto& order = state.ordered_ts();
    const qint64 n = qint64(order.size());
    if (n == 0) {
        return out;
    }
    qint64 i0 = std::max<qint64>(0, truncated(x0));
    qint64 i1 = std::min<qint64>(n - 1, truncated(x1) + 1);
    // A window that is inverted or lies wholly beside the bars falls back to the full history.
    if (i1 <= i0) {
        i0 = 0;
        i1 = n - 1;
    }
    const double span = std::max(1.0, double(order[std::size_t(i1)] - order[std::size_t(i0)]) / double(MINUTE_MS));
    const int least = int(std::max<std::int64_t>(1, state.tf));
    // Picks the smallest step that is no shorter than the timeframe and keeps the span within
    // target steps. For 300 minutes and a target of 6, 30 gives 10 and is refused, while 60 gives
    // 5 and is taken. When none fits, the daily step stays, even if that means more labels than
    // the target.
    int step = DAY_MIN;
    for (int s : TIME_STEPS_MIN) {
        if (s >= least && span / s <= target) {
            step = s;
            break;
        }
    }
    const qint64 offset = local_offset_ms(state);
    // Plain arithmetic on the local milliseconds: a fixed offset needs no calendar per bar, so
    // a window over the whole history costs one pass of integer work.
    for (qint64 i = i0; i <= i1; ++i) {
        const qint64 local = order[std::size_t(i)] + offset;
        const qint64 minute_of_day = floor_mod(floor_div(local, MINUTE_MS), DAY_MIN);
        const qint64 minute = minute_of_day % 60;
        const qint64 hour = minute_of_day / 60;
        bool aligned = false;
        if (step < 60) {
            aligned = minute % step == 0;
        } else if (step < DAY_MIN) {
            // A 240-minute step marks full hours divisible by 4: 00:00, 04:00, 08:00 and so on,
            // counted from local midnight and not from the window's first bar.
            aligned = minute == 0 && hour % (step / 60) == 0;
        } else {
            aligned = minute == 0 && hour == 0;
        }
        if (!aligned) {
            continue;
        }
        const bool midnight = floor_mod(local, DAY_MS) == 0;
        out.append({double(i), local_text(local, midnight ? QStringLiteral("dd.MM") : QStringLiteral("HH:mm"))});
    }
    // Gaps or off-grid bar times can leave no bar on a step boundary. The axis then gets evenly
    // spaced ticks over the whole history instead of none.
    if (out.isEmpty()) {
        return time_ticks(state);
    }
    return out;
}

// --- loading and view

int fast_lookback_min(std::int64_t tf)
{
    // Despite its name this holds minutes: the bars of a default view plus 20 spare ones, times
    // the timeframe. The cap is applied last so that the result fits an int.
    const std::int64_t bars = (DEFAULT_VIEW_BARS + 20) * std::max<std::int64_t>(1, tf);
    return int(std::min<std::int64_t>(std::max<std::int64_t>(FAST_LOOKBACK_MIN, bars), 1'000'000'000));
}

// Nearest rank without interpolation, so the result is one of the given values. The input must be
// sorted ascending. For 51 values, q = 0.02 picks index 1 and q = 0.98 picks index 49.
double percentile(const std::vector<double>& sorted, double q)
{
    if (sorted.empty()) {
        return 0.0;
    }
    const double at = std::nearbyint(q * double(sorted.size() - 1));  // ties to even
    const auto i = std::size_t(std::clamp(at, 0.0, double(sorted.size() - 1)));
    return sorted[i];
}

std::optional<ViewBox> default_view(ChartState& state, int bars, double x_pad_frac, double x_pad_left_frac,
                                    double y_pad_frac, QStringView kind, ChartState* companion)
{
    const auto& a = state.arrays();
    const qint64 n = qint64(a.size());
    if (n == 0) {
        return std::nullopt;
    }
    // With 100 bars and a request for 30, the window starts at index 70 and ends at 99.
    const qint64 start = std::max<qint64>(0, n - std::max(1, bars));
    const double x0 = double(start);
    const double x1 = double(n - 1);
    const double span = std::max(1.0, x1 - x0);
    ViewBox box;
    // A young binding's few bars keep the width of a bar: the window spans at least
    // MIN_VIEW_SPAN bars and leaves the oldest bar's left half in view, so that one candle never
    // fills the chart.
    box.x0 = x0 - std::max(span * x_pad_left_frac, 0.5);
    box.x1 = std::max(x1 + span * x_pad_frac, x0 + double(MIN_VIEW_SPAN));

    std::vector<double> lows;
    std::vector<double> highs;
    if (kind == u"line") {
        const auto& order = state.ordered_ts();
        for (qint64 i = start; i < n; ++i) {
            lows.push_back(a.closes[std::size_t(i)]);
            // The companion's values join the same pool, so the y range covers both lines. Bars it
            // lacks are skipped.
            if (companion) {
                if (const auto v = value_at(*companion, order[std::size_t(i)])) {
                    lows.push_back(*v);
                }
            }
        }
        std::sort(lows.begin(), lows.end());
        highs = lows;
    } else {
        for (qint64 i = start; i < n; ++i) {
            lows.push_back(a.lows[std::size_t(i)]);
            highs.push_back(a.highs[std::size_t(i)]);
        }
        std::sort(lows.begin(), lows.end());
        std::sort(highs.begin(), highs.end());
    }
    // Cutting 2% at each end keeps a lone spike from flattening the rest of the chart; such a
    // spike may lie outside the view.
    double y_low = percentile(lows, 0.02);
    double y_high = percentile(highs, 0.98);
    // When the percentiles leave no height, the true extremes are used. If those coincide too, the
    // range becomes one unit high, so a flat 0.5 gives 0.5 to 1.5 before padding and the box never
    // has zero height.
    if (y_high <= y_low) {
        y_low = lows.empty() ? 0.0 : lows.front();
        y_high = highs.empty() ? 1.0 : highs.back();
        if (y_high <= y_low) {
            y_high = y_low + 1.0;
        }
    }
    const double pad = (y_high - y_low) * y_pad_frac;
    box.y0 = y_low - pad;
    box.y1 = y_high + pad;
    return box;
}

// --- bars and cursor

std::optional<BarOhlc> ohlc_at(ChartState& state, int index)
{
    const auto& a = state.arrays();
    if (index < 0 || std::size_t(index) >= a.size()) {
        return std::nullopt;
    }
    return bar(a, std::size_t(index));
}

std::optional<BarOhlc> last_ohlc(ChartState& state)
{
    const auto& a = state.arrays();
    if (a.size() == 0) {
        return std::nullopt;
    }
    return bar(a, a.size() - 1);
}

std::optional<std::int64_t> samples_at(ChartState& state, std::optional<int> index)
{
    // No index means the newest bar. For an empty state this yields -1, which candle_at has to
    // accept.
    const int at = index ? *index : int(state.size()) - 1;
    const auto* candle = state.candle_at(at);
    if (!candle) {
        return std::nullopt;
    }
    return candle->sample_count;
}

std::optional<QDateTime> ts_at(ChartState& state, int index)
{
    const auto* candle = state.candle_at(index);
    if (!candle) {
        return std::nullopt;
    }
    return candle->ts;
}

// Converts the bar's own instant through to_user_tz, not through the single offset the axis ticks
// use. An index without a candle gives an empty text.
QString cursor_datetime(ChartState& state, int index)
{
    const auto ts = ts_at(state, index);
    if (!ts) {
        return {};
    }
    return text::to_user_tz(*ts).toString(QStringLiteral("dd.MM.yy HH:mm"));
}

QString fmt_val(double pct)
{
    return QString::number(pct, 'f', 3);
}

// --- axes and captions

QString other_axis(QStringView axis)
{
    // Any value other than "sell_a", an unknown one included, maps to "sell_a".
    return axis == u"sell_a" ? QStringLiteral("buy_a") : QStringLiteral("sell_a");
}

AxisRoles axis_roles(QStringView comparator, QStringView base_direction, QStringView base_axis,
                     const QString& max_label, const QString& min_label)
{
    // Entry uses the base series when the comparator matches the base direction and the opposite
    // one otherwise; exit takes whichever entry did not. With base "sell_a" and a differing
    // comparator, entry is "buy_a" and exit "sell_a".
    const QString entry_series = comparator == base_direction ? base_axis.toString() : other_axis(base_axis);
    auto role = [&](const QString& series, QStringView purpose) {
        const bool a_buys = is_reciprocal(comparator, purpose);
        // The two legs show opposite price sides: ask for the first and bid for the second when
        // a_buys is true, the reverse otherwise.
        const QString label = price_side(a_buys) + u' ' + canon_label(max_label) + QStringLiteral(" \u2212 ") +
                              price_side(!a_buys) + u' ' + canon_label(min_label);
        return AxisRole{series, label, a_buys};
    };
    return {role(entry_series, u"entry"), role(other_axis(entry_series), u"exit")};
}

// --- legend texts

QString fmt_price(const Decimal& price)
{
    return text::num(price);
}

// A missing price becomes an empty text, while the leg keeps its label.
QPair<LegendLeg, LegendLeg> maxmin_legend(const QString& label_a, const std::optional<Decimal>& price_a,
                                          const QString& label_b, const std::optional<Decimal>& price_b)
{
    return {{canon_label(label_a), price_a ? fmt_price(*price_a) : QString()},
            {canon_label(label_b), price_b ? fmt_price(*price_b) : QString()}};
}

QString role_with_market(const QString& role, const QString& market)
{
    if (market.isEmpty()) {
        return role;
    }
    return role + u' ' + text::market_short(market);
}

// Takes a fraction and shows percent with an explicit sign: 0.0001 becomes +0.0100%. The sign is
// read after rounding and put in front of the absolute digits; zero gets a plus.
QString fmt_funding_rate(const Decimal& rate)
{
    Decimal value;
    try {
        value = (rate * Decimal(100)).quantize(-4, wire::Rounding::half_even);
    } catch (const wire::DecimalError&) {
        // A rate too large to hold four decimals at full precision is shown as it came.
        value = rate * Decimal(100);
    }
    const bool negative = value.sign() < 0;
    const QString digits = QString::fromStdString(value.abs().to_plain_string());
    return (negative ? QStringLiteral("-") : QStringLiteral("+")) + digits + u'%';
}

// Only the part after the first colon is canonicalised; the prefix stays untouched, and a label
// without a colon is returned unchanged.
QString canon_label(const QString& label)
{
    const qsizetype colon = label.indexOf(u':');
    if (colon < 0) {
        return label;
    }
    return label.left(colon) + u':' + contracts::canonical(label.mid(colon + 1));
}

QString fmt_lot(const Decimal& lot)
{
    return text::num(lot);
}

}  // namespace qv::screens::chart
