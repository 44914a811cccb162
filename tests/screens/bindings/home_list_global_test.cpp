/*
 * Checks the functions that turn orders, positions, pair blocks and leg statistics of many
 * bindings into table rows. They are called directly on hand-built records, without a view or a
 * server. Orders and positions take their binding name from a map passed in, while deals and
 * statistics carry the name in the row itself. Decimal places are worked out over the whole input,
 * so one row's value can change the text of the others.
 */
#include "qv_term_desktop/screens/bindings/home_list_global.h"

#include "screens/bindings/home_fixture.h"

#include <gtest/gtest.h>

namespace qv::screens::bindings {
namespace {

using namespace test;
using namespace qv::screens::common;
using contracts::LegName;

// A fixed time and name-based ids make each run see the same input: a version 5 UUID depends only
// on its namespace and name.
const QDateTime NOW = utc("2026-12-20T12:00:00");
const QUuid KNOWN = QUuid::createUuidV5(QUuid(), QStringLiteral("known"));
const QUuid OTHER = QUuid::createUuidV5(QUuid(), QStringLiteral("other"));

TEST(HomeListGlobal, OrdersAndPositionsPutTheBindingNameFirstOrADash)
{
    // Only KNOWN is in the map. The third order keeps its default binding id, so it gets a dash
    // just as the archived one does.
    const NameMap names = {{KNOWN, QStringLiteral("Known")}};
    QList<OrderView> orders(3);
    orders[0].binding_id = KNOWN;
    orders[0].qty = dec("1.25");
    orders[1].binding_id = OTHER;  // an archived binding
    orders[1].qty = dec("2");
    const QList<QStringList> rows = global_order_rows(orders, names);
    ASSERT_EQ(rows.size(), 3);
    // The rows keep the order of the input, and an order without a name still gets its row.
    EXPECT_EQ((QStringList{rows[0][0], rows[1][0], rows[2][0]}), (QStringList{"Known", "—", "—"}));
    // Places are shared by all the orders: 2 gets the two decimals of 1.25.
    EXPECT_EQ(rows[1][1 + 9], QStringLiteral("2.00"));
    EXPECT_EQ(rows[0].size(), order_cols().size() + 1);

    QList<PositionView> positions(2);
    positions[0].binding_id = KNOWN;
    positions[1].binding_id = OTHER;
    positions[1].closed_at = NOW;
    // Each result pairs the cells with a state. Setting closed_at is what makes the second
    // position POSITION_CLOSED and writes "Closed" in its status cell, which sits one column
    // further right because of the name.
    const auto prow = global_position_rows(positions, names, NOW);
    ASSERT_EQ(prow.size(), 2);
    EXPECT_EQ(prow[0].first[0], QStringLiteral("Known"));
    EXPECT_EQ(prow[1].first[0], QStringLiteral("—"));
    EXPECT_EQ(prow[1].second, POSITION_CLOSED);
    EXPECT_EQ(prow[1].first[1 + POSITION_STATUS_COL], QStringLiteral("Closed"));
}

TEST(HomeListGlobal, DealsSkipOneLeggedBlocksAndStatsKeepRowsAndLogosAligned)
{
    contracts::PairBlockRow deal;
    deal.binding_id = KNOWN;
    deal.binding_name = QStringLiteral("Known");
    deal.block.leg_a = PairLegView{};
    deal.block.leg_a->exchange = QStringLiteral("okx");
    deal.block.leg_b = PairLegView{};
    deal.block.leg_b->leg = LegName::B;
    deal.block.leg_b->exchange = QStringLiteral("gate");
    // The copy differs from the full deal only in its absent leg B. It is passed first, so the
    // remaining deal must move up to index 0 instead of leaving a gap.
    contracts::PairBlockRow half = deal;
    half.block.leg_b.reset();
    const QList<PairRow> deals = global_pair_rows_status({half, deal}, NOW);
    ASSERT_EQ(deals.size(), 1);
    EXPECT_EQ(deals[0].cells[0], QStringLiteral("Known"));
    // The exchanges follow leg order, A before B.
    EXPECT_EQ(deals[0].exchanges, (QStringList{"okx", "gate"}));
    EXPECT_EQ(deals[0].binding_id, KNOWN);

    // The leg is not set here, so both rows of one binding are labelled with the default leg A in
    // the expected text below.
    auto stats = [](const QUuid& id, const char* name, const char* exchange, bool complete, int unpriced) {
        contracts::LegStatsRow r;
        r.binding_id = id;
        r.binding_name = QString::fromLatin1(name);
        r.stats.exchange = QString::fromLatin1(exchange);
        r.stats.usd.complete = complete;
        r.stats.usd.unpriced_fills = unpriced;
        return r;
    };
    // The two OTHER rows are deliberately not adjacent. Grouping by id in order of first
    // appearance gives Other at index 0 with okx and gate, then Known at index 1 with binance.
    const QList<contracts::LegStatsRow> rows = {stats(OTHER, "Other", "okx", true, 0),
                                                stats(KNOWN, "Known", "binance", false, 1),
                                                stats(OTHER, "ignored", "gate", true, 0)};
    const QList<QStringList> cells = global_stats_rows(rows);
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells[0][0], QStringLiteral("Other"));  // the group's first row names it
    // A group becomes one table row, with one line in the cell for each of its leg rows.
    EXPECT_EQ(cells[0][1], QStringLiteral("A · MAX\nA · MAX"));
    EXPECT_EQ(cells[1][0], QStringLiteral("Known"));
    // This list is built separately from the cells and must group the same way, or logos would
    // appear beside another binding's row.
    EXPECT_EQ(global_stats_exchanges(rows), (QList<QStringList>{{"okx", "gate"}, {"binance"}}));
    // The count adds up over the table: 0 + 1 + 0 gives one fill.
    EXPECT_EQ(global_stats_tip(rows), QStringLiteral("Not priced in ≈USD: 1 fill"));
    EXPECT_TRUE(global_stats_rows({}).isEmpty());
}

TEST(HomeListGlobal, UsdAmountsShareTheirPlacesOverTheWholeTable)
{
    // One binding's fee of 0.00012345 USD writes every USD amount of the table with 8 places,
    // not that row's alone: a column never mixes 2 and 8 decimals.
    auto stats = [](const QUuid& id, const char* name, const char* pnl, const char* fees) {
        contracts::LegStatsRow r;
        r.binding_id = id;
        r.binding_name = QString::fromLatin1(name);
        r.stats.usd.realized_pnl = dec(pnl);
        r.stats.usd.fees = dec(fees);
        return r;
    };
    const QList<QStringList> cells =
        global_stats_rows({stats(KNOWN, "Known", "18.2", "1.5"), stats(OTHER, "Other", "3", "0.00012345")});
    ASSERT_EQ(cells.size(), 2);
    // contains() compares whole cells, so 18.2 must be padded to exactly eight decimals because
    // 0.00012345 needs that many.
    EXPECT_TRUE(cells[0].contains(QStringLiteral("18.20000000")));
    EXPECT_TRUE(cells[0].contains(QStringLiteral("1.50000000")));
    EXPECT_TRUE(cells[1].contains(QStringLiteral("0.00012345")));

    auto deal = [](const QUuid& id, const char* pnl) {
        contracts::PairBlockRow row;
        row.binding_id = id;
        row.block.leg_a = PairLegView{};
        row.block.leg_a->realized_usd = dec(pnl);
        // Leg B is present but without an amount, because a block with one leg would be skipped
        // and leave nothing to check.
        row.block.leg_b = PairLegView{};
        row.block.leg_b->leg = LegName::B;
        return row;
    };
    const QList<PairRow> deals = global_pair_rows_status({deal(KNOWN, "1.5"), deal(OTHER, "0.12345678")}, NOW);
    ASSERT_EQ(deals.size(), 2);
    // A cell of the pair table can hold several lines, so a match on the whole cell would miss an
    // amount that shares it with another line.
    const auto has_line = [](const QStringList& row, const QString& line) {
        return std::any_of(row.begin(), row.end(),
                           [&](const QString& cell) { return cell.split(u'\n').contains(line); });
    };
    // Here 0.12345678 in the second deal pads the 1.5 of the first to eight places.
    EXPECT_TRUE(has_line(deals[0].cells, QStringLiteral("1.50000000")));
    EXPECT_TRUE(has_line(deals[1].cells, QStringLiteral("0.12345678")));
}

}  // namespace
}  // namespace qv::screens::bindings
