/*
 * Checks the functions that read a loaded ChartState without changing it: companion lines, time
 * labels, the opening view, bar lookups, and the texts of legends and axes. Most tests build a
 * ChartView from minutes and decimal strings, load it with reciprocal detection switched off, and
 * query the state by bar position or by instant. Bars sit at positions 0, 1, 2 and so on whatever
 * their times, and spreads given as fractions come out in percent, so "0.01" is read back as 1.
 */
#include "qv_term_desktop/screens/chart/chart_series.h"

#include "qv_term_desktop/runtime/text/timefmt.h"

#include "screens/chart/chart_fixture.h"

#include <gtest/gtest.h>

namespace qv::screens::chart {
namespace {

using namespace testing;
using contracts::ChartView;

// Gives each listed minute a flat candle at 0.01, so these views differ in their times and tf
// alone. There is no open candle and there are no bands.
ChartView view_at(const std::vector<int>& minutes, std::int64_t tf = 1)
{
    ChartView v;
    v.tf = tf;
    for (int m : minutes) {
        v.candles.append(flat(m, "0.01"));
    }
    return v;
}

// Here count is the number of bars, not the last minute: (0, 201, 15) ends at 200 * 15 = 3000. A
// count of 0 gives an empty list.
std::vector<int> minutes_range(int first, int count, int step = 1)
{
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(first + i * step);
    }
    return out;
}

// Drops the positions of the ticks and keeps their order, so a whole axis can be compared with one
// list of strings.
QStringList texts(const QList<TimeTick>& ticks)
{
    QStringList out;
    for (const auto& t : ticks) {
        out << t.second;
    }
    return out;
}

class ChartSeries : public ::testing::Test {
protected:
    // The time zone set through text::set_user_timezone lives outside the ChartState. Without this
    // reset, the offset of one test would shift the labels expected by the tests that run after
    // it.
    void TearDown() override { text::reset(); }
};

TEST_F(ChartSeries, CompanionWithTheSameBarsSharesItsArrays)
{
    ChartState own;
    ChartState other;
    own.load(flat_view(3), false);
    other.load(flat_view(3, "0.02"), false);
    const auto line = companion_line(own, other);
    // Compares addresses, not values: with equal bars the line must point at the other chart's own
    // closes instead of a copy.
    EXPECT_EQ(line.ys.get(), &other.arrays().closes);
    const auto bands = companion_band_lines(own, other);
    // Neither chart has bands, and the result is then an empty map, not a map of empty lines.
    EXPECT_TRUE(bands.empty());
}

TEST_F(ChartSeries, CompanionIsPlacedOnThisChartsBars)
{
    // Bars at minutes 0 to 3 make position and minute the same number here, so the xs expected
    // below can be read as either.
    ChartView mine = view_at({0, 1, 2, 3});
    ChartView theirs;
    theirs.candles = {flat(1, "0.5"), flat(3, "0.25", 0), flat(9, "0.75")};  // minute 9: not a bar here
    theirs.mults = {2};
    theirs.bands = {band(1, "0", {{2, "0.1"}}, {}), band(9, "0", {{2, "0.2"}}, {})};
    ChartState own;
    ChartState other;
    own.load(mine, false);
    other.load(theirs, false);
    const auto line = companion_line(own, other);
    EXPECT_EQ(*line.xs, (plot::Values{1, 3}));
    EXPECT_EQ(*line.ys, (plot::Values{50, 25}));
    // The candle at minute 3 was built with a sample count of 0, which makes its point unmeasured.
    // The flag has to travel with the point when it is moved to this chart's positions.
    EXPECT_EQ(*line.measured, (plot::Flags{true, false}));
    const auto bands = companion_band_lines(own, other);
    // Bands follow the same matching as closes: the point at minute 9 is dropped, and minute 1
    // remains at position 1.
    EXPECT_EQ(*bands.at(QStringLiteral("u2")).xs, (plot::Values{1}));
    EXPECT_EQ(*bands.at(BASIS_KEY).ys, (plot::Values{0}));
}

TEST_F(ChartSeries, ValueAt)
{
    ChartState s;
    s.load(view_at({0, 5}), false);
    EXPECT_EQ(value_at(s, ts_min(5)), 1.0);
    // Minute 3 lies between the bars at 0 and 5. The lookup wants an exact instant and neither
    // interpolates nor takes the nearest bar.
    EXPECT_EQ(value_at(s, ts_min(3)), std::nullopt);
    EXPECT_EQ(value_at(s, std::nullopt), std::nullopt);
}

TEST_F(ChartSeries, TimeLabelsFallOnTheFirstRoundStep)
{
    // x0 and x1 are bar positions, not minutes. In the 15-minute case 0 to 200 covers 3000
    // minutes.
    struct Case {
        const char* name;
        std::vector<int> minutes;
        std::int64_t tf;
        double x0, x1;
        QStringList expected;
    };
    // In the three-minute case the bars are at 0, 3, 6, 9, 12 and 15, of which 0 and 15 are
    // multiples of 5. In the fallback case 7, 13 and 19 are not, so every bar gets its own label.
    // The last case asks for positions before bar 0 and gets the two-hour step that suits all 601
    // bars.
    const std::vector<Case> cases = {
        // 300 one-minute bars from 00:00: the step is 60, labels at full hours, midnight as date.
        {"hours", minutes_range(0, 301), 1, 0, 300, {"01.01", "01:00", "02:00", "03:00", "04:00", "05:00"}},
        // 15-minute bars over 3000 minutes: step 720.
        {"half days", minutes_range(0, 201, 15), 15, 0, 200, {"01.01", "12:00", "02.01", "12:00", "03.01"}},
        // 3-minute bars: the smallest step is 5, only bars on a multiple of 5 minutes.
        {"three minutes", minutes_range(0, 6, 3), 3, 0, 5, {"01.01", "00:15"}},
        // No visible bar on the step: evenly spaced labels over all bars.
        {"fallback", minutes_range(7, 3, 6), 3, 0, 2, {"00:07", "00:13", "00:19"}},
        // A range left of the first bar is labelled as the whole chart.
        {"left of the bars",
         minutes_range(0, 601),
         1,
         -50,
         -1.5,
         {"01.01", "02:00", "04:00", "06:00", "08:00", "10:00"}},
    };
    for (const Case& c : cases) {
        ChartState s;
        s.load(view_at(c.minutes, c.tf), false);
        EXPECT_EQ(texts(time_ticks_range(s, c.x0, c.x1)), c.expected) << c.name;
    }
}

TEST_F(ChartSeries, TimeLabelsFollowTheAccountsOffset)
{
    ChartState s;
    s.load(view_at(minutes_range(0, 301)), false);
    // Set after load, so the offset has to be applied when labels are made and not when candles
    // are stored. At 180 minutes the first bar reads 03:00, and no bar falls on local midnight,
    // which is why no date appears.
    text::set_user_timezone(180);
    const auto ticks = time_ticks_range(s, 0, 300);
    EXPECT_EQ(texts(ticks), (QStringList{"03:00", "04:00", "05:00", "06:00", "07:00", "08:00"}));
    EXPECT_EQ(ticks.front().first, 0.0);
    // Position 60 is the bar at 01:00 UTC, shown three hours later.
    EXPECT_EQ(cursor_datetime(s, 60), QStringLiteral("01.01.24 04:00"));
}

TEST_F(ChartSeries, FastLookback)
{
    // The listed results equal 200 bars of tf minutes with a floor of 360: 3 gives 600, while 1
    // would give 200 and is raised to 360, as is 0.
    for (const auto& [tf, minutes] :
         std::vector<std::pair<int, int>>{{1, 360}, {3, 600}, {5, 1000}, {10, 2000}, {15, 3000}, {0, 360}}) {
        EXPECT_EQ(fast_lookback_min(tf), minutes) << tf;
    }
}

// The index is the fraction times the last index, so 26 values and 0.02 give 25 * 0.02 = 0.5.
// Rounding halves up would pick 1 and 25 in the first two checks. An empty list yields 0 instead
// of reading an element.
TEST_F(ChartSeries, PercentileRoundsItsIndexHalfToEven)
{
    std::vector<double> values;
    for (int i = 0; i < 26; ++i) {
        values.push_back(i);
    }
    EXPECT_EQ(percentile(values, 0.02), 0);   // 0.5 -> 0
    EXPECT_EQ(percentile(values, 0.98), 24);  // 24.5 -> 24
    EXPECT_EQ(percentile({}, 0.5), 0.0);
    EXPECT_EQ(percentile({1, 2, 3, 4}, 0.5), 3);  // 1.5 -> 2
}

TEST_F(ChartSeries, DefaultView)
{
    ChartState one;
    one.load(flat_view(1), false);
    auto box = default_view(one);
    ASSERT_TRUE(box);
    // One bar keeps a bar's width: the window spans 30 bars, the bar's left half in view.
    EXPECT_NEAR(box->x0, -0.5, 1e-12);
    // A flat line has no height to scale by, so a height of 1 is used, with 5% of it added at both
    // ends. For v = 1 this gives 0.95 to 2.05.
    EXPECT_NEAR(box->x1, 30, 1e-12);
    // A flat line at v: v - 0.05 .. v + 1.05.
    EXPECT_NEAR(box->y0, 0.95, 1e-12);
    EXPECT_NEAR(box->y1, 2.05, 1e-12);

    ChartState none;
    // A state without candles has no view at all, so callers must test the result before using it.
    EXPECT_FALSE(default_view(none));

    ChartState many;
    many.load(flat_view(400), false);
    box = default_view(many);
    // Of 400 bars the last 180 are shown, positions 220 to 399, a width of 179. 2% of that is left
    // free before them and 15% after, which gives about 216.42 to 425.85.
    EXPECT_NEAR(box->x0, 220 - 179 * 0.02, 1e-9);
    EXPECT_NEAR(box->x1, 399 + 179 * 0.15, 1e-9);
}

TEST_F(ChartSeries, DefaultViewWithACompanionCountsItsClosesOnlyInLineKind)
{
    ChartView mine;
    ChartView theirs;
    for (int i = 0; i < 60; ++i) {
        // The wicks reach from 0.8 to 1.2 around a close of 1, so the test can tell a range taken
        // from closes from one taken from highs and lows.
        mine.candles.append(candle(i, "0.01", "0.012", "0.008", "0.01"));
        theirs.candles.append(flat(i, "0.05"));
    }
    ChartState own;
    ChartState other;
    own.load(mine, false);
    other.load(theirs, false);
    // The numbers are the bar count, the right and left margins and the vertical margin. In line
    // kind the wicks are ignored and the companion's closes at 5 count, which gives 0.8 to 5.2.
    const auto line = default_view(own, 180, 0.15, 0.02, 0.05, u"line", &other);
    // Closes 1 and 5 sorted together: 2nd percentile 1, 98th 5.
    EXPECT_NEAR(line->y0, 1 - 4 * 0.05, 1e-9);
    EXPECT_NEAR(line->y1, 5 + 4 * 0.05, 1e-9);
    // With candles drawn the companion is left out and the wicks set the range: 0.4 high, so 0.02
    // is added on either side.
    const auto candles = default_view(own, 180, 0.15, 0.02, 0.05, u"candles", &other);
    EXPECT_NEAR(candles->y0, 0.8 - 0.4 * 0.05, 1e-9);
    EXPECT_NEAR(candles->y1, 1.2 + 0.4 * 0.05, 1e-9);
}

TEST_F(ChartSeries, BarLookups)
{
    ChartView v;
    v.candles = {candle(0, "0.01", "0.02", "0.005", "0.008", 0), candle(1, "0.01", "0.03", "0.01", "0.02", 7)};
    ChartState s;
    s.load(v, false);
    const auto first = ohlc_at(s, 0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->rising);
    EXPECT_DOUBLE_EQ(first->high, 2.0);
    EXPECT_TRUE(last_ohlc(s)->rising);
    EXPECT_FALSE(ohlc_at(s, 2));
    EXPECT_FALSE(ohlc_at(s, -1));
    // Without a position the newest bar answers. Zero samples at bar 0 is a real value and differs
    // from the nullopt given for a position that has no bar.
    EXPECT_EQ(samples_at(s, std::nullopt), 7);
    EXPECT_EQ(samples_at(s, 0), 0);
    EXPECT_EQ(samples_at(s, 5), std::nullopt);
    EXPECT_EQ(cursor_datetime(s, 1), QStringLiteral("01.01.24 00:01"));
    // Past the last bar the text is empty, so the position must be checked before a time is read.
    EXPECT_EQ(cursor_datetime(s, 2), QString());
    EXPECT_EQ(fmt_val(1.23456), QStringLiteral("1.235"));
    EXPECT_EQ(fmt_val(-0.5), QStringLiteral("-0.500"));
}

TEST_F(ChartSeries, AxisRoles)
{
    // When the first two arguments agree, entry takes the series passed third and exit takes its
    // opposite; when they differ, as in the second call, the two swap. The reciprocal flags follow
    // the first argument, as in is_reciprocal.
    const auto same = axis_roles(u"a_long_b_short", u"a_long_b_short", u"sell_a", QStringLiteral("binance:btc-usdt"),
                                 QStringLiteral("bybit:BTC/USDT"));
    EXPECT_EQ(same.entry.series, QStringLiteral("sell_a"));
    EXPECT_EQ(same.exit.series, QStringLiteral("buy_a"));
    EXPECT_TRUE(same.entry.reciprocal);
    EXPECT_FALSE(same.exit.reciprocal);
    EXPECT_EQ(same.entry.label, QString::fromUtf8("Ask binance:BTCUSDT \u2212 Bid bybit:BTCUSDT"));
    EXPECT_EQ(same.exit.label, QString::fromUtf8("Bid binance:BTCUSDT \u2212 Ask bybit:BTCUSDT"));

    const auto other =
        axis_roles(u"a_short_b_long", u"a_long_b_short", u"sell_a", QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(other.entry.series, QStringLiteral("buy_a"));
    EXPECT_EQ(other.exit.series, QStringLiteral("sell_a"));
    EXPECT_FALSE(other.entry.reciprocal);
    EXPECT_TRUE(other.exit.reciprocal);
    // An unknown name still yields a valid series instead of an empty one.
    EXPECT_EQ(other_axis(u"anything"), QStringLiteral("sell_a"));
}

TEST_F(ChartSeries, LegendTexts)
{
    EXPECT_EQ(fmt_price(dec("100.50")), QStringLiteral("100.5"));
    // A decimal held with an exponent has to be written out in full, not as 1E+2.
    EXPECT_EQ(fmt_price(dec("1E+2")), QStringLiteral("100"));
    // The rate is turned into percent and rounded to four decimals: -0.00125 becomes -0.1250%.
    // Zero and positive rates carry a plus sign, also when rounding leaves nothing but zeros.
    const std::vector<std::pair<const char*, const char*>> rates = {
        {"0.0001", "+0.0100%"},      {"-0.00125", "-0.1250%"},   {"0", "+0.0000%"},
        {"0.000000125", "+0.0000%"}, {"0.00000125", "+0.0001%"}, {"0.0000015", "+0.0002%"},  // 0.00015: a tie, to even
    };
    for (const auto& [rate, text] : rates) {
        EXPECT_EQ(fmt_funding_rate(dec(rate)), QString::fromUtf8(text)) << rate;
    }
    EXPECT_EQ(role_with_market(QStringLiteral("A · MAX"), QString()), QStringLiteral("A · MAX"));
    EXPECT_EQ(role_with_market(QStringLiteral("A"), QStringLiteral("spot")), QStringLiteral("A Spot"));
    // The exchange keeps its case, while the pair loses its separator and is upper-cased along
    // with the part after it. Text without a colon is returned as it is.
    EXPECT_EQ(canon_label(QStringLiteral("okx:btc-usdt:swap")), QStringLiteral("okx:BTCUSDT:SWAP"));
    EXPECT_EQ(canon_label(QStringLiteral("plain")), QStringLiteral("plain"));
    const auto legend = maxmin_legend(QStringLiteral("x:a_b"), dec("1.50"), QStringLiteral("y"), std::nullopt);
    EXPECT_EQ(legend.first, (LegendLeg{QStringLiteral("x:AB"), QStringLiteral("1.5")}));
    // A missing price leaves the text empty but keeps the leg and its label.
    EXPECT_EQ(legend.second, (LegendLeg{QStringLiteral("y"), QString()}));
}

}  // namespace
}  // namespace qv::screens::chart
