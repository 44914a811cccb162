#pragma once

// The standard data table and the functions screens use to keep a table in step with live data.
// Tables are refilled on every state frame, so every writer here compares before it writes:
// an unchanged frame touches no item and causes no repaint.

#include "qv_term_desktop/kit/widgets/item_roles.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QAbstractItemModel;
class QAbstractScrollArea;
class QTableView;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace qv::widgets {

struct TableOptions {
    std::optional<QString> key;  // column-store key; none: the layout is not kept
    bool multi = false;          // extended row selection
    bool equal = false;          // columns share the width equally until the user sizes one
    bool movable = false;        // columns can be dragged to another place
    Qt::Alignment header_align = Qt::AlignCenter;
    int header_reserve = 0;                // px kept free under the header labels
    std::optional<QMap<int, int>> floors;  // column -> minimum width while shared equally
    bool fixed_rows = false;
    bool exact_wrap = false;           // measure the style's own text margins
    std::optional<int> default_width;  // every column starts this wide until a layout is saved
};

// A table with whole-row selection, no editing, wrapping header and cells, the header-height
// grip, sideways wheel scrolling and, with a key, its layout kept in the column store.
QTableWidget* build_table(const QStringList& cols, const TableOptions& options = {}, QWidget* parent = nullptr);

// The same table over a model (a model without a parent becomes the view's). Rows of fixed
// height are not offered: they measure a sample item.
QTableView* build_view(QAbstractItemModel* model, const TableOptions& options = {}, QWidget* parent = nullptr);

// Word-wrapped cells drawn by a fresh WordWrapDelegate; with resize_rows every column resize
// refits all rows.
void wrap_cells(QTableView* table, bool resize_rows = true, bool exact = false);

// Height in px of a row holding two text lines. The table's row count is left as it was.
int two_line_row_height(QTableWidget* table);

struct RowsDelta {
    bool resized = false;  // the row count changed
    QList<int> changed;    // rows in which a cell was created or got a new text, ascending
    bool any() const { return resized || !changed.isEmpty(); }
};

// Brings the table to the given texts (row by row, column by column), writing only cells whose
// text differs and keeping the vertical scroll position (clamped to the new maximum). Cells
// beyond a row's texts are left as they are.
RowsDelta fill_rows(QTableWidget* table, const QList<QStringList>& rows);
// Refits all rows when the count changed, else the changed ones whose height could have changed
// (see RowFit).
void resize_changed_rows(QTableView* table, const RowsDelta& delta);

// One exchange code per row; each item of the column shows that exchange's mark as its icon.
void set_brand_icons(QTableWidget* table, int col, const QStringList& codes);
// Text colour ("#rrggbb", or none for the view's default) and weight, each written only when
// it differs.
void set_foreground(QTableWidgetItem* item, const std::optional<QString>& color, bool bold = false);
// Gives the listed rows the background colour and every other row none. Remembers the last
// tint per table and does nothing while rows, row count and colour stay the same.
void tint_rows(QTableWidget* table, const QSet<int>& rows, const QString& color);
// Background of rows that show external orders.
QString external_row_bg();

// The fallback table stylesheet while no palette is active; empty once one is.
QString table_qss();

// Ctrl+Shift with the wheel scrolls the area sideways.
void enable_horizontal_wheel(QAbstractScrollArea* area);

// The one place the kit opens a link in the system's browser. Only https links with a host are
// opened; anything else is refused and logged. True when the link was handed on.
bool open_link(const QUrl& url);

}  // namespace qv::widgets
