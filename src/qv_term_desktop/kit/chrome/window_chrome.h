#pragma once

// Frameless top-level windows: the system's move and resize for a window without a title bar,
// the painted window buttons and the button that lists a tab bar's tabs.

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QMenu;
class QTabBar;

namespace qv::chrome {

inline constexpr int RESIZE_BAND = 5;  // px along each edge that resize
inline constexpr QSize WINDOW_BUTTON_SIZE{46, 30};
inline constexpr int GLYPH_BOX = 10;  // side of a window button's glyph square
inline constexpr QSize TAB_LIST_BUTTON_SIZE{30, 26};
inline constexpr const char* CLOSE_HOVER = "#e81123";  // ground of the hovered close button

// True when the window is maximised or full screen.
bool filled(const QWidget* window);

// The resize cursor for a set of edges: one diagonal for the top-left and bottom-right corners,
// the other for top-right and bottom-left, horizontal for any set with the left or right edge,
// vertical otherwise.
Qt::CursorShape edge_cursor(Qt::Edges edges);

// Gives a frameless window the system's resizable-frame style where the system has one (the
// window manager then snaps and resizes it itself). True when the style is present afterwards.
bool enable_system_frame(QWidget* window);

// Starts the system's own caption drag of the window where the system has one; false otherwise,
// and the caller falls back to Qt's system move.
bool start_caption_drag(QWidget* window);

// Rounded cards of frameless windows show the desktop through their corners only where the
// platform composites windows (Windows, macOS, Wayland). Elsewhere (X11 without a known
// compositor, offscreen) a translucent background would give black corners, so the card is cut
// out with a rounded mask instead. X11 compositing managers are not probed: the rule stays
// simple and the mask looks right with or without one.
bool translucency_available();

// A flat, focus-free button of a fixed size that paints itself, its hover state included (so
// the button glow leaves it alone); it repaints when the pointer comes and goes.
class PaintedButton : public QPushButton {
    Q_OBJECT

protected:
    PaintedButton(QSize size, QWidget* parent);

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// One painted window button: "min", "max", "restore" or "close".
class WindowButton : public PaintedButton {
    Q_OBJECT

public:
    WindowButton(const QString& kind, const QString& tooltip, QWidget* parent = nullptr);

    QString kind() const { return kind_; }
    void set_kind(const QString& kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString kind_;
};

// The minimise, maximise/restore and close buttons of one window, in a row without gaps.
class WindowButtons : public QWidget {
    Q_OBJECT

public:
    explicit WindowButtons(QWidget* window, QWidget* parent = nullptr);

    void toggle_maximized();
    void sync_state();

    WindowButton* min_button() const { return min_; }
    WindowButton* max_button() const { return max_; }
    WindowButton* close_button() const { return close_; }

private:
    QPointer<QWidget> window_;
    WindowButton* min_;
    WindowButton* max_;
    WindowButton* close_;
};

// The chevron button left of a tab strip that lists every visible tab in a menu.
class TabListButton : public PaintedButton {
    Q_OBJECT

public:
    explicit TabListButton(QTabBar* tabs, QWidget* parent = nullptr);

    // A menu with one checkable entry per visible tab in tab order, the current one checked;
    // choosing an entry makes that tab current. The caller owns the menu.
    QMenu* build_menu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void open_menu();

    QPointer<QTabBar> tabs_;
};

// Turns presses on a frameless window's tab strip, caption spacer and resize band into the
// system's moves and resizes, and keeps the band and the maximise glyph in step with the
// window state. A child of the window.
class FramelessChrome : public QObject {
    Q_OBJECT

public:
    FramelessChrome(QWidget* window, QTabBar* tab_bar, QWidget* border, WindowButtons* buttons,
                    QWidget* caption = nullptr);

    // The edges of the window under a point of the border widget; none while the window is
    // maximised or full screen.
    Qt::Edges edges_at(const QPoint& pos) const;
    // Whether a point of the tab bar is free strip: no tab and no visible child under it.
    bool free_on_tab_bar(const QPoint& pos) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync_band();
    bool caption_event(QWidget* source, QEvent* event);
    bool border_event(QEvent* event);
    void start_move();

    QPointer<QWidget> window_;
    QPointer<QTabBar> tab_bar_;
    // The tab bar as the object whose events arrive, compared only: while it is being destroyed it
    // is no longer a QTabBar, and reading tab_bar_ would cast it to one.
    const QObject* tab_bar_object_ = nullptr;
    QPointer<QWidget> border_;
    QPointer<WindowButtons> buttons_;
    QPointer<QWidget> caption_;
};

// Makes the window frameless and installs its chrome: `border` is the widget whose layout
// margins form the resize band (the central widget), `caption` the strip's expanding spacer.
FramelessChrome* install(QWidget* window, QTabBar* tab_bar, QWidget* border, WindowButtons* buttons,
                         QWidget* caption = nullptr);

}  // namespace qv::chrome
