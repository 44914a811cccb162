/*
 * Builds a frameless dialog that supplies its own title bar, border and resize handles. The
 * constructor stacks bar and body inside a card, and lays eight grips over the edges outside any
 * layout, so each resize has to place them again. The first grip press stores the current size in
 * opened_ and lifts fixed limits; from then on layout requests recompute the minimum size from the
 * content and that stored size. Palette changes rebuild the style sheet, Enter in a line edit is
 * filtered to keep the default button quiet, and modal running is refused inside coroutine tasks.
 */
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"

#include "qv_term_desktop/async/task_scope.h"
#include "qv_term_desktop/kit/chrome/window_chrome.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>
#include <QWindow>

#include <boost/stacktrace.hpp>

#include <algorithm>
#include <sstream>

namespace qv::chrome {

namespace {

constexpr std::string_view LOGGER = "qv_term_desktop.shell.dialog_chrome";

// Whether anything listens to a line edit's returnPressed (isSignalConnected is protected; the
// member pointer is taken through a subclass, which the language allows).
struct SignalPeek : QObject {
    static bool connected(const QObject* object, const QMetaMethod& signal)
    {
        return (object->*(&SignalPeek::isSignalConnected))(signal);
    }
};

bool has_return_handler(const QLineEdit* edit)
{
    // The signal is looked up once, on the first call, and reused for each later key press.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&QLineEdit::returnPressed);
    return SignalPeek::connected(edit, signal);
}

// The 12 frames around the caller, leaving out the innermost one (the refusing function).
std::string recent_frames()
{
    const boost::stacktrace::stacktrace trace(2, 12);
    std::ostringstream out;
    for (const auto& frame : trace) {
        const std::string name = frame.name();
        out << "\n  " << (name.empty() ? "??" : name) << " [" << frame.address() << "]";
    }
    return out.str();
}

// The dialog's title bar: a left press moves the dialog.
class TitleBar : public QWidget {
public:
    TitleBar(QDialog* dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        // The system move is the fallback when start_caption_drag() reports false, and it needs a
        // native window, which a dialog that was never shown may lack.
        if (!start_caption_drag(dialog_) && dialog_->windowHandle() != nullptr)
            dialog_->windowHandle()->startSystemMove();
        event->accept();
    }

private:
    QDialog* dialog_;
};

}  // namespace

// Clamps the size first and derives the position from the result, so a drag past a limit stops the
// moving edge and does not push the dialog along. With x 100, width 400, a left edge moved by +150
// and a lowest width of 300, the width goes 250, then 300, and x becomes 100 + 400 - 300 = 200;
// the right side stays at 500.
QRect resized(const QRect& rect, Qt::Edges edges, const QPoint& delta, const QSize& low, const QSize& high)
{
    int w = rect.width();
    int h = rect.height();
    if (edges & Qt::RightEdge) w += delta.x();
    if (edges & Qt::LeftEdge) w -= delta.x();
    if (edges & Qt::BottomEdge) h += delta.y();
    if (edges & Qt::TopEdge) h -= delta.y();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    w = std::clamp(w, low.width(), std::max(low.width(), high.width()));
    h = std::clamp(h, low.height(), std::max(low.height(), high.height()));
    const int x = (edges & Qt::LeftEdge) ? rect.x() + rect.width() - w : rect.x();
    const int y = (edges & Qt::TopEdge) ? rect.y() + rect.height() - h : rect.y();
    return {x, y, w, h};
}

// ---- DialogGrip ----

DialogGrip::DialogGrip(ChromeDialog* dialog, Qt::Edges edges) : QWidget(dialog), dialog_(dialog), edges_(edges)
{
    setCursor(edge_cursor(edges));
    setFocusPolicy(Qt::NoFocus);
}

void DialogGrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Must come before the resize starts: a dialog with equal minimum and maximum sizes could not
    // change under either the system resize or the manual one.
    dialog_->release_size();
    event->accept();
    if (QWindow* window = dialog_->windowHandle(); window && window->startSystemResize(edges_)) return;
    // Reached only when the system resize did not start. A set press_ is what marks a manual drag
    // for the move handler.
    press_ = event->globalPosition().toPoint();
    start_ = dialog_->geometry();
}

void DialogGrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!press_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Measured from the press point in global coordinates, because the grip itself moves with the
    // dialog, and applied to the starting geometry, so clamped steps do not add up to drift.
    const QPoint delta = event->globalPosition().toPoint() - *press_;
    dialog_->setGeometry(resized(start_, edges_, delta, dialog_->minimumSize(), dialog_->maximumSize()));
}

void DialogGrip::mouseReleaseEvent(QMouseEvent* event)
{
    press_.reset();
    QWidget::mouseReleaseEvent(event);
}

// ---- ChromeDialog ----

ChromeDialog::ChromeDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::FramelessWindowHint, true);
    // Set before the window is first shown, as Qt requires. update_mask() reads this attribute to
    // decide whether the corners need cutting.
    if (translucency_available()) setAttribute(Qt::WA_TranslucentBackground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("chromeCard"));
    outer->addWidget(card_);

    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bar_ = new TitleBar(this, card_);
    bar_->setObjectName(QStringLiteral("chromeBar"));
    bar_->setAttribute(Qt::WA_StyledBackground);
    bar_->setFixedHeight(BAR_H);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(8);
    const QIcon app_icon = QApplication::windowIcon();
    if (!app_icon.isNull()) {
        auto* mark = new QLabel(bar_);
        mark->setFixedWidth(16);
        mark->setPixmap(app_icon.pixmap(16, 16));
        row->addWidget(mark);
    }
    title_ = new QLabel(title, bar_);
    title_->setObjectName(QStringLiteral("chromeTitle"));
    title_->setTextFormat(Qt::PlainText);
    row->addWidget(title_, 1);
    auto* close =
        widgets::icon_button(QStringLiteral("x"), t(u"common.close"), 24, 12, QStringLiteral("text_muted"), true, bar_);
    // Push buttons in a dialog are auto-default unless told otherwise, so without this Enter could
    // close the dialog through this button.
    close->setAutoDefault(false);
    close->setDefault(false);
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    close_ = close;
    row->addWidget(close_);
    column->addWidget(bar_);

    body_ = new QWidget(card_);
    body_->setObjectName(QStringLiteral("chromeBody"));
    column->addWidget(body_, 1);

    // Created after the card, so they lie above it and receive the mouse at the border.
    for (std::size_t i = 0; i < EDGES.size(); ++i) grips_[i] = new DialogGrip(this, EDGES[i]);

    QDialog::setWindowTitle(title);
    // The label already has the first title from its constructor; this keeps it in step with later
    // setWindowTitle() calls.
    connect(this, &QWidget::windowTitleChanged, title_, &QLabel::setText);
    restyle();
}

// opened_ is set first because sync_floor() does nothing without it. The layout's size constraint
// is dropped, or a fixed-size layout would impose its size again. Only an axis whose minimum
// equals its maximum is freed; a real upper limit on the other axis stays.
void ChromeDialog::release_size()
{
    if (opened_) return;
    opened_ = size();
    if (layout() != nullptr) layout()->setSizeConstraint(QLayout::SetNoConstraint);
    QSize high = maximumSize();
    if (minimumWidth() == maximumWidth()) high.setWidth(QWIDGETSIZE_MAX);
    if (minimumHeight() == maximumHeight()) high.setHeight(QWIDGETSIZE_MAX);
    setMaximumSize(high);
    sync_floor();
}

// Keeps the minimum size at the larger of the content's need and the opened size, so the user can
// enlarge the dialog but not cut content off. For content 200 x 120 opened at 400 x 300, the floor
// is 400 x 300, or 400 x 120 when SCROLLS is set. heightForWidth() gives -1 for layouts without
// that dependency, which the max ignores, and covers wrapped text that needs more height at the
// current width.
void ChromeDialog::sync_floor()
{
    if (!opened_ || layout() == nullptr) return;
    const QSize content = layout()->totalMinimumSize();
    const int height =
        SCROLLS ? content.height() : std::max({content.height(), opened_->height(), heightForWidth(width())});
    const QSize floor(std::max(content.width(), opened_->width()), height);
    if (floor != minimumSize()) setMinimumSize(floor);
}

void ChromeDialog::place_grips()
{
    const int w = width();
    const int h = height();
    // The boxes follow the order of EDGES, since grips_[i] resizes by EDGES[i]. At 400 x 300 the
    // left grip is 5 x 280 from y 10, which leaves the 10 pixel corners to the corner grips.
    const std::array<QRect, 8> boxes = {
        QRect(0, CORNER, GRIP, h - 2 * CORNER),
        QRect(w - GRIP, CORNER, GRIP, h - 2 * CORNER),
        QRect(CORNER, 0, w - 2 * CORNER, GRIP),
        QRect(CORNER, h - GRIP, w - 2 * CORNER, GRIP),
        QRect(0, 0, CORNER, CORNER),
        QRect(w - CORNER, 0, CORNER, CORNER),
        QRect(0, h - CORNER, CORNER, CORNER),
        QRect(w - CORNER, h - CORNER, CORNER, CORNER),
    };
    for (std::size_t i = 0; i < grips_.size(); ++i) {
        grips_[i]->setGeometry(boxes[i]);
        grips_[i]->raise();
    }
}

// Without translucency the window is an opaque rectangle, so its corners are cut to the card's
// radius. The mask has a fixed size and must be rebuilt after each resize.
void ChromeDialog::update_mask()
{
    // Nothing shows through on the offscreen platform, which also takes no masks.
    if (testAttribute(Qt::WA_TranslucentBackground) || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), CARD_RADIUS, CARD_RADIUS);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void ChromeDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    place_grips();
    update_mask();
}

bool ChromeDialog::event(QEvent* event)
{
    const bool result = QDialog::event(event);
    // Content that grows after a user resize, such as a longer label, raises the floor here.
    // Before the first grip press the layout alone decides.
    if (event->type() == QEvent::LayoutRequest && opened_) sync_floor();
    return result;
}

void ChromeDialog::restyle()
{
    const design::Palette& c = design::colors();
    // The name is stored before the style sheet is set, so a palette event with the same palette
    // ends here and does not restyle again.
    if (c.name == styled_palette_) return;
    styled_palette_ = c.name;
    const QString r = QString::number(CARD_RADIUS);
    card_->setStyleSheet(QStringLiteral("QFrame#chromeCard { background: %1; border: 1px solid %2;"
                                        " border-radius: %3px; }"
                                        "QWidget#chromeBar { background: %4; border: none;"
                                        " border-bottom: 1px solid %5; border-top-left-radius: %3px;"
                                        " border-top-right-radius: %3px; }"
                                        "QLabel#chromeTitle { font-size: 12px; font-weight: bold; color: %6;"
                                        " background: transparent; }")
                             .arg(c.surface, c.border_strong, r, c.surface_2, c.border, c.text));
}

void ChromeDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) restyle();
    QDialog::changeEvent(event);
}

void ChromeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    enable_system_frame(this);
    place_grips();
    // Repeated on each show to reach fields added since the last one. Installing the same filter
    // again does not make it run twice.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->installEventFilter(this);
}

bool ChromeDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // isAncestorOf() stops at window borders, so it leaves out fields of child dialogs, which
        // findChildren() also returns. A field nobody listens to falls through, and Enter then
        // reaches the default button as usual.
        if (edit != nullptr && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && isAncestorOf(edit) &&
            has_return_handler(edit)) {
            // Straight to the line edit's own handling: no filters again and no propagation to the
            // dialog, so the default button does not fire as well.
            static_cast<QObject*>(edit)->event(key);
            key->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

int ChromeDialog::exec()
{
    if (async::in_task()) {
        log::get(LOGGER)->error("refused to run the dialog \"{}\" modally: a nested Qt event loop inside a coroutine "
                                "task would break the coroutine loop; show it and await it instead. Call stack:{}",
                                windowTitle().toStdString(), recent_frames());
        // Stored as well as returned, so a caller that reads result() afterwards sees the same
        // rejection.
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

}  // namespace qv::chrome
