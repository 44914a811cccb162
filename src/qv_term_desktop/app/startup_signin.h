#pragma once

// The signed-in side of start-up: the identity parts of this computer (sign-in client, session
// store, device keys and id, session manager), the dialogs before the main window (unlock,
// sign-in, the mandatory passcode, the inviter code) and the account's parts of the window (the
// profile panel and the screen lock).

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/screener/alert_events.h"
#include "qv_term_desktop/runtime/screener/screener_session.h"
#include "qv_term_desktop/runtime/signing/device_signer.h"
#include "qv_term_desktop/screens/identity/screen_lock_view.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv::config {
struct DesktopSettings;
struct DesktopPrefs;
}  // namespace qv::config
namespace qv::identity {
class DeviceKeys;
class SessionStore;
}  // namespace qv::identity
namespace qv::signin {
class AuthApiClient;
class SessionManager;
}  // namespace qv::signin

namespace qv::signing {
class Signer;
}

namespace qv::app {

inline constexpr std::chrono::milliseconds PROFILE_REFRESH_BOUND{5000};

// Everything signed-in mode stands on, kept for the whole run.
struct Identity {
    Identity();
    ~Identity();
    std::unique_ptr<signin::AuthApiClient> client;
    std::unique_ptr<identity::SessionStore> store;
    std::unique_ptr<identity::DeviceKeys> device;
    std::unique_ptr<signin::SessionManager> manager;
};

// The identity parts, or none in static-token mode (the sign-in address or the bot's name is
// not set).
std::unique_ptr<Identity> build_identity(const config::DesktopSettings& settings);

// The passcode unlock: true to go on (unlocked, nothing to unlock, or signed out, which leads
// to the sign-in), false when the dialog was closed.
async::Task<bool> unlock_at_start(signin::SessionManager& manager);
// The active account's token, else the sign-in; then the passcode is created when none is set.
// None when the sign-in or the passcode creation was closed.
async::Task<std::optional<QString>> token_at_start(signin::SessionManager& manager);
// The profile refresh (bounded, failures ignored) and, when the service asks for it, the
// inviter-code dialog.
async::Task<> after_sign_in(signin::SessionManager& manager, const config::DesktopSettings& settings,
                            std::chrono::milliseconds refresh_bound = PROFILE_REFRESH_BOUND);

// The passcode prompt the device signer asks: the confirm dialog over the asker's window.
signing::PasscodePrompt signer_prompt(identity::PasscodeLock& lock);

// The signed-in account's parts of the main window: the profile panel, the account time zone
// and the screen lock, which restarts the program on a sign-out. Kept until the window goes.
class SignedInParts : public screens::main_window::ScreenLock {
public:
    // `signer` is the window's device signer, none without a device key store.
    SignedInParts(screens::main_window::MainWindow& window, signin::SessionManager& manager,
                  const config::DesktopSettings& settings, const config::DesktopPrefs& prefs,
                  std::function<void()> restart, signing::Signer* signer = nullptr);
    ~SignedInParts() override;

    // The window's view of the screen lock.
    bool locked() const override;
    void lock() override;
    void present() override;
    void set_idle_minutes(int minutes) override;
    // Starts the idle check (the main loop starts it).
    void start();
    screens::identity::ScreenLock* screen_lock() const { return screen_lock_; }

private:
    struct Account;
    std::unique_ptr<Account> account_;
    std::unique_ptr<screener::ScreenerSession> screener_;
    std::unique_ptr<screener::AlertEventsWatcher> alerts_;
    QPointer<screens::identity::ScreenLock> screen_lock_;
};

}  // namespace qv::app
