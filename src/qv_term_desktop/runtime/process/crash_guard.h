#pragma once

// Errors that nothing else catches: written to the crash logger ("qv_term_desktop.crash") at
// CRITICAL with what is known about them, after which the program goes on wherever it can.
//
// - Event handlers and slots: the shell makes its application a GuardedApplication, whose
//   notify() catches what escapes a handler, logs it and lets the event loop go on
//   (guarded_application.h).
// - Tasks: the coroutine layer's spawn() logs what escapes a task (async/spawn.h).
// - Threads of our own: run their body through run_guarded(); an error that escapes it is
//   logged naming the thread and the thread ends normally.
// - Anything else reaches std::terminate, whose handler (installed by install_crash_log()) logs
//   it the same way, then ends the process with exit code 1.

#include <exception>
#include <string>
#include <utility>

namespace qv::process {

// "<type>: <what>" for an exception derived from std::exception, else the type's name.
std::string describe(std::exception_ptr error);

// Logs an error that escaped an event handler, slot or the top of the main thread, with the
// call stack at the place it was caught. Never throws.
void report_unhandled(std::exception_ptr error) noexcept;
// Logs an error that ended the body of the calling thread, naming the thread ("?" without a
// name). An error that carries no description (not a std::exception) is named by its kind only.
void report_thread_failure(std::exception_ptr error) noexcept;

// Runs a thread's body; an escaping error is reported by report_thread_failure and swallowed.
template <typename F>
void run_guarded(F&& body) noexcept
{
    try {
        std::forward<F>(body)();
    } catch (...) {
        report_thread_failure(std::current_exception());
    }
}

// Calls `dispatch`; what escapes it is reported by report_unhandled and `false` returned.
template <typename F>
bool guarded_dispatch(F&& dispatch) noexcept
{
    try {
        return std::forward<F>(dispatch)();
    } catch (...) {
        report_unhandled(std::current_exception());
        return false;
    }
}

}  // namespace qv::process
