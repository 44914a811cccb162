/*
 * Reads and changes the account's time zone offset, one operation at a time. reload() and choose()
 * queue for the same first-come lock, await their request, publish the resulting offset to the
 * time formatting, and release the lock before an error goes on to the caller. refusal_text()
 * needs no lock and turns a failed change into a note for the user.
 */
#include "qv_term_desktop/screens/main_window/account_timezone.h"

#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/account/account_errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <algorithm>

namespace qv::screens::main_window {

// The session is held by reference and must outlive this object.
AccountTimezone::AccountTimezone(TimezoneSession& session, QString base_url, ClientFactory client)
    : session_(session), base_url_(std::move(base_url)), client_(std::move(client))
{
    if (!client_) {
        client_ = [](const QString& base, const QString& token) {
            qv::account::AccountApiOptions options;
            options.base_url = base;
            options.token = token;
            return std::make_unique<qv::account::AccountApiClient>(std::move(options));
        };
    }
}

bool AccountTimezone::available() const
{
    return !base_url_.isEmpty() && !session_.active_token().isEmpty();
}

std::optional<int> AccountTimezone::current() const
{
    return session_.active_timezone();
}

async::Task<> AccountTimezone::lock()
{
    if (!busy_) {
        busy_ = true;
        co_return;
    }
    // The queue and this coroutine share the event, so it outlives whichever lets go first, and
    // its address identifies the waiter when it leaves the line.
    auto turn = std::make_shared<async::Event>();
    waiters_.push_back(turn);
    bool cancelled = false;
    try {
        co_await turn->wait();
    } catch (const async::Cancelled&) {
        cancelled = true;
    }
    if (cancelled) {
        // A waiter that gives up never holds the lock: pass on a turn it was handed, or leave the line.
        if (turn->is_set()) {
            unlock();
        } else {
            std::erase(waiters_, turn);
        }
        throw async::Cancelled();
    }
}

// During a handover busy_ stays true: if A unlocks while B waits, a newcomer still finds the lock
// taken and queues behind B.
void AccountTimezone::unlock()
{
    if (waiters_.empty()) {
        busy_ = false;
        return;
    }
    // The lock passes straight to the next waiter, in the order they came.
    auto next = waiters_.front();
    waiters_.pop_front();
    next->set();
}

async::Task<std::optional<int>> AccountTimezone::reload()
{
    // Stays outside the try: a cancelled wait throws without holding the lock, so unlock() must
    // not run for it.
    co_await lock();
    std::exception_ptr failure;
    std::optional<int> offset;
    try {
        co_await session_.refresh_active_profile();
        offset = current();
        text::set_user_timezone(offset);
    } catch (...) {
        // Held back until unlock() has run; leaving at once would keep the lock taken and later
        // calls would wait forever.
        failure = std::current_exception();
    }
    unlock();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return offset;
}

async::Task<int> AccountTimezone::choose(int minutes)
{
    co_await lock();
    std::exception_ptr failure;
    int accepted = minutes;
    // The token is read after the wait, so a queued choice uses the account that is active when
    // its turn comes.
    auto client = client_(base_url_, session_.active_token());
    try {
        accepted = int(co_await client->set_timezone(minutes));
    } catch (...) {
        failure = std::current_exception();
    }
    client->aclose();
    // After a failure the stored offset and the shown times stay as they were.
    if (!failure) {
        session_.remember_timezone(accepted);
        text::set_user_timezone(accepted);
    }
    unlock();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return accepted;
}

QString AccountTimezone::refusal_text(const api::ApiError& error)
{
    // The status is judged before the code: a 503 gives the no-answer text even when it carries a
    // detail, and a blank detail ends in that same text.
    QString reason;
    const auto* account = dynamic_cast<const qv::account::AccountApiError*>(&error);
    if (error.status() == 0) {
        reason = error.detail();
    } else if (error.status() >= 500) {
        reason = t(u"settings.timezone.no_answer");
    } else if (account && account->code() == QLatin1String(CODE_INVALID_TIMEZONE)) {
        reason = t(u"settings.timezone.invalid");
    } else {
        reason = error.detail();
    }
    if (reason.trimmed().isEmpty()) {
        reason = t(u"settings.timezone.no_answer");
    }
    return t(u"settings.timezone.failed", {{QStringLiteral("reason"), reason}});
}

}  // namespace qv::screens::main_window
