// The main window in static-token mode: from the account-settings exchange with a local service
// to the window shown, and on to the first state frame applied; and the window's own work per
// state frame (500 bindings, three hosted screens) when nothing in the frame changed.

#include "widget_main.h"

#include "qv_term_desktop/app/startup.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/ws.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"
#include "qv_term_desktop/screens/main_window/tabs_view.h"
#include "support/event_pump.h"
#include "support/frames_fixture.h"
#include "support/loopback_http_server.h"
#include "support/loopback_ws_server.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace qv;
using screens::main_window::MainWindow;
using testkit::HttpResponse;

// Amounts and percentages are strings here, while minutes and seconds are plain numbers.
const QByteArray SETTINGS_REPLY = R"({"disarm_levels_on_exit": false, "disarm_levels_after_sec": 60,
    "notify_level_telegram": false, "notify_liq_telegram": false, "notify_liq_done_telegram": false,
    "liq_distance_pct": "10", "notify_level_throttle_min": 1, "notify_liq_throttle_min": 5,
    "notify_commission_telegram": false, "commission_low_usd": "5",
    "measure_lots_quote": ["20", "40", "70", "100", "150"]})";

struct Service {
    testkit::LoopbackHttpServer http;
    testkit::LoopbackWsServer ws;
    QTemporaryDir dir;
    Service() { http.route("GET", QStringLiteral("/profile/settings"), HttpResponse::json(SETTINGS_REPLY)); }
};

// Opens the window as start-up does; with `frame`, also follows the state stream until the first
// frame has been applied.
void open_window(benchmark::State& state, bool frame)
{
    // Built outside the timed loop, so starting the servers is not measured. The directory is
    // shared by the iterations too: a prefs or layout file written in one is there for the next.
    Service service;
    const QString frame_text = QString::fromStdString(testkit::large_state_frame(50, 50, 50));
    config::DesktopSettings settings;
    // The client below takes the HTTP server's address for the settings exchange; this URL sends
    // the state stream to the WebSocket server instead.
    settings.api_url = service.ws.http_base();
    for (auto _ : state) {
        api::CoreApiClient api(service.http.base(), QStringLiteral("token"), 5.0);
        // Empty until the exchange finishes, so it doubles as the completion flag for the wait
        // below and must be filled before the window's constructor call dereferences it.
        std::optional<config::DesktopPrefs> prefs;
        const config::JsonStore store(service.dir.filePath(QStringLiteral("prefs.json")));
        // The coroutine refers to api, prefs and store in the enclosing scope, so they must stay
        // alive until it has finished; hence the wait before anything else is built.
        async::spawn(nullptr, [&]() -> async::Task<> {
            const config::DesktopPrefs defaults;
            prefs = co_await app::sync_account_settings(api, defaults, store, 0);
        });
        testkit::wait_until([&] { return prefs.has_value(); });
        // Declared inside the loop body, so the window is destroyed before the iteration ends and
        // its teardown counts in the measured time.
        MainWindow window(api, settings, *prefs, store,
                          config::JsonStore(service.dir.filePath(QStringLiteral("layout.json"))));
        window.showMaximized();
        testkit::pump();
        if (frame) {
            bool applied = false;
            async::CancelSource cancel;
            async::spawn(nullptr, api::state_stream(
                                      settings.api_url, QStringLiteral("token"),
                                      [&](const api::MergedState& f) {
                                          window.apply_snapshot(f);
                                          applied = true;
                                      },
                                      cancel.token()));
            // The target is relative because one server serves all iterations: with 2 connections
            // already accepted, this waits for 3. A frame sent before the stream has connected
            // would miss its receiver.
            service.ws.wait_for_connections(service.ws.accepted_count() + 1);
            service.ws.send_text(frame_text);
            testkit::wait_until([&] { return applied; });
            // The callback holds references to window and applied, both about to go out of scope.
            // Cancelling and then pumping events gives the stream its chance to stop while they
            // still exist.
            cancel.cancel();
            testkit::pump();
        }
    }
}

void BM_StartToWindowShown(benchmark::State& state)
{
    open_window(state, false);
}
BENCHMARK(BM_StartToWindowShown)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StartToFirstFrameApplied(benchmark::State& state)
{
    open_window(state, true);
}
BENCHMARK(BM_StartToFirstFrameApplied)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FanOutUnchangedFrame(benchmark::State& state)
{
    QTemporaryDir dir;
    config::DesktopSettings settings;
    // No server is started for this client: the frame is built locally and handed straight to the
    // window.
    api::CoreApiClient api(QStringLiteral("http://127.0.0.1:9"), {}, 5.0);
    const config::JsonStore store(dir.filePath(QStringLiteral("prefs.json")));
    MainWindow window(api, settings, {}, store, config::JsonStore(dir.filePath(QStringLiteral("layout.json"))));
    // A home list and two binding tabs.
    window.open_binding(QUuid::createUuid(), QStringLiteral("a"));
    window.open_binding(QUuid::createUuid(), QStringLiteral("b"));
    auto merger = api::state_merger();
    const api::MergedState frame = merger.merge(
        contracts::parse_state_message(QString::fromStdString(testkit::large_state_frame(500, 2000, 2000))));
    // The first application happens before timing, so that the loop repeats a frame the window has
    // already been given.
    window.apply_snapshot(frame);
    for (auto _ : state) {
        window.apply_snapshot(frame);
    }
    // A frame without bindings is reported as 0 rather than dereferenced.
    state.counters["bindings"] = double(frame.bindings ? frame.bindings->size() : 0);
    state.counters["screens"] = double(window.hosted().size());
}
BENCHMARK(BM_FanOutUnchangedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_widget_benchmarks(argc, argv);
}
