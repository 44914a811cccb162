#pragma once

// A binding's spread chart as the core service computes it: candles, bands around a basis
// line, the chart as loaded in one request and the live tick the chart stream pushes.

#include "qv_term_contracts/strategy.h"
#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace qv::contracts {

// The chart timeframes offered, in minutes, in the order they are offered.
inline constexpr std::array<int, 5> TIMEFRAMES_MIN = {1, 3, 5, 10, 15};

// A band value by band multiplier. The multipliers a chart draws (2 to 6) are held in the value
// itself: a reply carries two maps for each of its 100,000 points.
using BandValues = wire::SmallMap<std::int64_t, wire::Decimal, 5>;

// One spread candle; prices are spreads as fractions.
struct SpreadCandleView {
    QDateTime ts;  // identifies the candle within a chart
    wire::Decimal open;
    wire::Decimal high;
    wire::Decimal low;
    wire::Decimal close;
    std::int64_t sample_count = 0;  // 0: not measured
    bool closed = true;             // false for the candle still forming
    static const wire::Schema<SpreadCandleView>& schema();
};

// One point of the bands.
struct BandsPoint {
    QDateTime ts;  // the time of the candle it belongs to
    wire::Decimal basis;
    BandValues upper;
    BandValues lower;
    static const wire::Schema<BandsPoint>& schema();
};

// A binding's chart as loaded.
struct ChartView {
    QUuid binding_id;
    GridMode grid_mode = GridMode::manual;
    QString axis;         // the series charted
    std::int64_t tf = 1;  // timeframe in minutes
    std::optional<wire::Decimal> lot_base;
    std::optional<std::int64_t> period;  // the bands period
    QList<std::int64_t> mults;           // band multipliers drawn; keys of upper and lower
    QList<SpreadCandleView> candles;
    std::optional<SpreadCandleView> current;  // the candle still forming
    QList<BandsPoint> bands;
    QList<wire::Decimal> available_lots;
    QString long_label;
    QString short_label;
    static const wire::Schema<ChartView>& schema();
};

// One live update of a chart; it may carry a candle, a band point, both or neither.
struct ChartTick {
    QUuid binding_id;
    std::optional<SpreadCandleView> current;
    std::optional<BandsPoint> band;
    static const wire::Schema<ChartTick>& schema();
};

}  // namespace qv::contracts

// A reply's lists of candles and band points grow by moving their bytes, not record by record.
Q_DECLARE_TYPEINFO(qv::contracts::SpreadCandleView, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(qv::contracts::BandsPoint, Q_RELOCATABLE_TYPE);
