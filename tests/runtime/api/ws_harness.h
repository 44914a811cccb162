#pragma once

// What the stream tests share: running a task to its end on the event loop, a token and a state
// frame to send, a state stream whose frames go nowhere, and catching the lines the streams write
// to their log.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/ws.h"
#include "qv_term_desktop/runtime/api/ws_resilient.h"
#include "support/task_runner.h"
#include "support/testkit.h"

#include <spdlog/sinks/base_sink.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::test {

// The outcome of a task started with run().
using Outcome = task_test::TaskOutcome<void>;

inline async::Task<> watch_task(std::function<async::Task<>()> make, std::shared_ptr<Outcome> outcome)
{
    co_await task_test::collect(make(), std::move(outcome));
}

// Starts the task that `make` returns and reports how it ended. The task keeps running while the
// test pumps the event loop; `make` is kept until it ends.
inline std::shared_ptr<Outcome> run(std::function<async::Task<>()> make)
{
    auto outcome = std::make_shared<Outcome>();
    async::spawn(nullptr, watch_task(std::move(make), outcome));
    return outcome;
}

inline const QString TOKEN = QStringLiteral("secret-token-5f2a");

// A state frame at ts_ms 1; `members` (each with its leading ", ") are added to its data.
inline QString state_frame(const QString& members = {})
{
    return QStringLiteral(R"({"type": "state", "data": {"ts_ms": 1%1}})").arg(members);
}

// Connections of the state stream of `server`, with TOKEN, whose frames are dropped.
inline api::StreamFactory quiet_state_stream(const testkit::LoopbackWsServer& server)
{
    return [&server](async::CancelToken t) {
        return api::state_stream(
            server.http_base(), TOKEN, [](const api::MergedState&) {}, t);
    };
}

// Collects the lines of one module's logger while it lives.
class LogCapture {
public:
    explicit LogCapture(std::string_view logger_name) : logger_(qv::log::get(logger_name))
    {
        sink_ = std::make_shared<Sink>();
        saved_level_ = logger_->level();
        logger_->set_level(spdlog::level::debug);
        logger_->sinks().push_back(sink_);
    }
    ~LogCapture()
    {
        auto& sinks = logger_->sinks();
        std::erase(sinks, sink_);
        logger_->set_level(saved_level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines at `level` or above.
    QStringList lines(spdlog::level::level_enum level = spdlog::level::info) const
    {
        std::lock_guard lock(sink_->guard);
        QStringList out;
        for (const auto& [at, text] : sink_->entries) {
            if (at >= level) {
                out << QString::fromStdString(text);
            }
        }
        return out;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::mutex guard;
        std::vector<std::pair<spdlog::level::level_enum, std::string>> entries;

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override
        {
            std::lock_guard lock(guard);
            entries.emplace_back(message.level, std::string(message.payload.begin(), message.payload.end()));
        }
        void flush_() override {}
    };

    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<Sink> sink_;
    spdlog::level::level_enum saved_level_;
};

}  // namespace qv::test
