#pragma once

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/async/factory.h"
#include "qv_term_desktop/async/task_scope.h"

#include <QObject>

#include <concepts>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace qv::async {

// Fire-and-forget tasks.
//
// Both forms keep the task running until it ends (QCoro frees a finished frame by itself), drop
// its value, and log an exception that escapes it at CRITICAL to the crash logger with its what()
// and the owner's class name; nothing that escapes a task ends the process. Cancelled escaping
// is the normal end of a cancelled task and is logged at debug level only.
//
// spawn(owner, factory) — the form to use when the task touches its owner after a co_await:
// the factory (callable with no argument or with a CancelToken, returning a Task) is kept until
// the task ends, so a capturing lambda coroutine is safe, and is called at once inside a TaskScope whose ambient token
// is cancelled when `owner` is destroyed (and is the token handed to the factory). Every wait of this layer in the
// task, also in nested tasks it awaits, watches that token. Guarantee: once `owner` is destroyed, the task never goes
// on past such a wait as if it had succeeded — the wait throws Cancelled, also when its result had already arrived but
// not yet been delivered; resumption happens from the event loop, never inside the owner's destructor; awaited replies
// and sockets are aborted, dialogs rejected. The unwinding runs destructors and the task's own catch blocks, so a task
// must not catch Cancelled (or catch (...)) and then touch its owner. Waits that are not of this layer (QCoro's
// co_await reply, qCoro(signal), ...) are not covered.
//
// spawn(owner, task) — for a task that is already running (QCoro tasks start when called). Its
// waits cannot learn of the owner any more: the task is not cancelled when `owner` goes away,
// only its value is dropped. A task that touches its owner after a co_await must be spawned
// through a factory, or take cancel_on_destroy(owner) as its token.
//
// `owner` may be null: no owner, nothing is cancelled.

namespace detail {

// Logs an exception that escaped a spawned task; never throws.
void report_escaped(const std::string& origin, std::exception_ptr error) noexcept;
std::string origin_of(const QObject* owner);

template <typename T>
Task<> run_detached(Task<T> task, std::string origin)
{
    std::exception_ptr escaped;
    try {
        co_await task;
    } catch (...) {
        escaped = std::current_exception();
    }
    if (escaped) {
        report_escaped(origin, escaped);
    }
}

}  // namespace detail

template <typename T>
void spawn(QObject* owner, Task<T> task)
{
    detail::run_detached(std::move(task), detail::origin_of(owner));
}

template <detail::TaskFactory F>
void spawn(QObject* owner, F&& factory)
{
    const CancelToken token = owner ? cancel_on_destroy(owner) : CancelToken();
    TaskScope scope(token);
    detail::run_detached(detail::invoke_owned(std::decay_t<F>(std::forward<F>(factory)), token),
                         detail::origin_of(owner));
}

}  // namespace qv::async
