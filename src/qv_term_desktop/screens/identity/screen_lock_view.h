#pragma once

// Hides every window of the program behind the passcode after a time without input, or at once
// on the lock button. The windows come back only after the right passcode; signing out from the
// locked screen (its link or the tenth wrong passcode) hands over to `on_signed_out`, and the
// screen stays locked until the program restarts.

#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/screens/identity/passcode_view.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTimer;
class QWidget;

namespace qv::screens::identity {

inline constexpr int IDLE_CHECK_MS = 5000;
inline constexpr int DEFAULT_IDLE_MINUTES = 60;

class ScreenLock : public QObject {
    Q_OBJECT

public:
    using IdleSeconds = std::function<double()>;

    ScreenLock(qv::identity::PasscodeLock& lock, QWidget* window, std::function<void()> on_signed_out,
               IdleSeconds idle_seconds = {}, QObject* parent = nullptr);

    bool locked() const { return locked_; }
    // Starts the repeating idle check.
    void start();
    void set_idle_minutes(int minutes);
    int idle_limit_seconds() const { return limit_s_; }
    // Locks now (nothing when locked); the reason only goes into the log.
    void lock(const QString& reason = QStringLiteral("кнопка блокировки"));
    // Brings the waiting unlock dialog to the front; nothing when unlocked.
    void present();
    // One idle check, as the timer runs it.
    void check();

    PasscodeLockDialog* dialog() const { return dialog_; }
    QTimer* timer() const { return timer_; }

private:
    void hide_everything();
    void reveal();

    qv::identity::PasscodeLock& lock_;
    QPointer<QWidget> window_;
    std::function<void()> on_signed_out_;
    IdleSeconds idle_;
    int limit_s_ = DEFAULT_IDLE_MINUTES * 60;
    bool locked_ = false;
    QPointer<PasscodeLockDialog> dialog_;
    QList<QPointer<QWidget>> hidden_;
    QTimer* timer_;
};

}  // namespace qv::screens::identity
