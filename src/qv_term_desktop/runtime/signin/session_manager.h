#pragma once

// Signing in through the chat bot and the terminal's one handle on the stored accounts. A
// sign-in registers a one-time nonce, opens the bot with a link that carries it, shows the login
// code the bot shows too, and polls until the user confirms, cancels or the service asks for a
// further step. A confirmed sign-in is stored and becomes the active account. The manager holds
// nothing of a sign-in in progress: the dialog keeps the nonce and the current ticket.
//
// Every sign-in failure is a LoginError. A reply that does not read as the expected record, or
// that breaks the protocol (confirmed without token or profile, a code step answered by an
// outcome that is not a confirmation), is "generic": "network" means only that no reply came.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/runtime/identity/session_store.h"
#include "qv_term_desktop/runtime/signin/login_error.h"
#include "qv_term_desktop/runtime/signin/signin_client.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace qv::identity {
class DeviceKeys;
}

namespace qv::signin {

inline constexpr std::chrono::milliseconds POLL_INTERVAL{1000};
inline constexpr std::chrono::milliseconds LOGIN_TIMEOUT{300000};
inline constexpr std::chrono::milliseconds LOGOUT_TIMEOUT{5000};
inline constexpr char APP_LABEL[] = "Velthorn";
inline constexpr int HOST_MAX_LEN = 32;

struct LoginHandle {
    QString nonce;  // a credential until the sign-in is confirmed: never logged
    QString url;    // the bot's deep link
    QString code;   // the login code the bot shows too
};

// What a sign-in round ends with: the stored account, or the next step the service asks for.
using LoginOutcome = std::variant<identity::StoredSession, LoginStep>;

// The device description sent with a nonce: "app", "version", then "os", "host" and
// "device_id" when known.
nlohmann::ordered_json device_meta(const QString& version, const QString& os, const QString& host,
                                   const std::optional<QString>& device_id);
// This computer's system name and release ("Linux 6.1.0"), and its network name.
QString system_description();
QString host_name();

class SessionManager {
public:
    SessionManager(AuthApiClient& client, identity::SessionStore& store, QString bot_username, QString version = {},
                   identity::DeviceKeys* device = nullptr, std::optional<QString> device_id = std::nullopt,
                   std::optional<QString> referral_file = std::nullopt);

    // Sign-in, one round at a time.
    async::Task<LoginHandle> begin_login();
    async::Task<LoginOutcome> await_confirmation(QString nonce, std::chrono::milliseconds interval = POLL_INTERVAL,
                                                 std::chrono::milliseconds timeout = LOGIN_TIMEOUT,
                                                 std::function<void()> on_pending = {});
    async::Task<LoginStep> submit_email(QString ticket, QString address);
    async::Task<LoginOutcome> submit_code(QString ticket, QString digits);
    async::Task<LoginStep> resend(QString ticket);

    // The stored accounts; each throws StoreLocked while the passcode lock is closed.
    std::optional<identity::StoredSession> active() const;
    QString active_token() const;
    QList<identity::StoredSession> sessions() const;

    // The active session with the service's current names and zone; none when nothing changed
    // or nothing could be asked (the request's failures are swallowed, the store's are not).
    async::Task<std::optional<identity::StoredSession>> refresh_active_profile();
    std::optional<identity::StoredSession> remember_timezone(int minutes);
    // Makes a stored account active; std::invalid_argument for an unknown profile.
    void switch_to(qint64 profile_id);
    // Ends the session on the service (bounded by `timeout`) and removes it here in every case;
    // whether the service confirmed.
    async::Task<bool> logout(qint64 profile_id, std::chrono::milliseconds timeout = LOGOUT_TIMEOUT);
    // Removes the account here without asking the service.
    void forget(qint64 profile_id);

    identity::PasscodeLock& passcode() { return passcode_; }
    identity::DeviceKeys* device() const { return device_; }
    bool referral_prompt() const { return referral_prompt_; }

private:
    identity::StoredSession store_confirmed(const PollResult& result);
    void remove_locally(qint64 profile_id);

    AuthApiClient& client_;
    identity::SessionStore& store_;
    QString bot_username_;
    QString version_;
    identity::DeviceKeys* device_;
    std::optional<QString> device_id_;
    std::optional<QString> referral_file_;
    identity::PasscodeLock passcode_;
    bool referral_prompt_ = false;
};

}  // namespace qv::signin
