#pragma once

// The terminal's tray icon with its menu (Show, Restart, About, Quit), the tray messages, the About
// box and bringing a hidden window back. Where the desktop has no tray, messages go to the
// desktop's notification service instead.

#include "qv_term_desktop/screens/main_window/notify_texts.h"

#include <QSystemTrayIcon>

#include <functional>

class QAction;
class QApplication;
class QWidget;

namespace qv::chrome {
class MessageDialog;
}

namespace qv::screens::main_window {

// Whether the desktop shows tray icons.
bool tray_available();

class TrayIcon : public QSystemTrayIcon {
    Q_OBJECT

public:
    TrayIcon(std::function<void()> on_show, std::function<void()> on_restart, std::function<void()> on_quit,
             QWidget* window, QObject* parent = nullptr);

    // The message through the tray, or through the desktop's notification service without one.
    void show_toast(const Toast& toast, int ms);

    QAction* show_action() const { return show_; }
    QAction* restart_action() const { return restart_; }
    QAction* about_action() const { return about_; }
    QAction* quit_action() const { return quit_; }

private:
    QAction* show_;
    QAction* restart_;
    QAction* about_;
    QAction* quit_;
};

// Builds and shows the tray icon; `on_show` defaults to restore_window(window).
TrayIcon* build_tray(QApplication& app, QWidget* window, std::function<void()> on_quit,
                     std::function<void()> on_restart, std::function<void()> on_show = {});

// Maximised when it was maximised, else normal; then activated and raised.
void restore_window(QWidget* window);

// The About box, not yet shown.
chrome::MessageDialog* about_dialog(QWidget* window);

}  // namespace qv::screens::main_window
