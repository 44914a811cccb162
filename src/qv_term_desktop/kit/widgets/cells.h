#pragma once

// Cells that carry an action: text copied by a click (the whole cell or the clicked line), an
// icon at the right edge that opens a detail, and a share icon beside a result.

#include "qv_term_desktop/kit/widgets/delegates.h"

#include <QList>
#include <QString>

#include <functional>

class QTableView;
class QTableWidget;

namespace qv::widgets {

// Zones at the right edge of a cell (per-line copy glyphs sit at the left edge) and glyph sizes.
inline constexpr int COPY_ZONE = 18;
inline constexpr int COPY_GLYPH = 13;
inline constexpr int ICON_ZONE = 22;
inline constexpr int ICON_GLYPH = 14;
inline constexpr int SHARE_ZONE = 28;
inline constexpr int SHARE_GLYPH = 15;

// The whole cell drawn left of a copy glyph.
class CopyCellDelegate : public WordWrapDelegate {
    Q_OBJECT

public:
    explicit CopyCellDelegate(QObject* parent = nullptr);

protected:
    void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Each line with its own copy glyph at the left; the line under the pointer is highlighted.
class CopyLinesDelegate : public CopyCellDelegate {
    Q_OBJECT

public:
    explicit CopyLinesDelegate(QObject* parent = nullptr);

protected:
    void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A click in a copy column puts the (trimmed) text on the clipboard and shows a toast; in the
// per-line columns only the clicked line is copied.
void enable_copy_cells(QTableView* table, const QList<int>& columns, std::function<void(const QString&)> on_copied = {},
                       const QList<int>& per_line = {});

// A glyph at the right edge of cells whose icon flag is on.
class IconCellDelegate : public WordWrapDelegate {
    Q_OBJECT

public:
    IconCellDelegate(QObject* parent, QString name, QString role = QStringLiteral("text_muted"));

protected:
    void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QString name_;
    QString role_;
};

// on_click(row) for a click inside the icon zone of a cell whose flag is on.
IconCellDelegate* icon_cells(QTableView* table, int col, const QString& name, std::function<void(int row)> on_click,
                             const QString& role = QStringLiteral("text_muted"));
// Turns a cell's icon on or off; the tooltip belongs to the icon.
void set_cell_icon(QTableWidget* table, int row, int col, bool on, const QString& tip = {});

// Coloured lines with a share glyph at the right edge of rows whose share flag is on.
class ShareCellDelegate : public LineColorDelegate {
    Q_OBJECT

public:
    ShareCellDelegate(QObject* parent, LineColorFn color_of);

protected:
    void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A release of any button on the share glyph calls on_share(row) on the next turn of the loop;
// the table sees neither the click nor a selection change (presses on the glyph are kept from
// it as well).
ShareCellDelegate* enable_share_cells(QTableView* table, int column, LineColorFn color_of,
                                      std::function<void(int row)> on_share);
void set_share_rows(QTableWidget* table, int col, const QList<bool>& flags);

// True while the mouse pointer is over the cell of the index in its view.
bool pointer_in_cell(const QStyleOptionViewItem& option);

}  // namespace qv::widgets
