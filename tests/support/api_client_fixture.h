#pragma once

// What the HTTP-layer and core-client tests share: running a task to its end on the event loop,
// a client over the loopback server, and small builders of bodies.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "support/service_fixture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUuid>

#include <memory>

namespace qv::test {

using task_test::collect;
using task_test::finish;
template <class T>
using TaskResult = task_test::TaskOutcome<T>;

// The ApiError the task ends with; a test failure when it ends otherwise.
template <class T>
api::ApiError api_error_of(async::Task<T> task)
{
    return task_test::failure<api::ApiError>(std::move(task)).value_or(api::ApiError(-1, QString()));
}

inline QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

inline const QUuid SID = uuid("7d0a3f1e-2b6c-4d8e-9f10-1a2b3c4d5e6f");
inline const QString SID_TEXT = QStringLiteral("7d0a3f1e-2b6c-4d8e-9f10-1a2b3c4d5e6f");

// A core client on the loopback service with a token and a short time-out.
class CoreClientTest : public service_test::ServiceTest {
protected:
    std::unique_ptr<api::CoreApiClient> make_client(QString token = QStringLiteral("tok-123"), double timeout_s = 2.0)
    {
        return std::make_unique<api::CoreApiClient>(base(), std::move(token), timeout_s);
    }

    std::unique_ptr<api::CoreApiClient> client = make_client();
};

}  // namespace qv::test
