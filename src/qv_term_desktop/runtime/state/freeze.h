#pragma once

#include "qv_term_desktop/runtime/process/listeners.h"
#include "qv_term_desktop/runtime/text/until_time.h"

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace qv::state {

// The refusal code every service answers with while the account is frozen; its params carry
// `until`, the end time as ISO 8601 text.
inline constexpr std::string_view CODE_ACCOUNT_FROZEN = "account_frozen";

// The account's freeze, one for the process (freeze_state()), so every screen can disable the
// actions a freeze refuses before the service refuses them. When the end passes, a single-shot
// timer calls every listener, so buttons and notes come back by themselves. GUI thread only.
class FreezeState {
public:
    using Clock = std::function<QDateTime()>;  // the current UTC date-time

    FreezeState();
    ~FreezeState();
    FreezeState(const FreezeState&) = delete;
    FreezeState& operator=(const FreezeState&) = delete;

    // The end time when it lies strictly after now, else none.
    std::optional<QDateTime> until() const;
    bool frozen() const;
    // Seconds (with fractions) from now to until(), or none.
    std::optional<double> left_s() const;

    // Replaces the end time exactly (a later, an earlier or no time); from the security summary.
    // An answer to a request that started before another change of the end time is stale: pass
    // the stamp() taken when that request started, and such an answer is ignored.
    void set_until(const std::optional<QDateTime>& end, std::optional<std::uint64_t> since = std::nullopt);
    void set_until(const QString& iso, std::optional<std::uint64_t> since = std::nullopt);
    // Extends the end time from a refusal's params (`until`): only when nothing is held or the
    // new time is strictly later; never shortens or clears.
    void note_refusal(const nlohmann::ordered_json& params);
    // Calls every listener again without changing anything (the end time has passed).
    void refresh();

    process::Listeners::Unsubscribe subscribe(process::Listeners::Listener listener, const QObject* bound = nullptr);
    // No end time and no listeners, without calling any.
    void reset();

    // Counts the changes of the end time; see set_until.
    std::uint64_t stamp() const { return stamp_; }
    // The stored end time, also once it has passed.
    const std::optional<QDateTime>& stored() const { return end_; }
    void set_clock(Clock clock);

private:
    void store(const std::optional<QDateTime>& end);
    // Arms the timer for the held end (once it has passed, listeners are called).
    void arm();
    QDateTime now() const;

    std::optional<QDateTime> end_;
    std::uint64_t stamp_ = 0;
    Clock clock_;
    process::Listeners listeners_;
    QPointer<QTimer> timer_;
};

FreezeState& freeze_state();

// Reading and showing an end time (see until_time.h).
using text::parse_until;
using text::until_text;

// For every refused answer of a service: false unless the code is "account_frozen"; otherwise
// hands the params (when they are an object) to the freeze state and returns true.
bool note_frozen(QStringView code, const nlohmann::ordered_json& params);
// Makes every refusal the REST client raises pass through note_frozen first; called once at
// start-up (and by tests that check the freeze state through the client).
void install_freeze_hook();

// "Unavailable: the account is frozen until {time}" while frozen, else none.
std::optional<QString> frozen_hint();

// Ties a listener to a Qt object's lifetime (see listeners.h); also for the time-zone holder and
// remote values.
using qv::process::follow;

// Calls `apply` at once and on each notification of the freeze state while `owner` lives.
process::Listeners::Unsubscribe watch_freeze(QObject* owner, process::Listeners::Listener apply);

}  // namespace qv::state
