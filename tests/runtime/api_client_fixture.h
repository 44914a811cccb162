#pragma once

// What the HTTP-layer and core-client tests share: running a task to its end on the event loop,
// a client over the loopback server, and small builders of bodies.

#include "qv_term_desktop/account_security/freeze.h"
#include "qv_term_desktop/api/client.h"
#include "qv_term_desktop/api/errors.h"
#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/i18n/texts.h"

#include "support/testkit.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace qv::test {

template <class T>
struct TaskResult {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    bool done = false;
};

template <class T>
async::Task<> collect(async::Task<T> task, std::shared_ptr<TaskResult<T>> out)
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
auto finish(async::Task<T> task, int timeout_ms = 15000)
{
    auto out = std::make_shared<TaskResult<T>>();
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

// The ApiError the task ends with; a test failure when it ends otherwise.
template <class T>
api::ApiError api_error_of(async::Task<T> task)
{
    try {
        finish(std::move(task));
    } catch (const api::ApiError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "expected ApiError, got: " << other.what();
        return api::ApiError(-1, QString());
    }
    ADD_FAILURE() << "expected ApiError, the task succeeded";
    return api::ApiError(-1, QString());
}

inline QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

inline const QUuid SID = uuid("7d0a3f1e-2b6c-4d8e-9f10-1a2b3c4d5e6f");
inline const QString SID_TEXT = QStringLiteral("7d0a3f1e-2b6c-4d8e-9f10-1a2b3c4d5e6f");

// A core client on the loopback server with a token and a short time-out; the freeze state is
// left clean.
class CoreClientTest : public ::testing::Test {
protected:
    void TearDown() override { account_security::freeze_state().reset(); }

    std::unique_ptr<api::CoreApiClient> make_client(QString token = QStringLiteral("tok-123"), double timeout_s = 2.0)
    {
        return std::make_unique<api::CoreApiClient>(server.base(), std::move(token), timeout_s);
    }

    testkit::LoopbackHttpServer server;
    std::unique_ptr<api::CoreApiClient> client = make_client();
};

}  // namespace qv::test
