/*
 * Checks the functions that turn a binding and its range, live spread, funding and totals into the
 * texts and colours of one list row. They are called directly, with no widget or server, and a
 * null pointer stands for data that has not arrived. Expected texts are exact, so they also fix
 * rounding, signs, placeholders and line breaks. The funding tests change the time zone and
 * language, which their fixture puts back.
 */
#include "qv_term_desktop/screens/bindings/home_list_cells.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "screens/bindings/home_fixture.h"

#include <gtest/gtest.h>

namespace qv::screens::bindings {
namespace {

using namespace test;
using contracts::LegFundingView;
using contracts::MarketType;
using contracts::StrategyStatus;

// The archive status wins over the position state: an archived binding that is still open reads
// Archive and has no colour. Active or stopped makes no difference to the label. A state without a
// label of its own, such as liquidating, is shown as it came.
TEST(HomeListCells, StatusLabelAndColourFollowTheArchiveThenThePositionState)
{
    const design::Palette& p = design::colors();
    struct Case {
        StrategyStatus status;
        const char* position_state;
        QString label;
        std::optional<QString> color;
    };
    const std::vector<Case> cases = {
        {StrategyStatus::archived, "open", QStringLiteral("Archive"), std::nullopt},
        {StrategyStatus::active, "none", QStringLiteral("No positions"), std::nullopt},
        {StrategyStatus::active, "open", QStringLiteral("Open"), p.profit_soft},
        {StrategyStatus::stopped, "no_hedge", QStringLiteral("Open · no hedge"), p.warn},
        {StrategyStatus::active, "closed", QStringLiteral("Closed"), p.loss_soft},
        {StrategyStatus::active, "liquidating", QStringLiteral("liquidating"), std::nullopt},
    };
    for (const Case& c : cases) {
        BindingListView v = binding("x");
        v.status = c.status;
        v.position_state = QString::fromLatin1(c.position_state);
        EXPECT_EQ(display_status(v), c.label) << c.position_state;
        EXPECT_EQ(status_color(v), c.color) << c.position_state;
    }
}

TEST(HomeListCells, BindingCellPutsMaxOverMinAndMarksAMissingLeg)
{
    BindingListView v = binding("x");
    v.leg_a = leg(" Binance ", "btcusdt ", MarketType::spot);
    v.leg_b.reset();
    // The cell changes the exchange to upper case but keeps the stray spaces and the symbol's
    // case. The keys below are normalized instead, with spaces trimmed, the exchange in lower case
    // and the symbol in upper case, so that equal legs match however they were written.
    EXPECT_EQ(binding_cell(v), QStringLiteral("MAX Spot  BINANCE :btcusdt \nMIN —"));
    const QList<LegLine> lines = binding_lines(v);
    EXPECT_EQ(lines[0].color, design::colors().loss);
    // A missing leg keeps its MIN line with a dash, so the cell still has two lines, but it gets
    // no key.
    EXPECT_EQ(lines[1], (LegLine{QStringLiteral("MIN"), design::colors().profit, QString(), QStringLiteral("—")}));
    const auto keys = leg_keys(v);
    ASSERT_TRUE(keys[0]);
    EXPECT_EQ(*keys[0], (LegKey{QStringLiteral("binance"), QStringLiteral("BTCUSDT"), QStringLiteral("spot")}));
    EXPECT_FALSE(keys[1]);
}

// An explicit range lot wins. Without one the smallest available lot is used, so 0.050, 0.020 and
// 1 give 0.02 with the trailing zero dropped, and with no lots at all the cell is a dash.
TEST(HomeListCells, CalcLotAndPeriodFallBack)
{
    BindingListView v = binding("x");
    EXPECT_EQ(range_lot_cell(v), QStringLiteral("—"));
    v.available_lots = {dec("0.050"), dec("0.020"), dec("1")};
    EXPECT_EQ(range_lot_cell(v), QStringLiteral("0.02"));
    v.range_lot_base = dec("0.5");
    EXPECT_EQ(range_lot_cell(v), QStringLiteral("0.5"));
    // An unset period and a period of 0 both mean the default of 60.
    for (const std::optional<std::int64_t>& period : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0)}) {
        v.range_period = period;
        EXPECT_EQ(range_period(v), 60);
    }
    v.range_period = 15;
    EXPECT_EQ(range_period_cell(v), QStringLiteral("15"));
}

// recip(0.25) = -0.2 and recip(-0.2) = 0.25 exactly, so the expected texts stay readable.
TEST(HomeListCells, CorridorByModeWithReciprocalsAndExactRounding)
{
    struct Case {
        const char* what;
        SpreadRangeView rng;
        QString mode;
        QString range;
        QString delta;
    };
    // Conv lines count only in convergence and only as a pair. Divergence prints the lower figure
    // first, and negative figures stand in brackets. In the rounding case 0.135 becomes 0.14 and
    // 0.125 becomes 0.12, while the delta is 0.01 and not 0.02, because it is taken from the exact
    // lines and rounded afterwards.
    const std::vector<Case> cases = {
        {"conv lines", range("0", "0", "0.0035", "-0.0012"), CONVERGENCE, QStringLiteral("0.35-(-0.12)"),
         QStringLiteral("0.47")},
        {"raw lines, convergence", range("0.25", "-0.2"), CONVERGENCE, QStringLiteral("25.00-(-20.00)"),
         QStringLiteral("45.00")},
        {"raw lines, divergence", range("0.25", "-0.2"), DIVERGENCE, QStringLiteral("(-20.00)-25.00"),
         QStringLiteral("45.00")},
        {"only one conv line falls back to the raw lines", range("0.25", "-0.2", "0.01"), CONVERGENCE,
         QStringLiteral("25.00-(-20.00)"), QStringLiteral("45.00")},
        {"divergence ignores conv lines", range("0.25", "-0.2", "0.01", "0.02"), DIVERGENCE,
         QStringLiteral("(-20.00)-25.00"), QStringLiteral("45.00")},
        {"halves to even", range("0", "0", "0.00135", "0.00125"), CONVERGENCE, QStringLiteral("0.14-0.12"),
         QStringLiteral("0.01")},
        {"unknown mode reads as convergence", range("0.25", "-0.2"), QStringLiteral("sideways"),
         QStringLiteral("25.00-(-20.00)"), QStringLiteral("45.00")},
    };
    for (const Case& c : cases) {
        // The null last argument means that no binding is given, so the pending text cannot
        // replace the range.
        EXPECT_EQ(range_cell(&c.rng, c.mode, nullptr), c.range) << c.what;
        EXPECT_EQ(delta_cell(&c.rng, c.mode, nullptr), c.delta) << c.what;
    }
    EXPECT_EQ(range_cell(nullptr, CONVERGENCE, nullptr), QStringLiteral("—"));
    EXPECT_FALSE(delta_value(nullptr));
}

TEST(HomeListCells, PendingRangeShowsCalculatingOnlyWhileCollecting)
{
    struct Case {
        const char* what;
        bool collecting;
        bool has_range;
        const char* range_lot_base;  // of the range
        std::optional<std::int64_t> range_period;
        bool pending;
    };
    // A range is out of date when its lot or period differs from the binding's. Lots compare by
    // value, so 0.020 matches 0.02. The binding has no period here and counts as 60, so 30
    // differs. A range that names no lot is accepted.
    const std::vector<Case> cases = {
        {"collecting, no range", true, false, nullptr, {}, true},
        {"stopped, no range", false, false, nullptr, {}, false},
        {"range on another lot", true, true, "0.01", {}, true},
        {"range on the calc lot", true, true, "0.020", {}, false},
        {"range without a lot", true, true, nullptr, {}, false},
        {"range on another period", true, true, nullptr, 30, true},
        {"range on the default period", true, true, nullptr, 60, false},
        {"stopped, range on another lot", false, true, "0.01", {}, false},
    };
    for (const Case& c : cases) {
        BindingListView v = binding("x");
        v.collecting = c.collecting;
        v.range_lot_base = dec("0.02");
        SpreadRangeView r = range("0.25", "-0.2");
        r.lot_base = opt(c.range_lot_base);
        r.period = c.range_period;
        const SpreadRangeView* rng = c.has_range ? &r : nullptr;
        EXPECT_EQ(range_pending(v, rng), c.pending) << c.what;
        // Once collection has stopped no new range is on its way, so the old one is shown even if
        // it was made for another lot.
        const QString expected =
            c.pending ? QStringLiteral("calculating…") : (rng ? QStringLiteral("25.00-(-20.00)") : QStringLiteral("—"));
        EXPECT_EQ(range_cell(rng, CONVERGENCE, &v), expected) << c.what;
    }
}

TEST(HomeListCells, LiveSpreadsTakeTheReciprocalWhereLegABuys)
{
    LiveSpreadView live;
    live.conv_entry = dec("0.001");
    live.div_entry = dec("0.25");
    // Convergence enters at conv_entry, 0.001 = 0.10 %, and exits at the reciprocal of div_entry,
    // 1 / 1.25 - 1 = -20.00 %. Divergence swaps the two cells. Slippage is the sum of one and the
    // negative of the other, -20.00 - 0.10 = -20.10.
    EXPECT_EQ(live_entry_cell(&live, CONVERGENCE), QStringLiteral("0.10"));
    EXPECT_EQ(live_exit_cell(&live, CONVERGENCE), QStringLiteral("-20.00"));
    EXPECT_EQ(live_entry_cell(&live, DIVERGENCE), QStringLiteral("-20.00"));
    EXPECT_EQ(live_exit_cell(&live, DIVERGENCE), QStringLiteral("0.10"));
    // Slippage is the same in both modes.
    EXPECT_EQ(slippage_cell(&live, CONVERGENCE), QStringLiteral("-20.10"));
    EXPECT_EQ(slippage_cell(&live, DIVERGENCE), QStringLiteral("-20.10"));

    // With one side missing all three cells show a dash in both modes, even the one that needs
    // just conv_entry.
    live.div_entry.reset();
    for (const QString& mode : {CONVERGENCE, DIVERGENCE}) {
        EXPECT_EQ(live_entry_cell(&live, mode), QStringLiteral("—"));
        EXPECT_EQ(live_exit_cell(&live, mode), QStringLiteral("—"));
        EXPECT_EQ(slippage_cell(&live, mode), QStringLiteral("—"));
    }
    EXPECT_EQ(live_entry_cell(nullptr), QStringLiteral("—"));
}

// Its tests change the time zone and language through free functions, not through an object of
// their own. TearDown() also runs when an ASSERT ends a test early, so the English texts expected
// elsewhere still hold.
class HomeListFunding : public testing::Test {
protected:
    void TearDown() override
    {
        text::reset();
        i18n::set_language(QStringLiteral("en"));
    }

    // Passed in as the current time, so the countdowns do not depend on the real clock.
    static constexpr qint64 NOW = 1767225600000;  // 2026-01-01 00:00 UTC

    static LegFundingView leg_funding(const char* rate, qint64 next_ms, std::optional<std::int64_t> interval)
    {
        LegFundingView f;
        f.rate = dec(rate);
        f.next_ts_ms = next_ms;
        f.interval_h = interval;
        return f;
    }
};

TEST_F(HomeListFunding, CellsPerLegWithCountdownPeriodAndEightHourRate)
{
    BindingFundingRow row;
    // The extra 999 ms show that the countdown drops part seconds: 2:15:07, not 2:15:08. Leg B's
    // time is five seconds past and stops at 0:00:00 instead of going negative.
    row.funding.leg_a = leg_funding("0.0001", NOW + (2 * 3600 + 15 * 60 + 7) * 1000 + 999, 8);
    row.funding.leg_b = leg_funding("-0.0002", NOW - 5000, 4);
    EXPECT_EQ(funding_cell(&row, NOW), QStringLiteral("+0.0100% · 2:15:07 (8 h)\n-0.0200% · 0:00:00 (4 h)"));
    EXPECT_EQ(funding_cell(&row, std::nullopt), QStringLiteral("+0.0100% (8 h)\n-0.0200% (4 h)"));
    // Rates are scaled to eight hours before they are compared. Leg B's -0.0200 per 4 h counts
    // twice, as -0.0400, so the difference is 0.0100 - (-0.0400) = +0.0500. Divergence flips the
    // sign.
    EXPECT_EQ(funding_8h_cell(&row), QStringLiteral("+0.0100\n-0.0400"));
    const BindingListView v = binding("x");
    EXPECT_EQ(funding_diff_cell(&row, CONVERGENCE, &v), QStringLiteral("+0.0500"));
    EXPECT_EQ(funding_diff_cell(&row, DIVERGENCE, &v), QStringLiteral("-0.0500"));
    EXPECT_EQ(funding_tip(&row), QStringLiteral("Funding periods of the legs: 8 h · 4 h"));
    // The hour unit follows the interface language like every other word of the cell.
    i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(funding_cell(&row, std::nullopt), QStringLiteral("+0.0100% (8 ч)\n-0.0200% (4 ч)"));
    EXPECT_EQ(funding_tip(&row), QStringLiteral("Периоды фандинга ног: 8 ч · 4 ч"));
    i18n::set_language(QStringLiteral("en"));

    // The offset is in minutes, so this is UTC+3. Leg A's 02:15:07 becomes 05:15, and leg B's
    // 23:59:55 of the day before becomes 02:59 on January 1.
    text::set_user_timezone(180);
    EXPECT_EQ(funding_at_cell(&row), QStringLiteral("2026-01-01 05:15\n2026-01-01 02:59"));

    for (const BindingFundingRow* none : {static_cast<const BindingFundingRow*>(nullptr)}) {
        EXPECT_EQ(funding_cell(none, NOW), QStringLiteral("—\n—"));
        EXPECT_EQ(funding_8h_cell(none), QStringLiteral("—\n—"));
        EXPECT_EQ(funding_at_cell(none), QStringLiteral("—\n—"));
        EXPECT_EQ(funding_diff_cell(none, CONVERGENCE, &v), QStringLiteral("—"));
        EXPECT_EQ(funding_tip(none), QString());
    }
}

TEST_F(HomeListFunding, SpotLegWithoutRateCountsZeroAndAMissingPeriodHasNoRate)
{
    BindingListView perp_spot = binding("x");
    perp_spot.leg_b = leg("bybit", "BTCUSDT", MarketType::spot);
    BindingFundingRow row;
    row.funding.leg_a = leg_funding("0.0001", NOW, 8);
    // The spot leg has no rate and counts as zero, so the difference is leg A's rate alone. That
    // rule needs the binding, which says which leg is spot.
    EXPECT_EQ(funding_diff_cell(&row, CONVERGENCE, &perp_spot), QStringLiteral("+0.0100"));
    EXPECT_EQ(funding_diff_cell(&row, DIVERGENCE, &perp_spot), QStringLiteral("-0.0100"));
    EXPECT_FALSE(funding_diff(&row, CONVERGENCE, nullptr));  // without the binding no spot rule
    EXPECT_EQ(funding_cell(&row, NOW), QStringLiteral("+0.0100% · 0:00:00 (8 h)\n—"));
    EXPECT_EQ(funding_8h_cell(&row), QStringLiteral("+0.0100\n—"));

    // Both perp, leg B's period unknown: rate and countdown shown, no 8-hour rate, no difference.
    const BindingListView perp_perp = binding("y");
    // Without a period the rate cannot be scaled to eight hours. A dash is then right for the
    // difference, since treating the leg as zero is kept for spot.
    row.funding.leg_b = leg_funding("0.0003", NOW + 60000, std::nullopt);
    EXPECT_EQ(funding_cell(&row, NOW), QStringLiteral("+0.0100% · 0:00:00 (8 h)\n+0.0300% · 0:01:00"));
    EXPECT_EQ(funding_8h_cell(&row), QStringLiteral("+0.0100\n—"));
    EXPECT_EQ(funding_diff_cell(&row, CONVERGENCE, &perp_perp), QStringLiteral("—"));
    EXPECT_EQ(funding_tip(&row), QStringLiteral("Funding periods of the legs: 8 h"));
}

TEST(HomeListCells, PnlCellsAndColours)
{
    const design::Palette& p = design::colors();
    const BindingListView v = binding("x");

    // No totals: realized 0 in the neutral colour, total = unrealized.
    QStringList row = strategy_row(v, nullptr, dec("-1.00015"), nullptr, CONVERGENCE, nullptr, nullptr, std::nullopt);
    // Guards the lookups by PNL_COLS below. Halves round to even at four places: -1.00015 gives
    // -1.0002, and further down 2.00005 gives 2.0000.
    ASSERT_EQ(row.size(), COL_COUNT);
    EXPECT_EQ(row[PNL_COLS[0]], QStringLiteral("0.0000"));
    EXPECT_EQ(row[PNL_COLS[1]], QStringLiteral("-1.0002"));
    EXPECT_EQ(row[PNL_COLS[2]], QStringLiteral("-1.0002"));
    EXPECT_EQ(row_pnl_colors(nullptr, dec("-1")), (std::array<QString, 3>{p.neutral, p.loss, p.loss}));

    // Not pegged and quoted in several currencies: the total is not summed.
    BindingTotalsView totals;
    totals.usd.realized_pnl = dec("2.00005");
    // An incomplete USD sum together with a per-quote list makes the total unknown. Its colour is
    // then neutral, although the realized and unrealized parts keep theirs.
    totals.usd.complete = false;
    totals.by_quote.append(contracts::QuoteMoney{});
    row = strategy_row(v, &totals, dec("1"), nullptr, CONVERGENCE, nullptr, nullptr, std::nullopt);
    EXPECT_EQ(row[PNL_COLS[0]], QStringLiteral("2.0000"));
    EXPECT_EQ(row[PNL_COLS[2]], QStringLiteral("≠ quotes"));
    EXPECT_EQ(row_pnl_colors(&totals, dec("-5")), (std::array<QString, 3>{p.profit, p.loss, p.neutral}));

    // Incomplete but with no per-quote list, the USD sum still holds.
    totals.by_quote.clear();
    row = strategy_row(v, &totals, dec("1"), nullptr, CONVERGENCE, nullptr, nullptr, std::nullopt);
    EXPECT_EQ(row[PNL_COLS[2]], QStringLiteral("3.0000"));
    // The colour follows the summed total, 2.00005 - 5, and not the realized profit.
    EXPECT_EQ(row_pnl_colors(&totals, dec("-5"))[2], p.loss);
}

TEST(HomeListCells, DatesFallBackFromActivityToUpdateToCreation)
{
    BindingListView v = binding("x");
    EXPECT_EQ(fmt_created(v.created_at), QStringLiteral("—"));
    EXPECT_EQ(fmt_activity(v), QStringLiteral("—"));
    // Later fields take over one by one: activity, then update, then creation. Seconds are cut and
    // not rounded, so 05:06:59 prints as 05:06.
    v.created_at = utc("2026-03-04T05:06:59");
    EXPECT_EQ(fmt_activity(v), QStringLiteral("2026-03-04 05:06"));
    v.updated_at = utc("2026-03-05T00:00:00");
    EXPECT_EQ(fmt_activity(v), QStringLiteral("2026-03-05 00:00"));
    v.last_activity_at = utc("2026-03-06T10:20:00");
    EXPECT_EQ(fmt_activity(v), QStringLiteral("2026-03-06 10:20"));
    EXPECT_EQ(fmt_created(v.created_at), QStringLiteral("2026-03-04 05:06"));
}

TEST(HomeListCells, HeadersInColumnOrder)
{
    const QStringList cols = list_cols();
    // The headers must have as many entries as strategy_row() gives cells, since both are
    // addressed by the same column constants. A column added to one alone would shift the texts
    // under the wrong headers.
    ASSERT_EQ(cols.size(), COL_COUNT);
    EXPECT_EQ(cols[NAME_COL], QStringLiteral("Name"));
    EXPECT_EQ(cols[RANGE_COL], QStringLiteral("Spread range, %"));
    EXPECT_EQ(cols[FUNDING_AT_COL], QStringLiteral("Funding expiry"));
    EXPECT_EQ(cols[UPDATED_COL], QStringLiteral("Updated"));
}

}  // namespace
}  // namespace qv::screens::bindings
