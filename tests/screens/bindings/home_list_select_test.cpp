/*
 * Checks the steps that choose which bindings the home list shows: search, status filter, value
 * thresholds, sort orders and paging. The filters and sorts take a list of pointers and return
 * another, so they can be chained without copying bindings, and pick_rows() combines them for one
 * Selection. Sorting is stable, and ties therefore keep the incoming order. The tests compare
 * names, which makes both the choice and the order visible.
 */
#include "qv_term_desktop/screens/bindings/home_list_select.h"

#include "screens/bindings/home_fixture.h"

#include <gtest/gtest.h>

namespace qv::screens::bindings {
namespace {

using namespace test;
using contracts::StrategyStatus;

QStringList names(const Views& views)
{
    QStringList out;
    for (const BindingListView* v : views) {
        out.append(v->name);
    }
    return out;
}

// The result points into the list passed in, so that list must outlive it and must not grow
// meanwhile.
Views refs(const QList<BindingListView>& list)
{
    Views out;
    for (const BindingListView& v : list) {
        out.push_back(&v);
    }
    return out;
}

TEST(HomeListSelect, SearchMatchesTokenStartsOfNameSymbolAndExchange)
{
    QList<BindingListView> list = {binding("Night BTC"), binding("eth pair")};
    list[0].leg_a = leg("okx", "SOLUSDT");
    list[0].leg_b = leg("gate", "SOLUSDT");
    list[1].leg_a = leg("binance", "ETHUSDT");
    list[1].leg_b = leg("bybit", "BTCUSDT");
    struct Case {
        const char* query;
        QStringList expected;
    };
    // Each word of the query has to match the start of some key, ignoring case, and blanks alone
    // count as no query. For "btc bin" the second binding matches by its leg B symbol BTCUSDT and
    // its leg A exchange binance; "btc okx" finds nothing because no single binding has both.
    const std::vector<Case> cases = {
        {"", {"Night BTC", "eth pair"}},
        {"  \t ", {"Night BTC", "eth pair"}},
        {"night", {"Night BTC"}},
        {"NI", {"Night BTC"}},
        {"btc", {"eth pair"}},  // a later word of a name is not a key; leg B's symbol is
        {"btc bin", {"eth pair"}},
        {"btc okx", {}},
        {"usdt", {}},  // the middle of a symbol
        {"sol ga", {"Night BTC"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(filter_by_name(refs(list), QString::fromLatin1(c.query))), c.expected) << c.query;
    }
}

TEST(HomeListSelect, StatusFiltersByKey)
{
    QList<BindingListView> list = {binding("a"), binding("b"), binding("c")};
    // The second binding is archived and also has an open position. It must appear under archived
    // alone, so the archived status outranks the position state.
    list[0].position_state = STATUS_OPEN;
    list[1].status = StrategyStatus::archived;
    list[1].position_state = STATUS_OPEN;
    const std::vector<std::pair<QString, QStringList>> cases = {
        {FILTER_ALL, {"a", "b", "c"}}, {FILTER_NOT_ARCHIVED, {"a", "c"}},
        {STATUS_OPEN, {"a"}},          {STATUS_ARCHIVED, {"b"}},
        {STATUS_NONE, {"c"}},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(names(filter_views(refs(list), key)), expected) << key.toStdString();
    }
    ASSERT_EQ(status_filters().size(), 7);
    EXPECT_EQ(status_filters()[1].second, QStringLiteral("All except archived"));
}

TEST(HomeListSelect, ThresholdsDropMissingValues)
{
    const QList<BindingListView> list = {binding("a"), binding("b"), binding("c")};
    // One value sits exactly on a threshold, one is missing and one is slightly negative.
    const ValueMap values = {{list[0].id, dec("0")}, {list[1].id, std::nullopt}, {list[2].id, dec("-0.001")}};
    // With no threshold set, the missing value is no reason to drop a binding.
    EXPECT_EQ(names(filter_by_value(refs(list), values, std::nullopt)), (QStringList{"a", "b", "c"}));
    // The limit is inclusive: 0 passes a minimum of 0, while -0.001 does not.
    EXPECT_EQ(names(filter_by_value(refs(list), values, dec("0"))), (QStringList{"a"}));
    EXPECT_EQ(names(filter_by_value(refs(list), values, dec("-0.002"))), (QStringList{"a", "c"}));
}

TEST(HomeListSelect, SortCycles)
{
    // An unknown key, such as a stale stored one, enters the cycle at the step that follows "no
    // sort". The same holds for the two cycles below, which start with the descending order.
    const std::vector<std::pair<QString, QString>> name = {
        {SORT_DEFAULT, SORT_ASC}, {SORT_ASC, SORT_DESC}, {SORT_DESC, SORT_DEFAULT}, {QStringLiteral("x"), SORT_ASC}};
    for (const auto& [from, to] : name) {
        EXPECT_EQ(next_sort(from), to);
    }
    const std::vector<std::pair<QString, QString>> date = {
        {DATE_DESC, DATE_ASC}, {DATE_ASC, DATE_OFF}, {DATE_OFF, DATE_DESC}, {QStringLiteral("x"), DATE_DESC}};
    for (const auto& [from, to] : date) {
        EXPECT_EQ(next_date_sort(from), to);
    }
    const std::vector<std::pair<QString, QString>> delta = {
        {DELTA_NONE, DELTA_DESC}, {DELTA_DESC, DELTA_ASC}, {DELTA_ASC, DELTA_NONE}, {QStringLiteral("x"), DELTA_DESC}};
    for (const auto& [from, to] : delta) {
        EXPECT_EQ(next_delta_sort(from), to);
    }
}

TEST(HomeListSelect, DateSortsAreStableAndTimelessBindingsSortAsTheEpoch)
{
    QList<BindingListView> list = {binding("delta"), binding("Bravo"), binding("alpha"), binding("none"),
                                   binding("echo")};
    // The activity time falls back from last_activity_at to updated_at and then created_at, so the
    // first three tie on 2 January. echo has a later creation time, but its own activity on 1
    // January wins.
    list[0].last_activity_at = utc("2026-01-02T00:00:00");
    list[1].updated_at = utc("2026-01-02T00:00:00");  // same activity time as delta
    list[2].created_at = utc("2026-01-02T00:00:00");  // and again
    list[4].created_at = utc("2026-01-03T00:00:00");
    list[4].last_activity_at = utc("2026-01-01T00:00:00");
    const Views v = refs(list);

    // The name breaks the tie between equal times and ignores case, which puts Bravo between alpha
    // and delta. "none" has no time and sorts as the oldest.
    EXPECT_EQ(names(sort_strategies(v, DATE_OFF, SORT_ASC, DATE_DESC)),
              (QStringList{"alpha", "Bravo", "delta", "echo", "none"}));
    // Time stays the leading key, so the reversed name order changes only the three tied bindings.
    EXPECT_EQ(names(sort_strategies(v, DATE_OFF, SORT_DESC, DATE_ASC)),
              (QStringList{"none", "echo", "delta", "Bravo", "alpha"}));
    // Without a name sort the tied bindings keep their input order.
    EXPECT_EQ(names(sort_strategies(v, DATE_OFF, SORT_DEFAULT, DATE_DESC)),
              (QStringList{"delta", "Bravo", "alpha", "echo", "none"}));
    // By creation: only alpha and echo have one.
    EXPECT_EQ(names(sort_strategies(v, DATE_DESC, SORT_DEFAULT)),
              (QStringList{"echo", "alpha", "delta", "Bravo", "none"}));
    // Activity wins over creation when both are on.
    EXPECT_EQ(names(sort_strategies(v, DATE_ASC, SORT_DEFAULT, DATE_DESC)),
              names(sort_strategies(v, DATE_OFF, SORT_DEFAULT, DATE_DESC)));
    // With each sort off the input order passes through unchanged.
    EXPECT_EQ(names(sort_strategies(v, DATE_OFF, SORT_DEFAULT)), names(v));
}

TEST(HomeListSelect, DeltaSortKeepsBindingsWithoutARangeLastInServiceOrder)
{
    const QList<BindingListView> list = {binding("n1"), binding("d1"), binding("n2"), binding("d2"), binding("d3")};
    const ValueMap deltas = {{list[1].id, dec("0.002")}, {list[3].id, dec("0.001")}, {list[4].id, dec("0.002")}};
    EXPECT_EQ(names(sort_by_delta(refs(list), deltas, DELTA_DESC)), (QStringList{"d1", "d3", "d2", "n1", "n2"}));
    // Ascending is not the descending list reversed: d1 and d3 tie at 0.002 and stay in that order
    // both ways, and n1 and n2 stay last.
    EXPECT_EQ(names(sort_by_delta(refs(list), deltas, DELTA_ASC)), (QStringList{"d2", "d1", "d3", "n1", "n2"}));
}

class HomeListPick : public testing::Test {
protected:
    HomeListPick()
    {
        for (int i = 0; i < 120; ++i) {
            // Padding to three digits gives b000 to b119, so a name tells its index. The temporary
            // byte array lives until the call to binding() has returned.
            live.append(binding(QStringLiteral("b%1").arg(i, 3, 10, QLatin1Char('0')).toUtf8().constData()));
        }
    }

    // Live and archived bindings are kept in separate lists, as pick_rows() takes them.
    QList<BindingListView> live;
    QList<BindingListView> archived;
    HomeData data;
    Selection sel;
};

TEST_F(HomeListPick, ArchivedFilterShowsOnlyTheLoadedArchiveAndPagesClamp)
{
    sel.status = STATUS_ARCHIVED;
    Picked picked = pick_rows(live, archived, data, sel);
    EXPECT_TRUE(picked.rows.empty());
    // An empty result still has one page, so the page number does not drop to 0.
    EXPECT_EQ(picked.pages, 1);
    EXPECT_EQ(picked.page, 1);

    BindingListView old = binding("old");
    old.status = StrategyStatus::archived;
    archived.append(old);
    // Rows are pointers, so the choice is made again after the archive has grown.
    picked = pick_rows(live, archived, data, sel);
    EXPECT_EQ(names(picked.rows), (QStringList{"old"}));

    // The default filter never shows the archive, even when it is loaded.
    sel.status = FILTER_NOT_ARCHIVED;
    // A page past the end falls back to the last one. The 120 matches fill two pages of 50 and
    // leave 20 rows for page 3, which therefore starts at b100.
    sel.page = 99;
    picked = pick_rows(live, archived, data, sel);
    EXPECT_EQ(picked.pages, 3);
    EXPECT_EQ(picked.page, 3);
    // The match count covers all pages and leaves out the loaded archived binding.
    EXPECT_EQ(picked.matched, 120);
    ASSERT_EQ(picked.rows.size(), 20u);
    EXPECT_EQ(picked.rows.front()->name, QStringLiteral("b100"));
}

TEST_F(HomeListPick, ThresholdsUseTheModeAndPendingRangesStillSortByDelta)
{
    // With the creation sort off, the delta sort alone decides the order below.
    sel.created_sort = DATE_OFF;
    // b001 collects on a lot the range was not measured on: its cells say "calculating…" but
    // it is filtered and sorted by the delta held for it.
    live[1].collecting = true;
    live[1].range_lot_base = dec("0.02");
    SpreadRangeView pending = range("0.25", "-0.2");
    // The range was measured on a lot of 0.01 while the binding now collects on 0.02, and this
    // mismatch is what makes it pending.
    pending.lot_base = dec("0.01");
    data.ranges.insert(live[1].id, pending);
    data.ranges.insert(live[2].id, range("0", "0", "0.002", "0.001"));
    // A minimum of 0 also drops the 118 bindings without a range, leaving only the two given one
    // here.
    sel.min_delta = dec("0");
    sel.delta_sort = DELTA_ASC;
    EXPECT_EQ(names(pick_rows(live, archived, data, sel).rows), (QStringList{"b002", "b001"}));
    EXPECT_EQ(range_cell(data.range_of(live[1].id), sel.mode, &live[1]), QStringLiteral("calculating…"));

    // Live exit threshold: convergence exit is recip(div_entry), divergence exit is conv_entry.
    sel = Selection{};
    LiveSpreadView spreads;
    spreads.conv_entry = dec("0.001");
    spreads.div_entry = dec("0.25");  // recip = -0.2
    data.live.insert(live[5].id, spreads);
    sel.min_exit = dec("0");
    // Under convergence the exit is -0.2, below the minimum of 0. Switching the mode makes it
    // 0.001 and the same binding passes, without any new data.
    EXPECT_TRUE(pick_rows(live, archived, data, sel).rows.empty());
    sel.mode = DIVERGENCE;
    EXPECT_EQ(names(pick_rows(live, archived, data, sel).rows), (QStringList{"b005"}));

    // Funding threshold with a spot leg counting 0.
    sel = Selection{};
    // The spot leg gets no funding record, yet the binding must not count as missing a value: leg
    // B adds 0 and the result comes from leg A's negative rate alone.
    live[7].leg_b = leg("bybit", "BTCUSDT", contracts::MarketType::spot);
    BindingFundingRow row;
    contracts::LegFundingView a;
    a.rate = dec("-0.0001");
    a.interval_h = 8;
    row.funding.leg_a = a;
    data.funding.insert(live[7].id, row);
    // The two thresholds bracket the value: it passes -0.0002 and fails 0, so it is negative but
    // no lower than -0.0002.
    sel.min_funding = dec("-0.0002");
    EXPECT_EQ(names(pick_rows(live, archived, data, sel).rows), (QStringList{"b007"}));
    sel.min_funding = dec("0");
    EXPECT_TRUE(pick_rows(live, archived, data, sel).rows.empty());
}

}  // namespace
}  // namespace qv::screens::bindings
