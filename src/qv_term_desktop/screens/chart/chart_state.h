#pragma once

// One spread chart's data: the service's candles and bands of one binding, the drawing arrays
// derived from them, kept current as live ticks arrive, and the small pieces of spread arithmetic
// other screens share (the reciprocal view, level positions, the funding countdown).
//
// The service sends spreads as decimal fractions (0.0123 is 1.23 %). The chart's vertical unit is
// percent as a double; a bar's horizontal place is its position in time order, so gaps in time
// take no room. Nothing here touches the network or a widget.

#include "qv_term_desktop/kit/plot/series_data.h"
#include "qv_term_desktop/screens/chart/time_series.h"
#include "qv_term_desktop/screens/common/spreads.h"

#include "qv_term_contracts/chart.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qv::screens::chart {

// The spread arithmetic every screen shares.
using common::fmt_countdown;
using common::is_reciprocal;
using common::recip_gross;

inline constexpr double PCT = 100.0;  // fraction to percent

// The band multipliers a chart can show; a range step 1..5 picks one of them.
inline constexpr std::array<int, 5> RANGE_MULTS = {2, 3, 4, 5, 6};
inline constexpr int RANGE_STEPS = int(RANGE_MULTS.size());
inline const std::set<int> RANGE_STEPS_DEFAULT = {1};

// The band lines' keys: "basis", "u<m>" above it and "l<m>" below it.
inline const QString BASIS_KEY = QStringLiteral("basis");
QString upper_key(std::int64_t mult);
QString lower_key(std::int64_t mult);
// The eleven keys in drawing order: basis, u2, l2, u3, l3, ... u6, l6.
const QList<QString>& band_keys();

// The multiplier of a range step, the step clamped into 1..RANGE_STEPS.
int range_step_mult(int step);

// A candle in the reciprocal view: open and close mapped, high and low mapped and swapped.
contracts::SpreadCandleView reciprocal_candle(const contracts::SpreadCandleView& candle);
// A band point in the reciprocal view: basis mapped, upper and lower mapped and swapped.
contracts::BandsPoint reciprocal_bands(const contracts::BandsPoint& point);
// Whether the view's spreads are mostly below zero: the upper middle of its closes (the open
// candle's included) is negative.
bool detect_reciprocal(const contracts::ChartView& view);

// A level's height on the chart in percent; mirrored levels (the other polarity) are negated.
double level_y(const wire::Decimal& gross, bool mirror);

// How many bars a reload put in front of the old first bar: the place of the first previous
// instant in the current list; 0 when either is empty or the instant is gone.
int rebase_shift(const std::vector<Ts>& previous, const std::vector<Ts>& current);

// One dotted reference line of a chart.
struct RefLine {
    QString key;  // unique within a chart
    double value_pct = 0;
    QString color;  // "#rrggbb"
    QString label;
    QString role = QStringLiteral("level_entry");  // the plate-position role

    friend bool operator==(const RefLine&, const RefLine&) = default;
};

// Band lines by key.
using BandLines = std::map<QString, plot::XYRef>;

// One chart's candles and bands with the drawing arrays derived from them. The arrays are built
// on first use and then kept current by ticks: a tick for the newest bar patches one position, a
// tick for a new bar appends one; only a bar out of order or a band whose lines differ from the
// cached ones drops a cache, which the next read rebuilds. The returned arrays are shared views:
// later ticks patch or extend them in place, a rebuild replaces them.
class ChartState {
public:
    ChartState() = default;
    ChartState(ChartState&&) noexcept = default;
    ChartState& operator=(ChartState&&) noexcept = default;
    // Copies would share the caches that ticks patch in place.
    ChartState(const ChartState&) = delete;
    ChartState& operator=(const ChartState&) = delete;

    QString axis = QStringLiteral("sell_a");
    std::int64_t tf = 1;
    QList<std::int64_t> mults;
    TimeSeries<contracts::SpreadCandleView> candles;  // transformed when reciprocal
    TimeSeries<contracts::BandsPoint> bands;          // transformed when reciprocal
    bool reciprocal = false;
    QList<wire::Decimal> available_lots;

    // Replaces the whole content; a null `reciprocal` detects it from the view.
    void load(const contracts::ChartView& view, std::optional<bool> reciprocal = std::nullopt);
    void load(contracts::ChartView&& view, std::optional<bool> reciprocal = std::nullopt);
    // Applies one live update; true when it carried a candle or a band point.
    bool apply_tick(const contracts::ChartTick& tick);
    // Applies only what of a live update is newer than everything held (a bar or band point that
    // came by the stream while this content's reply was on its way); true when it applied any.
    bool apply_newer(const contracts::ChartTick& tick);

    const std::vector<Ts>& ordered_ts() const { return candles.keys(); }
    std::optional<int> index_of(Ts ts) const;
    std::optional<int> index_of(const QDateTime& ts) const { return index_of(ts.toMSecsSinceEpoch()); }
    const plot::CandleArrays& arrays() { return *arrays_ref(); }
    std::shared_ptr<const plot::CandleArrays> arrays_ref();
    const plot::Flags& measured() { return *measured_ref(); }
    plot::FlagsRef measured_ref();
    const BandLines& band_lines();

    std::size_t size() const { return candles.size(); }
    bool empty() const { return candles.empty(); }
    // The candle at a bar position (in time order), or null.
    const contracts::SpreadCandleView* candle_at(int index) const;

    // Builds every cache now (to do the work off the thread that draws).
    void build_caches();
    void drop_caches();

private:
    struct BandCache {
        std::map<QString, std::shared_ptr<plot::XY>> lines;
        BandLines views;
        std::optional<Ts> tail;
        int tail_x = -1;
    };

    void apply_candle(const contracts::SpreadCandleView& candle);
    void apply_band(const contracts::BandsPoint& point);
    std::vector<std::pair<QString, double>> fresh_band_values(const contracts::BandsPoint& point) const;
    void build_bands();

    std::shared_ptr<plot::CandleArrays> arrays_;
    std::shared_ptr<plot::Flags> measured_;
    std::optional<BandCache> band_cache_;
};

}  // namespace qv::screens::chart
