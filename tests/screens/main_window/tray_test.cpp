/*
 * Checks the tray menu, the about box and the return of a hidden window. The tray gets three
 * callbacks that each append a word to one list, so both the order and the number of calls can be
 * compared.
 */
#include "qv_term_desktop/screens/main_window/tray_view.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QWidget>

using namespace qv;
using namespace qv::screens::main_window;

TEST(Tray, MenuInOrderAndAClickShowsTheWindow)
{
    i18n::set_language(QStringLiteral("en"));
    QWidget window;
    QStringList calls;
    TrayIcon tray([&] { calls.append(QStringLiteral("show")); }, [&] { calls.append(QStringLiteral("restart")); },
                  [&] { calls.append(QStringLiteral("quit")); }, &window);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Quenvale | Velthorn"));
    EXPECT_FALSE(tray.icon().isNull());
    QStringList texts;
    for (QAction* action : tray.contextMenu()->actions()) {
        texts.append(action->text());
    }
    EXPECT_EQ(texts, (QStringList{"Show", "Restart", "About", "Quit"}));
    tray.restart_action()->trigger();
    tray.quit_action()->trigger();
    // A context click also emits `activated`, but it must not show the window; the single "show"
    // expected below comes from the Trigger that follows.
    emit tray.activated(QSystemTrayIcon::Context);
    emit tray.activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(calls, (QStringList{"restart", "quit", "show"}));
}

TEST(Tray, AboutBoxNamesTheVersionAndTheGeolocationProvider)
{
    i18n::set_language(QStringLiteral("en"));
    QWidget window;
    // The caller owns the box. It is declared after its parent window and so destroyed first,
    // which keeps the parent from deleting it a second time.
    std::unique_ptr<qv::chrome::MessageDialog> box(about_dialog(&window));
    EXPECT_EQ(box->message()->text(), QStringLiteral("Quenvale | Velthorn\nVersion 2.41.1"));
    EXPECT_EQ(box->reject_button(), nullptr);
    // Found by its object name, so renaming the label breaks this test.
    auto* credit = box->findChild<QLabel*>(QStringLiteral("aboutCredit"));
    ASSERT_NE(credit, nullptr);
    EXPECT_TRUE(credit->text().contains(QStringLiteral("https://")));
    EXPECT_TRUE(credit->text().contains(QStringLiteral("IP Geolocation by DB-IP")));
}

TEST(RestoreWindow, AMaximisedWindowComesBackMaximised)
{
    QWidget window;
    window.showMaximized();
    // Hiding keeps the maximised flag in the window state. Restoring with showNormal() would clear
    // it.
    window.hide();
    restore_window(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowState().testFlag(Qt::WindowMaximized));
}
