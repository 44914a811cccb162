#pragma once

#include "qv_term_desktop/async/cancel.h"

#include <QCoro/QCoroTask>

namespace qv::async {

// The task type of the program: QCoro's eager task on Qt's event loop.
template <typename T = void>
using Task = QCoro::Task<T>;

// Marks the code between its construction and destruction as running inside a task, on this
// thread, and makes `token` the ambient cancel token that this layer's waits also watch.
//
// How in_task() is kept: QCoro has no resume hook, so this layer counts instead of it. Every
// wait of this layer resumes its coroutine from the event loop inside a TaskScope carrying the
// ambient token seen when it suspended; the resumed code runs until its next suspension before
// resume() returns, so the depth is exact for that stretch. spawn() with a factory and
// with_timeout() with a factory also hold a scope while the task's first stretch runs.
// in_task() is false, though, in the first stretch of a task that was started outside a task
// and handed to spawn() as a ready Task, and in code resumed by QCoro's own awaiters
// (co_await reply, qCoro(signal), ...): tasks use this layer's waits for that reason.
// Screens may hold a TaskScope around code that must not block, e.g. a callback run from a task.
class TaskScope {
public:
    // Keeps the ambient token as it is.
    TaskScope();
    explicit TaskScope(CancelToken token);
    ~TaskScope();

    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

private:
    CancelToken saved_;
};

// True while code runs inside a task on this thread (see TaskScope for the accuracy).
bool in_task() noexcept;
// How many task scopes are open on this thread.
int task_depth() noexcept;

// The ambient cancel token of the running task (a never-cancelled token outside tasks).
CancelToken current_token();
// Throws Cancelled when the running task's ambient token is cancelled.
void throw_if_cancelled();

}  // namespace qv::async
