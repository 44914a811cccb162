/*
 * Shows a HomeListView fed from a fixture state message and checks the tables behind its curtain.
 * A snapshot travels as JSON text through the contract parser and the state merger before the view
 * sees it, and the tests read the outcome back from the table models by row, column and role. One
 * test opens the curtain after the snapshot and the other before it, so both orders must fill the
 * tables. The click at the end needs a laid-out window, which is why the fixture shows the view
 * and pumps events.
 */
#include "qv_term_desktop/kit/widgets/cells.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/screens/bindings/home_list_view.h"
#include "qv_term_desktop/screens/common/data_curtain.h"
#include "qv_term_desktop/screens/common/data_tables.h"
#include "support/api_client_fixture.h"
#include "support/temp_user_folder.h"
#include "support/test_data.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

namespace qv::screens::bindings {
namespace {

using Json = nlohmann::ordered_json;

Json fixture_data()
{
    const QByteArray bytes = testkit::read_data(QStringLiteral("frames/state_full.json"));
    return Json::parse(bytes.begin(), bytes.end())["data"];
}

class HomeListCurtainTest : public qv::test::CoreClientTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first because the view is built on its client.
        CoreClientTest::SetUp();
        store = std::make_unique<config::JsonStore>(folder.file(QStringLiteral("view_state.json")));
        view = std::make_unique<HomeListView>(*client, *store);
        view->resize(1600, 900);
        view->show();
        QApplication::processEvents();
    }

    api::MergedState frame(const Json& data)
    {
        // Dumping to text and parsing again makes the data take the path of a whole state message
        // instead of filling structs by hand.
        Json message = {{"type", "state"}, {"data", data}};
        return merger.merge(contracts::parse_state_message(message.dump()));
    }

    static QString text(QTableView* table, int row, int col)
    {
        return table->model()->index(row, col).data().toString();
    }
    static QVariant data(QTableView* table, int row, int col, int role)
    {
        return table->model()->index(row, col).data(role);
    }

    // Members are destroyed in reverse order, so the view goes before the store it was given, and
    // the store before the folder that holds its file.
    testkit::TempUserFolder folder;
    std::unique_ptr<config::JsonStore> store;
    std::unique_ptr<HomeListView> view;
    api::StateMerger merger = api::state_merger();
};

TEST_F(HomeListCurtainTest, TheGlobalTablesFillOnlyWhileTheCurtainIsOpen)
{
    common::DataTables& tables = *view->data_tables();
    view->apply_snapshot(frame(fixture_data()));
    EXPECT_EQ(tables.orders->model()->rowCount(), 0);  // closed: nothing rendered

    // No second snapshot is applied here: opening the curtain must fill the tables from the one
    // the view already holds.
    view->curtain()->flip();
    ASSERT_EQ(tables.orders->model()->rowCount(), 5);
    EXPECT_EQ(text(tables.orders, 0, 0), QStringLiteral("BTC Binance/Bybit"));
    EXPECT_EQ(text(tables.orders, 4, 0), QStringLiteral("—"));  // an external order of no binding
    // The binding name takes column 0, so a column constant of the plain orders table is shifted
    // by one.
    EXPECT_EQ(data(tables.orders, 0, common::ORDER_EXCHANGE_COL + 1, widgets::BRAND_LINES_ROLE).toStringList(),
              QStringList{"binance"});
    EXPECT_EQ(qvariant_cast<QBrush>(data(tables.orders, 4, 0, Qt::BackgroundRole)).color(),
              QColor(widgets::external_row_bg()));
    EXPECT_EQ(tables.positions->model()->rowCount(), 4);
    EXPECT_EQ(tables.pair->model()->rowCount(), int(view->deal_rows().size()));
    EXPECT_EQ(tables.stats->model()->rowCount(), 2);  // one row per binding with leg statistics

    // The rows field caps every table but the statistics.
    view->curtain()->rows_spin->setValue(2);
    EXPECT_EQ(tables.orders->model()->rowCount(), 2);
    EXPECT_EQ(tables.positions->model()->rowCount(), 2);
    EXPECT_LE(tables.pair->model()->rowCount(), 2);
    EXPECT_EQ(tables.stats->model()->rowCount(), 2);

    // The positions filter keeps the closed ones.
    view->curtain()->rows_spin->setValue(200);
    tables.filter_combo->setCurrentIndex(2);
    ASSERT_EQ(tables.positions->model()->rowCount(), 1);
    EXPECT_EQ(text(tables.positions, 0, 0), QStringLiteral("1000PEPE spot/perp"));
}

TEST_F(HomeListCurtainTest, ShareMarksFollowTheHostsRuleAndAClickHandsOverTheDeal)
{
    // The rule and the share callback are set before the tables are filled, so the first render
    // already marks rows by this rule.
    view->can_share = [](const common::PairRow& row) { return row.cells.value(0) == u"BTC Binance/Bybit"; };
    QList<QString> shared;
    view->on_share_deal = [&](const common::PairRow& row) { shared.append(row.cells.value(0)); };
    view->curtain()->flip();
    view->apply_snapshot(frame(fixture_data()));
    common::DataTables& tables = *view->data_tables();
    ASSERT_TRUE(tables.share_col);
    const QList<common::PairRow>& deals_shown = view->deal_rows();
    ASSERT_FALSE(deals_shown.isEmpty());
    for (int r = 0; r < deals_shown.size(); ++r) {
        // Comparing the mark with the rule on each row catches a missing mark as well as one too
        // many. It relies on deal_rows() and the table having the same row order.
        const bool mark = data(tables.pair, r, *tables.share_col, widgets::SHARE_ROLE).toBool();
        EXPECT_EQ(mark, deals_shown[r].cells.value(0) == u"BTC Binance/Bybit") << r;
    }
    // A click on a share mark hands that row's deal to the host.
    int marked = -1;
    for (int r = 0; r < deals_shown.size(); ++r) {
        if (deals_shown[r].cells.value(0) == u"BTC Binance/Bybit") marked = r;
    }
    ASSERT_GE(marked, 0);
    // The pair table has to be the current tab and the cell scrolled into view before visualRect()
    // gives a place that can be clicked.
    view->curtain()->tabs->setCurrentWidget(tables.pair);
    const QModelIndex index = tables.pair->model()->index(marked, *tables.share_col);
    tables.pair->scrollTo(index);
    QApplication::processEvents();
    const QRect cell = tables.pair->visualRect(index);
    // The clickable zone lies at the cell's right edge, so half its width back from that edge hits
    // the middle. With a right edge of 300 and a zone of 20, x would be 290.
    const QPoint glyph(cell.right() - widgets::SHARE_ZONE / 2, cell.center().y());
    QTest::mouseClick(tables.pair->viewport(), Qt::LeftButton, Qt::NoModifier, glyph);
    QApplication::processEvents();
    // Comparing the whole list also proves that one click calls the host exactly once.
    EXPECT_EQ(shared, QList<QString>{"BTC Binance/Bybit"});
}

}  // namespace
}  // namespace qv::screens::bindings
