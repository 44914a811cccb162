/*
 * Builds candles, bands, ticks and whole views from short literals, so chart tests can state their
 * data by minute number. Times are counted from one fixed origin, and values are given as text and
 * parsed to exact decimals, as fractions rather than percent.
 */
#pragma once

// Small builders of chart records for the chart's tests.

#include "qv_term_desktop/screens/chart/chart_state.h"

#include <QDateTime>
#include <QString>

#include <initializer_list>
#include <utility>

namespace qv::screens::chart::testing {

// Fixed in UTC, so timestamps and labels do not depend on the time zone of the machine.
inline const QDateTime T0 = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);

inline wire::Decimal dec(const char* text)
{
    return wire::Decimal::from_string(std::string_view(text));
}

inline QDateTime at_min(int minutes)
{
    // Widened before the multiplication, so that a large minute count cannot overflow int.
    return T0.addSecs(qint64(minutes) * 60);
}

// The same instant in milliseconds: ts_min(2) lies 120000 after T0.
inline Ts ts_min(int minutes)
{
    return at_min(minutes).toMSecsSinceEpoch();
}

inline contracts::SpreadCandleView candle(int minute, const char* open, const char* high, const char* low,
                                          const char* close, std::int64_t samples = 1)
{
    contracts::SpreadCandleView c;
    c.ts = at_min(minute);
    c.open = dec(open);
    c.high = dec(high);
    c.low = dec(low);
    c.close = dec(close);
    c.sample_count = samples;
    return c;
}

// A flat candle at one value.
inline contracts::SpreadCandleView flat(int minute, const char* value, std::int64_t samples = 1)
{
    return candle(minute, value, value, value, value, samples);
}

// Each pair is a band multiplier and its value; pairs keep the order in which they are given.
inline contracts::BandsPoint band(int minute, const char* basis,
                                  std::initializer_list<std::pair<std::int64_t, const char*>> upper,
                                  std::initializer_list<std::pair<std::int64_t, const char*>> lower)
{
    contracts::BandsPoint p;
    p.ts = at_min(minute);
    p.basis = dec(basis);
    for (const auto& [m, v] : upper) {
        p.upper.emplace_back(m, dec(v));
    }
    for (const auto& [m, v] : lower) {
        p.lower.emplace_back(m, dec(v));
    }
    return p;
}

inline contracts::ChartTick candle_tick(const contracts::SpreadCandleView& c)
{
    contracts::ChartTick t;
    t.current = c;
    return t;
}

// Leaves the tick's candle unset, as candle_tick leaves its band unset, so a test can send either
// one alone.
inline contracts::ChartTick band_tick(const contracts::BandsPoint& p)
{
    contracts::ChartTick t;
    t.band = p;
    return t;
}

// A view of `count` one-minute flat candles at 0.01 (1 %), minute 0 first.
inline contracts::ChartView flat_view(int count, const char* value = "0.01")
{
    contracts::ChartView v;
    v.axis = QStringLiteral("sell_a");
    for (int i = 0; i < count; ++i) {
        v.candles.append(flat(i, value));
    }
    return v;
}

}  // namespace qv::screens::chart::testing
