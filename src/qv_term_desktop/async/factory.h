#pragma once

// Calling a task factory so that the callable outlives the task it made. Not for direct use.

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/async/task_scope.h"

#include <functional>
#include <type_traits>

namespace qv::async::detail {

// Callables that make a task, with no argument or with the task's CancelToken.
template <typename F>
concept TaskFactory = std::is_invocable_v<F&> || std::is_invocable_v<F&, CancelToken>;

template <typename F>
struct FactoryTask {
    using type = typename std::conditional_t<std::is_invocable_v<F&, CancelToken>, std::invoke_result<F&, CancelToken>,
                                             std::invoke_result<F&>>::type;
};

template <typename F>
using FactoryTaskT = typename FactoryTask<F>::type;

template <typename F>
FactoryTaskT<F> call_factory(F& factory, const CancelToken& token)
{
    if constexpr (std::is_invocable_v<F&, CancelToken>) {
        return std::invoke(factory, token);
    } else {
        return std::invoke(factory);
    }
}

// A lambda coroutine keeps its captures in the lambda, not in its frame: the factory is held
// here, in this frame, until the task it made has ended.
template <typename F>
FactoryTaskT<F> invoke_owned(F factory, CancelToken token)
{
    auto task = call_factory(factory, token);
    if constexpr (std::is_void_v<typename FactoryTaskT<F>::value_type>) {
        co_await task;
    } else {
        co_return co_await task;
    }
}

}  // namespace qv::async::detail
