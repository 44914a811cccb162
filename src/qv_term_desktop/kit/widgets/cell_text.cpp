#include "qv_term_desktop/kit/widgets/cell_text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>

namespace qv::widgets {

namespace {

// Layouts kept per delegate; a full cache starts again rather than tracking which were used.
constexpr qsizetype MAX_LAYOUTS = 1500;

QStyle* style_for(const QStyleOptionViewItem& o)
{
    return o.widget ? o.widget->style() : QApplication::style();
}

// Lines of the given width stacked from the top. With a height, it stops at the last line that
// fits and tells which it is when more lines follow.
QSizeF stack_lines(QTextLayout& layout, int width, int max_height = -1, int* last_visible = nullptr)
{
    if (last_visible) *last_visible = -1;
    qreal height = 0;
    qreal used = 0;
    layout.beginLayout();
    for (int i = 0;; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        used = std::max(used, line.naturalTextWidth());
        if (max_height > 0 && last_visible && height + line.height() > max_height) {
            const QTextLine next = layout.createLine();
            *last_visible = next.isValid() ? i : -1;
            break;
        }
    }
    layout.endLayout();
    return {used, height};
}

QTextOption text_option(const QStyleOptionViewItem& o)
{
    QTextOption option;
    option.setWrapMode((o.features & QStyleOptionViewItem::WrapText) ? QTextOption::WordWrap : QTextOption::ManualWrap);
    option.setTextDirection(o.direction);
    option.setAlignment(QStyle::visualAlignment(o.direction, o.displayAlignment));
    return option;
}

}  // namespace

bool plain_text_item(const QStyleOptionViewItem& o)
{
    constexpr auto extras = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator;
    return (o.features & QStyleOptionViewItem::HasDisplay) && !(o.features & extras) &&
           o.direction == Qt::LeftToRight && !(o.state & QStyle::State_Editing) &&
           !o.text.contains(QChar(0x9c));  // a length variant the eliding would pick among
}

CellTextCache::Key CellTextCache::key_of(const QStyleOptionViewItem& o)
{
    return {o.text,
            o.font,
            o.rect.size(),
            int(o.displayAlignment),
            int(o.textElideMode),
            int(o.features),
            int(o.state),
            int(o.viewItemPosition) * 8 + int(o.decorationPosition),
            style_for(o)};
}

// What the style does with the text of an item: it places the text's block in the cell, lays the
// text out in the room left by the focus margins, elides the lines that are too wide and the
// last line that is not shown at least half, skips lines above the cell and draws the rest.
// The block's place is asked of the widget's style, style sheet included; a sheet's item rule
// that pads the item without drawing anything of its own (no border, background or image) is
// one the style's own drawing leaves out, so the sheets keep a border in every item rule.
CellTextCache::Entry CellTextCache::lay_out(const QStyleOptionViewItem& o)
{
    QStyle* style = style_for(o);
    const QRect block = style->subElementRect(QStyle::SE_ItemViewItemText, &o, o.widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, o.widget) + 1;
    const QRect room = block.adjusted(margin, 0, -margin, 0);
    const QTextOption option = text_option(o);

    auto layout = std::make_shared<QTextLayout>(o.text, o.font);
    layout->setTextOption(option);
    const bool centred = o.displayAlignment.testFlag(Qt::AlignVCenter);
    int last_visible = -1;
    stack_lines(*layout, room.width(), centred ? room.height() : -1, &last_visible);
    const QRect placed =
        QStyle::alignedRect(Qt::LayoutDirectionAuto, o.displayAlignment, layout->boundingRect().size().toSize(), room);
    QPointF start(room.x(), placed.top());

    QString shown;
    bool changed = false;
    qreal height = 0;
    const int count = layout->lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout->lineAt(i);
        height += line.height();
        if (height + placed.top() <= room.top()) {
            start.ry() += line.height();
            changed = true;
            continue;
        }
        const bool too_wide = line.naturalTextWidth() > room.width();
        bool last_shown = last_visible == i;
        if (!too_wide && i + 1 < count) {
            const int next = int(height + layout->lineAt(i + 1).height() / 2);
            if (next + placed.top() > room.height() + room.top()) last_shown = true;
        }
        QString text = o.text.mid(line.textStart(), line.textLength());
        if (too_wide || last_shown) {
            if (last_shown) {
                if (text.endsWith(QChar::LineSeparator)) text.chop(1);
                text += QChar(0x2026);
            }
            shown += QFontMetrics(o.font).elidedText(text, o.textElideMode, room.width());
            if (i < count - 1 && !shown.endsWith(QChar::LineSeparator)) shown += QChar::LineSeparator;
            changed = true;
        } else {
            shown += text;
        }
        if (height + placed.top() >= room.bottom() || (last_visible >= 0 && last_visible == i)) {
            changed = changed || i + 1 < count;
            break;
        }
    }
    const QPointF offset = start - QPointF(o.rect.topLeft());
    if (shown.isEmpty()) return {nullptr, offset};
    if (changed || last_visible >= 0) {
        layout = std::make_shared<QTextLayout>(shown, o.font);
        layout->setTextOption(option);
        stack_lines(*layout, room.width());
    }
    return {std::move(layout), offset};
}

void CellTextCache::draw(QPainter* painter, const QStyleOptionViewItem& option, const std::function<QString()>& fit)
{
    Key key = key_of(option);
    auto it = entries_.constFind(key);
    if (it == entries_.constEnd()) {
        QStyleOptionViewItem fitted = option;
        fitted.text = fit();
        if (entries_.size() >= MAX_LAYOUTS) entries_.clear();
        it = entries_.insert(std::move(key), lay_out(fitted));
    }
    if (!it->layout || option.text.isEmpty()) return;
    QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active)) group = QPalette::Inactive;
    const QPalette::ColorRole role =
        (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setClipRect(option.rect);
    painter->setPen(option.palette.color(group, role));
    it->layout->draw(painter, QPointF(option.rect.topLeft()) + it->offset);
    painter->restore();
}

}  // namespace qv::widgets
