#pragma once

// The account's time zone as the settings tab reads and changes it: stored by the service with the
// account (the chat bot uses the same setting) and held locally in the active signed-in account.
// Each reload or change publishes the resulting offset, which every shown time follows.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/api/errors.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace qv::account {
class AccountApiClient;
}

namespace qv::screens::main_window {

// The signed-in account as the time zone needs it.
class TimezoneSession {
public:
    virtual ~TimezoneSession() = default;
    virtual QString active_token() const = 0;
    // The active account's stored offset; none without an active account or an offset.
    virtual std::optional<int> active_timezone() const = 0;
    // Reads the profile from the sign-in service and stores a changed offset; never fails.
    virtual async::Task<> refresh_active_profile() = 0;
    virtual void remember_timezone(int minutes) = 0;
};

inline constexpr const char* CODE_INVALID_TIMEZONE = "invalid_timezone";

class AccountTimezone {
public:
    using ClientFactory =
        std::function<std::unique_ptr<qv::account::AccountApiClient>(const QString& base_url, const QString& token)>;

    AccountTimezone(TimezoneSession& session, QString base_url, ClientFactory client = {});

    bool available() const;
    std::optional<int> current() const;
    // Re-reads the profile and publishes the stored offset.
    async::Task<std::optional<int>> reload();
    // Sends the choice; the service's answer is stored, published and returned. ApiError passes.
    async::Task<int> choose(int minutes);

    // The note under the choice after a failed change.
    static QString refusal_text(const api::ApiError& error);

private:
    async::Task<> lock();
    void unlock();

    TimezoneSession& session_;
    QString base_url_;
    ClientFactory client_;
    bool busy_ = false;
    std::deque<std::shared_ptr<async::Event>> waiters_;
};

}  // namespace qv::screens::main_window
