/*
 * Feeds HomeListModel a page of bindings with their records and checks which cells change from one
 * show() to the next. The model compares the new page with what it built before, reports the
 * changed rows in a RowsDelta and emits dataChanged for the cells. Live spreads, the mode and the
 * history mark are picked up by show() itself, while other records need forget() first. The
 * expected texts come from the same cell functions the columns use, so the tests check when a cell
 * is rebuilt rather than its format.
 */
#include "qv_term_desktop/screens/bindings/home_list_model.h"

#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "screens/bindings/home_fixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace qv::screens::bindings {
namespace {

using namespace test;

// Each show() gets this same time, so the passing of time cannot explain a changed cell.
constexpr qint64 NOW = 1766300000000;

struct Page {
    QList<BindingListView> bindings = {binding("a"), binding("b"), binding("c")};
    HomeData data;
    // The pointers lead into the bindings list, so they stay valid only while no binding is added
    // or removed. Their order is the row order.
    Views views() const
    {
        Views out;
        for (const BindingListView& v : bindings) out.push_back(&v);
        return out;
    }
    // A second call for the same row replaces its spread. div_entry is the same in each call, so
    // only values that depend on conv_entry can move.
    void set_live(int row, const char* conv_entry)
    {
        LiveSpreadView live;
        live.binding_id = bindings[row].id;
        live.conv_entry = dec(conv_entry);
        live.div_entry = dec("0.25");
        data.live.insert(live.binding_id, live);
    }
};

// Spreads each dataChanged range into single columns, kept in the order of the signals. A range
// from column 4 to 6 in the wanted row adds 4, 5 and 6; a range is matched by its top row.
QList<int> changed_columns(const QSignalSpy& spy, int row)
{
    QList<int> out;
    for (const QList<QVariant>& args : spy) {
        const auto from = args[0].value<QModelIndex>();
        const auto to = args[1].value<QModelIndex>();
        if (from.row() != row) continue;
        for (int c = from.column(); c <= to.column(); ++c) out.append(c);
    }
    return out;
}

TEST(HomeListModel, AMovedLiveSpreadChangesOnlyItsRowsLiveCells)
{
    Page page;
    for (int r = 0; r < 3; ++r) page.set_live(r, "0.001");
    HomeListModel model;
    model.show(page.views(), page.data, CONVERGENCE, NOW, {});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(1, ENTRY_COL).data().toString(), live_entry_cell(page.data.live_of(page.bindings[1].id)));

    // The spy is attached after the first show(), so it records only what the second one changes.
    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
    page.set_live(1, "0.002");
    const widgets::RowsDelta delta = model.show(page.views(), page.data, CONVERGENCE, NOW, {});
    EXPECT_EQ(delta.changed, QList<int>{1});
    // Converging, the exit follows the divergence spread, which stayed.
    EXPECT_EQ(changed_columns(spy, 1), (QList<int>{ENTRY_COL, SLIPPAGE_COL}));
    // Fetched after set_live(), so that the expected texts come from the new spread and not the
    // replaced one.
    const LiveSpreadView* live = page.data.live_of(page.bindings[1].id);
    EXPECT_EQ(model.index(1, ENTRY_COL).data().toString(), live_entry_cell(live));
    EXPECT_EQ(model.index(1, EXIT_COL).data().toString(), live_exit_cell(live));
    EXPECT_EQ(model.index(1, SLIPPAGE_COL).data().toString(), slippage_cell(live));

    // The mode changes every row's live cells; nothing else moved.
    spy.clear();
    model.show(page.views(), page.data, DIVERGENCE, NOW, {});
    EXPECT_EQ(model.index(1, ENTRY_COL).data().toString(), live_entry_cell(live, DIVERGENCE));
    EXPECT_FALSE(changed_columns(spy, 0).isEmpty());
}

TEST(HomeListModel, OtherRecordsShowOnlyOnceTheModelForgetsWhatItBuilt)
{
    Page page;
    HomeListModel model;
    model.show(page.views(), page.data, CONVERGENCE, NOW, {});
    // The text with no totals at all, kept to show that the next show() leaves the cell as it was.
    const QString before = model.index(0, PNL_COLS[0]).data().toString();

    BindingTotalsView totals;
    totals.binding_id = page.bindings[0].id;
    totals.usd.realized_pnl = dec("12.5");
    page.data.totals.insert(totals.binding_id, totals);
    model.show(page.views(), page.data, CONVERGENCE, NOW, {});
    EXPECT_EQ(model.index(0, PNL_COLS[0]).data().toString(), before);  // the caller did not say

    // Dropping what was built makes the next show() read the records again, so a caller that
    // changes totals has to call this first.
    model.forget();
    model.show(page.views(), page.data, CONVERGENCE, NOW, {});
    EXPECT_EQ(model.index(0, PNL_COLS[0]).data().toString(), money_text(dec("12.5")));
}

TEST(HomeListModel, TheHistoryMarkAndTheRowsDecorationsAreCellValues)
{
    Page page;
    page.bindings[0].collecting = false;
    page.bindings[1].collecting = true;
    HomeListModel model;
    // The predicate marks only the third binding, which leaves the second as the counterexample
    // for the funding icon.
    const auto marked = [&](const BindingListView& v) { return v.id == page.bindings[2].id; };
    model.show(page.views(), page.data, CONVERGENCE, NOW, marked);
    EXPECT_TRUE(model.index(2, FUNDING_COL).data(widgets::ICON_FLAG_ROLE).toBool());
    EXPECT_FALSE(model.index(1, FUNDING_COL).data(widgets::ICON_FLAG_ROLE).toBool());
    EXPECT_TRUE(model.index(0, COLLECT_COL).data(widgets::ICON_FLAG_ROLE).toBool());  // not collecting
    EXPECT_FALSE(model.index(0, COLLECT_COL).data(Qt::ToolTipRole).toString().isEmpty());
    EXPECT_FALSE(model.index(1, COLLECT_COL).data(widgets::ICON_FLAG_ROLE).toBool());
    // The binding cell carries its two legs as structured lines under a role, so they are compared
    // as values and not as text.
    EXPECT_EQ(model.index(0, BINDING_COL).data(widgets::LEGS_ROLE).value<QList<LegLine>>(),
              binding_lines(page.bindings[0]));
    EXPECT_TRUE(model.index(0, LOT_COL).data().toString().isEmpty());  // under the editors
    EXPECT_TRUE(model.index(0, PERIOD_COL).data().toString().isEmpty());

    // A mark that comes later rebuilds only that row.
    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
    // Now each row is marked, but row 2 already was, so only 0 and 1 may count as changed.
    const widgets::RowsDelta delta =
        model.show(page.views(), page.data, CONVERGENCE, NOW, [](const auto&) { return true; });
    EXPECT_EQ(delta.changed, (QList<int>{0, 1}));
    EXPECT_TRUE(model.index(1, FUNDING_COL).data(widgets::ICON_FLAG_ROLE).toBool());
}

}  // namespace
}  // namespace qv::screens::bindings
