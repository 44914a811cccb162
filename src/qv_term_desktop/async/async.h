#pragma once

// The coroutine layer in one include: tasks, cancellation, waits, events, spawn, time limits and
// worker threads.

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/async/event.h"
#include "qv_term_desktop/async/spawn.h"
#include "qv_term_desktop/async/task_scope.h"
#include "qv_term_desktop/async/timeout.h"
#include "qv_term_desktop/async/waits.h"
#include "qv_term_desktop/async/worker.h"

// GCC 12 destroys twice a closure or aggregate temporary that is built inside a co_await
// expression (`co_await run_on_worker([key] { ... })` drops a reference of `key`). Name such a
// callable first: `auto work = [key] { ... }; co_await run_on_worker(std::move(work));`.
