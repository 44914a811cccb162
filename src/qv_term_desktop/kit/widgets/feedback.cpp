/*
 * Drives small feedback and navigation widgets whose visible state follows timers, clicks or mouse
 * events. The status text and the toast run on timers: one falls back to its stored idle text, the
 * other fades, closes and deletes itself. The pager only emits the wanted page; its row changes
 * when the owner passes that page back through `set_pages`. The drag bar turns mouse moves into
 * vertical steps for its callbacks, and the folding section keeps its arrow and its content's
 * visibility in step through one function.
 */
#include "qv_term_desktop/kit/widgets/feedback.h"

#include "qv_term_desktop/kit/design/stylesheet.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/paging.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace qv::widgets {

// ---- StatusLine ----

StatusLine::StatusLine(QWidget* parent, int hold_ms) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    hold_.setSingleShot(true);
    hold_.setInterval(hold_ms);
    // Reads `idle_` when the hold ends, so an idle text set during the hold is the one that
    // appears.
    connect(&hold_, &QTimer::timeout, this, [this] { setText(idle_); });
}

void StatusLine::set_idle(const QString& text)
{
    idle_ = text;
    // During a hold the new idle text is only stored, so it does not cut off the flashed message.
    if (!hold_.isActive()) setText(idle_);
}

void StatusLine::online()
{
    set_idle(t(u"status.online"));
}

void StatusLine::offline()
{
    set_idle(t(u"common.no_connection"));
}

void StatusLine::flash(const QString& text)
{
    if (text.isEmpty()) {
        hold_.stop();
        setText(idle_);
        return;
    }
    setText(text);
    // Starting a running timer begins the interval again, so a second message gets its full hold.
    hold_.start();
}

// ---- Toast ----

Toast::Toast(const QString& text, QWidget* parent)
    : QLabel(text, parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput),
      fade_(new QPropertyAnimation(this, "windowOpacity", this))
{
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The toast is freed by its own close, which the end of the fade triggers.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    const design::Palette& c = design::colors();
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; "
                                 "border-radius: 4px; padding: 4px 10px; font-weight: bold; }")
                      .arg(c.surface_3, c.text, c.border_strong));
    fade_->setDuration(FADE_MS);
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, this, &QWidget::close);
}

void Toast::pop(const QPoint& point)
{
    // The size must be settled before the move, which is computed from it. A 120 by 30 toast for
    // the point (500, 300) lands at (440, 260), its bottom edge at 290.
    adjustSize();
    move(point.x() - width() / 2, point.y() - height() - 10);
    setWindowOpacity(1.0);
    show();
    // With `this` as context the call is dropped if the toast is destroyed first, for example
    // along with its parent.
    QTimer::singleShot(HOLD_MS, this, [this] { fade_->start(); });
}

// An explicit point wins over the anchor; with neither, the toast is placed around the global
// origin. The returned pointer is valid only until the toast closes, about 1.2 seconds later.
Toast* toast(const QString& text, QWidget* anchor, const std::optional<QPoint>& at)
{
    QPoint point;
    if (at)
        point = *at;
    else if (anchor)
        point = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    auto* shown = new Toast(text, anchor);
    shown->pop(point);
    return shown;
}

// ---- PagerBar ----

PagerBar::PagerBar(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this))
{
    row_->setContentsMargins(0, 0, 0, 0);
}

int PagerBar::set_pages(int page, qsizetype total_items, int per_page)
{
    pages_ = text::page_count(total_items, per_page);
    page_ = text::clamp_page(page, pages_);
    const std::pair<int, int> signature{page_, pages_};
    // `built_` starts empty, so the first call builds the row even for page 1 of 1. Later, a new
    // item total that leaves page and page count alone keeps the existing buttons.
    if (built_ != signature) {
        built_ = signature;
        rebuild();
    }
    return page_;
}

QList<QPushButton*> PagerBar::page_buttons() const
{
    return numbers_;
}

QPushButton* PagerBar::nav_button(const QString& glyph, const char* tip_key, int target, bool enabled)
{
    QPushButton* button =
        icon_button(glyph, t(QString::fromLatin1(tip_key)), CONTROL_H, 14, QStringLiteral("text"), false, this);
    button->setEnabled(enabled);
    connect(button, &QPushButton::clicked, this, [this, target] { emit page_changed(target); });
    nav_.append(button);
    return button;
}

void PagerBar::rebuild()
{
    // `takeAt` hands over the layout item but not its widget, so both are disposed of here. The
    // widget goes through `deleteLater` because a rebuild can run inside the `clicked` signal of
    // one of these buttons, when the owner answers `page_changed` with `set_pages`. Hiding it
    // keeps the old button from showing until then.
    while (QLayoutItem* item = row_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    numbers_.clear();
    nav_.clear();
    const int page = page_;
    const int pages = pages_;
    // Block steps are offered only where they would move: in the last block there is no next
    // block to go to.
    const int back_block = text::prev_block_page(page, pages);
    const int next_block = text::next_block_page(page, pages);
    row_->addWidget(
        nav_button(QStringLiteral("chevrons-left"), "strategies.page_first", back_block, back_block != page));
    // On page 1 the target would be 0, but the button is disabled and cannot emit it; the forward
    // step is guarded the same way on the last page.
    row_->addWidget(nav_button(QStringLiteral("chevron-left"), "strategies.page_prev", page - 1, page > 1));
    for (int number : text::page_numbers(page, pages)) {
        auto* button = new QPushButton(QString::number(number), this);
        button->setObjectName(QString::fromLatin1(design::PAGER_BUTTON));
        button->setFixedHeight(CONTROL_H);
        button->setMinimumWidth(32);
        button->setMaximumWidth(38);
        button->setCheckable(true);
        button->setChecked(number == page);
        connect(button, &QPushButton::clicked, this, [this, button, number] {
            // The current page stays marked when it is clicked again.
            if (number == page_) button->setChecked(true);
            emit page_changed(number);
        });
        numbers_.append(button);
        row_->addWidget(button);
    }
    row_->addWidget(nav_button(QStringLiteral("chevron-right"), "strategies.page_next", page + 1, page < pages));
    row_->addWidget(
        nav_button(QStringLiteral("chevrons-right"), "strategies.page_last", next_block, next_block != page));
}

// ---- CurtainGrip ----

CurtainGrip::CurtainGrip(QWidget* parent) : QFrame(parent)
{
    setFixedHeight(8);
    setCursor(Qt::SizeVerCursor);
    restyle(false);
}

void CurtainGrip::restyle(bool hovered)
{
    hovered_ = hovered;
    const design::Palette& c = design::colors();
    // The palette name is part of the key, so a theme change restyles the bar even when the hover
    // state is unchanged. The key is stored before the sheet is set, so a palette event raised by
    // setting it ends at the comparison.
    const std::pair<bool, QString> key{hovered, c.name};
    if (styled_ == key) return;
    styled_ = key;
    setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; border-top: 1px solid %2; }")
                      .arg(hovered ? c.accent : c.border_strong, c.border));
}

void CurtainGrip::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    restyle(true);
}

void CurtainGrip::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    restyle(false);
}

void CurtainGrip::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle(hovered_);
}

void CurtainGrip::mousePressEvent(QMouseEvent* event)
{
    // Global coordinates are used because the bar may move with the panel it drags, which would
    // shift local ones under the pointer.
    last_y_ = event->globalPosition().y();
    event->accept();
}

void CurtainGrip::mouseMoveEvent(QMouseEvent* event)
{
    // Without a press there is no reference point, so plain hovering moves nothing.
    if (!last_y_) return;
    const double y = event->globalPosition().y();
    const double dy = y - *last_y_;
    // Each step is relative to the previous move, not to the press: from 400 to 412 and then 409
    // the callback gets 12 and then -3, positive being downwards.
    last_y_ = y;
    if (on_drag) on_drag(dy);
}

void CurtainGrip::mouseReleaseEvent(QMouseEvent* event)
{
    last_y_.reset();
    event->accept();
    if (on_drag_end) on_drag_end();
}

// ---- CollapsibleSection ----

CollapsibleSection::CollapsibleSection(const QString& title, QWidget* content, bool expanded, QWidget* corner,
                                       QWidget* parent)
    : QWidget(parent), toggle(new QPushButton(this)), title_(title), content_(content), expanded_(expanded)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    toggle->setFlat(true);
    toggle->setStyleSheet(QStringLiteral("QPushButton { text-align: left; font-weight: bold; }"));
    if (corner) {
        auto* header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 6, 0);
        header->setSpacing(4);
        // The stretch gives the title all the free width, which pushes the corner widget to the
        // right edge.
        header->addWidget(toggle, 1);
        header->addWidget(corner, 0, Qt::AlignVCenter);
        column->addLayout(header);
    } else {
        column->addWidget(toggle);
    }
    if (content_) column->addWidget(content_);
    connect(toggle, &QPushButton::clicked, this, [this] {
        expanded_ = !expanded_;
        apply();
    });
    // Brings the arrow and the content in line with the initial state before any click.
    apply();
}

void CollapsibleSection::apply()
{
    if (content_) content_->setVisible(expanded_);
    toggle->setText((expanded_ ? QStringLiteral("▼ ") : QStringLiteral("▶ ")) + title_);
}

}  // namespace qv::widgets
