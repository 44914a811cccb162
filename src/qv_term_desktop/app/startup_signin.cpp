/*
 * Assembles the sign-in objects from the settings, takes the user through the dialogs that come
 * before the main window, and later attaches the account's pieces to that window. build_identity
 * returns the owner of the session manager; the coroutines and SignedInParts only borrow that
 * manager by reference, so the Identity has to outlive them. Control runs from the unlock to the
 * token and then to the work after sign-in, which reads the active token and so needs a signed-in
 * account. The start-up dialogs shown here go through run_dialog, which also disposes of them.
 */
#include "qv_term_desktop/app/startup_signin.h"

#include "qv_term_desktop/app/account_dialogs.h"
#include "qv_term_desktop/app/security_hosting.h"
#include "qv_term_desktop/app/signed_in_account.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/config/prefs.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/runtime/identity/cipher.h"
#include "qv_term_desktop/runtime/identity/device_keys.h"
#include "qv_term_desktop/runtime/identity/secret_file.h"
#include "qv_term_desktop/runtime/identity/session_store.h"
#include "qv_term_desktop/runtime/identity/tpm.h"
#include "qv_term_desktop/runtime/process/version.h"
#include "qv_term_desktop/runtime/signin/device_id.h"
#include "qv_term_desktop/runtime/signin/referral_code.h"
#include "qv_term_desktop/runtime/signin/session_manager.h"
#include "qv_term_desktop/screens/identity/inviter_view.h"
#include "qv_term_desktop/screens/identity/login_view.h"
#include "qv_term_desktop/screens/identity/passcode_view.h"
#include "qv_term_desktop/screens/identity/screen_lock_view.h"

#include <QDir>
#include <QPointer>

namespace qv::app {

namespace {

const log::Module logger("qv_term_desktop.app.startup");

// The setting is in seconds and is scaled before the cast, so a fraction survives: 2.5 becomes
// 2500 ms. Anything below a millisecond is cut off.
std::chrono::milliseconds timeout_of(const config::DesktopSettings& settings)
{
    return std::chrono::milliseconds(qint64(settings.request_timeout_s * 1000.0));
}

// Runs a dialog built on the heap to its end and lets it go.
template <class Dialog, class... Args>
auto run_dialog(Dialog* dialog, Args... args) -> decltype(dialog->run(args...))
{
    // While the coroutine is suspended the dialog may be destroyed elsewhere, for example along
    // with its parent. The QPointer then reads as null and the clean-up below is skipped instead
    // of touching a dead object.
    const QPointer<Dialog> held(dialog);
    try {
        auto running = dialog->run(args...);
        auto result = co_await std::move(running);
        if (held) {
            // Deletion is left to the event loop because the coroutine may be resumed from inside
            // one of the dialog's own handlers.
            held->deleteLater();
        }
        co_return result;
    } catch (...) {
        // A failure or a cancellation releases the dialog as well, then goes on to the caller
        // unchanged.
        if (held) {
            held->deleteLater();
        }
        throw;
    }
}

}  // namespace

// Both are defined here because the header only forward-declares the part types, and unique_ptr
// needs them complete to delete them. Members die in reverse order, so the manager goes before the
// client, store and device keys it was built on.
Identity::Identity() = default;
Identity::~Identity() = default;

std::unique_ptr<Identity> build_identity(const config::DesktopSettings& settings)
{
    if (!settings.sign_in_available()) {
        return nullptr;
    }
    auto parts = std::make_unique<Identity>();
    const QDir secrets(config::secret_dir());
    parts->client = std::make_unique<signin::AuthApiClient>(settings.auth_api_url, timeout_of(settings));
    // A secrets file that cannot be read would fail every step from the passcode on: it goes aside.
    const identity::SecretFile sessions(secrets.filePath(QStringLiteral("sessions.json")));
    const identity::SecretFile device(secrets.filePath(QStringLiteral("device.json")));
    sessions.set_aside_if_unreadable();
    device.set_aside_if_unreadable();
    parts->store =
        std::make_unique<identity::SessionStore>(sessions, identity::default_cipher(), settings.auth_api_url);
    // Failing to re-encrypt is not fatal: it is logged and start-up goes on with the store as it
    // stands.
    try {
        if (const int upgraded = parts->store->upgrade_encryption(); upgraded > 0) {
            logger()->info("Перешифровано сессий: {}", upgraded);
        }
    } catch (const std::exception& error) {
        logger()->warn("Сессии не перешифрованы: {}", error.what());
    }
    parts->device = std::make_unique<identity::DeviceKeys>(device, identity::device_cipher(),
                                                           std::make_shared<identity::SystemTpm>(),
                                                           identity::tpm_key_name(config::data_tag()));
    const config::JsonStore id_file(secrets.filePath(QString::fromLatin1(signin::DEVICE_ID_FILE)),
                                    config::Access::owner_only);
    const std::optional<QString> device_id = signin::load_device_id(id_file);
    // The manager is handed the other parts by reference and raw pointer, while Identity keeps
    // ownership. They are heap objects, so their addresses hold when the Identity itself is handed
    // on. A device id that could not be loaded is passed as an empty optional.
    parts->manager = std::make_unique<signin::SessionManager>(
        *parts->client, *parts->store, settings.bot_username, QString::fromLatin1(process::APP_VERSION),
        parts->device.get(), device_id,
        QDir(config::user_dir()).filePath(QString::fromLatin1(signin::REFERRAL_FILE_NAME)));
    return parts;
}

async::Task<bool> unlock_at_start(signin::SessionManager& manager)
{
    identity::PasscodeLock& lock = manager.passcode();
    if (!lock.is_set()) {
        logger()->info("Пароль не задан");
        co_return true;
    }
    // Both conditions must hold before the passcode is dropped. With no accounts but a guarded
    // device, the dialog below is still shown.
    if (lock.accounts().isEmpty() && !lock.guards_device()) {
        // A passcode that guards nothing would only stand in the way of signing in again.
        lock.sign_out();
        logger()->info("Пароль ничего не защищал и снят");
        co_return true;
    }
    auto* dialog = new screens::identity::PasscodeLockDialog(lock);
    const QString outcome = co_await run_dialog(dialog, screens::identity::Show::normal);
    logger()->info("Разблокировка при запуске: {}", outcome.toStdString());
    // Every outcome but CLOSED counts as going on, a sign-out included, so true does not prove
    // that an account is still there.
    co_return outcome != QLatin1String(screens::identity::CLOSED);
}

async::Task<std::optional<QString>> token_at_start(signin::SessionManager& manager)
{
    std::optional<QString> token;
    if (const auto active = manager.active()) {
        token = active->token;
        logger()->info("Активный профиль {}, сохранённых аккаунтов: {}", active->profile_id, manager.sessions().size());
    } else {
        auto* dialog = new screens::identity::LoginDialog(manager);
        token = co_await run_dialog(dialog);
        if (!token) {
            logger()->info("Окно входа закрыто");
            co_return std::nullopt;
        }
        // Looked up again only for the log line, which shows 0 when there is no active profile.
        const auto signed_in = manager.active();
        logger()->info("Вход выполнен, активный профиль {}", signed_in ? signed_in->profile_id : 0);
    }
    // This applies to both branches: a saved session without a passcode has to create one too.
    // Closing the dialog yields none even though a token was already obtained.
    if (!manager.passcode().is_set()) {
        auto* dialog = new screens::identity::PasscodeCreateDialog(manager.passcode());
        const bool created = co_await run_dialog(dialog);
        if (!created) {
            logger()->info("Окно создания пароля закрыто");
            co_return std::nullopt;
        }
    }
    co_return token;
}

async::Task<> after_sign_in(signin::SessionManager& manager, const config::DesktopSettings& settings,
                            std::chrono::milliseconds refresh_bound)
{
    try {
        // The captures live in the closure object, not in the coroutine frame, so the closure has
        // to stay alive until the refresh ends.
        auto refresh = [&manager]() -> async::Task<> {
            auto asking = manager.refresh_active_profile();
            co_await std::move(asking);
        };
        co_await async::with_timeout(std::move(refresh), refresh_bound);
    } catch (const async::Cancelled&) {
        // Cancellation has to leave this coroutine, so it is caught ahead of the general handler;
        // only a timeout or an ordinary failure is swallowed.
        throw;
    } catch (const async::Timeout&) {
        // Whole seconds only: 5000 ms is logged as 5, and 1500 ms would be logged as 1.
        logger()->info("Профиль не обновлён за {} с", refresh_bound.count() / 1000);
    } catch (const std::exception& error) {
        logger()->info("Профиль не обновлён: {}", error.what());
    }
    // Reached after a failed or timed-out refresh too, so the question does not depend on the
    // refresh succeeding.
    if (!manager.referral_prompt()) {
        co_return;
    }
    const QString base = settings.auth_api_url;
    const QString token = manager.active_token();
    const auto timeout = timeout_of(settings);
    // Address, token and timeout are captured by value, so the factory does not depend on this
    // frame or on the settings. Each call builds a separate client with the token read just above.
    auto factory = [base, token, timeout] {
        qv::account::AccountApiOptions options;
        options.base_url = base;
        options.token = token;
        options.timeout = timeout;
        return std::make_unique<qv::account::AccountApiClient>(options);
    };
    auto* dialog = new screens::identity::ReferralCodeDialog(factory);
    const QString outcome = co_await run_dialog(dialog);
    logger()->info("Окно кода пригласившего: {}", outcome.toStdString());
}

namespace {

// The purpose is taken by value so that the coroutine frame owns the text while the prompt is
// open. The lock is only referenced and must outlive the prompt. The dialog's result is repacked
// into the signer's own type.
async::Task<signing::PromptOutcome> prompt_outcome(identity::PasscodeLock& lock, QObject* parent, QString purpose)
{
    auto asking = screens::identity::ask_passcode(lock, parent, std::move(purpose));
    const screens::identity::PasscodePromptResult result = co_await std::move(asking);
    co_return signing::PromptOutcome{result.passcode, result.signed_out};
}

}  // namespace

// The returned prompt refers to the lock, so it must not be called after the lock is gone.
signing::PasscodePrompt signer_prompt(identity::PasscodeLock& lock)
{
    // The closure holds no state a suspended prompt could outlive: the work is a plain coroutine.
    return [&lock](QObject* parent, QString purpose) { return prompt_outcome(lock, parent, std::move(purpose)); };
}

// ---- the account's parts of the window ----

struct SignedInParts::Account {
    Account(signin::SessionManager& manager, QString bot_username) : session(manager, std::move(bot_username)) {}
    SignedInAccount session;
};

SignedInParts::SignedInParts(screens::main_window::MainWindow& window, signin::SessionManager& manager,
                             const config::DesktopSettings& settings, const config::DesktopPrefs& prefs,
                             std::function<void()> restart, signing::Signer* signer)
    : account_(std::make_unique<Account>(manager, settings.bot_username))
{
    QWidget* parent = &window;
    // The dialog is a child of the window and may go with it while the sign-in is pending, the
    // case run_dialog's QPointer covers. The result is true only when a token came back.
    auto add_account = [&manager, parent]() -> async::Task<bool> {
        auto* dialog = new screens::identity::LoginDialog(manager, parent);
        const std::optional<QString> token = co_await run_dialog(dialog);
        co_return token.has_value();
    };
    SecurityOpeners security = security_openers(window, manager.passcode(), window.api(), signer, restart);
    // The same session object fills the first two slots, so account_ has to be built before this
    // call. `restart` is copied rather than moved, since the screen lock below needs it too.
    window.attach_account({account_->session, account_->session,
                           account_hooks(manager, &window, restart, std::move(add_account)), settings.auth_api_url,
                           settings.bot_username, account_dialogs(settings.bot_username, window),
                           std::move(security.open), std::move(security.freeze)});
    // The screener is reached with the signed-in session's token; without one there is none.
    const QString token = manager.active_token();
    // When either value is empty, screener_ and alerts_ stay null and the window is given neither.
    // Both clients get the token as it is now; nothing here passes them a later one.
    if (!settings.auth_api_url.isEmpty() && !token.isEmpty()) {
        screener_ = std::make_unique<screener::ScreenerSession>(
            std::make_shared<screener::ScreenerApiClient>(screener::ScreenerApiOptions{settings.auth_api_url, token}));
        // The window receives a plain pointer; ownership stays with this object.
        window.set_screener(screener_.get());
        // The watcher polls with a client of its own, apart from the tabs' requests.
        alerts_ = std::make_unique<screener::AlertEventsWatcher>(
            std::make_shared<screener::ScreenerApiClient>(screener::ScreenerApiOptions{settings.auth_api_url, token}));
        window.set_alert_watcher(alerts_.get());
    }
    window.forget_account = [&manager](std::int64_t profile_id) { manager.forget(profile_id); };
    screen_lock_ = new screens::identity::ScreenLock(manager.passcode(), &window, restart);
    // This sets only the limit; the idle check itself waits for start().
    screen_lock_->set_idle_minutes(int(prefs.lock_idle_minutes));
    // Done last, when screen_lock_ is already set, so calls from the window find it.
    window.set_screen_lock(this);
}

// Defined here because Account is complete only in this source file.
SignedInParts::~SignedInParts() = default;

// A lock object that is gone counts as not locked; the forwarding methods below then do nothing.
bool SignedInParts::locked() const
{
    return screen_lock_ && screen_lock_->locked();
}

void SignedInParts::lock()
{
    if (screen_lock_) {
        screen_lock_->lock();
    }
}

void SignedInParts::present()
{
    if (screen_lock_) {
        screen_lock_->present();
    }
}

void SignedInParts::set_idle_minutes(int minutes)
{
    if (screen_lock_) {
        screen_lock_->set_idle_minutes(minutes);
    }
}

void SignedInParts::start()
{
    if (screen_lock_) {
        screen_lock_->start();
    }
}

}  // namespace qv::app
