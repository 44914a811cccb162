/*
 * Sets up one filter table and checks its columns, label items, fitted height and the info button
 * in its header. The temporary user folder must exist before setup_filter_table runs, since the
 * column store is created then, and it is left alive because the store outlasts the test.
 */
#include "qv_term_desktop/screens/screener/screener_filter_table_view.h"

#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

namespace qv::screens::screener {
namespace {

TEST(ScreenerFilterTable, SetUpFitsItsRowsAndPlacesTheInfoButton)
{
    // The process-wide column store is made on first use, in this folder.
    static auto* folder = new testkit::TempUserFolder;
    (void)folder;
    QTableWidget table;
    const QString key = QStringLiteral("screener.filters.global");
    setup_filter_table(&table, {QString(), QStringLiteral("CEX Perp"), QStringLiteral("CEX Spot")}, key, 210, 200);
    EXPECT_EQ(table.columnCount(), 3);
    EXPECT_EQ(table.columnWidth(0), 210);
    EXPECT_EQ(table.columnWidth(1), 200);
    EXPECT_FALSE(table.verticalHeader()->isVisible());
    EXPECT_EQ(table.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(table.selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_FALSE(table.horizontalHeader()->sectionsClickable());

    table.setRowCount(2);
    // Fixed heights of 42 and 50 give the 92 pixels that the height check below counts on.
    table.setRowHeight(0, 42);
    table.setRowHeight(1, 50);
    table.setItem(0, 0, label_item(QStringLiteral("Exchanges")));
    table.setItem(1, 0, label_item(QStringLiteral("Quotes"), false));
    EXPECT_TRUE(table.item(0, 0)->font().bold());
    EXPECT_FALSE(table.item(1, 0)->font().bold());
    // Enabled is the sole flag, so a label can be neither selected nor edited.
    EXPECT_EQ(table.item(0, 0)->flags(), Qt::ItemIsEnabled);

    QAbstractButton* info = header_info(&table, 1, QStringLiteral("tip"));
    table.resize(700, 300);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    fit_height(&table);
    // The horizontal bar takes up height just when it is visible.
    const int bar = table.horizontalScrollBar()->isVisible() ? table.horizontalScrollBar()->height() : 0;
    EXPECT_EQ(table.height(), table.horizontalHeader()->height() + 92 + 2 * table.frameWidth() + bar);

    QTRY_VERIFY(info->isVisible());
    const QHeaderView* header = table.horizontalHeader();
    // The button sits 18 + 4 = 22 pixels left of the section's right edge. In a section 20 wide
    // that would be -2, outside the section, so the button is hidden there and comes back once the
    // width allows it.
    EXPECT_EQ(info->x(), header->sectionViewportPosition(1) + header->sectionSize(1) - 18 - 4);
    table.setColumnWidth(1, 20);
    EXPECT_FALSE(info->isVisible()) << "too narrow a section hides the button";
    table.setColumnWidth(1, 200);
    EXPECT_TRUE(info->isVisible());
}

}  // namespace
}  // namespace qv::screens::screener
