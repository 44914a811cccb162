/*
 * Checks the panel that opens upwards from a bar in its host, and the four tables placed in its
 * tabs. The panel takes its height from a JSON file, limits it to the room above the bar, and
 * writes it back when a drag ends. The tables are built for a scope, which sets their storage
 * keys, and options add a leading binding column, sharing and a copy handler. Layouts are run
 * before positions are read, and files are read from disk again to see what was really saved.
 */
#include "qv_term_desktop/kit/widgets/cells.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/screens/common/data_curtain.h"
#include "qv_term_desktop/screens/common/data_tables.h"
#include "support/temp_user_folder.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace qv::screens::common {
namespace {

// A host whose bar sits `bar_top` px below its top: a fixed filler above the bar.
struct Host {
    Host(const QString& path, int bar_top, int default_height = CURTAIN_DEFAULT_H)
    {
        widget = std::make_unique<QWidget>();
        // The filler takes exactly bar_top pixels, so the bar starts there and an opened panel
        // must end there. Layout and events are run before the constructor returns, since tests
        // read the geometry straight away.
        auto* layout = new QVBoxLayout(widget.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* filler = new QWidget(widget.get());
        filler->setFixedHeight(bar_top);
        layout->addWidget(filler);
        curtain = new DataCurtain(widget.get(), QStringLiteral("Data"), config::JsonStore(path),
                                  QStringLiteral("list.panel_height"), nullptr, default_height);
        layout->addWidget(curtain->bar);
        widget->resize(900, bar_top + BAR_H);
        widget->show();
        layout->activate();
        QApplication::processEvents();
    }

    // Each entry is a vertical step from the previous position, negative upwards; an empty list is
    // a press and release in place. Events are delivered synchronously, so the new height can be
    // read as soon as this returns.
    void drag(const std::vector<double>& moves)
    {
        QWidget* grip = curtain->grip;
        QPointF global(10, 500);
        auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
            // The local position stays at (10, 4) and the global one moves, as for a grip that
            // travels with the panel. The height therefore has to be worked out from global
            // positions.
            QMouseEvent event(type, QPointF(10, 4), global, button, buttons, Qt::NoModifier);
            QApplication::sendEvent(grip, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        for (double dy : moves) {
            global.ry() += dy;
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    }

    std::unique_ptr<QWidget> widget;
    DataCurtain* curtain = nullptr;
};

class DataCurtainTest : public ::testing::Test {
protected:
    QString path() const { return folder.file(QStringLiteral("layout.json")); }
    // A failed assertion leaves this helper but not the calling test, which goes on with the file
    // as it is.
    void store(const char* json) { ASSERT_TRUE(folder.write(QStringLiteral("layout.json"), json)); }
    // Opens a new store for each call, so the result is what is on disk and not a value the panel
    // holds in memory.
    wire::Json saved() const { return config::JsonStore(path()).load(); }

    testkit::TempUserFolder folder;
};

TEST_F(DataCurtainTest, OpensOnItsBarWithinTheRememberedHeightAndTheHostsTop)
{
    struct Case {
        const char* stored;  // layout.json, or none
        int bar_top;
        int default_height;
        int height;  // as opened
        int top;     // its top edge in the host
    };
    // The height is the stored one, limited to bar_top - 20 but not squeezed below 120, or below
    // the stored height if that is smaller. With the bar at 100 there is room for 80: a stored 600
    // gives 120 and a top of 100 - 120 = -20, a stored 90 stays 90. Fractions are cut off, so
    // 250.7 gives 250.
    const Case cases[] = {
        {nullptr, 600, CURTAIN_DEFAULT_H, 320, 280},               // no stored height: the default
        {nullptr, 600, 380, 380, 220},                             // a host's own default
        {R"({"list.panel_height": 600})", 400, 320, 380, 20},      // 20 px of the host stay free
        {R"({"list.panel_height": 600})", 100, 320, 120, -20},     // the minimum reaches above the top
        {R"({"list.panel_height": 90})", 100, 320, 90, 10},        // a smaller remembered height
        {R"({"list.panel_height": "tall"})", 600, 320, 320, 280},  // edited by hand: the default
        {R"({"list.panel_height": 250.7})", 600, 320, 250, 350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        // Without this, a case that expects no stored height would read the file of an earlier
        // run.
        QFile::remove(path());
        if (c.stored) store(c.stored);
        Host host(path(), c.bar_top, c.default_height);
        const QByteArray before = folder.read(QStringLiteral("layout.json"));
        EXPECT_FALSE(host.curtain->expanded());
        EXPECT_FALSE(host.curtain->isVisible());
        EXPECT_EQ(host.curtain->toggle->text(), QStringLiteral("▶ Data"));
        host.curtain->toggle->click();
        EXPECT_TRUE(host.curtain->expanded());
        EXPECT_TRUE(host.curtain->isVisible());
        EXPECT_EQ(host.curtain->toggle->text(), QStringLiteral("▼ Data"));
        EXPECT_EQ(host.curtain->geometry(), QRect(0, c.top, 900, c.height));
        // Opening never writes the height.
        EXPECT_EQ(folder.read(QStringLiteral("layout.json")), before);
    }
    // The stored 600 stays until a drag.
    store(R"({"list.panel_height": 600})");
    Host host(path(), 400);
    host.curtain->flip();
    // The limit of 400 - 20 applies to what is shown. Saving it would lose the height the user
    // chose in a taller window.
    EXPECT_EQ(host.curtain->height(), 380);
    EXPECT_EQ(saved()["list.panel_height"], 600);
}

TEST_F(DataCurtainTest, TheGripResizesWithinItsBoundsAndSavesOnlyItsKeyOnRelease)
{
    // The other two keys stand for data of other users of the file; a save must merge into it and
    // not replace it.
    store(R"({"geometry": "abc", "tabs": [1, 2], "list.panel_height": 300})");
    Host host(path(), 500);
    host.curtain->flip();
    EXPECT_EQ(host.curtain->height(), 300);

    host.drag({-30, -20});  // up grows
    EXPECT_EQ(host.curtain->height(), 350);
    // QRect::bottom is the last row inside the rectangle, so one is added to get the edge that
    // touches the bar at 500.
    EXPECT_EQ(host.curtain->geometry().bottom() + 1, 500);
    EXPECT_EQ(saved()["list.panel_height"], 350);
    EXPECT_EQ(saved()["geometry"], "abc");
    EXPECT_EQ(saved()["tabs"], wire::Json::parse("[1, 2]"));

    // Starting at 350, a step of 400 down would give a negative height and stops at the minimum.
    // The next drag asks for far more than the room and stops at 500 - 20 = 480.
    host.drag({400});  // down past the minimum
    EXPECT_EQ(host.curtain->height(), CURTAIN_MIN_H);
    host.drag({-1000});  // up past the host's top
    EXPECT_EQ(host.curtain->height(), 480);
    EXPECT_EQ(host.curtain->y(), 20);
    EXPECT_EQ(saved()["list.panel_height"], 480);

    // A press and release without a move writes the height all the same.
    store(R"({"list.panel_height": 1})");
    host.drag({});
    EXPECT_EQ(saved()["list.panel_height"], 480);
    EXPECT_EQ(host.curtain->height_px(), 480);
}

TEST_F(DataCurtainTest, OpeningCallsTheHookOnceVisibleAndClosingCallsNothing)
{
    Host host(path(), 600);
    std::vector<bool> calls;
    // Records the visibility at the moment of the call: true shows that the hook runs after the
    // panel is shown, so code in it can rely on a visible panel.
    host.curtain->on_expand = [&] { calls.push_back(host.curtain->isVisible()); };
    host.curtain->flip();
    host.curtain->flip();
    EXPECT_FALSE(host.curtain->isVisible());
    EXPECT_EQ(calls, std::vector<bool>{true});
    host.curtain->flip();
    EXPECT_EQ(calls, (std::vector<bool>{true, true}));
}

TEST_F(DataCurtainTest, TheTablesGoIntoTabsWithTheRowsFieldBesideThem)
{
    Host host(path(), 600);
    DataTables tables(DataScope::list, {.binding_col = true}, host.widget.get());
    int changes = 0;
    // The handler is for changes of the row count. Setting up the field with 150 must not call it,
    // which is why one call is expected after setValue(40).
    host.curtain->add_tables(
        tables, [&] { ++changes; }, 150);
    ASSERT_EQ(host.curtain->tabs->count(), 4);
    EXPECT_EQ(host.curtain->tabs->tabText(0), QStringLiteral("Overall stats"));
    EXPECT_EQ(host.curtain->tabs->tabText(1), QStringLiteral("Arbitrage deals"));
    EXPECT_EQ(host.curtain->tabs->tabText(2), QStringLiteral("Exchange positions"));
    EXPECT_EQ(host.curtain->tabs->tabText(3), QStringLiteral("Orders"));
    // The tab holds the table itself and not a wrapper, so code can use the pointers in DataTables
    // to find a tab.
    EXPECT_EQ(host.curtain->tabs->widget(2), tables.positions);
    ASSERT_TRUE(host.curtain->rows_spin);
    EXPECT_EQ(host.curtain->rows_spin->value(), 150);
    EXPECT_EQ(host.curtain->rows_spin->maximum(), MAX_ROWS);
    EXPECT_EQ(host.curtain->rows_spin->minimum(), 1);
    host.curtain->rows_spin->setValue(40);
    EXPECT_EQ(changes, 1);
    QWidget* corner = host.curtain->tabs->cornerWidget(Qt::TopRightCorner);
    ASSERT_TRUE(corner);
    auto labels = corner->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Show rows:"));
}

class DataTablesTest : public ::testing::Test {
protected:
    testkit::TempUserFolder folder;
    QWidget parent;
};

TEST_F(DataTablesTest, EachScopeKeepsItsOwnKeysAndTheListLeadsWithTheBinding)
{
    DataTables detail(DataScope::detail, {}, &parent);
    DataTables list(DataScope::list, {.binding_col = true}, &parent);
    QStringList detail_keys;
    QStringList list_keys;
    for (const DataTableSpec& s : detail.specs()) detail_keys << s.key;
    for (const DataTableSpec& s : list.specs()) list_keys << s.key;
    // The keys keep the two scopes apart in storage: if they shared a key, a setting saved for one
    // would be applied to the other, whose columns are shifted.
    EXPECT_EQ(detail_keys, (QStringList{"detail.stats", "detail.pair", "detail.positions", "detail.orders"}));
    EXPECT_EQ(list_keys, (QStringList{"list.g_stats", "list.g_pairs", "list.g_positions", "list.g_orders"}));
    EXPECT_EQ(list.key(list.positions), QStringLiteral("list.g_positions"));

    EXPECT_EQ(detail.orders->model()->columnCount(), common::order_cols().size());
    // The binding column comes first and moves every other column by one, so column 1 of the list
    // is column 0 of the plain set. Code that uses a fixed column number has to add this shift.
    EXPECT_EQ(list.orders->model()->columnCount(), common::order_cols().size() + 1);
    EXPECT_EQ(list.orders->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Binding"));
    EXPECT_EQ(list.pair->model()->headerData(1, Qt::Horizontal).toString(), common::pair_cols()[0]);
    EXPECT_EQ(detail.pair->horizontalHeader()->sectionSize(3), WIDE_COL);
    EXPECT_EQ(detail.positions->horizontalHeader()->sectionSize(0), WIDE_COL);
}

TEST_F(DataTablesTest, ThePositionsFilterSitsOverTheStatusColumnOfItsScope)
{
    for (bool lead : {false, true}) {
        SCOPED_TRACE(lead);
        auto host = std::make_unique<QWidget>();
        DataTables tables(lead ? DataScope::list : DataScope::detail, {.binding_col = lead}, host.get());
        auto* layout = new QVBoxLayout(host.get());
        layout->addWidget(tables.positions);
        host->resize(2000, 400);
        // Wide enough for the columns, and shown so that the header has its real section positions
        // before the filter is placed.
        host->show();
        QApplication::processEvents();
        ASSERT_TRUE(tables.filter_combo);
        tables.filter_combo->reposition();
        QHeaderView* header = tables.positions->horizontalHeader();
        const int col = common::POSITION_STATUS_COL + (lead ? 1 : 0);
        const int x = header->sectionViewportPosition(col);
        EXPECT_GE(tables.filter_combo->x(), x);
        EXPECT_LT(tables.filter_combo->x(), x + header->sectionSize(col));
        // The filter must lie in the lowest STATUS_FILTER_BAND pixels of the header, that is at y
        // >= height - band.
        EXPECT_GT(tables.filter_combo->y(), header->height() - STATUS_FILTER_BAND - 1);

        ASSERT_EQ(tables.filter_combo->count(), 3);
        EXPECT_EQ(tables.filter_combo->itemText(0), QStringLiteral("All"));
        EXPECT_FALSE(tables.filter_combo->itemData(0, Qt::ForegroundRole).isValid());
        EXPECT_EQ(tables.filter_combo->itemData(1, Qt::ForegroundRole).value<QColor>(),
                  QColor(common::position_status_color(common::POSITION_OPEN)));
        QStringList seen;
        // The handler gets the stored value and not the text of the entry. Choosing index 2 first
        // matters, because setting the index that is already current sends no signal and "all"
        // would be missing.
        tables.on_filter([&](const QString& value) { seen << value; });
        tables.filter_combo->setCurrentIndex(2);
        tables.filter_combo->setCurrentIndex(0);
        EXPECT_EQ(seen, (QStringList{"closed", "all"}));
        EXPECT_EQ(tables.status_filter, QStringLiteral("all"));
    }
}

TEST_F(DataTablesTest, SharingNeedsAHandlerAndOrderIdsAreCopiedWithOrWithoutOne)
{
    DataTables plain(DataScope::detail, {}, &parent);
    EXPECT_FALSE(plain.share_col.has_value());
    EXPECT_FALSE(qobject_cast<widgets::ShareCellDelegate*>(plain.pair->itemDelegateForColumn(common::PAIR_SHARE_COL)));

    DataTables sharing(DataScope::list, {.binding_col = true, .on_share = [](int) {}}, &parent);
    ASSERT_TRUE(sharing.share_col.has_value());
    // The share column moves with the leading binding column, so callers must use share_col and
    // not the constant.
    EXPECT_EQ(*sharing.share_col, common::PAIR_SHARE_COL + 1);
    EXPECT_TRUE(qobject_cast<widgets::ShareCellDelegate*>(sharing.pair->itemDelegateForColumn(*sharing.share_col)));

    QStringList copied;
    // The handler writes to copied by reference, so the list is declared first and outlives these
    // tables.
    DataTables copying(DataScope::detail, {.on_copy = [&](const QString& text) { copied << text; }}, &parent);
    for (DataTables* tables : {&plain, &copying}) {
        QTableView* orders = tables->orders;
        // A row of empty texts with one id in it. Both sets lack the binding column, so
        // ORDER_ID_COLS can be used without a shift. The blanks around the id must be gone in the
        // copy.
        QStringList texts(common::ORDER_COL_COUNT);
        texts[common::ORDER_ID_COLS[0]] = QStringLiteral(" ord-42 ");
        tables->show_orders({}, {texts});
        // Cleared for each set of tables; otherwise the second could pass on the text the first
        // one left there.
        QApplication::clipboard()->clear();
        emit orders->clicked(orders->model()->index(0, common::ORDER_ID_COLS[0]));
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ord-42"));
    }
    // Both sets reach the clipboard, but one of them has a handler, so it is told once and with
    // the trimmed id.
    EXPECT_EQ(copied, QStringList{"ord-42"});
}

}  // namespace
}  // namespace qv::screens::common
