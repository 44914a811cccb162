/*
 * Puts the application into the system tray and shows short messages to the user. `build_tray`
 * creates the icon with its menu and shows it; menu actions and clicks run the callbacks given
 * there. Toasts go through the tray when there is one and otherwise over D-Bus to the desktop's
 * notification service. The about box, also opened from the menu, is built here with a credit link
 * below its message.
 */
#include "qv_term_desktop/screens/main_window/tray_view.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/process/app_icons.h"
#include "qv_term_desktop/runtime/process/version.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace qv::screens::main_window {

namespace {

// Serves as both the bus name and the interface name of the call below.
const QString NOTIFY_SERVICE = QStringLiteral("org.freedesktop.Notifications");
// The provider of the IP geolocation data that the service uses.
const QString GEOLOCATION_URL = QStringLiteral("https://db-ip.com");

// Sends the message to the desktop's notification service; false when there is none.
bool desktop_notify(const Toast& toast, int ms)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(NOTIFY_SERVICE)) {
        return false;
    }
    // The arguments must match the types of `Notify`, hence the explicit `uint`; the id 0 asks for
    // a new notification instead of replacing one.
    QDBusMessage call = QDBusMessage::createMethodCall(NOTIFY_SERVICE, QStringLiteral("/org/freedesktop/Notifications"),
                                                       NOTIFY_SERVICE, QStringLiteral("Notify"));
    // The service may read the body as markup: names and service texts are escaped.
    call << QApplication::applicationName() << uint(0) << QString() << toast.title << toast.body.toHtmlEscaped()
         << QStringList() << QVariantMap() << ms;
    // `send` does not wait for a reply: true means the message was queued, not that it was
    // displayed.
    return bus.send(call);
}

}  // namespace

bool tray_available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// The callbacks are called without a check, so none may be empty when its action fires;
// `build_tray` supplies a default only for `on_show`.
TrayIcon::TrayIcon(std::function<void()> on_show, std::function<void()> on_restart, std::function<void()> on_quit,
                   QWidget* window, QObject* parent)
    : QSystemTrayIcon(parent)
{
    QIcon icon = process::tray_icon();
    // A tray icon without an image would not be visible, so a standard style icon stands in.
    if (icon.isNull()) {
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    }
    setIcon(icon);
    setToolTip(QStringLiteral("Quenvale | Velthorn"));
    // `setContextMenu` does not take ownership, so the window is made the parent and deletes the
    // menu.
    auto* menu = new QMenu(window);
    show_ = menu->addAction(t(u"tray.show"));
    restart_ = menu->addAction(t(u"tray.restart"));
    about_ = menu->addAction(t(u"tray.about"));
    quit_ = menu->addAction(t(u"tray.quit"));
    connect(show_, &QAction::triggered, this, [on_show] { on_show(); });
    connect(restart_, &QAction::triggered, this, [on_restart] { on_restart(); });
    connect(about_, &QAction::triggered, this, [window] {
        chrome::MessageDialog* box = about_dialog(window);
        // Each use builds a new box, and `show` returns at once, so the box has to delete itself
        // on closing.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(true);
        box->show();
    });
    connect(quit_, &QAction::triggered, this, [on_quit] { on_quit(); });
    connect(this, &QSystemTrayIcon::activated, this, [on_show](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click shows the window; the context-menu request and the double click are
        // other reasons and are ignored here.
        if (reason == QSystemTrayIcon::Trigger) {
            on_show();
        }
    });
    setContextMenu(menu);
}

void TrayIcon::show_toast(const Toast& toast, int ms)
{
    if (tray_available()) {
        showMessage(toast.title, toast.body, icon(), ms);
        return;
    }
    // The result is ignored: with neither a tray nor a notification service the toast is dropped
    // silently.
    desktop_notify(toast, ms);
}

TrayIcon* build_tray(QApplication& app, QWidget* window, std::function<void()> on_quit,
                     std::function<void()> on_restart, std::function<void()> on_show)
{
    if (!on_show) {
        on_show = [window] { restore_window(window); };
    }
    auto* tray = new TrayIcon(std::move(on_show), std::move(on_restart), std::move(on_quit), window, &app);
    tray->show();
    return tray;
}

void restore_window(QWidget* window)
{
    // `showNormal` would discard the maximized state, so a window minimized while maximized is
    // brought back maximized.
    if (window->isMaximized() || window->windowState().testFlag(Qt::WindowMaximized)) {
        window->showMaximized();
    } else {
        window->showNormal();
    }
    window->activateWindow();
    window->raise();
}

chrome::MessageDialog* about_dialog(QWidget* window)
{
    auto* box = new chrome::MessageDialog(
        t(u"about.title"), t(u"about.body", {{QStringLiteral("version"), QString::fromLatin1(process::APP_VERSION)}}),
        window);
    auto* credit = new QLabel(box);
    credit->setObjectName(QStringLiteral("aboutCredit"));
    credit->setTextFormat(Qt::RichText);
    // The label renders rich text, so the translated text is escaped to keep its characters from
    // being read as markup.
    credit->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(GEOLOCATION_URL, t(u"about.geolocation").toHtmlEscaped()));
    // Qt must not open the link itself; the click goes through `linkActivated` to `open_link`.
    credit->setOpenExternalLinks(false);
    QObject::connect(credit, &QLabel::linkActivated, credit,
                     [](const QString& link) { widgets::open_link(QUrl(link)); });
    // Between the message and the button row.
    QVBoxLayout* layout = box->body_layout();
    layout->insertWidget(layout->indexOf(box->message()) + 1, credit);
    return box;
}

}  // namespace qv::screens::main_window
