#pragma once

// Running a coroutine under test while the event loop turns, and how it ended: what every
// fixture that drives tasks (the clients, the streams, the coroutine layer itself) builds on.
// It stands on the coroutine layer and the test kit only.

#include "qv_term_desktop/async/async.h"
#include "support/testkit.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

namespace qv::task_test {

// Whether the failure is (or derives from) E.
template <class E>
bool is_a(const std::exception_ptr& error)
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// How a task ended, filled in by collect().
template <class T>
struct TaskOutcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;

    template <class E>
    bool failed_with() const
    {
        return is_a<E>(error);
    }

    // "Timeout", "Cancelled", the what() of another exception, or "" when it did not fail.
    std::string failure() const
    {
        if (!error) {
            return {};
        }
        try {
            std::rethrow_exception(error);
        } catch (const async::Timeout&) {
            return "Timeout";
        } catch (const async::Cancelled&) {
            return "Cancelled";
        } catch (const std::exception& other) {
            return other.what();
        } catch (...) {
            return "unknown";
        }
    }
};

template <class T>
async::Task<> collect(async::Task<T> task, std::shared_ptr<TaskOutcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out->value.emplace();
        } else {
            out->value.emplace(co_await task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Pumps the event loop until the task ends; returns its value or rethrows its failure.
template <class T>
T finish(async::Task<T> task, int timeout_ms = 15000)
{
    auto out = std::make_shared<TaskOutcome<T>>();
    auto runner = collect(std::move(task), out);
    if (!testkit::wait_until([&] { return out->done; }, timeout_ms)) {
        throw std::runtime_error("the task did not end in time");
    }
    if (out->error) {
        std::rethrow_exception(out->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*out->value);
    }
}

// The failure of E the task ends with; a test failure when it ends otherwise.
template <class E, class T>
std::optional<E> failure(async::Task<T> task, int timeout_ms = 15000)
{
    try {
        finish(std::move(task), timeout_ms);
    } catch (const E& e) {
        return e;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another failure: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "the task did not fail";
    return std::nullopt;
}

}  // namespace qv::task_test
