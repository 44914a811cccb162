#pragma once

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/async/factory.h"
#include "qv_term_desktop/async/task_scope.h"
#include "qv_term_desktop/async/wait_core.h"

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace qv::async {

// Time limits. Both forms return the work's value, rethrow its exception, and throw Timeout when
// `limit` passes first; they throw Cancelled when the ambient token of the running task fires.
//
// with_timeout(factory, limit): the factory (callable with no argument or with a CancelToken,
// returning a Task; kept until the work ends) runs with an ambient token that is cancelled on time-out and whenever the
// caller's ambient token is, so the work's waits end and its replies and sockets are aborted.
// Timeout is thrown at once; the work unwinds on its own afterwards.
//
// with_timeout(task, limit): for a task that is already running. On time-out it goes on by
// itself and its value or exception is dropped.

namespace detail {

template <typename T>
Task<> feed(Task<T> task, std::weak_ptr<Slot<T>> target)
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            if (auto slot = target.lock()) {
                slot->resolve();
            }
        } else {
            auto value = co_await task;
            if (auto slot = target.lock()) {
                slot->resolve(std::move(value));
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (auto slot = target.lock(); slot && error) {
        slot->fail(error);
    }
}

template <typename T>
Task<T> race(Task<T> task, std::chrono::milliseconds limit, std::function<void()> on_timeout)
{
    auto setup = [&task, limit, on_timeout](const std::shared_ptr<Slot<T>>& slot) {
        after(slot, limit, [on_timeout](Slot<T>& self) {
            self.fail(std::make_exception_ptr(Timeout()));
            if (on_timeout) {
                on_timeout();
            }
        });
        feed(std::move(task), slot->weak());
    };
    if constexpr (std::is_void_v<T>) {
        auto waiter = wait<void>(CancelToken(), std::move(setup));
        co_await waiter;
    } else {
        auto waiter = wait<T>(CancelToken(), std::move(setup));
        co_return co_await waiter;
    }
}

}  // namespace detail

template <typename T>
Task<T> with_timeout(Task<T> task, std::chrono::milliseconds limit)
{
    return detail::race(std::move(task), limit, {});
}

template <detail::TaskFactory F>
detail::FactoryTaskT<std::decay_t<F>> with_timeout(F&& factory, std::chrono::milliseconds limit)
{
    CancelSource inner(current_token());
    auto task = [&] {
        TaskScope scope(inner.token());
        return detail::invoke_owned(std::decay_t<F>(std::forward<F>(factory)), inner.token());
    }();
    return detail::race(std::move(task), limit, [inner]() mutable { inner.cancel(); });
}

}  // namespace qv::async
