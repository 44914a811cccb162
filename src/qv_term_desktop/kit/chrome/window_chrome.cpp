/*
 * Gives a window without a system title bar its moves, resizes and painted controls. `install`
 * sets the frameless flag and creates a FramelessChrome, which filters the events of the window,
 * the border widget, the tab bar and the caption. Left presses there start a system move or
 * resize, and a double click toggles the maximised state through WindowButtons. The resulting
 * state change comes back through the same filter, which then updates the maximise glyph and the
 * border margins, so neither is touched at the point of the toggle. Watched widgets are held by
 * guarded pointers because they may be destroyed in any order.
 */
#include "qv_term_desktop/kit/chrome/window_chrome.h"

#include "qv_term_desktop/kit/design/motion.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/platform/native_frame.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QWindow>

namespace qv::chrome {

namespace {

constexpr auto FLAT_TRANSPARENT = "QPushButton { border: none; background: transparent; }";

// The native handle of a window, created on demand where the system has frame calls to make
// with it; 0 otherwise.
std::uintptr_t native_handle(QWidget* window)
{
    if (window == nullptr || !platform::native_frame_calls()) return 0;
    return static_cast<std::uintptr_t>(window->winId());
}

}  // namespace

bool filled(const QWidget* window)
{
    // The state is a set of flags, so it is tested by mask: a window both minimised and maximised
    // still counts. A null window counts as not filled.
    return window != nullptr && (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
}

Qt::CursorShape edge_cursor(Qt::Edges edges)
{
    // Corners are compared exactly and come first, since a corner set also holds a left or right
    // edge and would match the horizontal test below. An empty set would fall through to the
    // vertical cursor, so border_event asks only when there is an edge.
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)) return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge)) return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

bool enable_system_frame(QWidget* window)
{
    const auto handle = native_handle(window);
    return handle != 0 && platform::add_resizable_frame(handle);
}

bool start_caption_drag(QWidget* window)
{
    const auto handle = native_handle(window);
    return handle != 0 && platform::begin_caption_drag(handle);
}

bool translucency_available()
{
    const QString name = QGuiApplication::platformName();
    // A prefix match, because Qt's Wayland plugins have names such as "wayland-egl".
    return name == QLatin1String("windows") || name == QLatin1String("cocoa") ||
           name.startsWith(QLatin1String("wayland"));
}

// ---- PaintedButton ----

PaintedButton::PaintedButton(QSize size, QWidget* parent) : QPushButton(parent)
{
    setFixedSize(size);
    setFlat(true);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    setStyleSheet(QString::fromLatin1(FLAT_TRANSPARENT));
    setProperty(design::NO_MOTION, true);
}

void PaintedButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // The subclasses read underMouse() while painting, so a change of hover shows only after a
    // repaint.
    update();
}

void PaintedButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    update();
}

// ---- WindowButton ----

WindowButton::WindowButton(const QString& kind, const QString& tooltip, QWidget* parent)
    : PaintedButton(WINDOW_BUTTON_SIZE, parent), kind_(kind)
{
    setToolTip(tooltip);
}

void WindowButton::set_kind(const QString& kind)
{
    // sync_state calls this on each window state change, so an unchanged kind skips the repaint.
    if (kind == kind_) return;
    kind_ = kind;
    update();
}

void WindowButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const design::Palette& c = design::colors();
    const bool is_close = kind_ == QLatin1String("close");
    const bool hovered = underMouse();
    if (hovered) p.fillRect(rect(), is_close ? QColor(QLatin1String(CLOSE_HOVER)) : QColor(c.surface_3));

    QPen pen(hovered && is_close ? QColor(Qt::white) : QColor(c.text));
    pen.setWidthF(1.2);
    p.setPen(pen);
    // Only the diagonals of the cross need smoothing; the straight lines of the other glyphs stay
    // crisp without it.
    p.setRenderHint(QPainter::Antialiasing, is_close);

    // Centres the glyph: in a 46 x 30 button a box of 10 starts at x = 18, y = 10.
    const QRect box((width() - GLYPH_BOX) / 2, (height() - GLYPH_BOX) / 2, GLYPH_BOX, GLYPH_BOX);
    if (kind_ == QLatin1String("min")) {
        const int y = box.top() + GLYPH_BOX / 2;
        p.drawLine(box.left(), y, box.left() + GLYPH_BOX, y);
    } else if (kind_ == QLatin1String("max")) {
        // An outline drawn with a pen reaches one pixel beyond the rectangle's size, so the
        // rectangle is made 9 x 9 to fill the box of 10.
        p.drawRect(box.adjusted(0, 0, -1, -1));
    } else if (kind_ == QLatin1String("restore")) {
        // Two 6 x 6 outlines inside the box, the first 3 px down at the left, the second 3 px to
        // the right at the top.
        p.drawRect(box.adjusted(0, 3, -4, -1));
        p.drawRect(box.adjusted(3, 0, -1, -4));
    } else if (is_close) {
        // A QRect's bottom right corner lies one pixel short of its left plus width; the QRectF
        // corner is exact, so the diagonals run from (18, 10) to (28, 20) in a 46 x 30 button.
        const QRectF b(box);
        p.drawLine(b.topLeft(), b.bottomRight());
        p.drawLine(b.topRight(), b.bottomLeft());
    }
}

// ---- WindowButtons ----

WindowButtons::WindowButtons(QWidget* window, QWidget* parent)
    : QWidget(parent),
      window_(window),
      min_(new WindowButton(QStringLiteral("min"), t(u"shell.window.minimize"), this)),
      max_(new WindowButton(QStringLiteral("max"), t(u"shell.window.maximize"), this)),
      close_(new WindowButton(QStringLiteral("close"), t(u"shell.window.close"), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(min_);
    row->addWidget(max_);
    row->addWidget(close_);
    connect(min_, &QPushButton::clicked, this, [this] {
        if (window_) window_->showMinimized();
    });
    connect(max_, &QPushButton::clicked, this, &WindowButtons::toggle_maximized);
    connect(close_, &QPushButton::clicked, this, [this] {
        if (window_) window_->close();
    });
    // The window may already be maximised when the buttons are made.
    sync_state();
}

// Also leaves full screen, since `filled` covers both states. The glyph is not changed here: it
// follows when the window reports its new state.
void WindowButtons::toggle_maximized()
{
    if (!window_) return;
    if (filled(window_))
        window_->showNormal();
    else
        window_->showMaximized();
}

// Reads the window's state instead of counting toggles, so changes made by the system show as
// well.
void WindowButtons::sync_state()
{
    max_->set_kind(filled(window_) ? QStringLiteral("restore") : QStringLiteral("max"));
}

// ---- TabListButton ----

TabListButton::TabListButton(QTabBar* tabs, QWidget* parent) : PaintedButton(TAB_LIST_BUTTON_SIZE, parent), tabs_(tabs)
{
    setToolTip(t(u"shell.tabs.list"));
    connect(this, &QPushButton::clicked, this, &TabListButton::open_menu);
}

QMenu* TabListButton::build_menu()
{
    // The button is the menu's parent, so a menu that its caller never deletes goes with the
    // button.
    auto* menu = new QMenu(this);
    if (!tabs_) return menu;
    const int current = tabs_->currentIndex();
    for (int i = 0; i < tabs_->count(); ++i) {
        // Hidden tabs are skipped but `i` stays the tab bar's own index: with tab 1 of 0 to 2
        // hidden, the entries select 0 and 2.
        if (!tabs_->isTabVisible(i)) continue;
        QAction* entry = menu->addAction(tabs_->tabText(i));
        entry->setCheckable(true);
        entry->setChecked(i == current);
        connect(entry, &QAction::triggered, this, [bar = tabs_, i] {
            // The bar may be gone or have fewer tabs by the time an entry is chosen.
            if (bar && i < bar->count()) bar->setCurrentIndex(i);
        });
    }
    return menu;
}

void TabListButton::open_menu()
{
    // Shown without a nested event loop: the coroutine loop keeps running under Qt's own loop.
    QMenu* menu = build_menu();
    // The menu hides before the chosen entry is triggered, so deletion has to wait for the event
    // loop; deleting at once would destroy the entry before its signal.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(mapToGlobal(rect().bottomLeft()));
}

void TabListButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const design::Palette& c = design::colors();
    if (underMouse()) p.fillRect(rect(), QColor(c.surface_3));
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(c.text));
    pen.setWidthF(1.4);
    p.setPen(pen);
    // Dividing by 2.0 keeps half pixels: in a 30 x 26 button the chevron runs from (9.5, 10) down
    // to (15, 16) and up to (20.5, 10).
    const QRectF box((width() - 11) / 2.0, (height() - 6) / 2.0, 11, 6);
    const QPointF chevron[3] = {box.topLeft(), QPointF(box.center().x(), box.bottom()), box.topRight()};
    p.drawPolyline(chevron, 3);
}

// ---- FramelessChrome ----

FramelessChrome::FramelessChrome(QWidget* window, QTabBar* tab_bar, QWidget* border, WindowButtons* buttons,
                                 QWidget* caption)
    : QObject(window),
      window_(window),
      tab_bar_(tab_bar),
      tab_bar_object_(tab_bar),
      border_(border),
      buttons_(buttons),
      caption_(caption)
{
    if (border_) {
        // Without tracking, move events arrive only while a button is held, and the resize cursor
        // would not appear on hover.
        border_->setMouseTracking(true);
        border_->installEventFilter(this);
    }
    if (tab_bar_) tab_bar_->installEventFilter(this);
    if (window_) window_->installEventFilter(this);
    if (caption_) caption_->installEventFilter(this);
    // The filter reports only later changes, so the present state and native handle are dealt with
    // once here.
    sync_band();
    enable_system_frame(window_);
}

// The margins keep the layout's children off the outer band, so the mouse events there reach the
// border widget itself. A filled window cannot be resized by its edges and gives that space back
// to its content.
void FramelessChrome::sync_band()
{
    if (!border_ || border_->layout() == nullptr) return;
    const int m = filled(window_) ? 0 : RESIZE_BAND;
    border_->layout()->setContentsMargins(m, m, m, m);
}

Qt::Edges FramelessChrome::edges_at(const QPoint& pos) const
{
    Qt::Edges edges;
    if (!border_ || !window_ || filled(window_)) return edges;
    const QRect r = border_->rect();
    // With a border 800 px wide, right() is 799: x from 0 to 5 is the left edge and from 794 to
    // 799 the right. Each axis adds at most one edge, so (3, 3) gives the top left corner.
    if (pos.x() <= RESIZE_BAND)
        edges |= Qt::LeftEdge;
    else if (pos.x() >= r.right() - RESIZE_BAND)
        edges |= Qt::RightEdge;
    if (pos.y() <= RESIZE_BAND)
        edges |= Qt::TopEdge;
    else if (pos.y() >= r.bottom() - RESIZE_BAND)
        edges |= Qt::BottomEdge;
    return edges;
}

bool FramelessChrome::free_on_tab_bar(const QPoint& pos) const
{
    if (!tab_bar_) return false;
    return tab_bar_->tabAt(pos) < 0 && tab_bar_->childAt(pos) == nullptr;
}

// Relies on eventFilter having checked that the window and its native handle exist. Qt's move is
// the fallback when the system's caption drag did not start.
void FramelessChrome::start_move()
{
    if (!start_caption_drag(window_) && window_->windowHandle() != nullptr) window_->windowHandle()->startSystemMove();
}

bool FramelessChrome::border_event(QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        const auto* me = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = edges_at(me->position().toPoint());
        if (edges)
            border_->setCursor(edge_cursor(edges));
        else
            border_->unsetCursor();
        // A move only sets the cursor and is passed on to the widget.
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) return false;
        const Qt::Edges edges = edges_at(me->position().toPoint());
        if (!edges) return false;
        // From here the system runs the resize, so the press is consumed. The window handle was
        // checked in eventFilter.
        window_->windowHandle()->startSystemResize(edges);
        return true;
    }
    return false;
}

bool FramelessChrome::caption_event(QWidget* source, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
    const auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton) return false;
    // Presses on a tab or on a child of the bar stay with the bar; the caption has no such parts,
    // so all of it drags.
    if (source == tab_bar_object_ && !free_on_tab_bar(me->position().toPoint())) return false;
    // Qt delivers the second press of a double click as MouseButtonDblClick, not as another press,
    // so a double click starts a move first and then toggles.
    if (type == QEvent::MouseButtonPress)
        start_move();
    else if (buttons_)
        buttons_->toggle_maximized();
    return true;
}

bool FramelessChrome::eventFilter(QObject* watched, QEvent* event)
{
    if (window_.isNull()) return false;
    if (watched == window_.get()) {
        if (event->type() == QEvent::WindowStateChange) {
            if (buttons_) buttons_->sync_state();
            sync_band();
        } else if (event->type() == QEvent::WinIdChange) {
            // A recreated native window has a new handle without the frame style, so the style is
            // applied again.
            enable_system_frame(window_);
        }
        // The window still has to handle its own events, so none is consumed.
        return false;
    }
    // Only presses matter below; other events reach the filter while the watched parts are being
    // destroyed.
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
        return false;
    // Before the native window exists, presses are left to the widgets.
    if (window_->windowHandle() == nullptr) return false;
    if (watched == border_.get() && border_) return border_event(event);
    if ((watched == tab_bar_object_ && !tab_bar_.isNull()) || (watched == caption_.get() && caption_))
        return caption_event(static_cast<QWidget*>(watched), event);
    return false;
}

FramelessChrome* install(QWidget* window, QTabBar* tab_bar, QWidget* border, WindowButtons* buttons, QWidget* caption)
{
    // Set before the chrome is created, so the frame style goes to a window that is already
    // frameless. Changing the flag hides a visible window, so call this before showing it or show
    // it again afterwards.
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    return new FramelessChrome(window, tab_bar, border, buttons, caption);
}

}  // namespace qv::chrome
