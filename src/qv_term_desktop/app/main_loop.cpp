/*
 * Runs the terminal from the first load to an orderly exit. Two background tasks, the account
 * state stream and the optional update watch, work beside the window until the shutdown event is
 * set or the wait for it is cancelled. The layout is then saved and the remaining work runs in a
 * fixed order under a time limit: release sessions, stop the tasks, close the API client, stop the
 * tunnel. If the limit passes, the tunnel process is killed instead.
 */
#include "qv_term_desktop/app/main_loop.h"

#include "qv_term_desktop/app/tunnel.h"
#include "qv_term_desktop/app/update_prompt.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/ws.h"
#include "qv_term_desktop/runtime/api/ws_resilient.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"

#include <QObject>

#include <memory>

namespace qv::app {

namespace {

using screens::main_window::MainWindow;

const log::Module logger("qv_term_desktop.app.main_loop");

// A long-running task that ends when its owner object is deleted, with an event set once it has
// ended, however it ended.
struct Background {
    // The task is spawned on this object, so resetting the pointer is the way to ask it to stop.
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    // Shared with the task, which can still set it after a timed-out shutdown has let this struct
    // go out of scope.
    std::shared_ptr<async::Event> ended = std::make_shared<async::Event>();
};

void start_state_stream(Background& task, MainWindow& window, config::DesktopSettings& settings)
{
    async::spawn(task.owner.get(), [&window, &settings, ended = task.ended](async::CancelToken token) -> async::Task<> {
        // C++ does not allow co_await inside a catch block, so the handler only records the
        // revocation and the window is told after the try statement.
        bool revoked = false;
        try {
            // Read the address and the token at every connection, so that a reconnect uses the
            // current values.
            auto factory = [&window, &settings](async::CancelToken cancel) {
                return api::state_stream(
                    settings.api_url, settings.api_token,
                    [&window](const api::MergedState& frame) { window.apply_snapshot(frame); }, cancel);
            };
            api::ResilientOptions options;
            // A gap is reported to the window while the stream goes on reconnecting, so losing the
            // connection does not end this task.
            options.on_gap = [&window] { window.connection_lost(); };
            co_await api::resilient_stream(std::move(factory), std::move(options), token);
        } catch (const api::SessionRevoked&) {
            revoked = true;
        } catch (const async::Cancelled&) {
        } catch (const std::exception& error) {
            logger()->error("Поток состояния счёта остановился: {}", error.what());
        }
        // If the task has been cancelled meanwhile, the terminal is already closing and the window
        // must not start its handling of a revoked session.
        if (revoked && !token.is_cancelled()) {
            logger()->warn("Сервис отозвал сессию");
            try {
                co_await window.session_revoked();
            } catch (const async::Cancelled&) {}
        }
        ended->set();
    });
}

void start_update_watch(Background& task, MainWindow& window, async::Event& shutdown)
{
    async::spawn(task.owner.get(), [&window, &shutdown, ended = task.ended]() -> async::Task<> {
        try {
            // The watcher ends the program by setting the same event that run_main_loop waits on,
            // so an update goes through the ordinary shutdown.
            co_await watch(&window, [&shutdown] { shutdown.set(); });
        } catch (const async::Cancelled&) {
        } catch (const std::exception& error) {
            logger()->error("Наблюдение за обновлениями остановилось: {}", error.what());
        }
        ended->set();
    });
}

async::Task<> graceful_shutdown(MainWindow& window, api::CoreApiClient& api, SshTunnel* tunnel, Background& stream,
                                Background& updates)
{
    // Comes first because releasing sessions still needs the window, the API client and the tunnel
    // in working order.
    co_await window.release_open_sessions();
    // Both tasks are told to stop before either is awaited, so they wind down side by side and
    // share the time limit. The client is closed only after both have ended, and the tunnel after
    // the client.
    stream.owner.reset();
    updates.owner.reset();
    co_await stream.ended->wait();
    co_await updates.ended->wait();
    logger()->info("Фоновые задачи остановлены");
    api.aclose();
    if (tunnel) {
        co_await tunnel->stop();
    }
}

}  // namespace

async::Task<> run_main_loop(MainWindow& window, api::CoreApiClient& api, config::DesktopSettings& settings,
                            async::Event& shutdown, SshTunnel* tunnel, LoopOptions options)
{
    Background stream;
    Background updates;
    start_state_stream(stream, window, settings);
    if (options.watch_updates) {
        start_update_watch(updates, window, shutdown);
    } else {
        // No task will set this event, so it is set here; otherwise shutdown would wait for it
        // until the time limit.
        updates.ended->set();
    }
    try {
        // A failed first load is logged and the terminal stays open, with the state stream already
        // running.
        co_await window.initial_load();
    } catch (const async::Cancelled&) {
    } catch (const std::exception& error) {
        logger()->error("Начальная загрузка не удалась: {}", error.what());
    }
    try {
        co_await shutdown.wait();
    } catch (const async::Cancelled&) {}
    logger()->info("Терминал закрывается");
    // Saved before the time-limited part, so a shutdown that hangs cannot lose the layout.
    window.save_layout();
    bool in_time = true;
    try {
        // A plain lambda that calls a coroutine: the references become parameters in the
        // coroutine's own frame, so the task does not depend on this closure staying alive.
        auto work = [&window, &api, tunnel, &stream, &updates]() {
            return graceful_shutdown(window, api, tunnel, stream, updates);
        };
        co_await async::with_timeout(std::move(work), options.shutdown_bound);
    } catch (const async::Timeout&) {
        in_time = false;
    } catch (const std::exception& error) {
        logger()->error("Ошибка при завершении: {}", error.what());
    }
    if (in_time) {
        logger()->info("Завершение прошло штатно");
    } else {
        // The count is divided by 1000 to log seconds: 5000 prints as 5.
        logger()->warn("Завершение не уложилось в {} с и прервано", options.shutdown_bound.count() / 1000);
        if (tunnel) {
            // The tunnel is a process of its own: never leave it behind.
            tunnel->kill();
        }
    }
}

}  // namespace qv::app
