#pragma once

// Shared by the tests of the REST clients: running a client's coroutine to its end on the event
// loop, a loopback service with the freeze state and the language put back afterwards, and a
// table check of what each operation of a client sends.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "support/task_runner.h"
#include "support/testkit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace qv::service_test {

using Json = nlohmann::ordered_json;
using task_test::failure;
using task_test::is_a;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;

// Runs the task to its end and returns its value or rethrows its failure.
template <class T>
T run(async::Task<T> task, int timeout_ms = 10000)
{
    return task_test::finish(std::move(task), timeout_ms);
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

inline Json body_json(const testkit::RecordedRequest& request)
{
    return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

// One operation of a client, the answer served to it, and what it must send. `Query` is how a
// test states the query: decoded items, or the raw text where the encoding matters.
template <class Client, class Query = testkit::QueryItems>
struct SentCase {
    const char* name;
    std::function<async::Task<>(Client&)> call;
    QByteArray answer;
    QByteArray method;
    QString path;
    const char* body;  // null: no body at all
    Query query;
};

// A loopback service; the freeze state and the language are put back after each test.
class ServiceTest : public ::testing::Test {
protected:
    // Refusals reach the freeze state as they do in the program.
    void SetUp() override { state::install_freeze_hook(); }
    void TearDown() override
    {
        state::freeze_state().reset();
        state::freeze_state().set_clock(nullptr);
        i18n::set_language(QStringLiteral("en"));
    }

    QString base() const { return server.base(); }

    // Runs each case on a fresh client from `make` with its answer served to every request, and
    // checks the one request it sent: method, path and body here, the rest in `check(case, request)`.
    template <class Cases, class Make, class Check>
    void expect_each_sent(const Cases& cases, Make make, Check check)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            server.clear_requests();
            server.route(LoopbackHttpServer::ANY, LoopbackHttpServer::ANY, HttpResponse::json(c.answer));
            auto api = make();
            run(c.call(api));
            ASSERT_EQ(server.requests().size(), 1);
            const auto request = server.last_request();
            EXPECT_EQ(request.method, c.method);
            EXPECT_EQ(request.path, c.path);
            check(c, request);
            if (c.body) {
                EXPECT_EQ(body_json(request), Json::parse(c.body));
            } else {
                EXPECT_TRUE(request.body.isEmpty()) << request.body.toStdString();
            }
        }
    }

    testkit::LoopbackHttpServer server;
};

}  // namespace qv::service_test
