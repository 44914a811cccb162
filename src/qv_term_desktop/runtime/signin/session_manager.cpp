/*
 * Runs the sign-in through the service and keeps the resulting sessions in the store. begin_login
 * registers a fresh nonce, await_confirmation polls it, and the answer is either a stored session
 * or a further step, which submit_email, submit_code and resend carry on with by its ticket. Both
 * ways to a confirmation end in store_confirmed, the one place where a new session is saved.
 * Sign-in requests go through login_request, which turns their failures into LoginError. The
 * remaining methods read, refresh, switch or remove stored accounts.
 */
#include "qv_term_desktop/runtime/signin/session_manager.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/identity/device_keys.h"
#include "qv_term_desktop/runtime/signin/login_links.h"
#include "qv_term_desktop/runtime/signin/referral_code.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QSysInfo>

#include <stdexcept>

namespace qv::signin {

namespace {

using Json = nlohmann::ordered_json;
using identity::StoredSession;

const qv::log::Module logger("qv_term_desktop.signin.session");

// The reason of a failed request: no reply, the service down, or anything else.
QString reason_of_status(int status)
{
    if (status == 0) {
        return QStringLiteral("network");
    }
    if (status >= 500) {
        return QStringLiteral("service_unavailable");
    }
    // For example, 503 has already left as service_unavailable, while 404 arrives here.
    return QStringLiteral("generic");
}

// The LoginError of a request's failure; a failure that is no request's (the store's, a
// cancellation) is rethrown as it is.
[[noreturn]] void throw_login_error(std::exception_ptr error)
{
    // Handlers are tried in order, so the specific answers stand before ApiError; behind it, a
    // refusal that is also an ApiError would lose its own code and parameters.
    try {
        std::rethrow_exception(error);
    } catch (const UnexpectedAnswer&) {
        throw LoginError(QStringLiteral("generic"), Json::object(), QStringLiteral("unexpected answer to a step"));
    } catch (const StepRefused& refused) {
        throw LoginError(refused.refusal_code(), refused.refusal_params());
    } catch (const api::ApiError& failed) {
        // The reply text goes only into the detail, cut to 200 characters; the reason stays one of
        // the fixed codes.
        throw LoginError(reason_of_status(failed.status()), Json::object(),
                         QStringLiteral("%1 %2").arg(failed.status()).arg(failed.detail().left(200)));
    } catch (const wire::ValidationError& invalid) {
        throw LoginError(QStringLiteral("generic"), Json::object(),
                         QStringLiteral("invalid reply: %1").arg(QString::fromUtf8(invalid.what()).left(200)));
    }
}

// Awaits one request of the sign-in service; its refusal or an unreadable answer comes out as a
// LoginError.
template <class T>
async::Task<T> login_request(async::Task<T> request)
{
    // Keeps the failure until its handler has ended. Exceptions of other types are not caught and
    // reach the awaiting caller unchanged.
    std::exception_ptr failed;
    try {
        co_return co_await std::move(request);
    } catch (const api::ApiError&) {
        failed = std::current_exception();
    } catch (const wire::ValidationError&) {
        failed = std::current_exception();
    }
    // This call never returns, so the coroutine cannot run off its end without a value.
    throw_login_error(failed);
}

// An absent name equals an empty one, so a change between the two alone does not cause a write to
// the store.
bool same(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a.value_or(QString()) == b.value_or(QString());
}

}  // namespace

// app and version are present in every result; os, host and device_id are left out when unknown,
// not sent empty. The host is trimmed before the cut, so leading blanks do not use up its length.
Json device_meta(const QString& version, const QString& os, const QString& host,
                 const std::optional<QString>& device_id)
{
    Json meta = {{"app", APP_LABEL}, {"version", version.toStdString()}};
    if (!os.trimmed().isEmpty()) {
        meta["os"] = os.trimmed().toStdString();
    }
    const QString short_host = host.trimmed().left(HOST_MAX_LEN);
    if (!short_host.isEmpty()) {
        meta["host"] = short_host.toStdString();
    }
    if (device_id) {
        meta["device_id"] = device_id->toStdString();
    }
    return meta;
}

QString system_description()
{
    const QString kernel = QSysInfo::kernelType();
    // Leaving here on an empty kernel name also guarantees that name[0] below exists. The empty
    // result makes device_meta omit the os key.
    if (kernel.isEmpty() || kernel == u"unknown") {
        return {};
    }
    // On Windows the product version is used in place of the kernel's; elsewhere the kernel name
    // is capitalised, so "linux" becomes "Linux" followed by the kernel version.
    if (kernel == u"winnt") {
        return (QStringLiteral("Windows ") + QSysInfo::productVersion()).trimmed();
    }
    QString name = kernel;
    name[0] = name[0].toUpper();
    return (name + u' ' + QSysInfo::kernelVersion()).trimmed();
}

QString host_name()
{
    return QSysInfo::machineHostName();
}

// passcode_ is built from the parameters, not from the members, so it does not depend on the order
// in which the members are declared.
SessionManager::SessionManager(AuthApiClient& client, identity::SessionStore& store, QString bot_username,
                               QString version, identity::DeviceKeys* device, std::optional<QString> device_id,
                               std::optional<QString> referral_file)
    : client_(client),
      store_(store),
      bot_username_(std::move(bot_username)),
      version_(std::move(version)),
      device_(device),
      device_id_(std::move(device_id)),
      referral_file_(std::move(referral_file)),
      passcode_(store, device)
{}

// The link and the code both come from the one nonce, and the handle is returned only after the
// service has accepted that nonce; otherwise a LoginError leaves.
async::Task<LoginHandle> SessionManager::begin_login()
{
    LoginHandle handle;
    handle.nonce = new_nonce();
    handle.url = deeplink(bot_username_, handle.nonce);
    handle.code = login_code(handle.nonce);
    Json meta = device_meta(version_, system_description(), host_name(), device_id_);
    // Read anew for each attempt. The file is deleted only in store_confirmed, so an abandoned
    // sign-in sends the uid again next time.
    const std::optional<QString> ref = signin::read_referral_code(referral_file_);
    co_await login_request(client_.register_nonce(handle.nonce, std::move(meta), ref));
    co_return handle;
}

// Polls until there is a step, a confirmation, an expiry or a timeout; a failed poll ends the wait
// at once, with no retry. The arguments are taken by value because the coroutine still uses them
// after it has been suspended.
async::Task<LoginOutcome> SessionManager::await_confirmation(QString nonce, std::chrono::milliseconds interval,
                                                             std::chrono::milliseconds timeout,
                                                             std::function<void()> on_pending)
{
    // The steady clock keeps the wait unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const PollResult result = co_await login_request(client_.poll(nonce));
        if (result.step) {
            co_return *result.step;
        }
        if (result.status == PollStatus::confirmed) {
            co_return store_confirmed(result);
        }
        if (result.status == PollStatus::expired) {
            throw LoginError(result.reason == u"rejected" ? QStringLiteral("rejected") : QStringLiteral("expired"));
        }
        // Tested after the answer, so there is at least one poll and a confirmation that comes
        // late still counts. With an interval of 2 s and a timeout of 5 s, and quick replies,
        // polls run at 0, 2, 4 and 6 s, and the last one ends in the timeout.
        if (std::chrono::steady_clock::now() >= deadline) {
            throw LoginError(QStringLiteral("timeout"));
        }
        if (on_pending) {
            on_pending();
        }
        co_await async::sleep(interval);
    }
}

async::Task<LoginStep> SessionManager::submit_email(QString ticket, QString address)
{
    co_return co_await login_request(client_.step_email(std::move(ticket), std::move(address)));
}

async::Task<LoginOutcome> SessionManager::submit_code(QString ticket, QString digits)
{
    const StepAnswer answer = co_await login_request(client_.step_code(std::move(ticket), std::move(digits)));
    // The service may ask for another step instead of confirming, and the caller then goes on with
    // that step.
    if (const auto* step = std::get_if<LoginStep>(&answer)) {
        co_return *step;
    }
    const PollResult& result = std::get<PollResult>(answer);
    // A pending or expired status makes no sense as the answer to a code, so it is reported as an
    // error and not polled further.
    if (result.status != PollStatus::confirmed) {
        throw LoginError(QStringLiteral("generic"), Json::object(),
                         QStringLiteral("code step answered without a confirmation"));
    }
    co_return store_confirmed(result);
}

async::Task<LoginStep> SessionManager::resend(QString ticket)
{
    co_return co_await login_request(client_.step_resend(std::move(ticket)));
}

StoredSession SessionManager::store_confirmed(const PollResult& result)
{
    // Checked before anything is written, so an incomplete confirmation leaves the store and the
    // referral file as they were.
    if (!result.token || result.token->isEmpty() || !result.profile) {
        throw LoginError(QStringLiteral("generic"), Json::object(),
                         QStringLiteral("confirmed without token or profile"));
    }
    const ProfileInfo& profile = *result.profile;
    StoredSession session;
    session.profile_id = profile.profile_id;
    session.uid = profile.uid;
    session.token = *result.token;
    session.first_name = profile.first_name;
    session.last_name = profile.last_name;
    session.timezone = profile.timezone;
    try {
        // Comes before the referral file is deleted: if the store is full or fails, the uid is
        // still there for the next attempt.
        store_.upsert(session, true);
    } catch (const identity::StoreFull&) {
        throw LoginError(QStringLiteral("slots_full"));
    }
    signin::forget_referral_code(referral_file_);
    referral_prompt_ = profile.referral_prompt;
    logger()->info("вход выполнен: профиль {}, uid {}, предложить код пригласившего: {}", profile.profile_id,
                   profile.uid.toStdString(), referral_prompt_);
    // The store stamped the time of storing.
    if (auto stored = store_.active(); stored && stored->profile_id == profile.profile_id) {
        return *stored;
    }
    // Reached when the store's active session is not this profile; the caller then gets the
    // session as built here, without the store's time.
    return session;
}

std::optional<StoredSession> SessionManager::active() const
{
    return store_.active();
}

// An empty string stands for no active session.
QString SessionManager::active_token() const
{
    const auto session = store_.active();
    return session ? session->token : QString();
}

QList<StoredSession> SessionManager::sessions() const
{
    return store_.list();
}

// Returns the session only when a name or the time zone changed. None covers no session, a failed
// request and no change alike, so it must not be read as an error.
async::Task<std::optional<StoredSession>> SessionManager::refresh_active_profile()
{
    std::optional<StoredSession> session = store_.active();
    if (!session || session->token.isEmpty()) {
        co_return std::nullopt;
    }
    std::optional<ProfileInfo> profile;
    try {
        profile = co_await client_.me(session->token, version_);
    } catch (const async::Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        logger()->info("профиль не обновлён: {}", e.what());
        co_return std::nullopt;
    }
    // Updated even when the names and zone are unchanged and the method returns none.
    referral_prompt_ = profile->referral_prompt;
    // A reply without a time zone keeps the stored one: with 180 stored, zone is 180 and counts as
    // unchanged. Names have no such fallback, so one missing from the reply is cleared.
    const std::optional<int> zone = profile->timezone ? profile->timezone : session->timezone;
    if (same(profile->first_name, session->first_name) && same(profile->last_name, session->last_name) &&
        zone == session->timezone) {
        co_return std::nullopt;
    }
    session->first_name = profile->first_name;
    session->last_name = profile->last_name;
    session->timezone = zone;
    store_.upsert(*session, true);
    co_return store_.active();
}

std::optional<StoredSession> SessionManager::remember_timezone(int minutes)
{
    std::optional<StoredSession> session = store_.active();
    if (!session) {
        return std::nullopt;
    }
    // An empty time zone equals no number, so a first value of 0 is still written.
    if (session->timezone == minutes) {
        return session;
    }
    session->timezone = minutes;
    store_.upsert(*session, true);
    return store_.active();
}

void SessionManager::switch_to(qint64 profile_id)
{
    const auto accounts = store_.accounts();
    const bool known = std::any_of(accounts.begin(), accounts.end(), [profile_id](const identity::SavedAccount& a) {
        return a.profile_id == profile_id;
    });
    // The id is checked against the saved accounts before the store is touched; an unknown one is
    // the caller's mistake and throws std::invalid_argument, not LoginError.
    if (!known) {
        throw std::invalid_argument("unknown profile");
    }
    store_.set_active(profile_id);
}

// Tells the server first and removes the account afterwards, because the token needed for the
// request lives in the store. The result says only whether the server confirmed: after an ApiError
// or a timeout the account is still removed here. Any other exception leaves before the removal,
// so the account stays stored.
async::Task<bool> SessionManager::logout(qint64 profile_id, std::chrono::milliseconds timeout)
{
    std::optional<QString> token;
    // Searches all stored sessions, not just the active one. Without a token no request is made,
    // and the result is false.
    for (const StoredSession& session : store_.list()) {
        if (session.profile_id == profile_id && !session.token.isEmpty()) {
            token = session.token;
        }
    }
    bool confirmed = false;
    if (token) {
        try {
            // Named, not temporaries of the awaited expression: g++ 12 destroys those twice.
            auto ending = [this, t = *token] { return client_.logout(t); };
            auto bounded = async::with_timeout(std::move(ending), timeout);
            co_await bounded;
            confirmed = true;
        } catch (const api::ApiError& e) {
            logger()->warn("выход на сервере не подтверждён ({} {}): сессия действует до истечения срока", e.status(),
                           e.detail().left(200).toStdString());
        } catch (const async::Timeout&) {
            logger()->warn("выход на сервере не подтверждён за {} мс: сессия действует до истечения срока",
                           timeout.count());
        }
    }
    remove_locally(profile_id);
    logger()->info("выход из профиля {}; сервер подтвердил: {}", profile_id, confirmed);
    co_return confirmed;
}

// Removes the account here without telling the server, unlike logout.
void SessionManager::forget(qint64 profile_id)
{
    remove_locally(profile_id);
}

void SessionManager::remove_locally(qint64 profile_id)
{
    // While the passcode still guards the device key, its record outlives the last account.
    store_.remove(profile_id, passcode_.guards_device());
}

}  // namespace qv::signin
