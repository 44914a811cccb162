#pragma once

// The shared set-up of the screener's filter grids: a table of small fields that never scrolls
// itself (its page does), its column layout kept, and the information buttons on its header.

#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QTableWidget;
class QTableWidgetItem;

namespace qv::screens::screener {

// One column per label, no selection or editing, grid lines, no vertical header or scroll bar;
// the layout is kept under `key`, every column `column_width` wide until one is saved, and
// column 0 `first_width` while none is.
void setup_filter_table(QTableWidget* table, const QStringList& labels, const QString& key, int first_width,
                        int column_width);
// A row label: left, centred vertically, bold unless asked otherwise, neither selectable nor
// editable.
QTableWidgetItem* label_item(const QString& text, bool bold = true);
// Fixes the height at the header, every row, the frame and a visible horizontal scroll bar.
void fit_height(QTableWidget* table);
// An info button at the right end of the column's header section, shown while the section is
// wide enough and in view; a click runs `on_click`, else pops up the tip.
QAbstractButton* header_info(QTableWidget* table, int column, const QString& tip, std::function<void()> on_click = {});

}  // namespace qv::screens::screener
