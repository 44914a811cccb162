/*
 * Keeps a scope depth and an ambient cancel token per thread; a TaskScope changes them on entry
 * and puts them back on exit, so scopes must close in reverse order of opening.
 */
#include "qv_term_desktop/async/task_scope.h"

#include <utility>

namespace qv::async {

namespace {

struct ScopeState {
    int depth = 0;
    CancelToken ambient;
};

ScopeState& scope_state()
{
    // A new thread starts at depth 0 with a token that is never cancelled.
    thread_local ScopeState state;
    return state;
}

}  // namespace

TaskScope::TaskScope() : saved_(scope_state().ambient)
{
    ++scope_state().depth;
}

TaskScope::TaskScope(CancelToken token) : saved_(std::exchange(scope_state().ambient, std::move(token)))
{
    ++scope_state().depth;
}

TaskScope::~TaskScope()
{
    auto& state = scope_state();
    state.ambient = std::move(saved_);
    --state.depth;
}

bool in_task() noexcept
{
    return scope_state().depth > 0;
}

int task_depth() noexcept
{
    return scope_state().depth;
}

CancelToken current_token()
{
    return scope_state().ambient;
}

void throw_if_cancelled()
{
    scope_state().ambient.throw_if_cancelled();
}

}  // namespace qv::async
