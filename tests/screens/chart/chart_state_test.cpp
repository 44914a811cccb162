/*
 * Checks how ChartState stores a view and keeps its derived arrays right while ticks arrive, along
 * with the small functions of the chart model. A load puts candles and bands in time order,
 * applies the reciprocal map if needed, and the arrays and band lines are then read from the
 * state. A tick either patches or extends those shared arrays in place, or makes the state build
 * new ones. Tests tell the two apart by holding a reference taken before the tick and comparing
 * addresses afterwards.
 */
#include "qv_term_desktop/screens/chart/chart_state.h"

#include "screens/chart/chart_fixture.h"

#include <gtest/gtest.h>

namespace qv::screens::chart {
namespace {

using namespace testing;
using contracts::ChartTick;
using contracts::ChartView;

TEST(ChartModel, DetectsTheReciprocalViewFromTheUpperMiddleClose)
{
    // A null current means the view has no open candle.
    struct Case {
        std::vector<const char*> closes;
        const char* current;
        bool expected;
    };
    // The closes are sorted and the one at index n / 2 decides. In the fourth case the closed
    // candles alone would give 0.001 and a false result; with the open candle the order is -0.003,
    // -0.002, 0.001 and the middle is negative.
    const std::vector<Case> cases = {
        {{}, nullptr, false},
        {{"-0.002", "-0.001", "0.001", "0.002"}, nullptr, false},  // upper middle 0.001
        {{"-0.003", "-0.002", "0.001"}, nullptr, true},            // middle -0.002
        {{"0.001", "-0.003"}, "-0.002", true},                     // the open candle counts
        {{"0", "0", "0"}, nullptr, false},                         // exactly 0 is not below
    };
    for (const Case& c : cases) {
        ChartView view;
        int minute = 0;
        for (const char* close : c.closes) {
            view.candles.append(flat(minute++, close));
        }
        if (c.current) {
            // The minute counter already stands one past the last closed candle, so the open
            // candle adds a bar instead of replacing one.
            view.current = flat(minute, c.current);
        }
        EXPECT_EQ(detect_reciprocal(view), c.expected) << c.closes.size() << " closes";
    }
}

TEST(ChartModel, ReciprocalMapOfOneSpread)
{
    // The map is 1 / (1 + r) - 1: 0.25 gives 1 / 1.25 - 1 = -0.2, and -0.2 leads back to 0.25. At
    // -1 the divisor would be zero; -1 and the lower -1.5 come back unchanged.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"0", "0"}, {"0.25", "-0.2"}, {"-1", "-1"}, {"-1.5", "-1.5"}, {"-0.2", "0.25"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(recip_gross(dec(in)), dec(out)) << in;
    }
    // 28 significant digits, ties to even.
    EXPECT_EQ(recip_gross(dec("0.5")).to_sci_string(), "-0.3333333333333333333333333333");
}

TEST(ChartModel, ReciprocalCopiesSwapHighWithLowAndUpperWithLower)
{
    // The map turns the order of values round, since a larger spread gives a smaller result. The
    // old low therefore has to become the new high, or the candle would end up with its high below
    // its low.
    const auto c = reciprocal_candle(candle(0, "0.25", "0.25", "0", "0", 3));
    EXPECT_EQ(c.open, dec("-0.2"));
    EXPECT_EQ(c.close, dec("0"));
    EXPECT_EQ(c.high, dec("0"));    // from the low
    EXPECT_EQ(c.low, dec("-0.2"));  // from the high
    EXPECT_EQ(c.sample_count, 3);

    // The sides have different lengths on purpose: one upper and two lower values must come out as
    // two upper and one lower. Each value keeps its multiplier while it changes sides.
    const auto b = reciprocal_bands(band(0, "0.25", {{2, "0.25"}}, {{2, "0"}, {3, "-0.2"}}));
    EXPECT_EQ(b.basis, dec("-0.2"));
    ASSERT_EQ(b.upper.size(), 2u);
    EXPECT_EQ(b.upper[0], std::make_pair(std::int64_t(2), dec("0")));
    EXPECT_EQ(b.upper[1], std::make_pair(std::int64_t(3), dec("0.25")));
    ASSERT_EQ(b.lower.size(), 1u);
    EXPECT_EQ(b.lower[0], std::make_pair(std::int64_t(2), dec("-0.2")));
}

TEST(ChartModel, LoadShowsTheOpenCandleOverAClosedOneAtTheSameInstant)
{
    ChartView view = flat_view(3);
    view.tf = 5;
    view.mults = {2, 3};
    // Same minute as the last closed candle, so there are still three bars. The sample count of 0
    // shows that the flag is also taken from the open candle.
    view.current = flat(2, "0.02", 0);
    ChartState state;
    state.load(view, false);
    EXPECT_EQ(state.tf, 5);
    EXPECT_EQ(state.mults, (QList<std::int64_t>{2, 3}));
    ASSERT_EQ(state.size(), 3u);
    EXPECT_DOUBLE_EQ(state.arrays().closes.back(), 2.0);
    EXPECT_EQ(state.measured(), (plot::Flags{true, true, false}));
    EXPECT_EQ(state.arrays().xs, (plot::Values{0, 1, 2}));
}

TEST(ChartModel, LoadPutsAnyOrderInTimeAndKeepsTheLastOfARepeatedInstant)
{
    ChartView view;
    // Minute 0 ends with 0.05 and minute 2 with 0.03, the later entries of the list. Minute 1 has
    // 0.04 from the closed candle, which the open one replaces with 0.06. Hence closes of 5, 6 and
    // 3.
    view.candles = {flat(2, "0.02"), flat(0, "0.01"), flat(2, "0.03"), flat(1, "0.04"), flat(0, "0.05")};
    view.bands = {band(1, "0.01", {}, {}), band(0, "0.02", {}, {}), band(1, "0.03", {}, {})};
    view.current = flat(1, "0.06", 0);
    ChartState state;
    state.load(view, false);
    EXPECT_EQ(state.ordered_ts(), (std::vector<Ts>{ts_min(0), ts_min(1), ts_min(2)}));
    EXPECT_EQ(state.arrays().closes, (plot::Values{5, 6, 3}));
    EXPECT_EQ(state.measured(), (plot::Flags{true, false, true}));
    // Bands follow the same rule: the later 0.03 wins at minute 1, and minute 2 has no point.
    EXPECT_EQ(*state.band_lines().at(BASIS_KEY).ys, (plot::Values{2, 3}));
    EXPECT_EQ(state.index_of(ts_min(2)), 2);
    EXPECT_EQ(state.index_of(ts_min(3)), std::nullopt);
    EXPECT_EQ(state.candle_at(1)->close, dec("0.06"));
    EXPECT_EQ(state.candle_at(3), nullptr);
}

TEST(ChartModel, LoadStoresTransformedDataInTheReciprocalView)
{
    ChartView view;
    view.candles = {candle(0, "-0.2", "0", "-0.2", "0")};
    view.bands = {band(0, "-0.2", {{2, "0"}}, {{2, "-0.2"}})};
    view.mults = {2};
    ChartState state;
    state.load(view);  // detected: the close 0 is not below zero
    EXPECT_FALSE(state.reciprocal);
    // An explicit argument overrides detection, and loading again replaces what the first load
    // stored. The open of -0.2 becomes 0.25, shown as 25; the high comes from the low of -0.2, and
    // u2 from the lower band.
    state.load(view, true);
    EXPECT_TRUE(state.reciprocal);
    EXPECT_DOUBLE_EQ(state.arrays().opens[0], 25.0);
    EXPECT_DOUBLE_EQ(state.arrays().highs[0], 25.0);
    EXPECT_DOUBLE_EQ(state.arrays().lows[0], 0.0);
    EXPECT_DOUBLE_EQ((*state.band_lines().at(QStringLiteral("u2")).ys)[0], 25.0);
    EXPECT_DOUBLE_EQ((*state.band_lines().at(QStringLiteral("l2")).ys)[0], 0.0);
}

TEST(ChartModel, TickForTheNewestBarPatchesTheSharedArraysInPlace)
{
    ChartState state;
    state.load(flat_view(3), false);
    // Both references are taken before the tick. If the state swapped in new arrays, whoever holds
    // the old ones would keep showing the old bar.
    const auto arrays = state.arrays_ref();  // held as a drawing item holds it
    const auto flags = state.measured_ref();
    EXPECT_TRUE(state.apply_tick(candle_tick(candle(2, "0.01", "0.03", "0.005", "0.02", 0))));
    EXPECT_EQ(arrays.get(), state.arrays_ref().get());
    EXPECT_EQ(arrays->closes, (plot::Values{1, 1, 2}));
    EXPECT_EQ(arrays->highs, (plot::Values{1, 1, 3}));
    EXPECT_EQ(arrays->lows, (plot::Values{1, 1, 0.5}));
    // The tick carries a sample count of 0, so the flag of the last bar has to change along with
    // its prices.
    EXPECT_EQ(*flags, (plot::Flags{true, true, false}));
}

TEST(ChartModel, TickForALaterBarAppendsAtTheNextPosition)
{
    ChartState state;
    state.load(flat_view(3), false);
    const auto arrays = state.arrays_ref();
    // The result is not needed. The call makes sure that a lookup from instant to position exists
    // before the tick, so the tick must extend it too, which the index_of check below confirms.
    state.index_of(ts_min(0));
    state.apply_tick(candle_tick(flat(10, "0.04")));  // a gap in time takes no room
    EXPECT_EQ(arrays.get(), state.arrays_ref().get());
    EXPECT_EQ(arrays->xs, (plot::Values{0, 1, 2, 3}));
    EXPECT_DOUBLE_EQ(arrays->closes.back(), 4.0);
    EXPECT_EQ(state.index_of(ts_min(10)), 3);
    EXPECT_EQ(state.ordered_ts().back(), ts_min(10));
}

TEST(ChartModel, TickForAMissingOlderBarEndsInTimeOrder)
{
    ChartView view;
    view.candles = {flat(0, "0.01"), flat(2, "0.03")};
    ChartState state;
    state.load(view, false);
    // Has the arrays built first, so the tick meets a filled cache. The new bar moves minute 2
    // from position 1 to 2, so positions kept from before such a tick are out of date.
    state.arrays();
    state.apply_tick(candle_tick(flat(1, "0.02")));
    EXPECT_EQ(state.arrays().closes, (plot::Values{1, 2, 3}));
    EXPECT_EQ(state.index_of(ts_min(2)), 2);

    // Without any cache built the candle is only stored.
    ChartState cold;
    cold.load(view, false);
    // Nothing was read since the load, so there are no arrays to patch; the first read afterwards
    // must still include this candle.
    cold.apply_tick(candle_tick(flat(5, "0.05")));
    EXPECT_EQ(cold.arrays().closes, (plot::Values{1, 3, 5}));
}

TEST(ChartModel, EmptyTickChangesNothing)
{
    ChartState state;
    state.load(flat_view(2), false);
    const auto arrays = state.arrays_ref();
    // The return value tells whether the tick carried anything: false here, true for the candle
    // tick tested above.
    EXPECT_FALSE(state.apply_tick(ChartTick{}));
    EXPECT_EQ(arrays.get(), state.arrays_ref().get());
}

// Starts from a state whose band lines are already built and keeps the basis line from before any
// tick. A test then compares its ys pointer with the current one: equal means changed in place,
// different means rebuilt.
class BandTicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ChartView view = flat_view(3);
        view.mults = {2, 3};
        // Bar 1 has no band point, so the lines run over positions 0 and 2 and their length
        // differs from the number of candles.
        view.bands = {band(0, "0", {{2, "0.01"}, {3, "0.02"}}, {{2, "-0.01"}, {3, "-0.02"}}),
                      band(2, "0", {{2, "0.01"}, {3, "0.02"}}, {{2, "-0.01"}, {3, "-0.02"}})};
        state.load(view, false);
        basis = state.band_lines().at(BASIS_KEY);
    }

    ChartState state;
    plot::XYRef basis;
};

TEST_F(BandTicks, SameLinesAtTheTailArePatched)
{
    // The multipliers are 2 and 3 as before, so every line keeps its points and the last values
    // can be overwritten. The basis goes from 0 to 0.5 and u2 from 1 to 1.5.
    state.apply_tick(band_tick(band(2, "0.005", {{2, "0.015"}, {3, "0.02"}}, {{2, "-0.01"}, {3, "-0.02"}})));
    const auto& lines = state.band_lines();
    EXPECT_EQ(lines.at(BASIS_KEY).ys.get(), basis.ys.get());  // patched, not rebuilt
    EXPECT_EQ(*basis.xs, (plot::Values{0, 2}));
    EXPECT_EQ(*basis.ys, (plot::Values{0, 0.5}));
    EXPECT_EQ(*lines.at(QStringLiteral("u2")).ys, (plot::Values{1, 1.5}));
}

TEST_F(BandTicks, OtherMultipliersAtTheTailRebuild)
{
    // The last point loses multiplier 3, so u3 and l3 must shrink. Overwriting last values cannot
    // express that, and the lines are built anew.
    state.apply_tick(band_tick(band(2, "0.005", {{2, "0.015"}}, {{2, "-0.01"}})));
    const auto& lines = state.band_lines();
    EXPECT_NE(lines.at(BASIS_KEY).ys.get(), basis.ys.get());
    EXPECT_EQ(*lines.at(BASIS_KEY).ys, (plot::Values{0, 0.5}));
    EXPECT_EQ(*lines.at(QStringLiteral("u3")).xs, (plot::Values{0}));  // the new point has no u3
}

TEST_F(BandTicks, NewBarAppendsAndAMissingMultiplierSimplyHasNoPoint)
{
    // The candle has to come first: a band point is drawn at the position of its bar, and bar 3
    // does not exist before this tick.
    state.apply_tick(candle_tick(flat(3, "0.01")));
    state.apply_tick(band_tick(band(3, "0.001", {{2, "0.011"}}, {{2, "-0.009"}})));
    const auto& lines = state.band_lines();
    EXPECT_EQ(lines.at(BASIS_KEY).ys.get(), basis.ys.get());  // appended in place
    EXPECT_EQ(*basis.xs, (plot::Values{0, 2, 3}));
    EXPECT_EQ(*lines.at(QStringLiteral("u2")).xs, (plot::Values{0, 2, 3}));
    EXPECT_EQ(*lines.at(QStringLiteral("u3")).xs, (plot::Values{0, 2}));
}

TEST_F(BandTicks, NewBarWithAMultiplierNoEarlierPointHadRebuilds)
{
    ChartView view = flat_view(2);
    view.mults = {2, 3};
    // The view lists multiplier 3 but no point has a value for it, so the tick brings the first
    // point of u3. The lines are built anew, and u3 holds position 1 alone.
    view.bands = {band(0, "0", {{2, "0.01"}}, {})};
    ChartState s;
    s.load(view, false);
    const auto before = s.band_lines().at(BASIS_KEY);
    s.apply_tick(band_tick(band(1, "0", {{2, "0.01"}, {3, "0.02"}}, {})));
    EXPECT_NE(s.band_lines().at(BASIS_KEY).ys.get(), before.ys.get());
    EXPECT_EQ(*s.band_lines().at(QStringLiteral("u3")).xs, (plot::Values{1}));
}

TEST_F(BandTicks, PointWithoutACandleIsStoredButNotDrawn)
{
    state.apply_tick(band_tick(band(7, "0.5", {}, {})));
    // The point is kept by its instant although no bar gives it a position, and the drawn lines
    // stay at positions 0 and 2.
    EXPECT_TRUE(state.bands.contains(ts_min(7)));
    EXPECT_EQ(*state.band_lines().at(BASIS_KEY).xs, (plot::Values{0, 2}));
}

TEST(ChartModel, MultipliersTheChartCannotShowGetNoLine)
{
    ChartView view = flat_view(1);
    // The repeated 2 must not put the same point into u2 twice. The 9 gets no line although the
    // band has a value for it; range_step_mult below ends at 6.
    view.mults = {2, 2, 9};
    view.bands = {band(0, "0", {{2, "0.01"}, {9, "0.09"}}, {})};
    ChartState state;
    state.load(view, false);
    EXPECT_EQ(state.band_lines().count(QStringLiteral("u9")), 0u);
    EXPECT_EQ(state.band_lines().at(QStringLiteral("u2")).size(), 1u);
}

TEST(ChartModel, SmallFunctions)
{
    // A step gives the multiplier one above it, held between 2 and 6: 9 would give 10 and becomes
    // 6, -3 would give -2 and becomes 2.
    for (const auto& [step, mult] : std::vector<std::pair<int, int>>{{1, 2}, {5, 6}, {0, 2}, {9, 6}, {-3, 2}}) {
        EXPECT_EQ(range_step_mult(step), mult) << step;
    }
    EXPECT_DOUBLE_EQ(level_y(dec("0.0125"), false), 1.25);
    // The flag merely turns the sign. The reciprocal map would give about -1.235 here, so level_y
    // and recip_gross are not interchangeable.
    EXPECT_DOUBLE_EQ(level_y(dec("0.0125"), true), -1.25);
    EXPECT_TRUE(is_reciprocal(u"a_long_b_short", u"entry"));
    EXPECT_TRUE(is_reciprocal(u"a_short_b_long", u"exit"));
    EXPECT_FALSE(is_reciprocal(u"a_long_b_short", u"exit"));
    EXPECT_FALSE(is_reciprocal(u"a_short_b_long", u"entry"));
}

TEST(ChartModel, CountdownText)
{
    // An arbitrary instant in milliseconds; the text depends on the distance to it.
    const qint64 now = 1'700'000'000'000;
    // Part seconds are cut off, so 59,999 ms shows 59 seconds. Hours are not folded into days:
    // 360,000,000 ms is 100 hours. An instant already past shows zero, not a negative time.
    const std::vector<std::pair<qint64, const char*>> cases = {
        {-5000, "0:00:00"},         {3'661'000, "1:01:01"}, {999, "0:00:00"},
        {360'000'000, "100:00:00"}, {-1, "0:00:00"},        {59'999, "0:00:59"},
    };
    for (const auto& [ahead, text] : cases) {
        EXPECT_EQ(fmt_countdown(now + ahead, now), QString::fromUtf8(text)) << ahead;
    }
}

TEST(ChartModel, RebaseShift)
{
    // The result is the index of the old first bar in the new list, which is how many bars were
    // put in front of it: 5 is now at index 2. Without such a bar the shift is 0.
    EXPECT_EQ(rebase_shift({5, 6}, {1, 2, 5, 6}), 2);
    EXPECT_EQ(rebase_shift({}, {1, 2}), 0);
    EXPECT_EQ(rebase_shift({5}, {}), 0);
    EXPECT_EQ(rebase_shift({4}, {1, 2, 5}), 0);  // the old first bar is gone
}

}  // namespace
}  // namespace qv::screens::chart
