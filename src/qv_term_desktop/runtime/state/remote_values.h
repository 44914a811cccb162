#pragma once

// Remote values: one item of account data kept on behalf of the screens that show it. It loads
// itself on demand, counts as fresh for a while after each attempt, retries on a growing ladder
// after a failure, keeps the last good value while the service cannot be reached, stops asking
// for good once the service says it has no such route (404), and tells its listeners of every
// change. GUI thread only; at most one load runs per value.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/process/listeners.h"
#include "qv_term_desktop/wire/model.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qv::state {

enum class Status { loading, ready, offline, missing };

// "loading", "ready", "offline", "missing".
QString status_text(Status status);

// How long an attempt keeps a value fresh, and the waits before the retries of failures in a row.
inline constexpr double FRESH_S = 60.0;
inline constexpr std::array<double, 4> RETRY_S = {5.0, 15.0, 30.0, 60.0};

// True exactly for an ApiError with status 404.
bool is_missing(const std::exception_ptr& failure);

// Monotonic milliseconds.
using Clock = std::function<qint64()>;
using CancelTimer = std::function<void()>;
// Calls `fire` once after `delay_ms` on this thread's loop; the result cancels it if it has not run.
using Schedule = std::function<CancelTimer(qint64 delay_ms, std::function<void()> fire)>;

Clock steady_clock();
Schedule qt_timer();
// Whether a coroutine loop can run tasks on this thread (the application object exists).
bool loop_running();

struct Options {
    double fresh_s = FRESH_S;
    std::vector<double> retry_s{RETRY_S.begin(), RETRY_S.end()};  // empty: one step of fresh_s
    std::function<bool(const std::exception_ptr&)> missing = is_missing;
    Clock clock = steady_clock();
    Schedule schedule = qt_timer();
    std::function<bool()> running = loop_running;
};

// One running load, as refresh() hands it out.
class Load {
public:
    bool finished() const noexcept { return finished_; }
    // Calls `callback` once the load has ended (however it ended); at once when it has.
    void on_done(std::function<void()> callback);
    // Ends when the load has ended.
    async::Task<> wait(async::CancelToken token = {});
    // Marks the load ended and runs the callbacks; a failing callback is logged.
    void finish();

private:
    bool finished_ = false;
    std::vector<std::function<void()>> callbacks_;
    async::Event ended_;
};

using LoadHandle = std::shared_ptr<Load>;

namespace detail {

void log_missing(const QString& name);
// Logs a failure that is not an ApiError (an unreadable or invalid answer).
void log_if_unexpected(const QString& name, const std::exception_ptr& failure);
// The failure as the error readers see: an ApiError as it is, anything else status 0.
api::ApiError as_api_error(const std::exception_ptr& failure);

template <class T>
bool same_value(const std::optional<T>& a, const std::optional<T>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    if (!a) {
        return true;
    }
    if constexpr (std::equality_comparable<T>) {
        return *a == *b;
    } else {
        return wire::to_json(*a) == wire::to_json(*b);
    }
}

}  // namespace detail

template <class T>
class Resource {
public:
    using Fetch = std::function<async::Task<T>()>;

    // `fetch` may be empty: such a value never loads by itself and waits for put().
    Resource(QString name, Fetch fetch, Options options = {}) : core_(std::make_shared<Core>())
    {
        core_->name = std::move(name);
        core_->fetch = std::move(fetch);
        if (options.retry_s.empty()) {
            options.retry_s = {options.fresh_s};
        }
        core_->options = std::move(options);
    }
    ~Resource() { core_->close(); }
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    const QString& name() const { return core_->name; }
    Status status() const { return core_->status; }
    const std::optional<T>& value() const { return core_->value; }
    const std::optional<api::ApiError>& error() const { return core_->error; }
    // True while a load runs.
    bool busy() const { return core_->load != nullptr; }

    // Starts a load when one is due and returns the running load, or null: nothing without a
    // fetch or once missing; the running load when there is one (forced or not); nothing when
    // not forced and the last attempt began less than the fresh time ago; nothing (and no
    // attempt recorded) while no coroutine loop runs.
    LoadHandle refresh(bool force = false) { return Core::refresh(core_, force); }

    // A value obtained elsewhere: ready with it, fresh from now, error cleared, retry cancelled.
    // Works in every status; a load that began before it is left to end, but its result is
    // dropped so that it cannot overwrite this value.
    void put(T value) { core_->put(std::move(value)); }

    process::Listeners::Unsubscribe subscribe(process::Listeners::Listener listener, const QObject* bound = nullptr)
    {
        return core_->listeners.subscribe(std::move(listener), bound);
    }

    // Cancels the pending retry and the running load (whose result, should it still come, is
    // dropped); status, value, error and listeners stay.
    void close() { core_->close(); }

    // The number of failures in a row (for the retry ladder).
    int failures() const { return core_->failures; }

private:
    struct Core : std::enable_shared_from_this<Core> {
        QString name;
        Fetch fetch;
        Options options;
        Status status = Status::loading;
        std::optional<T> value;
        std::optional<api::ApiError> error;
        std::optional<qint64> last_attempt_ms;
        int failures = 0;
        // Counts put() calls, so a load can tell that a put happened after it started.
        std::uint64_t puts = 0;
        LoadHandle load;
        std::shared_ptr<async::CancelSource> load_cancel;
        CancelTimer retry;
        process::Listeners listeners;

        void cancel_retry()
        {
            if (retry) {
                CancelTimer cancel = std::move(retry);
                retry = nullptr;
                cancel();
            }
        }

        void close()
        {
            cancel_retry();
            if (load_cancel) {
                load_cancel->cancel();
            }
            load_cancel.reset();
            load.reset();
        }

        void change(Status next, std::optional<T> next_value)
        {
            if (next == status && detail::same_value(value, next_value)) {
                return;
            }
            status = next;
            value = std::move(next_value);
            listeners.notify();
        }

        void put(T next)
        {
            failures = 0;
            error.reset();
            last_attempt_ms = options.clock();
            cancel_retry();
            ++puts;
            change(Status::ready, std::move(next));
        }

        static LoadHandle refresh(const std::shared_ptr<Core>& self, bool force)
        {
            if (!self->fetch || self->status == Status::missing) {
                return nullptr;
            }
            if (self->load) {
                return self->load;
            }
            const qint64 now = self->options.clock();
            if (!force && self->last_attempt_ms &&
                double(now - *self->last_attempt_ms) < self->options.fresh_s * 1000.0) {
                return nullptr;
            }
            if (!self->options.running()) {
                return nullptr;
            }
            self->cancel_retry();
            self->last_attempt_ms = now;
            auto handle = std::make_shared<Load>();
            auto cancel = std::make_shared<async::CancelSource>();
            self->load = handle;
            self->load_cancel = cancel;
            // The fetch's waits watch the ambient token of its first stretch: close() cancels it.
            async::TaskScope scope(cancel->token());
            async::spawn(nullptr, run(self, handle, cancel->token(), self->puts));
            return handle;
        }

        // One attempt. The result lands only while this is still the resource's load and no
        // put() came after it began.
        static async::Task<> run(std::shared_ptr<Core> self, LoadHandle handle, async::CancelToken token,
                                 std::uint64_t puts_at_start)
        {
            std::optional<T> result;
            std::exception_ptr failure;
            bool cancelled = false;
            try {
                auto task = self->fetch();
                result.emplace(co_await std::move(task));
            } catch (const async::Cancelled&) {
                cancelled = true;
            } catch (...) {
                failure = std::current_exception();
            }
            const bool current = self->load == handle && !token.is_cancelled();
            if (current) {
                self->load.reset();
                self->load_cancel.reset();
            }
            std::exception_ptr listener_failure;
            if (current && !cancelled && self->puts == puts_at_start) {
                try {
                    if (failure) {
                        self->fail(failure);
                    } else {
                        self->succeed(std::move(*result));
                    }
                } catch (...) {
                    listener_failure = std::current_exception();
                }
            }
            handle->finish();
            if (listener_failure) {
                std::rethrow_exception(listener_failure);
            }
        }

        void succeed(T next)
        {
            failures = 0;
            error.reset();
            change(Status::ready, std::move(next));
        }

        void fail(const std::exception_ptr& failure)
        {
            if (options.missing && options.missing(failure)) {
                detail::log_missing(name);
                cancel_retry();
                change(Status::missing, std::nullopt);
                return;
            }
            detail::log_if_unexpected(name, failure);
            error = detail::as_api_error(failure);
            const auto& ladder = options.retry_s;
            const double delay_s = ladder[std::size_t(std::min<int>(failures, int(ladder.size()) - 1))];
            ++failures;
            cancel_retry();
            std::weak_ptr<Core> weak = this->weak_from_this();
            retry = options.schedule(qint64(std::llround(delay_s * 1000.0)), [weak] {
                if (auto core = weak.lock()) {
                    core->retry = nullptr;
                    Core::refresh(core, true);
                }
            });
            change(Status::offline, value);
        }
    };

    std::shared_ptr<Core> core_;
};

}  // namespace qv::state

namespace qv {
using state::Resource;
}
