/*
 * Supplies the parts of a remote value that do not depend on its type: clock, timer, load handle
 * and the sorting of failures. Resource in the header ties them together: refresh() hands out a
 * Load, and run() calls finish() on it after the result has been applied or dropped. A failure
 * goes through is_missing() first; if it is not that, it is logged when unexpected, turned into an
 * ApiError and followed by a timed retry.
 */
#include "qv_term_desktop/runtime/state/remote_values.h"

#include "qv_term_desktop/log/logger.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace qv::state {
namespace {

const qv::log::Module logger("qv_term_desktop.resources");

}  // namespace

QString status_text(Status status)
{
    switch (status) {
    case Status::loading:
        return QStringLiteral("loading");
    case Status::ready:
        return QStringLiteral("ready");
    case Status::offline:
        return QStringLiteral("offline");
    case Status::missing:
        return QStringLiteral("missing");
    }
    return {};
}

bool is_missing(const std::exception_ptr& failure)
{
    if (!failure) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const api::ApiError& error) {
        return error.status() == 404;
    } catch (...) {
        return false;
    }
}

Clock steady_clock()
{
    // Only differences between two readings mean anything. Changes to the system's wall clock do
    // not disturb the fresh time.
    return [] {
        return qint64(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
}

Schedule qt_timer()
{
    return [](qint64 delay_ms, std::function<void()> fire) -> CancelTimer {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
            // The timer is still inside its own timeout signal, so its deletion is left to the
            // event loop.
            timer->deleteLater();
            fire();
        });
        timer->start(std::chrono::milliseconds(delay_ms));
        // The timer has no parent and is deleted on either path, fired or cancelled. The QPointer
        // turns null once it is gone, so a late cancel does nothing.
        return [guard = QPointer<QTimer>(timer)] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        };
    };
}

bool loop_running()
{
    // While this is false, refresh() returns before noting an attempt, so a later call is not held
    // back as fresh.
    return QCoreApplication::instance() != nullptr;
}

void Load::on_done(std::function<void()> callback)
{
    if (finished_) {
        callback();
        return;
    }
    callbacks_.push_back(std::move(callback));
}

async::Task<> Load::wait(async::CancelToken token)
{
    co_await ended_.wait(std::move(token));
}

void Load::finish()
{
    if (finished_) {
        return;
    }
    // Set before the callbacks run, so one that calls on_done() again is served at once. The list
    // is moved out first and cannot change during the loop.
    finished_ = true;
    ended_.set();
    const auto callbacks = std::move(callbacks_);
    callbacks_.clear();
    for (const auto& callback : callbacks) {
        try {
            callback();
        } catch (const std::exception& e) {
            logger()->error("обработчик окончания загрузки упал: {}", e.what());
        } catch (...) {
            logger()->error("обработчик окончания загрузки упал");
        }
    }
}

namespace detail {

void log_missing(const QString& name)
{
    logger()->info("{}: на сервере нет такого адреса, элемент скрыт, повторов не будет", name.toStdString());
}

void log_if_unexpected(const QString& name, const std::exception_ptr& failure)
{
    try {
        // The failure must not be null here. An ApiError is passed over without a log line, since
        // readers get it through error().
        std::rethrow_exception(failure);
    } catch (const api::ApiError&) {
    } catch (const std::exception& e) {
        logger()->warn("{}: загрузка не удалась: {}", name.toStdString(), e.what());
    } catch (...) {
        logger()->warn("{}: загрузка не удалась: неизвестная ошибка", name.toStdString());
    }
}

api::ApiError as_api_error(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const api::ApiError& error) {
        return error;
    } catch (...) {
        // Status 0 with empty text stands for a failure that did not arrive as an ApiError.
        return api::ApiError(0, QString());
    }
}

}  // namespace detail
}  // namespace qv::state
