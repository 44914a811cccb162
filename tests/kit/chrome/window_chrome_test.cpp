/*
 * Puts a frameless main window through synthetic mouse events and button clicks, and checks the
 * resize cursor, layout margins, window state and button glyph that result. The tests of the frame
 * build a ChromeWindow, show it so that the layouts yield real geometry, and aim their events at
 * points read from that geometry. Events arrive synchronously, but a change of window state is
 * followed by processEvents before it is asserted. The cursor mapping, the glyph painting and the
 * tab menu are tested without the frame.
 */
#include "qv_term_desktop/kit/chrome/window_chrome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QVBoxLayout>

#include <memory>

using namespace qv::chrome;

namespace {

// Hands the event straight to target, so neither the real pointer nor Qt's search for the widget
// under it plays a part. pos is in target's own coordinates. For a move the button argument is
// ignored and nothing is held, which makes it a hover and not a drag.
void send_mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held = type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A frameless main window as the shell builds it: a central widget whose layout margins form
// the resize band, holding the strip (tab-list button, tab bar, caption spacer, window buttons).
struct ChromeWindow {
    // Owns border through setCentralWidget, and with it the strip's widgets, which the layouts
    // reparent to border. The raw pointers below are therefore valid only while window lives.
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    QWidget* border = new QWidget;
    QTabBar* tabs = new QTabBar;
    QWidget* caption = new QWidget;
    WindowButtons* buttons = nullptr;
    TabListButton* list = nullptr;
    FramelessChrome* chrome = nullptr;

    explicit ChromeWindow(int tab_count = 3)
    {
        window->setCentralWidget(border);
        auto* column = new QVBoxLayout(border);
        auto* strip = new QHBoxLayout;
        column->addLayout(strip);
        // Pushes the strip to the top, so the middle of border stays bare and can stand for a
        // point outside the band.
        column->addStretch(1);
        list = new TabListButton(tabs);
        buttons = new WindowButtons(window.get());
        for (int i = 0; i < tab_count; ++i) tabs->addTab(QStringLiteral("Tab %1").arg(i + 1));
        // Tabs keep their natural width instead of filling the bar; EmptyStripIsFree relies on the
        // gap this leaves behind the last tab.
        tabs->setExpanding(false);
        caption->setMinimumWidth(60);
        caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        strip->addWidget(list);
        strip->addWidget(tabs);
        strip->addWidget(caption, 1);
        strip->addWidget(buttons);
        // Comes after the layout is complete, since the band is read back as the margins of
        // border's layout.
        chrome = install(window.get(), tabs, border, buttons, caption);
        window->resize(900, 400);
    }

    // Runs the pending show and layout events, so rectangles read afterwards are the laid-out
    // ones.
    void show()
    {
        window->show();
        QApplication::processEvents();
    }
};

}  // namespace

// The F diagonal runs from top left to bottom right, so those two corners share it; the other two
// share the B diagonal.
TEST(EdgeCursor, CornersAreDiagonalSidesStraight)
{
    const struct {
        Qt::Edges edges;
        Qt::CursorShape shape;
    } cases[] = {
        {Qt::LeftEdge, Qt::SizeHorCursor},
        {Qt::RightEdge, Qt::SizeHorCursor},
        {Qt::TopEdge, Qt::SizeVerCursor},
        {Qt::BottomEdge, Qt::SizeVerCursor},
        {Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
        {Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
        {Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
        {Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor},
    };
    for (const auto& c : cases) EXPECT_EQ(edge_cursor(c.edges), c.shape) << int(c.edges);
}

TEST(FramelessChrome, EdgesWithinTheBand)
{
    ChromeWindow w;
    w.show();
    const QRect r = w.border->rect();
    // QRect::right() and bottom() name the last pixel inside, not one past it. For a border 900
    // wide, right is 899, so 894 still counts as the edge and 893 does not.
    const int right = r.right();
    const int bottom = r.bottom();
    const int mid_x = r.center().x();
    const int mid_y = r.center().y();
    const struct {
        QPoint pos;
        Qt::Edges edges;
    } cases[] = {
        {{0, 0}, Qt::LeftEdge | Qt::TopEdge},
        {{5, 5}, Qt::LeftEdge | Qt::TopEdge},
        {{right, bottom}, Qt::RightEdge | Qt::BottomEdge},
        {{right - 5, 3}, Qt::RightEdge | Qt::TopEdge},
        {{2, bottom - 5}, Qt::LeftEdge | Qt::BottomEdge},
        {{5, mid_y}, Qt::LeftEdge},
        {{6, mid_y}, {}},
        {{right - 6, mid_y}, {}},
        {{mid_x, 6}, {}},
        {{mid_x, bottom - 5}, Qt::BottomEdge},
        {{mid_x, mid_y}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(w.chrome->edges_at(c.pos), c.edges) << c.pos.x() << "," << c.pos.y();
    // The margin is 5, yet position 5 still counts as an edge in the table above: the hit test
    // includes its limit, and 6 is the first position outside it.
    EXPECT_EQ(w.border->layout()->contentsMargins(), QMargins(5, 5, 5, 5));
}

TEST(FramelessChrome, PointerOverTheBandShowsResizeCursor)
{
    ChromeWindow w;
    w.show();
    const QRect r = w.border->rect();
    send_mouse(w.border, QEvent::MouseMove, {r.right() - 1, r.bottom() - 1});
    // WA_SetCursor tells a cursor set on border itself from an inherited one; without it, cursor()
    // would report the parent's shape. Leaving the band must clear it again, not merely set an
    // arrow.
    ASSERT_TRUE(w.border->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(w.border->cursor().shape(), Qt::SizeFDiagCursor);
    send_mouse(w.border, QEvent::MouseMove, {2, r.center().y()});
    EXPECT_EQ(w.border->cursor().shape(), Qt::SizeHorCursor);
    send_mouse(w.border, QEvent::MouseMove, r.center());
    EXPECT_FALSE(w.border->testAttribute(Qt::WA_SetCursor));
}

TEST(FramelessChrome, FilledWindowHasNoBandAndShowsRestoreGlyph)
{
    for (const auto state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        // A new window for each state, so that nothing left from the maximised round can affect
        // the full-screen one.
        ChromeWindow w;
        w.show();
        w.window->setWindowState(state);
        QApplication::processEvents();
        EXPECT_EQ(w.border->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
        EXPECT_EQ(w.buttons->max_button()->kind(), QStringLiteral("restore"));
        EXPECT_EQ(w.chrome->edges_at({0, 0}), Qt::Edges());
        // In a normal window this point lies in the top left corner of the band and would set a
        // diagonal cursor.
        send_mouse(w.border, QEvent::MouseMove, {1, 1});
        EXPECT_FALSE(w.border->testAttribute(Qt::WA_SetCursor));

        w.window->setWindowState(Qt::WindowNoState);
        QApplication::processEvents();
        EXPECT_EQ(w.border->layout()->contentsMargins(), QMargins(5, 5, 5, 5));
        EXPECT_EQ(w.buttons->max_button()->kind(), QStringLiteral("max"));
    }
}

TEST(FramelessChrome, TabPressSelectsTabWhileFreeStripToggles)
{
    ChromeWindow w;
    w.show();
    const QPoint on_second = w.tabs->tabRect(1).center();
    EXPECT_FALSE(w.chrome->free_on_tab_bar(on_second));
    // The first tab is current at the start, so index 1 afterwards shows that the press got
    // through to the bar.
    send_mouse(w.tabs, QEvent::MouseButtonPress, on_second);
    send_mouse(w.tabs, QEvent::MouseButtonRelease, on_second);
    EXPECT_EQ(w.tabs->currentIndex(), 1);
    EXPECT_FALSE(w.window->isMaximized());

    // A double click on a tab is the tab's, not the window's.
    send_mouse(w.tabs, QEvent::MouseButtonDblClick, on_second);
    EXPECT_FALSE(w.window->isMaximized());

    // The caption spacer is free everywhere: a double click maximises, another one restores.
    send_mouse(w.caption, QEvent::MouseButtonDblClick, w.caption->rect().center());
    QApplication::processEvents();
    EXPECT_TRUE(w.window->isMaximized());
    send_mouse(w.caption, QEvent::MouseButtonDblClick, {1, 1});
    QApplication::processEvents();
    EXPECT_FALSE(w.window->isMaximized());
    EXPECT_EQ(w.buttons->max_button()->kind(), QStringLiteral("max"));

    // A right-button double click is left alone.
    send_mouse(w.caption, QEvent::MouseButtonDblClick, {1, 1}, Qt::RightButton);
    QApplication::processEvents();
    EXPECT_FALSE(w.window->isMaximized());
}

TEST(FramelessChrome, ScrollArrowsOfTheTabBarAreNotCaption)
{
    ChromeWindow w(30);
    w.tabs->setUsesScrollButtons(true);
    w.show();
    QWidget* arrow = nullptr;
    // findChildren also returns hidden children, so only visible ones count. Thirty tabs do not
    // fit the window, which is what makes the bar show its arrows.
    for (QWidget* child : w.tabs->findChildren<QWidget*>())
        if (child->isVisible()) arrow = child;
    ASSERT_NE(arrow, nullptr) << "the bar should be narrow enough to scroll";
    // geometry() is relative to the parent, here the bar, and free_on_tab_bar takes bar
    // coordinates.
    const QPoint on_arrow = arrow->geometry().center();
    EXPECT_FALSE(w.chrome->free_on_tab_bar(on_arrow));
}

TEST(FramelessChrome, EmptyStripIsFree)
{
    ChromeWindow w(1);
    w.tabs->setMinimumWidth(400);
    w.show();
    const QRect last = w.tabs->tabRect(0);
    // Makes sure the point probed below, ten pixels past the tab, is still on the bar: with a tab
    // ending at 80, x is 90 in a bar at least 400 wide.
    ASSERT_LT(last.right() + 20, w.tabs->width());
    EXPECT_TRUE(w.chrome->free_on_tab_bar({last.right() + 10, last.center().y()}));
    send_mouse(w.tabs, QEvent::MouseButtonDblClick, {last.right() + 10, last.center().y()});
    QApplication::processEvents();
    EXPECT_TRUE(w.window->isMaximized());
}

TEST(WindowButtons, ButtonsDriveTheWindow)
{
    ChromeWindow w;
    w.show();
    EXPECT_EQ(w.buttons->min_button()->size(), WINDOW_BUTTON_SIZE);
    EXPECT_EQ(w.buttons->min_button()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(w.buttons->close_button()->property("qvNoMotion").toBool());
    w.buttons->max_button()->click();
    QApplication::processEvents();
    EXPECT_TRUE(w.window->isMaximized());
    w.buttons->max_button()->click();
    QApplication::processEvents();
    EXPECT_FALSE(w.window->isMaximized());
    // Closing comes last because it hides the window. The object itself is still owned by w, so
    // its visibility can be queried.
    w.buttons->close_button()->click();
    QApplication::processEvents();
    EXPECT_FALSE(w.window->isVisible());
}

TEST(WindowButton, SetKindKeepsOrChangesTheGlyph)
{
    WindowButton button(QStringLiteral("max"), QStringLiteral("tip"));
    button.set_kind(QStringLiteral("restore"));
    EXPECT_EQ(button.kind(), QStringLiteral("restore"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("tip"));
    // Every kind paints without touching anything outside the button.
    for (const char* kind : {"min", "max", "restore", "close"}) {
        button.set_kind(QString::fromLatin1(kind));
        const QImage image = button.grab().toImage();
        // grab() returns device pixels, so the logical button size is multiplied by the ratio
        // before comparing.
        EXPECT_EQ(image.size(), WINDOW_BUTTON_SIZE * image.devicePixelRatio());
    }
}

TEST(TabListButton, MenuListsVisibleTabsWithCurrentChecked)
{
    QTabBar tabs;
    for (const char* name : {"Screener", "Trade", "Accounts", "Settings"}) tabs.addTab(QString::fromLatin1(name));
    // Hiding tab 1 makes menu positions and tab indexes differ: entry 1 is tab 2, and entry 2 is
    // tab 3.
    tabs.setTabVisible(1, false);
    tabs.setCurrentIndex(2);
    TabListButton button(&tabs);
    EXPECT_EQ(button.size(), TAB_LIST_BUTTON_SIZE);
    EXPECT_TRUE(button.text().isEmpty());

    // The caller owns the menu that build_menu returns.
    std::unique_ptr<QMenu> menu(button.build_menu());
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Screener"));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("Accounts"));
    EXPECT_EQ(entries[2]->text(), QStringLiteral("Settings"));
    EXPECT_FALSE(entries[0]->isChecked());
    EXPECT_TRUE(entries[1]->isChecked());
    EXPECT_FALSE(entries[2]->isChecked());

    // Must select tab 3, not 2, so an action has to lead to its tab's index and not to its place
    // in the menu.
    entries[2]->trigger();
    EXPECT_EQ(tabs.currentIndex(), 3);
}
