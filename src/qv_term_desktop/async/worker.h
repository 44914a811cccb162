#pragma once

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/async/task_scope.h"
#include "qv_term_desktop/async/wait_core.h"

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv::async {

namespace detail {

template <typename R>
using WorkerOutcome =
    std::variant<std::monostate, std::conditional_t<std::is_void_v<R>, std::monostate, R>, std::exception_ptr>;

}  // namespace detail

// Runs `work` on a worker thread (QtConcurrent's pool) and gives its value to the awaiting task
// on this thread; an exception thrown by `work` is rethrown here as it was. The work captures
// what it needs by value and touches no widget. On cancellation (token or ambient) the wait
// throws Cancelled at once; the work cannot be stopped and its result is dropped.
template <typename F>
Task<std::invoke_result_t<std::decay_t<F>&>> run_on_worker(F work, CancelToken token = {})
{
    using R = std::invoke_result_t<std::decay_t<F>&>;
    using Outcome = detail::WorkerOutcome<R>;
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable -> Outcome {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                return Outcome(std::in_place_index<1>);
            } else {
                return Outcome(std::in_place_index<1>, work());
            }
        } catch (...) {
            return Outcome(std::in_place_index<2>, std::current_exception());
        }
    });
    auto waiter = detail::wait<void>(std::move(token), [future](const std::shared_ptr<detail::Slot<void>>& slot) {
        auto watcher = std::make_shared<QFutureWatcher<Outcome>>();
        detail::link<>(slot, watcher.get(), &QFutureWatcherBase::finished,
                       [](detail::Slot<void>& self) { self.resolve(); });
        slot->hold(watcher);
        watcher->setFuture(future);
    });
    co_await waiter;
    Outcome outcome = future.takeResult();
    if (outcome.index() == 2) {
        std::rethrow_exception(std::get<2>(outcome));
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(std::get<1>(outcome));
    }
}

}  // namespace qv::async
