/*
 * Paints table cells that hold one line per leg and turns the leg labels into links. The legs
 * travel as item data under LEGS_ROLE: set_leg_lines writes them, and legs_of reads them back for
 * sizing, painting and hit testing. Painting and hit testing both take their rectangles from
 * geometry(), so a change there moves the text and the clickable area together. The handler
 * filters the viewport's mouse events and keeps the hovered line in the delegate, which underlines
 * it when the cell is repainted. A column must have its LegLinesDelegate before enable_leg_links
 * is called on it.
 */
#include "qv_term_desktop/screens/common/delegates_legs.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/tables.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>

#include <algorithm>
#include <stdexcept>

namespace qv::screens::common {

namespace {

// Moves shorter than this between press and release still count as a click.
constexpr int CLICK_SLOP = 4;

}  // namespace

LegLines legs_of(const QModelIndex& index)
{
    // An item without this role, or with a value of another type, gives an empty list, on which
    // sizeHint and draw fall back to the word-wrap base class.
    const QVariant v = index.data(widgets::LEGS_ROLE);
    return v.canConvert<LegLines>() ? v.value<LegLines>() : LegLines();
}

// ---- LegLinesDelegate ----

LegLinesDelegate::LegLinesDelegate(QObject* parent) : widgets::WordWrapDelegate(parent)
{}

std::optional<LegHover> LegLinesDelegate::set_hover(std::optional<LegHover> hover)
{
    // After the swap the parameter holds the old value, which change_hover needs to repaint the
    // cell that lost the hover.
    std::swap(hover_, hover);
    return hover;
}

QList<LegLinesDelegate::Geom> LegLinesDelegate::geometry(const QStyleOptionViewItem& option, const LegLines& legs,
                                                         bool dark, double ratio) const
{
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics fm(option.font);
    const QFontMetrics bfm(bold);
    const QRect cell = option.rect;
    const widgets::LineLayout layout = widgets::line_layout(cell, int(legs.size()), QFontMetricsF(option.font));
    const int step = int(layout.step);
    const int mark = std::clamp(step - 2, widgets::MARK_MIN, widgets::MARK_MAX);
    int widest_role = 0;
    for (const LegLine& leg : legs) widest_role = std::max(widest_role, bfm.horizontalAdvance(leg.role));
    // The role column fits the widest bold role plus slack, but takes no more than the cell leaves
    // after padding, two gaps and a mark. The mark is counted even when no leg has one. The inner
    // max keeps the width from going negative in a very narrow cell.
    const int role_col =
        std::min(widest_role + widgets::LEG_SLACK,
                 std::max(0, cell.width() - widgets::CELL_TEXT_PAD - widgets::LEG_GAP - mark - widgets::LEG_GAP));
    const int cell_right = cell.left() + cell.width();

    QList<Geom> out;
    out.reserve(legs.size());
    for (int i = 0; i < legs.size(); ++i) {
        const LegLine& leg = legs[i];
        Geom g;
        g.color = leg.color;
        if (!leg.exchange.isEmpty()) g.glyph = design::brand_pixmap(leg.exchange, dark, mark, ratio);
        // Without a pixmap the label moves left into the mark's place, so labels within one cell
        // can start at different positions.
        const int mark_w = g.glyph.isNull() ? 0 : mark + widgets::LEG_GAP;
        const int room = cell.width() - widgets::CELL_TEXT_PAD - widgets::LEG_GAP - mark_w;
        g.role = bfm.elidedText(leg.role, Qt::ElideRight, role_col);
        g.label = fm.elidedText(leg.label, Qt::ElideRight, std::max(0, room - role_col));
        int x = cell.left() + widgets::CELL_TEXT_PAD / 2;
        const int y = int(layout.top + i * layout.step);
        g.role_rect = QRect(x, y, role_col, step);
        x += role_col + widgets::LEG_GAP;
        if (!g.glyph.isNull()) g.mark_rect = QRect(x, y + (step - mark) / 2, mark, mark);
        x += mark_w;
        // The width is that of the elided text, so the blank space after a label is not part of
        // the link. The upper bound is kept at zero or more because std::clamp needs its bounds in
        // order.
        const int label_w = std::clamp(fm.horizontalAdvance(g.label), 0, std::max(0, cell_right - x));
        g.label_rect = QRect(x, y, label_w, step);
        out.append(g);
    }
    return out;
}

QSize LegLinesDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const LegLines legs = legs_of(index);
    if (legs.isEmpty()) return widgets::WordWrapDelegate::sizeHint(option, index);
    const QFont font = widgets::cell_font(option, index);
    // Rows are refitted whenever a cell of theirs changes; the legs rarely do.
    QString text;
    // The key holds only what affects the size: role, label and whether there is an exchange, but
    // not the colour. The separators keep different legs apart: without them, role "A0" with label
    // "B" and role "A" with label "0B", both without an exchange, would read "A00B".
    for (const LegLine& leg : legs) {
        text += leg.role + QChar(0x1f) + (leg.exchange.isEmpty() ? QChar(u'0') : QChar(u'1')) + leg.label + QChar(0x1e);
    }
    SizeKey key{font, std::move(text)};
    if (const auto it = sizes_.constFind(key); it != sizes_.constEnd()) return *it;
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics fm(font);
    const QFontMetrics bfm(bold);
    int role_col = 0;
    for (const LegLine& leg : legs) role_col = std::max(role_col, bfm.horizontalAdvance(leg.role));
    role_col += widgets::LEG_SLACK;
    int widest = 0;
    for (const LegLine& leg : legs) {
        // Room for the largest mark is reserved whenever an exchange is named, since no pixmap is
        // looked up here.
        const int mark = leg.exchange.isEmpty() ? 0 : widgets::MARK_MAX + widgets::LEG_GAP;
        widest = std::max(widest, role_col + widgets::LEG_GAP + mark + fm.horizontalAdvance(leg.label));
    }
    const QSize size{widest + widgets::CELL_TEXT_PAD, fm.lineSpacing() * int(legs.size()) + widgets::CELL_TEXT_PAD};
    // The cache is emptied as a whole at 5000 entries, which bounds its memory without tracking
    // which sizes are still in use.
    if (sizes_.size() >= 5000) sizes_.clear();
    sizes_.insert(std::move(key), size);
    return size;
}

void LegLinesDelegate::draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const LegLines legs = legs_of(index);
    if (legs.isEmpty()) {
        widgets::WordWrapDelegate::draw(painter, option, index);
        return;
    }
    const QStyleOptionViewItem o = draw_without_text(painter, option, index);
    const QList<Geom> geoms = geometry(o, legs, design::colors().dark, widgets::pixel_ratio(o.widget));
    QFont bold = o.font;
    bold.setBold(true);
    const int cell_right = o.rect.left() + o.rect.width();
    painter->save();
    for (int i = 0; i < geoms.size(); ++i) {
        const Geom& g = geoms[i];
        painter->setFont(bold);
        painter->setPen(QColor(g.color));
        painter->drawText(g.role_rect, Qt::AlignLeft | Qt::AlignVCenter, g.role);
        if (!g.glyph.isNull()) painter->drawPixmap(g.mark_rect, g.glyph);
        QFont font = o.font;
        // An empty hover_ never equals a pair, so nothing is underlined while no label is hovered.
        font.setUnderline(hover_ == LegHover(index.row(), i));
        painter->setFont(font);
        painter->setPen(widgets::cell_text_color(o));
        // The label is drawn in the space up to the cell's right edge; label_rect itself is cut to
        // the measured text and serves for hit testing.
        const QRect r(g.label_rect.left(), g.label_rect.top(), std::max(0, cell_right - g.label_rect.left()),
                      g.label_rect.height());
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, g.label);
    }
    painter->restore();
}

LegLinesDelegate* leg_lines(QTableView* table, int column)
{
    // The view does not take ownership of a column delegate, so the table is made its parent.
    auto* delegate = new LegLinesDelegate(table);
    table->setItemDelegateForColumn(column, delegate);
    return delegate;
}

void set_leg_lines(QTableWidget* table, int col, const QList<LegLines>& rows)
{
    // Rows past the end of the list get empty legs: with 5 table rows and 3 entries, rows 3 and 4
    // are cleared.
    widgets::set_column_role(table, col, widgets::LEGS_ROLE,
                             [&](int row) { return QVariant::fromValue(row < rows.size() ? rows[row] : LegLines()); });
}

// ---- LegLinkHandler ----

LegLinkHandler::LegLinkHandler(QTableView* table, int column, LegLinesDelegate* delegate, LinkResolver resolver)
    : QObject(table),
      table_(table),
      viewport_(table->viewport()),
      column_(column),
      delegate_(delegate),
      resolver_(std::move(resolver))
{
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    table_->setMouseTracking(true);
    table_->viewport()->setMouseTracking(true);
    table_->viewport()->installEventFilter(this);
}

std::optional<LegLink> LegLinkHandler::link_at(const QPoint& pos) const
{
    const QModelIndex index = table_->indexAt(pos);
    if (!index.isValid() || index.column() != column_) return std::nullopt;
    const LegLines legs = legs_of(index);
    if (legs.isEmpty()) return std::nullopt;
    QStyleOptionViewItem opt;
    opt.rect = table_->visualRect(index);
    opt.font = table_->font();
    const QList<LegLinesDelegate::Geom> geoms =
        delegate_->geometry(opt, legs, design::colors().dark, widgets::pixel_ratio(table_));
    for (int i = 0; i < geoms.size(); ++i) {
        if (!geoms[i].label_rect.contains(pos)) continue;
        // The first label containing the point decides: if its leg has no link, the search ends
        // there. An empty resolver counts as no link.
        const std::optional<QString> link = resolver_ ? resolver_(index.row(), i) : std::nullopt;
        if (link && !link->isEmpty()) return LegLink{index.row(), i, *link};
        return std::nullopt;
    }
    return std::nullopt;
}

void LegLinkHandler::change_hover(std::optional<LegHover> hover)
{
    const std::optional<LegHover> previous = delegate_->set_hover(hover);
    if (previous == hover) return;
    // Both the cell that lost the hover and the one that gained it need a repaint: going from (3,
    // 0) to (5, 1) updates rows 3 and 5.
    for (const auto& h : {previous, hover}) {
        if (h) table_->viewport()->update(table_->visualRect(table_->model()->index(h->first, column_)));
    }
    if (hover) {
        table_->viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        table_->viewport()->unsetCursor();
    }
}

bool LegLinkHandler::eventFilter(QObject* watched, QEvent* event)
{
    // Compared by address: the viewport's events go on while the table is being destroyed.
    if (watched != viewport_) return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto link = link_at(static_cast<QMouseEvent*>(event)->position().toPoint());
        change_hover(link ? std::optional<LegHover>(LegHover(link->row, link->line)) : std::nullopt);
        break;
    }
    case QEvent::Leave:
        change_hover(std::nullopt);
        break;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) press_ = e->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Each left release uses up the stored press. The second release of a double click finds
        // none, because Qt reports the second press as a double-click event, so the link opens
        // once.
        if (e->button() != Qt::LeftButton || !press_) break;
        const QPoint pos = e->position().toPoint();
        // The distance is the sum of both axes: 2 px across and 1 px down is 3 and still a click,
        // while 2 and 2 is 4 and not.
        const bool click = (pos - *press_).manhattanLength() < CLICK_SLOP;
        press_.reset();
        if (!click) break;
        if (const auto link = link_at(pos)) widgets::open_link(QUrl(link->link));
        break;
    }
    default:
        break;
    }
    return false;
}

LegLinkHandler* enable_leg_links(QTableView* table, int col, LinkResolver resolver)
{
    // The handler needs this delegate both for the label rectangles and to hold the hover. The
    // cast gives null for a missing delegate as well as for one of another type.
    auto* delegate = qobject_cast<LegLinesDelegate*>(table->itemDelegateForColumn(col));
    if (!delegate) {
        throw std::invalid_argument("enable_leg_links: install the leg-lines delegate on column " +
                                    std::to_string(col) + " first");
    }
    return new LegLinkHandler(table, col, delegate, std::move(resolver));
}

}  // namespace qv::screens::common
