/*
 * Adds clickable glyphs to table cells: copying a cell or one of its lines, an icon shown by a
 * flag, and a share mark. Each kind pairs a delegate that narrows or replaces the text drawing and
 * paints the glyph with a click handler that repeats the same geometry, so what is lit and what
 * reacts agree. Hover and most clicks use the pointer position kept by one tracker per viewport,
 * which the enabling functions install before anything else. Flags travel through item data roles,
 * so a row without its flag draws and behaves as a plain cell. Delegates and handlers are children
 * of the table and go with it.
 */
#include "qv_term_desktop/kit/widgets/cells.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace qv::widgets {

namespace {

// The last pointer position inside a viewport, so delegates and click handlers agree on where
// the pointer is without asking the window system.
class PointerTracker : public QObject {
public:
    // The class has no Q_OBJECT macro, so findChild cannot tell it from other QObjects by type.
    // The name alone identifies it, and no other direct child of a viewport may use it.
    static constexpr const char* NAME = "qvPointerTracker";
    explicit PointerTracker(QWidget* viewport) : QObject(viewport)
    {
        setObjectName(QLatin1String(NAME));
        viewport->installEventFilter(this);
    }
    std::optional<QPoint> pos;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            break;
        // Without this the last cell would stay lit after the pointer has left the table.
        case QEvent::Leave:
            pos.reset();
            break;
        default:
            break;
        }
        // Only watches: the event always goes on to the viewport.
        return false;
    }
};

PointerTracker* tracker_of(QWidget* viewport)
{
    if (!viewport) return nullptr;
    return viewport->findChild<PointerTracker*>(QLatin1String(PointerTracker::NAME), Qt::FindDirectChildrenOnly);
}

// Mouse tracking for the hover tints, and the tracker that remembers the pointer.
void track_pointer(QTableView* table)
{
    // Without mouse tracking Qt sends moves only while a button is held, and the stored position
    // would not follow a hovering pointer.
    table->setMouseTracking(true);
    table->viewport()->setMouseTracking(true);
    // Several kinds of cells can be enabled on one table; they share the first tracker.
    if (!tracker_of(table->viewport())) new PointerTracker(table->viewport());
}

// The pointer in the viewport of the view that draws the option, if known.
std::optional<QPoint> pointer_of(const QStyleOptionViewItem& option)
{
    // The tracker stores viewport coordinates, the same ones option.rect uses, so the two compare
    // directly. An option drawn for something other than an item view has no known pointer.
    auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    PointerTracker* t = view ? tracker_of(view->viewport()) : nullptr;
    return t ? t->pos : std::nullopt;
}

std::optional<QPoint> pointer_of(QTableView* table)
{
    PointerTracker* t = tracker_of(table->viewport());
    return t ? t->pos : std::nullopt;
}

// An empty text and a lone dash count as no value: they get no copy glyph and a click does not
// touch the clipboard.
bool copyable(const QString& text)
{
    return !text.isEmpty() && text != u"—";
}

// The strip at the cell's right edge: a cell at x = 100, 80 wide, with a zone of 20 gives x = 160
// and width 20. in_right_zone starts at the same x, so the painted strip and the clickable one
// must change together.
QRect right_zone(const QRect& cell, int zone)
{
    return {cell.left() + cell.width() - zone, cell.top(), zone, cell.height()};
}

// The width stops at zero, so a column narrower than the zone never gives the text a negative
// rectangle.
QRect without_zone(const QRect& cell, int zone)
{
    return {cell.left(), cell.top(), std::max(0, cell.width() - zone), cell.height()};
}

void draw_glyph(QPainter* painter, const QString& name, const QString& color, int size, const QRect& zone,
                const QWidget* widget)
{
    // Centres the glyph in its zone: a 14 px glyph in a zone 20 wide starts 3 px in. The pixmap is
    // requested for the widget's pixel ratio and drawn into this logical size.
    const QRect r(zone.left() + (zone.width() - size) / 2, zone.top() + (zone.height() - size) / 2, size, size);
    painter->drawPixmap(r, design::pixmap(name, color, size, pixel_ratio(widget)));
}

// Tests only the left limit; callers have already established which cell the click belongs to.
bool in_right_zone(const QRect& cell, int zone, int x)
{
    return x >= cell.left() + cell.width() - zone;
}

}  // namespace

// An unknown position, as after the pointer has left, counts as outside.
bool pointer_in_cell(const QStyleOptionViewItem& option)
{
    const auto pos = pointer_of(option);
    return pos && option.rect.contains(*pos);
}

// ---- copy cells ----

CopyCellDelegate::CopyCellDelegate(QObject* parent) : WordWrapDelegate(parent)
{}

// The text gets the cell without the glyph's strip, so the two never overlap. The glyph lights up
// for the whole cell because a click anywhere in it copies.
void CopyCellDelegate::draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem rest = option;
    rest.rect = without_zone(option.rect, COPY_ZONE);
    WordWrapDelegate::draw(painter, rest, index);
    if (!copyable(index.data(Qt::DisplayRole).toString())) return;
    const design::Palette& p = design::colors();
    draw_glyph(painter, QStringLiteral("copy"), pointer_in_cell(option) ? p.text : p.text_muted, COPY_GLYPH,
               right_zone(option.rect, COPY_ZONE), option.widget);
}

CopyLinesDelegate::CopyLinesDelegate(QObject* parent) : CopyCellDelegate(parent)
{}

void CopyLinesDelegate::draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!copyable(text)) {
        // Calls the base drawing directly, past CopyCellDelegate, so a cell without a value keeps
        // its full width.
        WordWrapDelegate::draw(painter, option, index);
        return;
    }
    const QStyleOptionViewItem o = draw_without_text(painter, option, index);
    const QStringList lines = text.split(u'\n');
    const QFontMetricsF fmf(o.font);
    const LineLayout layout = line_layout(o.rect, int(lines.size()), fmf);
    const auto pos = pointer_of(o);
    // A click picks its line through line_at as well, so the lit glyph shows which line would be
    // copied; -1 lights none.
    const int hovered = pos && o.rect.contains(*pos) ? line_at(o.rect, int(lines.size()), fmf, pos->y()) : -1;
    const int room = std::max(0, o.rect.width() - COPY_ZONE - 4);
    const int step = int(layout.step);
    const QFontMetrics fm(o.font);
    const design::Palette& p = design::colors();
    const double ratio = pixel_ratio(o.widget);
    painter->save();
    painter->setPen(cell_text_color(o));
    painter->setFont(o.font);
    for (int i = 0; i < lines.size(); ++i) {
        // Each top is computed from the unrounded step, so rounding does not add up: with a step
        // of 16.6 the fourth line starts at int(49.8) = 49, where adding 16 each time would give
        // 48.
        const int top = int(layout.top + i * layout.step);
        const QPixmap glyph =
            design::pixmap(QStringLiteral("copy"), i == hovered ? p.text : p.text_muted, COPY_GLYPH, ratio);
        painter->drawPixmap(QRect(o.rect.left() + 2, top + (step - COPY_GLYPH) / 2, COPY_GLYPH, COPY_GLYPH), glyph);
        // A long line is elided rather than wrapped, which keeps each text line in its own band
        // beside its glyph.
        painter->drawText(QRect(o.rect.left() + COPY_ZONE, top, room, step), Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(lines[i], Qt::ElideRight, room));
    }
    painter->restore();
}

// Call it once per table: every call connects another clicked handler, and a column named twice
// would copy and notify twice. A column listed only in per_line gets nothing, because columns
// decides which ones take part.
void enable_copy_cells(QTableView* table, const QList<int>& columns, std::function<void(const QString&)> on_copied,
                       const QList<int>& per_line)
{
    track_pointer(table);
    for (int col : columns) {
        if (per_line.contains(col)) {
            // A view does not take ownership of its delegates, so the table is made the parent.
            table->setItemDelegateForColumn(col, new CopyLinesDelegate(table));
        } else {
            table->setItemDelegateForColumn(col, new CopyCellDelegate(table));
        }
    }
    QObject::connect(table, &QAbstractItemView::clicked, table,
                     [table, columns, per_line, on_copied = std::move(on_copied)](const QModelIndex& index) {
                         const int col = index.column();
                         if (!columns.contains(col)) return;
                         // Taken from the model, so the clipboard receives the full text even
                         // where the cell shows it elided.
                         QString text = index.data(Qt::DisplayRole).toString().trimmed();
                         const QRect cell = table->visualRect(index);
                         if (per_line.contains(col) && !text.isEmpty()) {
                             QStringList lines = text.split(u'\n');
                             for (QString& line : lines) line = line.trimmed();
                             const auto pos = pointer_of(table);
                             // The tracker saw the mouse release before the view emitted clicked,
                             // so this is where the button was let go. With no known pointer the
                             // middle of the cell chooses the line.
                             const double y = pos ? pos->y() : cell.center().y();
                             text = lines[line_at(cell, int(lines.size()), QFontMetricsF(table->font()), y)];
                         }
                         // Checked after the line is chosen, so a blank line or a dash within a
                         // cell that has other values is not copied.
                         if (!copyable(text)) return;
                         QApplication::clipboard()->setText(text);
                         // The message is anchored at the middle of the cell's top edge, in screen
                         // coordinates.
                         toast(qv::t(u"common.copied"), table,
                               table->viewport()->mapToGlobal(QPoint(cell.center().x(), cell.top())));
                         if (on_copied) on_copied(text);
                     });
}

// ---- icon cells ----

IconCellDelegate::IconCellDelegate(QObject* parent, QString name, QString role)
    : WordWrapDelegate(parent), name_(std::move(name)), role_(std::move(role))
{}

void IconCellDelegate::draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Without the flag no strip is reserved and the text has the whole cell.
    if (!index.data(ICON_FLAG_ROLE).toBool()) {
        WordWrapDelegate::draw(painter, option, index);
        return;
    }
    QStyleOptionViewItem rest = option;
    rest.rect = without_zone(option.rect, ICON_ZONE);
    WordWrapDelegate::draw(painter, rest, index);
    const QRect zone = right_zone(option.rect, ICON_ZONE);
    const auto pos = pointer_of(option);
    const design::Palette& p = design::colors();
    // Lights up only over the strip, since a click on the rest of the cell does not count. The
    // resting colour is looked up by role at each paint, so it follows the current palette.
    draw_glyph(painter, name_, pos && zone.contains(*pos) ? p.text : p.role(role_), ICON_GLYPH, zone, option.widget);
}

IconCellDelegate* icon_cells(QTableView* table, int col, const QString& name, std::function<void(int row)> on_click,
                             const QString& role)
{
    track_pointer(table);
    auto* delegate = new IconCellDelegate(table, name, role);
    table->setItemDelegateForColumn(col, delegate);
    QObject::connect(table, &QAbstractItemView::clicked, table,
                     [table, col, on_click = std::move(on_click)](const QModelIndex& index) {
                         if (index.column() != col || !index.data(ICON_FLAG_ROLE).toBool()) return;
                         const int row = index.row();
                         const auto pos = pointer_of(table);
                         const QRect cell = table->visualRect(index);
                         // Unlike a copy cell, an unknown pointer means no action: nothing then
                         // tells a click on the icon from one on the text.
                         if (!pos || !in_right_zone(cell, ICON_ZONE, pos->x())) return;
                         if (on_click) on_click(row);
                     });
    return delegate;
}

// Writes only what differs, so refreshing a table with the same flags does not raise item changes.
// Switching the icon off also clears its tip, and a cell without an item is left alone.
void set_cell_icon(QTableWidget* table, int row, int col, bool on, const QString& tip)
{
    QTableWidgetItem* item = table->item(row, col);
    if (!item) return;
    if (item->data(ICON_FLAG_ROLE) != QVariant(on)) item->setData(ICON_FLAG_ROLE, on);
    const QString wanted = on ? tip : QString();
    if (item->toolTip() != wanted) item->setToolTip(wanted);
}

// ---- share cells ----

ShareCellDelegate::ShareCellDelegate(QObject* parent, LineColorFn color_of)
    : LineColorDelegate(parent, std::move(color_of))
{}

// Without the share flag the cell is drawn whole by the line colour delegate; with it, the same
// drawing gets the narrowed cell and keeps its colours clear of the glyph.
void ShareCellDelegate::draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.data(SHARE_ROLE).toBool()) {
        LineColorDelegate::draw(painter, option, index);
        return;
    }
    QStyleOptionViewItem rest = option;
    rest.rect = without_zone(option.rect, SHARE_ZONE);
    LineColorDelegate::draw(painter, rest, index);
    const design::Palette& p = design::colors();
    draw_glyph(painter, QStringLiteral("share"), pointer_in_cell(option) ? p.text : p.text_muted, SHARE_GLYPH,
               right_zone(option.rect, SHARE_ZONE), option.widget);
}

namespace {

// Handles the share glyph in an event filter instead of through the clicked signal, because the
// view has already changed its selection by the time clicked is emitted.
class ShareClicks : public QObject {
public:
    ShareClicks(QTableView* table, int column, std::function<void(int)> on_share)
        : QObject(table), table_(table), viewport_(table->viewport()), column_(column), on_share_(std::move(on_share))
    {
        table->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Events still reach the viewport while the table is being destroyed: the table is asked
        // nothing before the event is known to be a click on its viewport.
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseButtonRelease) {
            return false;
        }
        if (watched != viewport_) return false;
        // Read from the event rather than from the tracker: this filter is installed later, so Qt
        // runs it first, and the tracker does not yet hold this position.
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = table_->indexAt(pos);
        if (!index.isValid() || index.column() != column_ || !index.data(SHARE_ROLE).toBool()) {
            return false;
        }
        if (!in_right_zone(table_->visualRect(index), SHARE_ZONE, pos.x())) return false;
        // The press is kept from the table as well: the view selects a row on the press, and a
        // click on the glyph must leave the selection as it was.
        if (type != QEvent::MouseButtonRelease) return true;
        // The row is kept as a number because a model index should not be held until a later
        // event.
        const int row = index.row();
        // Later, so the handler may open a dialog without the table being inside its own event.
        QTimer::singleShot(0, table_, [on_share = on_share_, row] {
            if (on_share) on_share(row);
        });
        return true;
    }

private:
    QTableView* table_;
    const QObject* viewport_;  // compared only
    int column_;
    std::function<void(int)> on_share_;
};

}  // namespace

ShareCellDelegate* enable_share_cells(QTableView* table, int column, LineColorFn color_of,
                                      std::function<void(int row)> on_share)
{
    track_pointer(table);
    auto* delegate = new ShareCellDelegate(table, std::move(color_of));
    table->setItemDelegateForColumn(column, delegate);
    // Owned by the table through its parent, so the pointer is not kept.
    new ShareClicks(table, column, std::move(on_share));
    return delegate;
}

void set_share_rows(QTableWidget* table, int col, const QList<bool>& flags)
{
    // A list shorter than the table leaves the remaining rows unflagged: with two flags, row 2
    // gets false without reading past the end.
    set_column_role(table, col, SHARE_ROLE, [&](int row) { return QVariant(row < flags.size() && flags[row]); });
}

}  // namespace qv::widgets
