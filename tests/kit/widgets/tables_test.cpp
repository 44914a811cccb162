/*
 * Runs the table helpers against real widgets: filling and tinting cells, fitting rows and headers
 * to wrapped text, dragging the header's height from the corner button, scrolling sideways and
 * opening links. Filling returns a delta of changed rows, which the row fitting takes to decide
 * what to measure. The header has either a manual height or an automatic one computed from labels,
 * widths, font and style, and its signal reports 0 for automatic. Many tests show the table first,
 * as Qt settles header and scroll bar geometry only for a laid-out widget.
 */
#include "qv_term_desktop/kit/widgets/header.h"
#include "qv_term_desktop/kit/widgets/tables.h"

#include "support/testkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace qv::widgets;

namespace {

// Each text names its own place, such as c7-1 for row 7, column 1. Two grids of the same size are
// therefore equal, and filling with the second must count as no change.
QList<QStringList> grid(int rows, int cols, const QString& tag = QStringLiteral("c"))
{
    QList<QStringList> out;
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        for (int c = 0; c < cols; ++c) row << QStringLiteral("%1%2-%3").arg(tag).arg(r).arg(c);
        out << row;
    }
    return out;
}

}  // namespace

TEST(FillRows, WritesOnlyWhatChangedAndKeepsScroll)
{
    // The table is built without a parent, so the pointer here has to delete it.
    std::unique_ptr<QTableWidget> table(build_table({"a", "b", "c"}));
    table->resize(300, 200);
    table->show();
    const RowsDelta first = fill_rows(table.get(), grid(100, 3));
    EXPECT_TRUE(first.resized);
    EXPECT_EQ(first.changed.size(), 100);

    QSignalSpy writes(table->model(), &QAbstractItemModel::dataChanged);
    const RowsDelta same = fill_rows(table.get(), grid(100, 3));
    EXPECT_FALSE(same.any());
    EXPECT_EQ(writes.count(), 0);

    table->verticalScrollBar()->setValue(40);
    auto rows = grid(100, 3);
    // The edits are made in row 7 and then row 3, yet the delta must list them in ascending order.
    rows[7][1] = "new";
    rows[3][2] = "new";
    const RowsDelta one = fill_rows(table.get(), rows);
    EXPECT_FALSE(one.resized);
    EXPECT_EQ(one.changed, (QList<int>{3, 7}));
    EXPECT_EQ(table->verticalScrollBar()->value(), 40);

    // Fewer rows: the position is clamped to the new maximum.
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    const RowsDelta shrunk = fill_rows(table.get(), grid(5, 3));
    EXPECT_TRUE(shrunk.resized);
    EXPECT_LE(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
    EXPECT_EQ(table->rowCount(), 5);
}

TEST(FillRows, ShortRowLeavesOtherCellsAlone)
{
    std::unique_ptr<QTableWidget> table(build_table({"a", "b", "c"}));
    fill_rows(table.get(), grid(2, 3));
    // The second row repeats the text already in its first cell, so only row 0 counts as changed.
    // Cells past the end of a short row keep their text here, unlike in RowsModel::set_rows, which
    // empties them.
    const RowsDelta d = fill_rows(table.get(), {{"x"}, {"c1-0"}});
    EXPECT_EQ(d.changed, QList<int>{0});
    EXPECT_EQ(table->item(0, 0)->text(), "x");
    EXPECT_EQ(table->item(0, 2)->text(), "c0-2");
    EXPECT_EQ(table->item(0, 0)->textAlignment(), int(Qt::AlignCenter));
}

TEST(TintAndForeground, SkipUnchangedAndRestoreDefault)
{
    std::unique_ptr<QTableWidget> table(build_table({"a", "b"}));
    fill_rows(table.get(), grid(3, 2));
    // There is no row 9 in a table of three; such a number is passed over, so a caller may hold on
    // to a set that outlives its rows.
    tint_rows(table.get(), {1, 9}, "#112233");
    EXPECT_EQ(table->item(1, 0)->background().color(), QColor("#112233"));
    EXPECT_EQ(table->item(0, 0)->background().style(), Qt::NoBrush);

    QSignalSpy writes(table->model(), &QAbstractItemModel::dataChanged);
    tint_rows(table.get(), {1, 9}, "#112233");
    EXPECT_EQ(writes.count(), 0);
    fill_rows(table.get(), grid(4, 2));  // same set, new row count: tinted again
    writes.clear();
    // The table has grown from three rows to four since the last tint. Clearing one brush by hand
    // makes it visible that the same set and colour are then applied anew.
    table->item(1, 1)->setBackground(QBrush());
    writes.clear();
    tint_rows(table.get(), {1, 9}, "#112233");
    EXPECT_EQ(table->item(1, 1)->background().color(), QColor("#112233"));

    QTableWidgetItem* item = table->item(0, 0);
    set_foreground(item, QStringLiteral("#ff0000"), true);
    EXPECT_EQ(item->foreground().color(), QColor("#ff0000"));
    EXPECT_TRUE(item->font().bold());
    // No colour removes the role itself instead of storing a default one, and takes the bold
    // weight away with it.
    set_foreground(item, std::nullopt);
    EXPECT_FALSE(item->data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(item->font().bold());
}

TEST(TwoLineRow, LeavesRowCount)
{
    std::unique_ptr<QTableWidget> table(build_table({"a"}));
    fill_rows(table.get(), grid(3, 1));
    // Measuring must not leave a trace: the table still has its three rows afterwards.
    const int h = two_line_row_height(table.get());
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_GE(h, 2 * table->fontMetrics().lineSpacing());
}

TEST(WrappingHeaderTest, ManualHeightFloorAndLabels)
{
    QTableWidget table(0, 2);
    // The table owns the header and deletes it, so this new needs no delete.
    auto* header = new WrappingHeader(&table);
    table.setHorizontalHeader(header);
    table.setHorizontalHeaderLabels({"", "short"});
    header->resizeSection(1, 200);
    const int font_h = QFontMetrics(header->font()).height();
    // 3 is under the floor of font height plus 4, so with a font 16 high the header would take 20.
    // No value at all, as set below, returns it to the automatic height.
    header->set_manual_height(3);
    EXPECT_EQ(header->manual_height(), font_h + 4);
    header->set_manual_height(std::nullopt);
    EXPECT_FALSE(header->manual_height());

    const int one_line = header->auto_height();
    table.setHorizontalHeaderLabels({"", "many words that will need to wrap here"});
    header->resizeSection(1, 40);
    EXPECT_GT(header->auto_height(), one_line);
}

TEST(WrappingHeaderTest, AHiddenTableFitsItsHeaderWhenShown)
{
    // Columns resized while the table is closed away (a curtain) wrap their labels once shown.
    QTableWidget table(0, 2);
    auto* header = new WrappingHeader(&table);
    table.setHorizontalHeader(header);
    table.setHorizontalHeaderLabels({"a", "many words that will need to wrap here"});
    table.resize(300, 200);
    // Wide enough for the long label to stay on one line, which gives the height to compare with.
    header->resizeSection(1, 400);
    table.show();
    const int one_line = header->height();
    table.hide();
    header->resizeSection(1, 40);
    table.show();
    EXPECT_GT(header->height(), one_line);
    EXPECT_EQ(header->height(), header->auto_height());
}

// A header that has measured its labels keeps them for the next resize; every input of a
// measure, changed, must give what a header measuring afresh gives.
TEST(WrappingHeaderTest, KeptMeasuresFollowTextFontWidthAndStyle)
{
    // The defaults are the common starting point; every change below alters a single field, so a
    // failure points at the one input that was missed.
    struct Inputs {
        QString label = QStringLiteral("many words that will need to wrap here");
        int width = 200;
        int point_size = 10;
        QString style;
    };
    // Both the long-lived header and the fresh one are set up through this one function, so they
    // can differ only in what they had measured before.
    const auto apply = [](QTableWidget& table, WrappingHeader& header, const Inputs& in) {
        table.setHorizontalHeaderLabels({QStringLiteral("a"), in.label});
        QFont font = header.font();
        font.setPointSize(in.point_size);
        header.setFont(font);
        header.setStyleSheet(in.style);
        header.resizeSection(1, in.width);
    };
    // A new table has no earlier measures to reuse, which makes its height the reference. Only the
    // number leaves the function, as the table ends with it.
    const auto fresh_height = [&apply](const Inputs& in) {
        QTableWidget table(0, 2);
        auto* header = new WrappingHeader(&table);
        table.setHorizontalHeader(header);
        apply(table, *header, in);
        return header->auto_height();
    };
    struct Change {
        const char* what;
        std::function<void(Inputs&)> change;
    };
    const std::vector<Change> changes = {
        {"text", [](Inputs& in) { in.label = QStringLiteral("short"); }},
        {"width", [](Inputs& in) { in.width = 40; }},
        {"font", [](Inputs& in) { in.point_size = 20; }},
        {"style", [](Inputs& in) { in.style = QStringLiteral("QHeaderView::section { padding: 12px; }"); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        QTableWidget table(0, 2);
        auto* header = new WrappingHeader(&table);
        table.setHorizontalHeader(header);
        Inputs in;
        apply(table, *header, in);
        const int before = header->auto_height();
        EXPECT_EQ(header->auto_height(), before);  // measured again from what it kept
        c.change(in);
        apply(table, *header, in);
        // The inputs hold the change by now, so a header still answering from an old measure would
        // differ from this height.
        const int expected = fresh_height(in);
        EXPECT_NE(expected, before);  // the change matters to the height
        EXPECT_EQ(header->auto_height(), expected);
    }
}

TEST(HeaderGripTest, PressReleaseDragAndDoubleClick)
{
    std::unique_ptr<QTableWidget> table(build_table({"a", "b"}));
    table->show();
    QAbstractButton* corner = corner_button(table.get());
    ASSERT_NE(corner, nullptr);
    corner->resize(30, 30);
    // The cast is unchecked and relies on build_table installing a WrappingHeader.
    auto* header = static_cast<WrappingHeader*>(table->horizontalHeader());
    QSignalSpy spy(header, &WrappingHeader::heightChangedByUser);
    // The corner follows the header's height, so the grip zone is found afresh for every click.
    const auto zone = [corner] { return QPoint(10, corner->height() - 2); };

    // The point lies two pixels above the corner's lower edge, inside the grip. A press and
    // release without a move still reports the height once.
    QTest::mousePress(corner, Qt::LeftButton, {}, zone());
    QTest::mouseRelease(corner, Qt::LeftButton, {}, zone());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);  // automatic header

    header->set_manual_height(60);
    // Far enough from the first click that it cannot count as the second half of a double-click.
    QTest::mousePress(corner, Qt::LeftButton, {}, zone(), QApplication::doubleClickInterval() + 50);
    QTest::mouseRelease(corner, Qt::LeftButton, {}, zone());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 60);

    // A double-click drops the manual 60. It is made of several mouse events, so only the last
    // signal is looked at, not their number.
    QTest::mouseDClick(corner, Qt::LeftButton, {}, zone());
    EXPECT_FALSE(header->manual_height());
    EXPECT_EQ(spy.last().at(0).toInt(), 0);

    // A plain header gets no grip.
    QTableWidget plain(0, 2);
    EXPECT_EQ(enable_header_height_grip(&plain), nullptr);
}

TEST(SidewaysWheel, CtrlShiftScrollsAndKeepsRemainder)
{
    std::unique_ptr<QTableWidget> table(build_table({"a", "b", "c", "d", "e", "f"}));
    // Six columns of 300 make 1800 pixels in a table 300 wide, so the bar can reach the values
    // used below.
    for (int c = 0; c < 6; ++c) table->horizontalHeader()->resizeSection(c, 300);
    // Per-pixel scrolling gives the bar a range wide enough to see single steps.
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->resize(300, 200);
    table->show();
    // Lets the layout set the bar's range first; a value set earlier could be clamped to a smaller
    // maximum.
    QApplication::processEvents();
    // Fixed here so that the distances do not depend on the desktop's own setting. One notch is
    // 120 units, which makes 3 lines of one pixel each: 100 goes to 97 and back.
    QApplication::setWheelScrollLines(3);
    QScrollBar* bar = table->horizontalScrollBar();
    bar->setSingleStep(1);
    bar->setValue(100);
    auto wheel = [&](int dy, Qt::KeyboardModifiers mods) {
        const QPointF at(50, 50);
        QWheelEvent e(at, table->viewport()->mapToGlobal(at), {}, {0, dy}, Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(table->viewport(), &e);
    };
    wheel(120, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), 97);
    wheel(-120, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), 100);
    // Small touchpad deltas add up instead of rounding away to nothing.
    for (int i = 0; i < 4; ++i) wheel(-10, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), 101);
    // Without Shift the wheel must leave the horizontal bar alone.
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 101);
}

TEST(OpenLink, OnlyHttpsWithHost)
{
    for (const char* url :
         {"http://example.com", "file:///etc/passwd", "javascript:alert(1)", "https://", "ftp://x.org/a", ""}) {
        EXPECT_FALSE(open_link(QUrl(QString::fromLatin1(url)))) << url;
    }
}

TEST(ResizeChangedRows, RowsFollowEveryTextAndStyleChangeOfTheirCells)
{
    QTableWidget* table = build_table({QStringLiteral("a"), QStringLiteral("b")});
    std::unique_ptr<QTableWidget> owner(table);
    // Otherwise the last column would take up the spare width instead of the 80 set below.
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->resizeSection(0, 80);
    table->horizontalHeader()->resizeSection(1, 80);
    table->resize(300, 400);
    table->show();
    // The second cell stays the same throughout, so the height follows the first cell's text.
    // Fitting gets the delta of this very fill and has to notice growing and shrinking alike.
    auto fill = [&](const QString& a) {
        const RowsDelta delta = fill_rows(table, {{a, QStringLiteral("x")}});
        resize_changed_rows(table, delta);
        return table->rowHeight(0);
    };
    const int one = fill(QStringLiteral("short"));
    const int wrapped = fill(QStringLiteral("a much longer text that wraps onto lines"));
    EXPECT_GT(wrapped, one);
    EXPECT_EQ(fill(QStringLiteral("short")), one);  // the same text measures the same again
    EXPECT_EQ(fill(QStringLiteral("a much longer text that wraps onto lines")), wrapped);
    // A narrower column wraps the same text further.
    table->horizontalHeader()->resizeSection(0, 40);
    // A new width changes no cell and so appears in no delta; the whole table has to be fitted.
    table->resizeRowsToContents();
    EXPECT_GT(table->rowHeight(0), wrapped);
    // A new style sheet with more padding is measured afresh.
    table->horizontalHeader()->resizeSection(0, 80);
    // Added to the present sheet so that its rules stay. The column is back at 80, which leaves
    // the padding as the only reason for a taller row.
    table->setStyleSheet(table->styleSheet() + QStringLiteral(" QTableView::item { padding: 20px; }"));
    table->resizeRowsToContents();
    EXPECT_GT(table->rowHeight(0), wrapped);
}
