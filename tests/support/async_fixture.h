#pragma once

// Small helpers of the coroutine tests: an event pump with a deadline, loopback peers that
// accept and then never answer, and a capture of the crash log.

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/async/task_scope.h"
#include "support/event_pump.h"
#include "support/task_runner.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::async::test {

// Handles events until `done` holds or `limit` passes; returns whether it holds.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    return testkit::wait_until(done, static_cast<int>(limit.count()));
}

// Handles events for `span`, for checks that something does not happen.
inline void pump_for(std::chrono::milliseconds span)
{
    testkit::pump(static_cast<int>(span.count()));
}

// How a task ended, collected by run_until_done().
template <typename T>
using Finished = ::qv::task_test::TaskOutcome<T>;
using ::qv::task_test::collect;

// Pumps events until `task` has ended (or `limit` passes: done stays false).
template <typename T>
std::shared_ptr<Finished<T>> run_until_done(Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    auto out = std::make_shared<Finished<T>>();
    collect(std::move(task), out);
    pump_until([&] { return out->done; }, limit);
    return out;
}

// A TCP peer on 127.0.0.1 that accepts connections and never sends a byte.
class SilentTcpServer {
public:
    SilentTcpServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (auto* socket = server_.nextPendingConnection()) {
                accepted_.push_back(socket);
            }
        });
    }

    QUrl url(const QString& scheme) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(scheme).arg(server_.serverPort()));
    }
    std::size_t accepted() const { return accepted_.size(); }

private:
    QTcpServer server_;
    std::vector<QTcpSocket*> accepted_;
};

// A WebSocket peer on 127.0.0.1 that completes the handshake and then stays silent.
class SilentWsServer {
public:
    SilentWsServer() : server_(QStringLiteral("silent"), QWebSocketServer::NonSecureMode)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
            while (auto* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                accepted_.push_back(socket);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server_.serverPort())); }
    std::size_t accepted() const { return accepted_.size(); }
    QWebSocket* peer(std::size_t index) const { return accepted_.at(index); }

private:
    QWebSocketServer server_;
    std::vector<QWebSocket*> accepted_;
};

// Collects what a logger writes while the capture lives.
class LogCapture {
public:
    explicit LogCapture(std::shared_ptr<spdlog::logger> logger)
        : logger_(std::move(logger)),
          sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)),
          saved_level_(logger_->level())
    {
        logger_->sinks().push_back(sink_);
        logger_->set_level(spdlog::level::trace);
    }
    ~LogCapture()
    {
        auto& sinks = logger_->sinks();
        std::erase(sinks, sink_);
        logger_->set_level(saved_level_);
    }

    // The texts logged at `level`.
    std::vector<std::string> at(spdlog::level::level_enum level) const
    {
        std::vector<std::string> texts;
        for (const auto& message : sink_->last_raw()) {
            if (message.level == level) {
                texts.emplace_back(message.payload.data(), message.payload.size());
            }
        }
        return texts;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    spdlog::level::level_enum saved_level_;
};

}  // namespace qv::async::test
