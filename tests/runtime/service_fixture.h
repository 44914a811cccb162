#pragma once

// Shared by the tests of the account-area clients: running a client's coroutine to its end on
// the event loop, and a loopback service with the freeze state put back afterwards.

#include "qv_term_desktop/account_security/freeze.h"
#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/i18n/texts.h"
#include "support/testkit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace qv::service_test {

using Json = nlohmann::ordered_json;

template <class T>
struct Outcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;
};

template <class T>
async::Task<> collect(async::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value.emplace();
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Runs the task to its end and returns its value or rethrows its failure.
template <class T>
T run(async::Task<T> task, int timeout_ms = 10000)
{
    auto out = std::make_shared<Outcome<T>>();
    async::spawn(nullptr, collect(std::move(task), out));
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

// The failure of E the task ends with; fails the test when it ends otherwise.
template <class E, class T>
std::optional<E> failure(async::Task<T> task)
{
    try {
        run(std::move(task));
    } catch (const E& e) {
        return e;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another failure: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "the task did not fail";
    return std::nullopt;
}

// The failure the task ends with, of whatever type (null when it succeeds).
template <class T>
std::exception_ptr error_of(async::Task<T> task)
{
    try {
        run(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Whether the failure is (or derives from) E.
template <class E>
bool is_a(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

inline Json body_json(const testkit::RecordedRequest& request)
{
    return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

// A loopback service; the freeze state and the language are put back after each test.
class ServiceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        account_security::freeze_state().reset();
        account_security::freeze_state().set_clock(nullptr);
        i18n::set_language(QStringLiteral("en"));
    }

    QString base() const { return server.base(); }

    testkit::LoopbackHttpServer server;
};

}  // namespace qv::service_test
