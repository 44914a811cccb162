#pragma once

// What the chart widget draws and prints, computed from a ChartState: the line series, a second
// chart's series placed on this chart's bars, the time-axis labels, the first quick load's
// look-back, the default visible window, the bar lookups behind the crosshair and the header,
// which server series the entry and exit charts show, and the legend's small formatters.

#include "qv_term_desktop/screens/chart/chart_state.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace qv::screens::chart {

using LineArrays = plot::LineRef;

// Open, high, low and close of one bar in percent.
struct BarOhlc {
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    bool rising = false;  // close >= open
};

struct AxisRole {
    QString series;  // "sell_a" or "buy_a"
    QString label;   // the chart's caption
    bool reciprocal = false;
};

struct AxisRoles {
    AxisRole entry;
    AxisRole exit;
};

// A visible window: x and y ranges.
struct ViewBox {
    double x0 = 0;
    double x1 = 0;
    double y0 = 0;
    double y1 = 0;
};

using TimeTick = QPair<double, QString>;

inline constexpr int DEFAULT_VIEW_BARS = 180;
// The fewest bars the default window spans, however few bars there are.
inline constexpr int MIN_VIEW_SPAN = 30;
inline constexpr int FAST_LOOKBACK_MIN = 360;

// --- series

LineArrays line_arrays(ChartState& state);
// The other chart's closes at this chart's bar positions; the other chart's own arrays, shared,
// when both hold the same bars.
LineArrays companion_line(ChartState& own, ChartState& other);
// The other chart's band lines at this chart's bar positions; every key of the other chart is
// present, possibly empty.
BandLines companion_band_lines(ChartState& own, ChartState& other);
// The close in percent of the bar at that instant.
std::optional<double> value_at(ChartState& state, std::optional<Ts> ts);

// --- time axis

// Labels "%H:%M" at every (n / max_labels)-th bar from bar 0.
QList<TimeTick> time_ticks(ChartState& state, int max_labels = 8);
// Labels of the bars of x0..x1 that fall on a round step of local time: "%d.%m" at midnight,
// "%H:%M" otherwise; the evenly spaced labels of time_ticks when no bar does.
QList<TimeTick> time_ticks_range(ChartState& state, double x0, double x1, int target = 8);

// --- loading and view

int fast_lookback_min(std::int64_t tf);
// The element at q × (count − 1) of an ascending list, rounded half to even; 0 for none.
double percentile(const std::vector<double>& sorted, double q);
// The window framing the newest `bars` bars; none without bars. `kind` "line" frames the
// closes (with the companion's at the same instants), any other kind the lows and highs.
std::optional<ViewBox> default_view(ChartState& state, int bars = DEFAULT_VIEW_BARS, double x_pad_frac = 0.15,
                                    double x_pad_left_frac = 0.02, double y_pad_frac = 0.05,
                                    QStringView kind = u"candles", ChartState* companion = nullptr);

// --- bars and cursor

std::optional<BarOhlc> ohlc_at(ChartState& state, int index);
std::optional<BarOhlc> last_ohlc(ChartState& state);
// The bar's sample count; the newest bar's for no index.
std::optional<std::int64_t> samples_at(ChartState& state, std::optional<int> index);
std::optional<QDateTime> ts_at(ChartState& state, int index);
// "%d.%m.%y %H:%M" in the account's time; empty outside the bars.
QString cursor_datetime(ChartState& state, int index);
// Exactly three decimals.
QString fmt_val(double pct);

// --- axes and captions

QString other_axis(QStringView axis);
AxisRoles axis_roles(QStringView comparator, QStringView base_direction, QStringView base_axis,
                     const QString& max_label, const QString& min_label);

// --- legend texts

QString fmt_price(const wire::Decimal& price);
using LegendLeg = QPair<QString, QString>;  // label, price text
QPair<LegendLeg, LegendLeg> maxmin_legend(const QString& label_a, const std::optional<wire::Decimal>& price_a,
                                          const QString& label_b, const std::optional<wire::Decimal>& price_b);
QString role_with_market(const QString& role, const QString& market);
// The rate in percent with a sign and four decimals: 0.0001 -> "+0.0100%".
QString fmt_funding_rate(const wire::Decimal& rate);
// "exchange:SYMBOL" with the symbol in canonical form; a label without ":" as it is.
QString canon_label(const QString& label);
QString fmt_lot(const wire::Decimal& lot);

}  // namespace qv::screens::chart
