/*
 * Builds a drop-down list from widget rows, places it beside its anchor and shows it. Clicking a
 * PickerField creates a new PopupList, lets the build hook fill it through the add_ methods and
 * then calls popup(), which measures the finished rows, so rows go in first. A row paints its own
 * box, mark and highlight and turns a mouse release into a callback; the add_ method that made the
 * row decides whether that callback closes the list. A closed list deletes itself, so the field
 * keeps only a QPointer to it.
 */
#include "qv_term_desktop/kit/widgets/popup_list.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/stylesheet.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::widgets {

namespace {

// Left margin of the label, leaving room for what paintEvent draws before it: box and mark give 26
// + 16 + 6 = 48, a mark without a box 10 + 16 + 6 = 32, a box or icon without a mark 26, and bare
// text 10.
int gutter_for(bool check, bool mark, bool icon)
{
    if (mark) return (check ? GUTTER : PLAIN_GUTTER) + MARK + 6;
    return check || icon ? GUTTER : PLAIN_GUTTER;
}

// A row click that closes the list before the callback runs.
std::function<void(PopupRow*)> closing(PopupList* list, std::function<void()> callback)
{
    // Closing only schedules the deletion (WA_DeleteOnClose goes through deleteLater), so the row
    // and this function, which the row owns, still exist while the callback runs.
    return [list, callback = std::move(callback)](PopupRow*) {
        list->close();
        if (callback) callback();
    };
}

}  // namespace

// ---- PopupRow ----

PopupRow::PopupRow(const QString& text, RowOptions options, QWidget* parent)
    : QWidget(parent),
      value(std::move(options.value)),
      label(new QLabel(text, this)),
      check_(options.check),
      brand_(std::move(options.brand)),
      icon_name_(std::move(options.icon_name)),
      on_click_(std::move(options.on_click)),
      on_check_(std::move(options.on_check)),
      active_(options.active),
      gutter_(gutter_for(check_.has_value(), !brand_.isNull(), !icon_name_.isEmpty()))
{
    // gutter_ was computed from the members, because brand and icon name had already been moved
    // out of the options; this relies on gutter_ being declared after them.
    setMinimumHeight(ROW_H);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(gutter_, 2, TEXT_RIGHT, 2);
    row->setSpacing(4);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(label, 1);
    for (const Trailing& entry : options.trailing) {
        QPushButton* button = widgets::icon_button(entry.icon_name, entry.tooltip, TRAILING, TRAILING_GLYPH,
                                                   QStringLiteral("text_muted"), true, this);
        // Copied because entry belongs to the constructor's parameter, which is gone by the time
        // of a click. The button handles the mouse itself, so its click does not count as a row
        // click.
        const auto callback = entry.callback;
        connect(button, &QPushButton::clicked, this, [callback] {
            if (callback) callback();
        });
        buttons.append(button);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
}

QString PopupRow::text() const
{
    return label->text();
}

// Calls no callback, so an owner can use it from on_check without a loop. A row made without a
// check box stays without one.
void PopupRow::set_checked(bool on)
{
    if (!check_ || *check_ == on) return;
    check_ = on;
    update();
}

void PopupRow::set_active(bool on)
{
    if (active_ == on) return;
    active_ = on;
    update();
}

void PopupRow::click()
{
    if (on_click_) on_click_(this);
}

void PopupRow::click_check()
{
    if (on_check_)
        on_check_(!checked());
    else
        click();
}

void PopupRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    hovered_ = true;
    update();
}

void PopupRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hovered_ = false;
    update();
}

void PopupRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The box zone is the fixed GUTTER, not gutter_: x = 25 hits the box, while x = 26, where a
    // mark may follow, hits the row. Without on_check the whole row, box included, is one target.
    if (check_ && on_check_ && event->position().x() < GUTTER)
        click_check();
    else
        click();
}

void PopupRow::paintEvent(QPaintEvent*)
{
    const design::Palette& c = design::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (active_ || hovered_) {
        QColor fill(c.select_fill);
        fill.setAlphaF(active_ ? 0.18 : 0.09);
        painter.fillRect(rect(), fill);
    }
    const qreal ratio = devicePixelRatioF();
    const int top = (height() - BOX) / 2;
    int x = 6;
    if (check_) {
        widgets::paint_check_box(painter, QRect(x, top, BOX, BOX), *check_, ratio);
        x = GUTTER;
    } else if (!icon_name_.isEmpty()) {
        painter.drawPixmap(QRect(x, top, BOX, BOX), design::pixmap(icon_name_, c.text, BOX, ratio));
    }
    if (!brand_.isNull()) {
        // Logical size: at a ratio of 2 the pixmap has twice the pixels, and centring by those
        // would put the mark too high.
        const QSizeF size = brand_.deviceIndependentSize();
        painter.drawPixmap(QPointF(x, (height() - size.height()) / 2.0), brand_);
    }
}

// ---- placement ----

Placement place(const QRect& anchor, const QSize& content, int min_width, const QRect& area, int scrollbar_width)
{
    const QPoint below(anchor.left(), anchor.top() + anchor.height());
    const int room_below = area.bottom() - below.y() - SCREEN_GAP;
    const int room_above = anchor.top() - area.top() - SCREEN_GAP;
    Placement out;
    int height;
    int y;
    // Below wins when the content fits there or has at least as much room as above. With
    // area.bottom() 1079, an anchor at y 1000 of height 24 and content 200 high, there are 51
    // pixels below and 996 above, so the list goes above, at y 800.
    if (content.height() <= room_below || room_below >= room_above) {
        height = std::min(content.height(), std::max(MIN_HEIGHT, room_below));
        y = below.y();
    } else {
        height = std::min(content.height(), std::max(MIN_HEIGHT, room_above));
        y = anchor.top() - height;
        out.above = true;
    }
    int rows_width = content.width();
    if (height < content.height()) {
        rows_width += scrollbar_width;
        out.scrolls = true;
    }
    const int width = std::max({anchor.width(), rows_width, min_width});
    // Shifted left to keep the right edge on the screen: an anchor at 1800, a list 200 wide and
    // area.right() 1919 give x 1719. For a list wider than the area, the left edge wins.
    const int x = std::max(area.left(), std::min(anchor.left(), area.right() - width));
    out.geometry = QRect(x, y, width, height);
    return out;
}

// ---- PopupList ----

PopupList::PopupList(QWidget* anchor, int min_width)
    : QFrame(anchor ? anchor->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint),
      anchor_(anchor),
      min_width_(min_width),
      body_(new QWidget),
      body_layout_(new QVBoxLayout(body_))
{
    setObjectName(QString::fromLatin1(design::POPUP_LIST));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* frame_layout = new QVBoxLayout(this);
    frame_layout->setContentsMargins(1, 1, 1, 1);
    frame_layout->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_->setObjectName(QString::fromLatin1(design::POPUP_BODY));
    body_layout_->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    body_layout_->setSpacing(0);
    // Stays the last item: it takes up spare height so that the rows are not stretched, and
    // insertions go in front of it.
    body_layout_->addStretch();
    scroll->setWidget(body_);
    frame_layout->addWidget(scroll);
}

// Inserts before the closing stretch, as add_separator() does, so rows and separators appear in
// the order they were added. Separators do not enter rows_, so checked_values() and row_for() do
// not meet them.
PopupRow* PopupList::append(PopupRow* row)
{
    body_layout_->insertWidget(body_layout_->count() - 1, row);
    rows_.append(row);
    return row;
}

PopupRow* PopupList::add_action(const QString& text, std::function<void()> callback, const QString& icon_name)
{
    RowOptions options;
    options.icon_name = icon_name;
    options.on_click = closing(this, std::move(callback));
    return append(new PopupRow(text, std::move(options), body_));
}

PopupRow* PopupList::add_check(const QString& text, const QVariant& value, bool checked,
                               std::function<void(const QVariant&, bool)> on_toggle, const QString& brand)
{
    RowOptions options;
    options.check = checked;
    options.value = value;
    if (!brand.isEmpty()) options.brand = design::brand_pixmap(brand, design::colors().dark, MARK, devicePixelRatioF());
    // The row toggles itself and the list stays open. The new state is set before on_toggle runs,
    // so checked_values() called from there already includes it.
    options.on_click = [on_toggle](PopupRow* row) {
        const bool next = !row->checked();
        row->set_checked(next);
        if (on_toggle) on_toggle(row->value, next);
    };
    return append(new PopupRow(text, std::move(options), body_));
}

// Choosing the row closes the list. With both check and on_check set, a click on the box only
// reports the wanted state and does not close it; with check alone, the box is part of the row.
PopupRow* PopupList::add_item(const QString& text, std::function<void()> callback, ItemOptions item)
{
    RowOptions options;
    options.active = item.active;
    options.check = item.check;
    options.on_check = std::move(item.on_check);
    options.trailing = std::move(item.trailing);
    options.value = std::move(item.value);
    options.on_click = closing(this, std::move(callback));
    return append(new PopupRow(text, std::move(options), body_));
}

void PopupList::add_separator()
{
    auto* holder = new QWidget(body_);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(4, 3, 4, 3);
    auto* line = new QFrame(holder);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }").arg(design::colors().border_strong));
    layout->addWidget(line);
    body_layout_->insertWidget(body_layout_->count() - 1, holder);
}

QVariantList PopupList::checked_values() const
{
    QVariantList out;
    for (const PopupRow* row : rows_) {
        if (row->has_check() && row->checked()) out.append(row->value);
    }
    return out;
}

PopupRow* PopupList::row_for(const QVariant& value) const
{
    for (PopupRow* row : rows_) {
        if (row->value == value) return row;
    }
    return nullptr;
}

Placement PopupList::popup()
{
    // Style and fonts have to be applied and the layout brought up to date before sizeHint() is
    // read, or the list would be sized for its unstyled look.
    ensurePolished();
    body_->ensurePolished();
    body_layout_->activate();
    const int frame = 2 * frameWidth() + 2;
    const QSize hint = body_->sizeHint();
    const QSize content(hint.width() + frame, hint.height() + frame);
    QRect anchor_rect(0, 0, 0, 0);
    QRect area(0, 0, 1920, 1080);
    if (anchor_) {
        anchor_rect = QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        if (const QScreen* screen = anchor_->screen()) area = screen->availableGeometry();
    }
    auto* scroll = findChild<QScrollArea*>();
    const int bar = scroll ? scroll->verticalScrollBar()->sizeHint().width() : 0;
    const Placement where = place(anchor_rect, content, min_width_, area, bar);
    setGeometry(where.geometry);
    show();
    return where;
}

void PopupList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
    }
    // No other key acts on the list (there is no keyboard navigation of rows).
    event->accept();
}

// ---- PickerField ----

PickerField::PickerField(const QString& text, const QString& tooltip, int min_width, bool compact, QWidget* parent)
    : QPushButton(text, parent), min_width_(min_width), compact_(compact)
{
    setObjectName(QString::fromLatin1(design::PICKER_FIELD));
    if (compact) setProperty("compact", true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!tooltip.isEmpty()) setToolTip(tooltip);
    connect(this, &QPushButton::clicked, this, [this] { open(); });
}

PopupList* PickerField::open()
{
    // Without a positive minimum the list takes the field's current width. The build hook runs
    // before popup is set, so reading popup there does not give the new list.
    auto* list = new PopupList(this, min_width_ > 0 ? min_width_ : width());
    if (build) build(list);
    popup = list;  // a QPointer: empty again once the list is gone
    list->popup();
    return list;
}

QString PickerField::shown_text() const
{
    // A field 120 wide leaves 120 - 32 = 88 pixels for the text, or 96 when compact; one narrower
    // than the insets gets 0, not a negative width.
    const int room = std::max(0, width() - (compact_ ? COMPACT_INSETS : FIELD_INSETS));
    return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

void PickerField::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shown_text();
    painter.drawControl(QStyle::CE_PushButton, option);
    const int glyph = 10;
    painter.drawPixmap(
        QRect(width() - 16, (height() - glyph) / 2, glyph, glyph),
        design::pixmap(QStringLiteral("chevron-down"), design::colors().text_muted, glyph, devicePixelRatioF()));
}

void PickerField::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The chevron's colour is looked up while painting, so a palette change has to trigger a new
    // paint.
    if (event->type() == QEvent::PaletteChange) update();
}

}  // namespace qv::widgets
