/*
 * Exercises the copy, icon and share cells of a table with synthetic clicks and pointer moves,
 * then checks the clipboard, the callbacks, the item data and the drawn glyphs. Each test shows a
 * small table, switches the feature on for some columns and aims at points computed from the
 * cell's rectangle. Glyphs are looked for in the rendered table, while hover effects are compared
 * between single cells painted on their own. Share callbacks arrive after the click, so events are
 * pumped before they are counted.
 */
#include "qv_term_desktop/kit/widgets/cells.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include "support/testkit.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace qv::widgets;

namespace {

// The clipboard outlives a test, so it is filled with this text before a click; finding it
// unchanged proves that nothing was copied.
const QString SENTINEL = QStringLiteral("clipboard before the click");

// A shown table of the given columns of cells (a null text leaves the cell without an item).
std::unique_ptr<QTableWidget> shown_table(const QList<QStringList>& columns, int row_height = 60)
{
    QStringList labels;
    for (int c = 0; c < columns.size(); ++c) labels << QStringLiteral("c%1").arg(c);
    std::unique_ptr<QTableWidget> table(build_table(labels));
    // The row count comes from the first column, so the others must have at least as many texts.
    const int rows = columns.isEmpty() ? 0 : int(columns[0].size());
    table->setRowCount(rows);
    for (int c = 0; c < columns.size(); ++c) {
        table->setColumnWidth(c, 160);
        for (int r = 0; r < rows; ++r) {
            // Null and empty differ here: an empty text still creates an item, which some cases
            // below rely on.
            if (!columns[c][r].isNull()) table->setItem(r, c, new QTableWidgetItem(columns[c][r]));
        }
    }
    for (int r = 0; r < rows; ++r) table->setRowHeight(r, row_height);
    table->resize(160 * int(columns.size()) + 60, rows * row_height + 60);
    table->show();
    // Clicks and rendering need a window that is really on screen. The check is not fatal, so the
    // table is returned even when the wait fails.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    return table;
}

QRect cell_rect(QTableWidget* table, int row, int col)
{
    // In viewport coordinates, the ones mouse events sent to the viewport use.
    return table->visualRect(table->model()->index(row, col));
}

QList<Toast*> toasts(QTableWidget* table)
{
    // Toasts are found as descendants of the table, so a new table starts with none.
    return table->findChildren<Toast*>();
}

// Whether the rectangle of the rendered table holds a pixel far from the colour of its corner.
bool has_ink(QTableWidget* table, const QRect& viewport_rect)
{
    const QImage image = qv::testkit::render(*table);
    // The image covers the whole table with its headers, so the rectangle is moved from viewport
    // to table coordinates. One pixel is taken off each side to keep grid lines from counting as
    // ink.
    const QRect r = viewport_rect.translated(table->viewport()->mapTo(table, QPoint(0, 0))).adjusted(1, 1, -1, -1);
    // The first corner stands for the background, so the area passed in must not have a glyph
    // there.
    const QColor ground = image.pixelColor(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are summed, so 60 in total is the limit: on white,
            // (235, 235, 235) is still ground and (234, 235, 235) is ink.
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) >
                60) {
                return true;
            }
        }
    }
    return false;
}

// One cell painted by its delegate alone, without the view's own hover and selection states,
// so that only what the delegate does with the pointer shows.
QImage paint_cell(QTableWidget* table, int row, int col)
{
    const QModelIndex index = table->model()->index(row, col);
    QStyleOptionViewItem o;
    o.rect = table->visualRect(index);
    o.widget = table;
    o.font = table->font();
    o.palette = table->palette();
    // No hover or selection flag is set, so two images of one cell can differ only through what
    // the delegate itself remembers.
    o.state = QStyle::State_Enabled | QStyle::State_Active;
    QImage image(o.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The delegate paints at the cell's place in the viewport, so the painter is shifted to bring
    // that corner to the image's origin.
    painter.translate(-o.rect.topLeft());
    table->itemDelegateForIndex(index)->paint(&painter, o, index);
    return image;
}

void move_pointer(QTableWidget* table, const QPoint& at)
{
    QWidget* viewport = table->viewport();
    // Sent without a pressed button, as a plain hover, and without touching the system's pointer.
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

}  // namespace

// ---- copy cells ----

TEST(CopyCells, AClickCopiesTheTrimmedCellOrTheClickedLine)
{
    struct Case {
        const char* name;
        QString text;  // null: the cell has no item
        bool per_line;
        int line;          // the line clicked in a per-line cell, -1 for the middle of the cell
        QString expected;  // null: nothing is copied
    };
    // Copying trims the text and skips cells that are empty, have no item or hold only a dash. In
    // a per-line cell the same rules apply to the clicked line alone, so "0.5" over a dash copies
    // nothing when the dash is clicked.
    const QList<Case> cases = {
        {"whole cell, trimmed", QStringLiteral("  ABC-123 \t"), false, -1, QStringLiteral("ABC-123")},
        {"two lines copied whole", QStringLiteral("1 234.50\nUSDT"), false, -1, QStringLiteral("1 234.50\nUSDT")},
        {"dash", QStringLiteral("—"), false, -1, {}},
        {"dash with spaces", QStringLiteral("  —  "), false, -1, {}},
        {"empty", QStringLiteral(""), false, -1, {}},
        {"no item", QString(), false, -1, {}},
        {"second line only", QStringLiteral(" 1 234.50 \n  USDT  "), true, 1, QStringLiteral("USDT")},
        {"first line only", QStringLiteral(" 1 234.50 \n  USDT  "), true, 0, QStringLiteral("1 234.50")},
        {"a dash line", QStringLiteral("0.5\n—"), true, 1, {}},
        {"per-line dash", QStringLiteral("—"), true, -1, {}},
        {"one line per-line", QStringLiteral(" x "), true, 0, QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for every case, so toasts and callbacks of earlier cases cannot be counted
        // again.
        auto table = shown_table({{c.text}, {QStringLiteral("other")}});
        QStringList copied;
        // A per-line column appears in both lists: the first makes it copyable and the last one
        // splits it into lines.
        enable_copy_cells(
            table.get(), {0}, [&](const QString& text) { copied << text; }, c.per_line ? QList<int>{0} : QList<int>{});
        QApplication::clipboard()->setText(SENTINEL);

        const QRect cell = cell_rect(table.get(), 0, 0);
        QPoint at = cell.center();
        if (c.line >= 0) {
            const int lines = int(c.text.trimmed().split(u'\n').size());
            const LineLayout l = line_layout(cell, lines, QFontMetricsF(table->font()));
            at.setY(int(l.top + (c.line + 0.5) * l.step));
        }
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);

        // A refused click must leave no trace at all: clipboard, callback and toast are checked
        // separately, because one could happen without the others.
        if (c.expected.isNull()) {
            EXPECT_EQ(QApplication::clipboard()->text(), SENTINEL);
            EXPECT_TRUE(copied.isEmpty());
            EXPECT_TRUE(toasts(table.get()).isEmpty());
        } else {
            EXPECT_EQ(QApplication::clipboard()->text(), c.expected);
            EXPECT_EQ(copied, QStringList{c.expected});
            ASSERT_EQ(toasts(table.get()).size(), 1);
        }
    }
}

TEST(CopyCells, ClicksOutsideTheCopyColumnsCopyNothing)
{
    auto table = shown_table({{QStringLiteral("A1")}, {QStringLiteral("B1")}});
    int calls = 0;
    // Column 1 is left out of the list, so the click below hits a cell with text that is not
    // copyable.
    enable_copy_cells(table.get(), {0}, [&](const QString&) { ++calls; });
    QApplication::clipboard()->setText(SENTINEL);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell_rect(table.get(), 0, 1).center());
    EXPECT_EQ(QApplication::clipboard()->text(), SENTINEL);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(toasts(table.get()).isEmpty());

    // Without a callback a copy still happens.
    auto plain = shown_table({{QStringLiteral("A1")}});
    enable_copy_cells(plain.get(), {0});
    QTest::mouseClick(plain->viewport(), Qt::LeftButton, {}, cell_rect(plain.get(), 0, 0).center());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("A1"));
}

TEST(CopyCells, TheToastSaysCopiedInTheInterfaceLanguageAboveTheCell)
{
    struct Case {
        const char* language;
        const char* text;
    };
    for (const Case& c : {Case{"ru", "Скопировано"}, Case{"en", "Copied"}}) {
        SCOPED_TRACE(c.language);
        // Set before the click, since the toast takes its text when it is shown.
        qv::i18n::set_language(QString::fromLatin1(c.language));
        auto table = shown_table({{QStringLiteral("ID-7")}});
        enable_copy_cells(table.get(), {0});
        const QRect cell = cell_rect(table.get(), 0, 0);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        const QList<Toast*> shown = toasts(table.get());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0]->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(shown[0]->text(), qv::t(u"common.copied"));
        // The middle of the cell's top edge in global coordinates, from which the toast's place is
        // measured.
        const QPoint anchor = table->viewport()->mapToGlobal(QPoint(cell.center().x(), cell.top()));
        EXPECT_EQ(shown[0]->x(), anchor.x() - shown[0]->width() / 2);
        // QRect's bottom is the last row inside, hence the + 1. With the anchor at y 300 the
        // toast's last row is 289, which leaves a gap of 10 pixels.
        EXPECT_EQ(shown[0]->geometry().bottom() + 1, anchor.y() - 10);
    }
    // The language is shared by the whole process, so it goes back to English for the tests that
    // follow.
    qv::i18n::set_language(QStringLiteral("en"));
}

TEST(CopyCells, TheGlyphShowsOnlyOnCopyableCells)
{
    auto table = shown_table({{QStringLiteral("A"), QStringLiteral("—"), QString()},
                              {QStringLiteral("x\ny"), QStringLiteral("—"), QString()}});
    enable_copy_cells(table.get(), {0, 1}, {}, {1});
    // Without tracking, Qt reports moves only while a button is down and the glyphs could not
    // react to hovering.
    EXPECT_TRUE(table->hasMouseTracking());
    EXPECT_TRUE(table->viewport()->hasMouseTracking());
    EXPECT_NE(dynamic_cast<CopyLinesDelegate*>(table->itemDelegateForColumn(1)), nullptr);
    // The two columns must get different delegates, as only column 1 was listed as per-line.
    EXPECT_EQ(dynamic_cast<CopyLinesDelegate*>(table->itemDelegateForColumn(0)), nullptr);
    EXPECT_NE(dynamic_cast<CopyCellDelegate*>(table->itemDelegateForColumn(0)), nullptr);

    // Whole-cell glyphs sit in a strip at the right edge. QRect's right is the last column inside,
    // so 1 is added before the zone's width is taken off.
    auto right_zone = [&](int row) {
        const QRect cell = cell_rect(table.get(), row, 0);
        return QRect(cell.right() + 1 - COPY_ZONE, cell.top(), COPY_ZONE, cell.height());
    };
    // Per-line glyphs sit at the left edge instead, so their strip starts at the cell's left.
    auto left_zone = [&](int row) {
        const QRect cell = cell_rect(table.get(), row, 1);
        return QRect(cell.left(), cell.top(), COPY_ZONE, cell.height());
    };
    EXPECT_TRUE(has_ink(table.get(), right_zone(0)));
    EXPECT_FALSE(has_ink(table.get(), right_zone(1)));
    EXPECT_FALSE(has_ink(table.get(), right_zone(2)));
    EXPECT_TRUE(has_ink(table.get(), left_zone(0)));  // the per-line glyphs; the text starts after

    // The glyph brightens while the pointer is over the cell, and only then.
    move_pointer(table.get(), cell_rect(table.get(), 2, 0).center());
    const QImage away = paint_cell(table.get(), 0, 0);
    const QImage lines_away = paint_cell(table.get(), 0, 1);
    move_pointer(table.get(), cell_rect(table.get(), 0, 0).center());
    EXPECT_NE(paint_cell(table.get(), 0, 0), away);
    // Hovering over the neighbour in the same row must leave this cell as it was, so the whole row
    // does not light up.
    EXPECT_EQ(paint_cell(table.get(), 0, 1), lines_away);
    // In a per-line cell only the line under the pointer lights up: each line differs from the
    // other while hovered.
    const QRect two = cell_rect(table.get(), 0, 1);
    // The same line geometry as for clicks: 0.5 and 1.5 steps from the top are the middles of the
    // first and second lines.
    const LineLayout l = line_layout(two, 2, QFontMetricsF(table->font()));
    move_pointer(table.get(), QPoint(two.center().x(), int(l.top + 0.5 * l.step)));
    const QImage first = paint_cell(table.get(), 0, 1);
    move_pointer(table.get(), QPoint(two.center().x(), int(l.top + 1.5 * l.step)));
    const QImage second = paint_cell(table.get(), 0, 1);
    EXPECT_NE(first, lines_away);
    EXPECT_NE(second, lines_away);
    EXPECT_NE(first, second);
    // Leaving the viewport forgets the pointer.
    QEvent leave(QEvent::Leave);
    // With the pointer forgotten, the cell must match the reference image exactly.
    QApplication::sendEvent(table->viewport(), &leave);
    EXPECT_EQ(paint_cell(table.get(), 0, 1), lines_away);
}

// ---- icon cells ----

TEST(IconCells, AClickCountsOnlyInTheZoneOfACellWithItsIconOn)
{
    struct Case {
        const char* name;
        bool on;
        int from_right;  // x of the click: the cell's right edge less this
        int column;
        bool called;
    };
    // The left edge belongs to the zone: a click exactly ICON_ZONE pixels from the right still
    // counts, one pixel further left does not. The flag must also be on, and the column must be
    // the one registered.
    const QList<Case> cases = {
        {"in the zone", true, 10, 0, true},
        {"on the zone's left edge", true, ICON_ZONE, 0, true},
        {"just left of the zone", true, ICON_ZONE + 1, 0, false},
        {"in the middle of the cell", true, 80, 0, false},
        {"icon off", false, 10, 0, false},
        {"another column", true, 10, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto table =
            shown_table({{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("c"), QStringLiteral("d")}});
        QList<int> rows;
        icon_cells(table.get(), 0, QStringLiteral("info"), [&](int row) { rows << row; });
        // Row 1 is used so that the callback's argument is told apart from a default of 0.
        set_cell_icon(table.get(), 1, 0, c.on, QStringLiteral("History"));
        // Column 1 gets the flag in every case although it was never registered, so the last case
        // shows that the flag alone does not make a click count.
        set_cell_icon(table.get(), 1, 1, c.on);
        const QRect cell = cell_rect(table.get(), 1, c.column);
        // Left plus width is one past the last pixel, so from_right counts back from the outer
        // edge and 1 would be the last pixel inside.
        const QPoint at(cell.left() + cell.width() - c.from_right, cell.center().y());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(rows, c.called ? QList<int>{1} : QList<int>{});
    }
}

TEST(IconCells, TheTooltipBelongsToTheIcon)
{
    auto table = shown_table({{QStringLiteral("a"), QString()}});
    // An empty callback is enough here, as nothing is clicked.
    icon_cells(table.get(), 0, QStringLiteral("info"), {});
    QTableWidgetItem* item = table->item(0, 0);

    set_cell_icon(table.get(), 0, 0, true, QStringLiteral("Funding history"));
    EXPECT_TRUE(item->data(ICON_FLAG_ROLE).toBool());
    EXPECT_EQ(item->toolTip(), QStringLiteral("Funding history"));

    // The spy starts after the first write, so it sees just the repeated one. Equal values must
    // not raise dataChanged, which would make the view repaint for nothing.
    QSignalSpy writes(table->model(), &QAbstractItemModel::dataChanged);
    set_cell_icon(table.get(), 0, 0, true, QStringLiteral("Funding history"));
    EXPECT_EQ(writes.count(), 0);

    // Switching the icon off clears the tooltip, even when a new text is passed in the same call.
    set_cell_icon(table.get(), 0, 0, false, QStringLiteral("ignored while off"));
    EXPECT_FALSE(item->data(ICON_FLAG_ROLE).toBool());
    EXPECT_EQ(item->toolTip(), QString());

    // A cell without an item stays without one.
    set_cell_icon(table.get(), 1, 0, true, QStringLiteral("tip"));
    EXPECT_EQ(table->item(1, 0), nullptr);
}

TEST(IconCells, TheGlyphIsDrawnWithTheFlagAndLightsUpOnlyInTheZone)
{
    auto table = shown_table({{QStringLiteral("a"), QStringLiteral("b")}});
    icon_cells(table.get(), 0, QStringLiteral("info"), {});
    auto zone = [&](int row) {
        const QRect cell = cell_rect(table.get(), row, 0);
        return QRect(cell.right() + 1 - ICON_ZONE, cell.top(), ICON_ZONE, cell.height());
    };
    set_cell_icon(table.get(), 0, 0, true);
    EXPECT_TRUE(has_ink(table.get(), zone(0)));
    // Row 1 was never flagged, so its empty zone shows that the glyph depends on the row's own
    // flag.
    EXPECT_FALSE(has_ink(table.get(), zone(1)));

    const QRect cell = cell_rect(table.get(), 0, 0);
    // Parked on the other row to take the reference image of row 0 without hover.
    move_pointer(table.get(), cell_rect(table.get(), 1, 0).center());
    const QImage away = paint_cell(table.get(), 0, 0);
    // Unlike the copy glyph, this one reacts to its zone only: 20 pixels from the left is inside
    // the 160 wide cell but not over the icon.
    move_pointer(table.get(), QPoint(cell.left() + 20, cell.center().y()));
    EXPECT_EQ(paint_cell(table.get(), 0, 0), away);  // over the cell, outside the zone
    move_pointer(table.get(), zone(0).center());
    EXPECT_NE(paint_cell(table.get(), 0, 0), away);
}

// ---- share cells ----

namespace {

struct ShareTable {
    std::unique_ptr<QTableWidget> table;
    QList<int> shared;
};

std::unique_ptr<ShareTable> share_table()
{
    // Kept on the heap because the callback holds the address of this struct; returning the
    // unique_ptr moves the pointer and not the struct, so the address stays valid.
    auto out = std::make_unique<ShareTable>();
    out->table = shown_table({{QStringLiteral("+1.5%"), QStringLiteral("-0.2%"), QStringLiteral("0")},
                              {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}});
    ShareTable* self = out.get();
    enable_share_cells(
        out->table.get(), 0, [](const QString&) { return std::nullopt; }, [self](int row) { self->shared << row; });
    // Two flags for three rows: row 0 is on, row 1 is off and row 2 lies beyond the list, which
    // gives the tests all three situations.
    set_share_rows(out->table.get(), 0, {true, false});
    return out;
}

QPoint share_point(QTableWidget* table, int row, int from_right)
{
    // Row and distance from the right edge to a viewport point, counted as for the icon cells.
    const QRect cell = cell_rect(table, row, 0);
    return {cell.left() + cell.width() - from_right, cell.center().y()};
}

}  // namespace

TEST(ShareCells, ReleaseOfAnyButtonOnTheGlyphSharesLaterAndLeavesTheTableAlone)
{
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(int(button));
        auto t = share_table();
        QTableWidget* table = t->table.get();
        // Row 2 is selected before the spies are made, so they record only what the click on row 0
        // causes.
        table->selectRow(2);
        QSignalSpy clicks(table, &QTableWidget::cellClicked);
        QSignalSpy selection(table->selectionModel(), &QItemSelectionModel::selectionChanged);
        QSignalSpy current(table->selectionModel(), &QItemSelectionModel::currentChanged);

        QTest::mouseClick(table->viewport(), button, {}, share_point(table, 0, 10));
        // The callback waits for the event loop, so it is still silent straight after the click
        // and comes during the pump.
        EXPECT_TRUE(t->shared.isEmpty());  // not inside the table's own event
        qv::testkit::pump(20);
        EXPECT_EQ(t->shared, QList<int>{0});
        // The table must see nothing of the click: no cellClicked, no change of selection or
        // current cell, and row 2 still the one selected row.
        EXPECT_EQ(clicks.count(), 0);
        EXPECT_EQ(selection.count(), 0);
        EXPECT_EQ(current.count(), 0);
        EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), 2);
    }
}

TEST(ShareCells, OtherClicksReachTheTable)
{
    struct Case {
        const char* name;
        int row;
        int from_right;
    };
    // Each point misses for a different reason: one pixel left of the zone on a flagged row, or
    // inside the zone on a row whose flag is false.
    const QList<Case> cases = {
        {"left of the zone", 0, SHARE_ZONE + 1},
        {"flag off", 1, 10},
        {"beyond the flags list", 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = share_table();
        QTableWidget* table = t->table.get();
        QSignalSpy clicks(table, &QTableWidget::cellClicked);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, share_point(table, c.row, c.from_right));
        // Pumped before checking, because a share that was wrongly queued would otherwise go
        // unnoticed.
        qv::testkit::pump(20);
        EXPECT_TRUE(t->shared.isEmpty());
        // Exactly one normal click gets through, and it moves the current row as in any table.
        EXPECT_EQ(clicks.count(), 1);
        EXPECT_EQ(table->currentRow(), c.row);
    }

    // The zone's left edge belongs to the zone.
    auto t = share_table();
    QTest::mouseClick(t->table->viewport(), Qt::LeftButton, {}, share_point(t->table.get(), 0, SHARE_ZONE));
    qv::testkit::pump(20);
    EXPECT_EQ(t->shared, QList<int>{0});
}

TEST(ShareCells, FlagsFollowTheListAndAreWrittenOnlyWhenTheyChange)
{
    auto t = share_table();
    QTableWidget* table = t->table.get();
    // The raw variant is compared, so an unset role is not mistaken for false.
    auto flag = [&](int row) { return table->item(row, 0)->data(SHARE_ROLE); };
    EXPECT_EQ(flag(0), QVariant(true));
    EXPECT_EQ(flag(1), QVariant(false));
    EXPECT_EQ(flag(2), QVariant(false));  // beyond the list: false, not unset

    // Created after the first flags are in place, so the identical list that follows must add no
    // writes.
    QSignalSpy writes(table->model(), &QAbstractItemModel::dataChanged);
    set_share_rows(table, 0, {true, false});
    EXPECT_EQ(writes.count(), 0);
    // The flags go from on, off, off to off, off, on. Row 1 keeps its value, so two writes are
    // expected and not three.
    set_share_rows(table, 0, {false, false, true});
    EXPECT_EQ(flag(0), QVariant(false));
    EXPECT_EQ(flag(2), QVariant(true));
    EXPECT_EQ(writes.count(), 2);

    // Rows without an item are skipped.
    delete table->takeItem(1, 0);
    // Row 1 is flagged on but has no item, and none may be created for it.
    set_share_rows(table, 0, {false, true, true});
    EXPECT_EQ(table->item(1, 0), nullptr);
}

TEST(ShareCells, TheGlyphShowsOnFlaggedRowsOnly)
{
    auto t = share_table();
    QTableWidget* table = t->table.get();
    auto zone = [&](int row) {
        const QRect cell = cell_rect(table, row, 0);
        return QRect(cell.right() + 1 - SHARE_ZONE, cell.top(), SHARE_ZONE, cell.height());
    };
    // Row 0 alone is flagged. Row 2 lies past the end of the list and must look the same as row 1,
    // which is switched off.
    EXPECT_TRUE(has_ink(table, zone(0)));
    EXPECT_FALSE(has_ink(table, zone(1)));
    EXPECT_FALSE(has_ink(table, zone(2)));
}
