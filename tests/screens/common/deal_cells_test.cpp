/*
 * Feeds hand-built orders, positions, pair blocks and leg statistics to the functions that turn
 * them into table text, and checks single cells by their column index. The helpers at the top
 * build decimals, UTC times and legs from short literals, where a null pointer stands for an
 * absent value. Tests pass NOW in as the current time, so ages and statuses don't depend on the
 * clock. Two kinds of empty cell are kept apart throughout: a blank string and a dash.
 */
#include "qv_term_desktop/screens/common/deal_cells.h"

#include "qv_term_desktop/kit/design/tokens.h"

#include <gtest/gtest.h>

namespace qv::screens::common {
namespace {

using OptDecimal = std::optional<wire::Decimal>;

wire::Decimal dec(const char* text)
{
    return wire::Decimal::from_string(std::string_view(text));
}

// A null pointer becomes an absent value, which lets the case tables below hold plain literals.
// Naming OptDecimal in one branch gives the conditional a type that nullopt converts to.
OptDecimal opt(const char* text)
{
    return text ? OptDecimal(dec(text)) : std::nullopt;
}

QDateTime utc(const char* iso)
{
    // The text has no offset, so Qt parses it as local time. setTimeSpec then relabels the same
    // clock reading as UTC without converting it, so 12:00 stays 12:00 in any machine time zone.
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}
using contracts::FeeSlice;
using contracts::LegName;
using contracts::MarketType;

const QDateTime NOW = utc("2026-12-20T12:00:00");

// Leaves last_fill_at and last_price unset; a test that needs them sets them on the result.
PairLegView pair_leg(LegName name, const char* volume, const char* mult = "1")
{
    PairLegView l;
    l.leg = name;
    l.exchange = name == LegName::A ? QStringLiteral("binance") : QStringLiteral("bybit");
    l.asset = QStringLiteral("BTCUSDT");
    l.current_volume_base = opt(volume);
    l.base_multiplier = dec(mult);
    return l;
}

TEST(DealTables, OrderRowFallbacksTranslationsAndFeePlaces)
{
    OrderView o;
    o.id = QUuid::fromString(QLatin1String("7d0a3f1e-2b6c-4d8e-9f10-1a2b3c4d5e6f"));
    o.side = QStringLiteral("buy");
    o.purpose = QStringLiteral("entry");
    o.status = QStringLiteral("partially_filled");
    o.external = true;
    // The two quantities are printed with the same number of decimals: 2.25 needs two, so 1.5
    // comes out as 1.50.
    o.qty = dec("1.5");
    o.filled_qty = dec("2.25");
    // Fee slices share their places too. 0.00001 needs five, so 0.1 is written as 0.10000, and the
    // currencies keep the order of the amounts in the next cell.
    o.fee_breakdown = {FeeSlice{QStringLiteral("USDT"), dec("0.1")}, FeeSlice{QStringLiteral("BNB"), dec("0.00001")}};
    QStringList row = order_row(o);
    // A fatal check, because the indexed reads below would run past the end of a shorter row.
    ASSERT_EQ(row.size(), order_cols().size());
    EXPECT_EQ(row[0], QStringLiteral("7d0a3f1e-2b6c-4d8e-9f10-1a2b3c4d5e6f"));
    EXPECT_EQ(row[1], QStringLiteral("—"));
    EXPECT_EQ(row[5], QStringLiteral("Buy"));
    EXPECT_EQ(row[6], QStringLiteral("Entry · ext."));
    EXPECT_EQ(row[7], QStringLiteral("Partially filled"));
    EXPECT_EQ(row[9], QStringLiteral("1.50"));
    EXPECT_EQ(row[10], QStringLiteral("2.25"));
    EXPECT_EQ(row[11], QStringLiteral("0.10000 / 0.00001"));
    EXPECT_EQ(row[12], QStringLiteral("USDT / BNB"));

    // Words without a translation must reach the cell unchanged instead of vanishing. The same row
    // also shows that a client order id, once set, replaces the UUID in the first cell.
    o.side = QStringLiteral("hold");
    o.purpose = QStringLiteral("hedge");
    o.status = QStringLiteral("frozen");
    o.external = false;
    o.fee_breakdown.clear();
    o.client_order_id = QStringLiteral("c-1");
    row = order_row(o);
    EXPECT_EQ(row[0], QStringLiteral("c-1"));
    EXPECT_EQ((QStringList{row[5], row[6], row[7]}), (QStringList{"hold", "hedge", "frozen"}));
    // With no fee slices the amount is blank while the currency cell gets a dash.
    EXPECT_EQ(row[11], QString());
    EXPECT_EQ(row[12], QStringLiteral("—"));
}

TEST(DealTables, PlacesAreTheMostDecimalsWithinMinimumAndCap)
{
    struct Case {
        std::vector<const char*> values;
        int minimum;
        int places;
    };
    // Absent values are skipped, and trailing zeros don't count, so 1.10000 needs one place. Ten
    // decimals are cut to the cap of 8, whole numbers rise to the minimum of 4, and an empty list
    // yields the minimum itself.
    const std::vector<Case> cases = {
        {{"1.5", "2.25", nullptr}, 0, 2},
        {{"0.0123456789"}, 0, 8},
        {{"5", "100"}, 4, 4},
        {{"1.10000"}, 0, 1},
        {{}, 2, 2},
    };
    for (const Case& c : cases) {
        QList<OptDecimal> values;
        for (const char* v : c.values) {
            values.append(opt(v));
        }
        EXPECT_EQ(places_of(values, c.minimum), c.places) << c.values.size();
    }
    // A tie goes to the even digit: 0.125 lies halfway between 0.12 and 0.13 and becomes 0.12.
    EXPECT_EQ(fixed_text(dec("0.125"), 2), QStringLiteral("0.12"));
    // A negative value that rounds to zero loses its minus sign.
    EXPECT_EQ(fixed_text(dec("-0.001"), 2), QStringLiteral("0.00"));
    EXPECT_EQ(fixed_text(std::nullopt, 2), QString());
}

TEST(DealTables, LiquidationAndFundingCellsOfPositions)
{
    struct Case {
        const char* mark;
        const char* liq;
        MarketType market;
        QString price;
        QString dist;
        QString funding;
    };
    // The distance is the gap to the mark price as a share of it: (100 - 80) / 100 gives 20.00%.
    // Without a mark only the distance is blank. A liquidation price that is zero, or rounds to
    // zero, blanks both cells, while a spot position has dashes in all three.
    const std::vector<Case> cases = {
        {"100", "80", MarketType::perp, QStringLiteral("80.00"), QStringLiteral("20.00%"), QStringLiteral("0.5000")},
        {nullptr, "80", MarketType::perp, QStringLiteral("80.00"), QString(), QStringLiteral("0.5000")},
        {"100", "0", MarketType::perp, QString(), QString(), QStringLiteral("0.5000")},
        {"100", "0.001", MarketType::perp, QString(), QString(), QStringLiteral("0.5000")},  // 0.00 at 2 places
        {"100", "80", MarketType::spot, QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")},
    };
    for (const Case& c : cases) {
        PositionView p;
        p.mark_price = opt(c.mark);
        p.liquidation_price = opt(c.liq);
        p.market = c.market;
        p.funding = dec("0.5");
        // Being closed doesn't suppress the liquidation and funding cells; it only makes the
        // status cell read Closed.
        p.closed_at = NOW;
        const QStringList row = position_row(p, Places{2, 0, 4, 4}, NOW);
        ASSERT_EQ(row.size(), position_cols().size());
        EXPECT_EQ(row[9], c.price) << c.liq;
        EXPECT_EQ(row[10], c.dist) << c.liq;
        EXPECT_EQ(row[19], c.funding) << c.liq;
        EXPECT_EQ(row[3], QStringLiteral("Closed"));
    }
}

TEST(DealTables, PairStatusSettlesAfterTenSecondsThenChecksTheLegs)
{
    struct Case {
        const char* what;
        const char* a;
        const char* b;  // null: no leg B
        int last_fill_s_ago;
        QString status;
    };
    // Nine seconds after a fill a missing leg is still tolerated; at 19 it makes the pair
    // one-sided. With two legs the relative gap decides: 1.00 against 0.98 is 2% apart and counts
    // as imbalance, 1.000 against 0.995 is 0.5% and does not. Two zero volumes must not end in a
    // division by zero.
    const std::vector<Case> cases = {
        {"fresh fill, one leg", "1", nullptr, 9, PAIR_STATUS_OPEN},
        {"settled, one leg", "1", nullptr, 19, PAIR_STATUS_ONE_SIDED},
        {"1.00 against 0.98", "1.00", "0.98", 60, PAIR_STATUS_IMBALANCE},
        {"1.000 against 0.995", "1.000", "0.995", 60, PAIR_STATUS_OPEN},
        {"both zero", "0", "0", 60, PAIR_STATUS_OPEN},
    };
    for (const Case& c : cases) {
        BindingPairBlock block;
        block.leg_a = pair_leg(LegName::A, c.a);
        block.leg_a->last_fill_at = NOW.addSecs(-c.last_fill_s_ago);
        if (c.b) {
            block.leg_b = pair_leg(LegName::B, c.b);
        }
        EXPECT_EQ(pair_status(block, NOW), c.status) << c.what;
    }
    // closed_at alone settles the status, even in a block without legs.
    BindingPairBlock closed;
    closed.closed_at = NOW;
    EXPECT_EQ(pair_status(closed, NOW), PAIR_STATUS_CLOSED);
    EXPECT_EQ(pair_status_text(PAIR_STATUS_CLOSED), QStringLiteral("Closed"));
    EXPECT_EQ(pair_status_color(PAIR_STATUS_CLOSED), design::colors().loss);
}

TEST(DealTables, DealRowsRescaleMixedMultipliersAndSkipOneLeggedBlocks)
{
    BindingPairBlock block;
    // Both legs are shown in units of the larger multiplier, 1000. Leg B's volume becomes 2000 /
    // 1000 = 2 and its price 0.000012 * 1000 = 0.012, so the two lines of each cell can be
    // compared directly.
    block.leg_a = pair_leg(LegName::A, "2", "1000");
    block.leg_a->last_price = dec("0.012");
    block.leg_b = pair_leg(LegName::B, "2000", "1");
    block.leg_b->last_price = dec("0.000012");
    block.total_usd = dec("1.5");
    // The spread is already a percentage: 0.25 prints as +0.2500%, with no scaling by 100.
    block.entry_spread_pct = dec("0.25");
    const std::optional<QStringList> row = pair_block_row(block, NOW);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->size(), pair_cols().size());
    EXPECT_EQ((*row)[0], QStringLiteral("A · MAX\nB · MIN"));
    EXPECT_EQ((*row)[7], QStringLiteral("0.012\n0.012"));
    EXPECT_EQ((*row)[8], QStringLiteral("2\n2"));
    EXPECT_EQ((*row)[PAIR_SHARE_COL], QStringLiteral("1.5000"));  // a block column: one value
    EXPECT_EQ((*row)[19], QStringLiteral("+0.2500%"));
    EXPECT_EQ((*row)[25], QStringLiteral("—"));
    EXPECT_EQ((*row)[17], QString());

    BindingPositionView view;
    // The one-legged block comes first in the view, yet only the full block yields a row. The
    // skipping belongs to pair_rows_status, since pair_block_row still accepts one leg and refuses
    // only the block with none.
    BindingPairBlock one = block;
    one.leg_b.reset();
    view.blocks = {one, block};
    const QList<PairRow> rows = pair_rows_status(view, NOW);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].exchanges, (QStringList{"binance", "bybit"}));
    EXPECT_TRUE(pair_block_row(one, NOW));
    EXPECT_FALSE(pair_block_row(BindingPairBlock{}, NOW));
}

TEST(DealTables, TextColoursAndStatsRows)
{
    const design::Palette& p = design::colors();
    // The colour is read from the formatted text, so the typographic minus must count as a sign.
    // Surrounding spaces and a trailing unit are tolerated; text without a number has no colour at
    // all.
    EXPECT_EQ(pnl_text_color(QStringLiteral("−1.5%")), p.loss);
    EXPECT_EQ(pnl_text_color(QStringLiteral(" 0.0000 ")), p.neutral);
    EXPECT_EQ(pnl_text_color(QStringLiteral("2 USDT")), p.profit);
    EXPECT_EQ(pnl_text_color(QString()), std::nullopt);
    EXPECT_EQ(pnl_text_color(QStringLiteral("USDT")), std::nullopt);

    EXPECT_FALSE(stats_row({}));
    LegStatsView a;
    a.exchange = QStringLiteral("binance");
    a.pair_total_usd = dec("3");
    a.usd.unpriced_fills = 2;
    a.usd.complete = false;
    // Copied from leg A so that both legs agree except in the fields set below.
    LegStatsView b = a;
    b.leg = LegName::B;
    b.pair_total_usd = dec("7");
    b.usd.unpriced_fills = 1;
    b.usd.complete = true;
    const std::optional<QStringList> row = stats_row({a, b});
    ASSERT_TRUE(row);
    ASSERT_EQ(row->size(), stats_cols().size());
    // The pair total is taken from the first leg, neither summed to 10 nor taken from the second.
    EXPECT_EQ((*row)[12], QStringLiteral("3.00"));
    EXPECT_EQ((*row)[0], QStringLiteral("A · MAX\nB · MIN"));
    // One incomplete leg is enough for the tip, and the count then covers both legs: 2 + 1 = 3.
    // Leg B alone is marked complete, so its single unpriced fill gives no tip.
    EXPECT_EQ(stats_incomplete_tip({a, b}), QStringLiteral("Not priced in ≈USD: 3 fills"));
    EXPECT_EQ(stats_incomplete_tip({b}), QString());

    PositionView open;
    PositionView closed;
    closed.closed_at = NOW;
    EXPECT_EQ(filter_positions({open, closed}, POSITION_ALL).size(), 2);
    EXPECT_EQ(filter_positions({open, closed}, POSITION_CLOSED).size(), 1);
    EXPECT_EQ(market_flavor_label(QStringLiteral("perp"), QStringLiteral("usdt")),
              QStringLiteral("Perp. contract USDT-M"));
    EXPECT_EQ(market_flavor_label(QStringLiteral("perp"), QString()), QStringLiteral("Perp. contract"));
}

}  // namespace
}  // namespace qv::screens::common
