/*
 * Draws a strip of text sections with an animated underline and reports clicks on them. Each item
 * has a progress from 0 to 1 that sets its text colour and underline length; being active, hovered
 * or lit drives it to 1, and it falls back to 0 once none of these holds. Mouse events go through
 * item_at() to set_hover() or the changed signal. A click does not itself move the active section:
 * the owner answers the signal by calling set_active(). layout_items() must have run before the
 * rects are used for hits, size or painting.
 */
#include "qv_term_desktop/screens/main_window/section_bar_view.h"

#include "qv_term_desktop/kit/design/tokens.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace qv::screens::main_window {

SectionBar::SectionBar(const QList<QPair<QString, QString>>& sections, const QString& active,
                       const QStringList& actions, QWidget* parent)
    : QWidget(parent), active_(active)
{
    font_ = QFont(design::TYPE.mono);
    font_.setPixelSize(design::TYPE.size_md);
    // Copied before the letter spacing is set, because layout_items() needs the unspaced width of
    // a letter.
    plain_font_ = font_;
    font_.setLetterSpacing(QFont::PercentageSpacing, SPACING);
    for (const auto& [name, label] : sections) {
        // Items live on the heap: hover_ and the running animations hold raw pointers to them,
        // which must survive the list growing.
        auto item = std::make_shared<Item>();
        item->name = name;
        // Converted once here, so the measured text is the same as the painted one.
        item->label = label.toUpper();
        item->action = actions.contains(name);
        // The initial section starts fully drawn, without an animation.
        item->progress = name == active ? 1.0 : 0.0;
        items_.append(item);
    }
    setFixedHeight(STRIP_H);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    layout_items();
}

SectionBar::~SectionBar() = default;

QStringList SectionBar::names() const
{
    QStringList out;
    for (const auto& item : items_) {
        out.append(item->name);
    }
    return out;
}

// Returns the first match, or null for an unknown name; the public getters turn that null into a
// zero, false or empty result.
SectionBar::Item* SectionBar::find(const QString& name)
{
    for (const auto& item : items_) {
        if (item->name == name) {
            return item.get();
        }
    }
    return nullptr;
}

const SectionBar::Item* SectionBar::find(const QString& name) const
{
    return const_cast<SectionBar*>(this)->find(name);
}

double SectionBar::progress(const QString& name) const
{
    const Item* item = find(name);
    return item ? item->progress : 0.0;
}

bool SectionBar::lit(const QString& name) const
{
    const Item* item = find(name);
    return item && item->lit;
}

QRect SectionBar::item_rect(const QString& name) const
{
    const Item* item = find(name);
    return item ? item->rect : QRect();
}

// Gives the final underline width with full set, else the width drawn at this moment, rounded as
// in paintEvent().
int SectionBar::line_width(const QString& name, bool full) const
{
    const Item* item = find(name);
    if (!item) {
        return 0;
    }
    return full ? item->full_width : int(std::lround(item->full_width * item->progress));
}

void SectionBar::layout_items()
{
    const QFontMetrics spaced(font_);
    const QFontMetrics plain(plain_font_);
    int x = LEFT;
    for (const auto& item : items_) {
        const int advance = spaced.horizontalAdvance(item->label);
        item->rect = QRect(x, 0, advance, STRIP_H);
        // The spacing also adds room after the last letter; the underline stops at the letter.
        int extra = 0;
        if (!item->label.isEmpty()) {
            // The excess is the share of the last letter's plain width that the spacing adds. If
            // SPACING were 110 and that letter 8 px wide, extra would be round(0.8) = 1, and an
            // advance of 41 would give a 40 px underline.
            extra = int(std::lround(plain.horizontalAdvance(item->label.back()) * (SPACING - 100.0) / 100.0));
        }
        item->full_width = std::max(0, advance - extra);
        // The gap belongs to no rect, so a pointer between two labels hits no item.
        x += advance + GAP;
    }
}

QSize SectionBar::sizeHint() const
{
    // QRect::right() is the last pixel inside, one less than the edge: a rect at 100 that is 40
    // wide gives 139, so the hint is 139 + 1 + 16 = 156.
    const int right = items_.isEmpty() ? LEFT : items_.back()->rect.right() + 1;
    return {right + 16, STRIP_H};
}

QSize SectionBar::minimumSizeHint() const
{
    return sizeHint();
}

// Replaces a running animation and starts from the current progress, so a change of direction
// halfway does not jump. A finished animation remains in item.animation until the next call
// disposes of it.
void SectionBar::animate(Item& item, double end)
{
    if (item.animation) {
        item.animation->stop();
        item.animation->deleteLater();
        item.animation = nullptr;
    }
    if (item.progress == end) {
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(ANIMATION_MS);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(item.progress);
    animation->setEndValue(end);
    Item* target = &item;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, target](const QVariant& value) {
        target->progress = value.toDouble();
        update();
    });
    item.animation = animation;
    animation->start();
}

void SectionBar::set_active(const QString& name)
{
    if (name == active_) {
        return;
    }
    // The old section keeps its underline while it is hovered or lit.
    if (Item* old = find(active_); old && old != hover_ && !old->lit) {
        animate(*old, 0.0);
    }
    // Stored even if no item has this name; then no section is shown as active.
    active_ = name;
    if (Item* item = find(name)) {
        animate(*item, 1.0);
    }
}

void SectionBar::set_lit(const QString& name, bool on)
{
    Item* item = find(name);
    if (!item || item->lit == on) {
        return;
    }
    item->lit = on;
    // Switching the light off leaves the underline in place if the item is still hovered or
    // active.
    animate(*item, (on || item == hover_ || item->name == active_) ? 1.0 : 0.0);
}

SectionBar::Item* SectionBar::item_at(const QPoint& pos)
{
    for (const auto& item : items_) {
        if (item->rect.contains(pos)) {
            return item.get();
        }
    }
    return nullptr;
}

void SectionBar::set_hover(Item* item)
{
    if (item == hover_) {
        return;
    }
    // Runs before hover_ changes, since the item being left is the one to fade, unless it is
    // active or lit.
    if (hover_ && hover_->name != active_ && !hover_->lit) {
        animate(*hover_, 0.0);
    }
    hover_ = item;
    if (item && item->name != active_) {
        animate(*item, 1.0);
    }
    setCursor(item ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SectionBar::mouseMoveEvent(QMouseEvent* event)
{
    set_hover(item_at(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void SectionBar::leaveEvent(QEvent* event)
{
    set_hover(nullptr);
    QWidget::leaveEvent(event);
}

void SectionBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // An action item reports every left press, even while active; an ordinary section is silent
    // when it is already the active one.
    if (Item* item = item_at(event->position().toPoint()); item && (item->action || item->name != active_)) {
        emit changed(item->name);
    }
}

void SectionBar::resizeEvent(QResizeEvent* event)
{
    layout_items();
    QWidget::resizeEvent(event);
}

void SectionBar::paintEvent(QPaintEvent*)
{
    const design::Palette& palette = design::colors();
    QPainter painter(this);
    painter.fillRect(rect(), QColor(palette.surface_2));
    painter.setPen(QColor(palette.border));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    painter.setFont(font_);
    // Half the sum of strip and font height is the bottom of the centred text: a strip of 40 and a
    // font of 16 would give 28, and the drop is added below that.
    const int line_y = (STRIP_H + QFontMetrics(font_).height()) / 2 + UNDERLINE_DROP;
    for (const auto& item : items_) {
        const QColor color(design::mix(palette.text, palette.text_muted, item->progress));
        painter.setPen(color);
        painter.drawText(item->rect, Qt::AlignLeft | Qt::AlignVCenter, item->label);
        // The underline grows from the label's left edge: a full width of 40 at progress 0.5 draws
        // 20 px, and a width that rounds to 0 draws nothing.
        const int line = int(std::lround(item->full_width * item->progress));
        if (line > 0) {
            painter.fillRect(QRect(item->rect.left(), line_y, line, 1), color);
        }
    }
}

}  // namespace qv::screens::main_window
