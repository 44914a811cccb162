/*
 * Builds buttons and small form pieces that keep their own geometry and colours whatever style
 * sheet or palette is applied. The two button classes let Qt handle a style event first and then
 * restore their fixed size; the icon button also renders its glyph again when its state or the
 * palette changes. The multi-line button derives its size hint, text boxes and painting from the
 * same split of its text, so these stay in step. The free functions return new widgets; the
 * holders they build take over the widgets placed in them, and a holder made without a parent has
 * to be given one by the caller.
 */
#include "qv_term_desktop/kit/widgets/buttons.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv::widgets {

namespace {

// Both events can let a style sheet set size limits again, which would override an earlier
// setFixedSize.
bool is_restyle(const QEvent* event)
{
    return event->type() == QEvent::Polish || event->type() == QEvent::StyleChange;
}

}  // namespace

// ---- IconButton ----

IconButton::IconButton(const QString& name, const QString& tooltip, int size, int px, const QString& role, bool flat,
                       QWidget* parent)
    : QPushButton(parent), name_(name), role_(role), side_(size), px_(px)
{
    if (!tooltip.isEmpty()) setToolTip(tooltip);
    setFixedSize(side_, side_);
    setIconSize(QSize(px_, px_));
    setFlat(flat);
    setStyleSheet(flat ? QStringLiteral("QPushButton { border: none; background: transparent;"
                                        " padding: 0px; }")
                       : QStringLiteral("QPushButton { border-radius: 6px; padding: 0px; }"));
    // Programmatic changes and clicks both end in `toggled`.
    connect(this, &QAbstractButton::toggled, this, &IconButton::tint);
    // The first icon is made here, since no signal or event has asked for one yet.
    tint();
}

void IconButton::set_icon_name(const QString& name)
{
    name_ = name;
    tint();
}

void IconButton::set_role(const QString& role)
{
    if (role == role_) return;
    role_ = role;
    tint();
}

void IconButton::tint()
{
    // Disabled wins over checked: a checked button that is disabled gets text_faint, not
    // accent_text.
    QString role = isCheckable() && isChecked() ? QStringLiteral("accent_text") : role_;
    if (!isEnabled()) role = QStringLiteral("text_faint");
    const QString color = design::colors().role(role);
    double ratio = devicePixelRatioF();
    if (ratio <= 0) ratio = 1.0;
    tint_role_ = role;
    tint_color_ = color;
    // The glyph is requested for the current device pixel ratio, with 1 as the fallback for a
    // ratio that is not positive.
    setIcon(design::icon(name_, color, px_, ratio));
}

void IconButton::nextCheckState()
{
    QPushButton::nextCheckState();
    tint();
}

QSize IconButton::sizeHint() const
{
    // The hint ignores icon, text and style padding, so layouts reserve exactly the fixed square.
    return {side_, side_};
}

QSize IconButton::minimumSizeHint() const
{
    return {side_, side_};
}

bool IconButton::event(QEvent* event)
{
    // The base class goes first: the size has to be set after the style has applied its own
    // limits.
    const bool handled = QPushButton::event(event);
    // No stylesheet may resize the button.
    if (is_restyle(event)) setFixedSize(side_, side_);
    // A button with its own stylesheet may not see a PaletteChange when the application palette
    // is switched, so the application-wide notice re-tints as well.
    if (event->type() == QEvent::ApplicationPaletteChange) tint();
    return handled;
}

void IconButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // EnabledChange matters because the tint depends on isEnabled(), and the icon is a
    // ready-coloured picture that does not follow the state by itself.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) tint();
}

IconButton* icon_button(const QString& name, const QString& tooltip, int size, int px, const QString& role, bool flat,
                        QWidget* parent)
{
    return new IconButton(name, tooltip, size, px, role, flat, parent);
}

IconButton* refresh_button(QWidget* parent)
{
    return icon_button(QStringLiteral("refresh-cw"), t(u"common.refresh"), 36, 18, QStringLiteral("text"), false,
                       parent);
}

// ---- TightButton ----

TightButton::TightButton(const QString& text, double ratio, int hpad, int height, QWidget* parent)
    : QPushButton(text, parent), ratio_(ratio), hpad_(hpad), fixed_height_(height)
{
    if (fixed_height_ > 0) setFixedHeight(fixed_height_);
}

QStringList TightButton::lines() const
{
    // Empty parts are kept, so a blank line takes up a full step and an empty text still counts as
    // one line.
    return text().split(QLatin1Char('\n'));
}

double TightButton::line_step() const
{
    // A ratio below 1 packs the lines closer than the font asks for: spacing 20 at 0.8 gives a
    // step of 16.
    return fontMetrics().lineSpacing() * ratio_;
}

QSize TightButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const QStringList parts = lines();
    int widest = 0;
    for (const QString& line : parts) widest = std::max(widest, fm.horizontalAdvance(line));
    // Without a fixed height, two lines with a step of 16 need 32 + 8 = 40 px. The width is the
    // widest line plus hpad on both sides.
    const int height = fixed_height_ > 0 ? fixed_height_ : static_cast<int>(line_step() * parts.size()) + 8;
    return {widest + 2 * hpad_, height};
}

QList<QRect> TightButton::line_boxes() const
{
    const int count = static_cast<int>(lines().size());
    const double step = line_step();
    const int font_h = fontMetrics().height();
    // The block of lines is centred vertically. In a 40 px button with two steps of 16 and a font
    // height of 20, top is 4 and the boxes start at y = 2 and y = 18. They overlap by 2 px,
    // because each keeps the full font height so that no glyph is cut.
    const double top = (height() - step * count) / 2.0;
    QList<QRect> boxes;
    for (int i = 0; i < count; ++i) {
        const int y = static_cast<int>(top + step * i + step / 2.0 - font_h / 2.0);
        boxes.append(QRect(0, y, width(), font_h));
    }
    return boxes;
}

bool TightButton::event(QEvent* event)
{
    const bool handled = QPushButton::event(event);
    // A height of 0 means the button is free to follow its size hint, so there is nothing to
    // restore.
    if (fixed_height_ > 0 && is_restyle(event)) setFixedHeight(fixed_height_);
    return handled;
}

void TightButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the frame and background from an option without text; otherwise it would
    // print the label with normal spacing beneath the tight lines.
    option.text.clear();
    style()->drawControl(QStyle::CE_PushButton, &option, &p, this);

    const auto group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    p.setPen(palette().color(group, QPalette::ButtonText));
    const QStringList parts = lines();
    const QList<QRect> boxes = line_boxes();
    // Both lists come from lines(), so the index fits either one.
    for (int i = 0; i < parts.size(); ++i) p.drawText(boxes[i], Qt::AlignCenter, parts[i]);
}

// ---- plain builders ----

QPushButton* square_button(const QString& text, const QString& tooltip, int size, int font_px, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    if (!tooltip.isEmpty()) button->setToolTip(tooltip);
    button->setFixedSize(size, size);
    QString sheet = QStringLiteral("QPushButton { border-radius: 6px; padding: 0px;");
    // With font_px at 0 the rule is left out and the button keeps the font it would otherwise
    // have.
    if (font_px > 0) sheet += QStringLiteral(" font-size: %1px; font-weight: bold;").arg(font_px);
    button->setStyleSheet(sheet + QStringLiteral(" }"));
    return button;
}

QWidget* tab_corner(const QList<QWidget*>& widgets)
{
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 2, 8, 2);
    row->setSpacing(6);
    // Adding a widget to the row makes the holder its parent, so the widgets are deleted with the
    // holder.
    for (QWidget* w : widgets) row->addWidget(w, 0, Qt::AlignVCenter);
    return holder;
}

QWidget* tab_corner(std::initializer_list<QWidget*> widgets)
{
    // The explicit QList selects the other overload; passing the initializer list on would call
    // this function again.
    return tab_corner(QList<QWidget*>(widgets));
}

QWidget* clear_box(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("clearBox"));
    // The selector names this box, so the transparent background does not cascade to its children.
    box->setStyleSheet(QStringLiteral("QWidget#clearBox { background: transparent; }"));
    return box;
}

QWidget* captioned(QWidget* field, const QString& caption, Qt::Alignment align, bool wide)
{
    QWidget* holder = clear_box();
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* label = new QLabel(caption, holder);
    label->setObjectName(QStringLiteral("fieldCaption"));
    // Markup characters in a caption are shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(align);
    // An ignored width keeps the caption's text length out of the column's size, leaving the field
    // to set it.
    if (!wide) label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    column->addWidget(label);
    if (wide)
        column->addWidget(field, 0, align);
    else
        column->addWidget(field);
    return holder;
}

QPoint popup_position(const QRect& anchor, const QSize& size, const std::optional<QRect>& area)
{
    // Top plus height is used because QRect::bottom() is one pixel less.
    QPoint at(anchor.left(), anchor.top() + anchor.height() + 4);
    if (!area) return at;
    const int right = area->x() + area->width();
    const int bottom = area->y() + area->height();
    // For an area 1000 wide starting at 0, an anchor at x = 900 and a pop-up 300 wide, x becomes
    // 700. The outer max makes the left edge win when the pop-up is wider than the area.
    at.setX(std::max(area->left(), std::min(at.x(), right - size.width())));
    // With the area ending at 800, an anchor at y = 700 that is 30 high and a pop-up 200 high, 734
    // + 200 passes the end, so y becomes 700 - 200 - 4 = 496. It does not go above the area's top.
    if (at.y() + size.height() > bottom) at.setY(std::max(area->top(), anchor.top() - size.height() - 4));
    return at;
}

QFrame* info_popup(QWidget* anchor, const QString& html, int width)
{
    auto* frame = new QFrame(anchor, Qt::Popup);
    // The returned pointer becomes invalid once the pop-up closes, so a caller must not keep it
    // beyond that.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 12, 10);
    auto* label = new QLabel(frame);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setWordWrap(true);
    label->setMaximumWidth(width);
    column->addWidget(label);
    // The size has to be settled before popup_position uses it to choose the side and the shift.
    frame->adjustSize();

    // A pop-up is a window of its own even with a parent, so it is placed in global coordinates.
    const QRect anchor_rect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    std::optional<QRect> area;
    if (const QScreen* screen = anchor->screen()) area = screen->availableGeometry();
    frame->move(popup_position(anchor_rect, frame->size(), area));
    frame->show();
    return frame;
}

}  // namespace qv::widgets
