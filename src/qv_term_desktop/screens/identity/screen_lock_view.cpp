/*
 * Polls the idle time on a timer and, at the limit or on a direct lock(), hides the top-level
 * windows and waits for an unlock dialog in a spawned task. hidden_ carries the windows to bring
 * back from hide_everything() to reveal(). locked_ is set for the whole wait and makes further
 * locks do nothing; after a sign-out it stays set and reveal() is skipped.
 */
#include "qv_term_desktop/screens/identity/screen_lock_view.h"

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/chrome/dialog_run.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/screens/identity/idle_source.h"
#include "qv_term_desktop/screens/identity/passcode_view.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

namespace qv::screens::identity {

namespace {

const log::Module logger("qv_term_desktop.screens.identity.screen_lock");

// Menus can be nested, so several popups are closed in turn; the bound ends the loop if one
// refuses to close.
constexpr int POPUP_CLOSES = 8;

// Other top-level kinds, such as tooltips and popups, are hidden on locking but not shown again.
bool restorable(const QWidget* widget)
{
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

}  // namespace

ScreenLock::ScreenLock(qv::identity::PasscodeLock& lock, QWidget* window, std::function<void()> on_signed_out,
                       IdleSeconds idle_seconds, QObject* parent)
    : QObject(parent ? parent : window),
      lock_(lock),
      window_(window),
      on_signed_out_(std::move(on_signed_out)),
      idle_(idle_seconds ? std::move(idle_seconds) : IdleSeconds(system_idle_seconds)),
      timer_(new QTimer(this))
{
    timer_->setInterval(IDLE_CHECK_MS);
    connect(timer_, &QTimer::timeout, this, &ScreenLock::check);
}

void ScreenLock::start()
{
    timer_->start();
}

void ScreenLock::set_idle_minutes(int minutes)
{
    // At least one minute: 0 or less gives 60 s rather than a lock on every check, and 5 gives 300
    // s.
    limit_s_ = std::max(minutes, 1) * 60;
}

void ScreenLock::check()
{
    if (locked_) {
        return;
    }
    if (idle_() >= double(limit_s_)) {
        lock(QStringLiteral("бездействие %1 мин").arg(limit_s_ / 60));
    }
}

void ScreenLock::lock(const QString& reason)
{
    if (locked_) {
        return;
    }
    // Set before anything is hidden, so a lock() reached from a dialog being rejected returns at
    // once.
    locked_ = true;
    Show mode = Show::normal;
    // Read before hide_everything(); afterwards the window is never visible and the mode would
    // always be hidden.
    if (!window_ || !window_->isVisible()) {
        mode = Show::hidden;
    } else if (window_->isMinimized()) {
        mode = Show::minimized;
    }
    hide_everything();
    logger()->info("Экран заблокирован: {}", reason.toStdString());
    // Created after the hiding, so it is not among the hidden windows.
    auto* dialog = new PasscodeLockDialog(lock_, nullptr, true);
    dialog_ = dialog;
    async::spawn(this, [this, dialog, mode]() -> async::Task<> {
        QString result;
        {
            const chrome::DialogRelease<PasscodeLockDialog> held(dialog);
            auto waiting = dialog->run(mode);
            result = co_await std::move(waiting);
        }
        dialog_ = nullptr;
        // Any result but SIGNED_OUT unlocks. This relies on hide_on_close, passed as true above,
        // under which closing settles nothing.
        if (result == QLatin1String(SIGNED_OUT)) {
            logger()->info("Выход с заблокированного экрана");
            if (on_signed_out_) {
                on_signed_out_();
            }
            co_return;
        }
        locked_ = false;
        reveal();
        logger()->info("Экран разблокирован");
    });
}

void ScreenLock::present()
{
    if (locked_ && dialog_) {
        dialog_->present();
    }
}

void ScreenLock::hide_everything()
{
    for (int i = 0; i < POPUP_CLOSES; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) {
            break;
        }
        popup->close();
    }
    QToolTip::hideText();
    hidden_.clear();
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* widget : tops) {
        if (!widget->isVisible()) {
            continue;
        }
        auto* dialog = qobject_cast<QDialog*>(widget);
        auto* passcode = qobject_cast<PasscodeDialog*>(widget);
        // A passcode dialog whose check or change runs cannot be cancelled halfway: it is hidden
        // and comes back; any other modal dialog is cancelled as if its user had closed it.
        const bool running = passcode && passcode->busy();
        if (dialog && dialog->isModal() && !running) {
            dialog->reject();
            continue;
        }
        widget->hide();
        if (restorable(widget) || running) {
            hidden_ << widget;
        }
    }
}

void ScreenLock::reveal()
{
    // The list is taken out before windows are shown, and those destroyed meanwhile read as null
    // and are skipped.
    const QList<QPointer<QWidget>> kept = std::exchange(hidden_, {});
    if (window_) {
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    for (const QPointer<QWidget>& widget : kept) {
        if (widget && widget != window_) {
            widget->show();
        }
    }
}

}  // namespace qv::screens::identity
