/*
 * Runs the main loop with a real window against loopback servers, then checks the account settings
 * sync, the SSH tunnel arguments and the restart mark on their own. In the loop tests open()
 * builds the window, run() spawns the loop as a coroutine, and the test waits until a condition
 * holds. The loop ends once the shutdown event is set, either by the test itself or through the
 * window's restart callback.
 */
#include "qv_term_desktop/app/main_loop.h"
#include "qv_term_desktop/app/restart.h"
#include "qv_term_desktop/app/startup.h"
#include "qv_term_desktop/app/tunnel.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"

#include "support/event_pump.h"
#include "support/loopback_http_server.h"
#include "support/loopback_ws_server.h"
#include "support/temp_user_folder.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace qv;
using namespace qv::screens::common;
using namespace qv::screens::main_window;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;

namespace {

QString frame_text()
{
    QFile file(testkit::data_path(QStringLiteral("frames/state_partial.json")));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Counts the snapshots that reach the home screen, through a pointer because the window is handed
// the screen while the test reads the number.
class CountingHome : public HomeScreen {
public:
    explicit CountingHome(int* frames) : frames_(frames) {}
    void apply_snapshot(const api::MergedState&) override { ++*frames_; }

private:
    int* frames_;
};

// Returns null while no such dialog is up, so callers can poll it inside wait_until. The title
// must match exactly, which is why SetUp fixes the language.
qv::chrome::MessageDialog* visible_message(const QString& title)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<qv::chrome::MessageDialog*>(top);
        if (dialog && dialog->isVisible() && dialog->title_label()->text() == title) {
            return dialog;
        }
    }
    return nullptr;
}

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        i18n::set_language(QStringLiteral("en"));
        QDir().mkpath(user.user_dir());
        // The mark belongs to the process, not the fixture, so one left by an earlier test would
        // spoil the restart_pending() checks.
        app::clear_restart();
        // The stream takes its address from the settings while requests go through api, so a test
        // can refuse handshakes without touching the HTTP answers.
        settings.api_url = ws.http_base();
        settings.api_token = QStringLiteral("token");
        http.set_default(HttpResponse::with_status(204));
        api = std::make_unique<api::CoreApiClient>(http.base(), settings.api_token, 5.0);
    }

    MainWindow& open(config::DesktopPrefs prefs = {})
    {
        ScreenFactories factories;
        factories.home = [this](HostContext&) { return new CountingHome(&frames); };
        // The callback is the restart path: restart_app sets the mark, then calls the function it
        // is given, which sets shutdown and so ends the loop.
        window = std::make_unique<MainWindow>(
            *api, settings, std::move(prefs), config::JsonStore(user.file(QStringLiteral("prefs.json"))),
            config::JsonStore(user.file(QStringLiteral("layout.json"))),
            [this] { app::restart_app([this] { shutdown.set(); }); }, factories);
        return *window;
    }

    // Needs open() first. It does not wait for the loop: ended turns true once run_main_loop has
    // returned, with its exit work behind it.
    void run(std::chrono::milliseconds bound = app::SHUTDOWN_BOUND)
    {
        async::spawn(nullptr, [this, bound]() -> async::Task<> {
            co_await app::run_main_loop(*window, *api, settings, shutdown, nullptr, {bound, false});
            ended = true;
        });
    }

    testkit::TempUserFolder user;
    testkit::LoopbackWsServer ws;
    LoopbackHttpServer http;
    config::DesktopSettings settings;
    std::unique_ptr<api::CoreApiClient> api;
    std::unique_ptr<MainWindow> window;
    async::Event shutdown;
    int frames = 0;
    bool ended = false;
};

TEST_F(MainLoopTest, FramesReachTheWindowUntilQuitThenTheLayoutIsSavedAndTheClientClosed)
{
    open();
    run();
    ASSERT_TRUE(ws.wait_for_connections(1));
    ASSERT_TRUE(ws.send_text(frame_text()));
    // The frame must arrive before shutdown is set, or the loop could end with the counter still
    // at 0.
    ASSERT_TRUE(testkit::wait_until([&] { return frames == 1; }));
    shutdown.set();
    ASSERT_TRUE(testkit::wait_until([&] { return ended; }));
    EXPECT_TRUE(api->closed());
    EXPECT_TRUE(QFile::exists(user.file(QStringLiteral("layout.json"))));
    EXPECT_FALSE(app::restart_pending());
}

TEST_F(MainLoopTest, AHangingSessionReleaseIsAbandonedAtTheBound)
{
    // The DELETE never gets an answer, so the loop can end only by giving up on it when the 300 ms
    // bound passed to run() is over.
    http.route("DELETE", LoopbackHttpServer::ANY, HttpResponse::no_answer());
    config::DesktopPrefs prefs;
    prefs.disarm_levels_on_exit = true;
    MainWindow& w = open(prefs);
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(w.open_binding(id, QStringLiteral("b")));
    run(std::chrono::milliseconds(300));
    testkit::pump(50);
    shutdown.set();
    ASSERT_TRUE(testkit::wait_until([&] { return ended; }, 3000));
    EXPECT_EQ(http.requests_to(api::strategy_path(id, u"/session")).size(), 1);
}

// With signed_in left at its default, a 401 costs the program its stream but not its run: no
// restart, no second handshake, and the window stays until the quit.
TEST_F(MainLoopTest, ARefusedStaticTokenShowsTheMessageAndKeepsRunningWithoutRestart)
{
    ws.refuse_handshakes(401);
    open();
    run();
    qv::chrome::MessageDialog* message = nullptr;
    ASSERT_TRUE(testkit::wait_until([&] { return (message = visible_message(QStringLiteral("Session ended"))); }));
    EXPECT_TRUE(message->message()->text().contains(QStringLiteral("stays offline")));
    message->accept_button()->click();
    // The next checks are about things that must not happen, so a wrong restart or retry first
    // gets time to show.
    testkit::pump(100);
    EXPECT_FALSE(app::restart_pending());
    EXPECT_FALSE(ended) << "the program goes on without the stream";
    EXPECT_EQ(ws.handshakes().size(), 1) << "a refused token is not tried again";
    shutdown.set();
    ASSERT_TRUE(testkit::wait_until([&] { return ended; }));
}

// Nothing here sets shutdown directly. Accepting the message leads to the callback given in
// open(), which marks the restart and then sets shutdown, so the loop ends with the mark in place.
TEST_F(MainLoopTest, ARevokedSignedInSessionRestartsAfterTheMessage)
{
    ws.refuse_handshakes(403);
    open().signed_in = true;
    run();
    qv::chrome::MessageDialog* message = nullptr;
    ASSERT_TRUE(testkit::wait_until([&] { return (message = visible_message(QStringLiteral("Session ended"))); }));
    message->accept_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return ended; }));
    EXPECT_TRUE(app::restart_pending());
    app::clear_restart();
}

// The account settings at start: sent when marked unsent for this profile, else fetched; a refusal
// or an unreadable reply keeps the local preferences.
TEST(AccountSettingsSync, SendsOrFetchesAndKeepsLocalOnFailure)
{
    testkit::TempUserFolder user;
    QDir().mkpath(user.user_dir());
    const config::JsonStore store(user.file(QStringLiteral("prefs.json")));
    LoopbackHttpServer server;
    // The 90 shows where a result came from, because default preferences carry 60, as the last
    // checks confirm.
    const QByteArray remote = R"({"disarm_levels_on_exit": true, "disarm_levels_after_sec": 90,
        "notify_level_telegram": true, "notify_liq_telegram": false, "notify_liq_done_telegram": false,
        "liq_distance_pct": "7.5", "notify_level_throttle_min": 3, "notify_liq_throttle_min": 5,
        "notify_commission_telegram": false, "commission_low_usd": "5", "measure_lots_quote": ["25", "50"]})";
    server.route("GET", QStringLiteral("/profile/settings"), HttpResponse::json(remote));
    server.route("PUT", QStringLiteral("/profile/settings"), HttpResponse::json(remote));
    api::CoreApiClient api(server.base(), QStringLiteral("t"), 5.0);

    // Runs one sync to its end: out stays empty until the coroutine has a result, and value_or
    // avoids reading an empty optional after a timed-out wait.
    auto sync = [&](config::DesktopPrefs prefs, std::int64_t profile) {
        std::optional<config::DesktopPrefs> out;
        async::spawn(nullptr, [&, prefs, profile]() -> async::Task<> {
            out = co_await app::sync_account_settings(api, prefs, store, profile);
        });
        EXPECT_TRUE(testkit::wait_until([&] { return out.has_value(); }));
        return out.value_or(config::DesktopPrefs{});
    };

    config::DesktopPrefs local;
    // The mark holds a profile id. 7 does not match profile 0, so the settings are fetched, the
    // mark is dropped and the result is stored.
    local.account_settings_unsent = 7;
    auto merged = sync(local, 0);
    EXPECT_EQ(server.last_request().method, "GET") << "another profile's mark fetches";
    EXPECT_EQ(merged.disarm_levels_after_sec, 90);
    EXPECT_FALSE(merged.account_settings_unsent);
    EXPECT_EQ(config::load_prefs(store).disarm_levels_after_sec, 90);

    // The earlier call worked on a copy, so local still carries 7, which now matches the profile.
    merged = sync(local, 7);
    EXPECT_EQ(server.last_request().method, "PUT");

    // The same lot twice makes the list invalid. Clearing the requests first lets the empty list
    // below speak for this call alone.
    local.measure_lots_quote = {wire::Decimal(20), wire::Decimal(20)};
    server.clear_requests();
    merged = sync(local, 7);
    EXPECT_TRUE(server.requests().isEmpty()) << "invalid local settings are not sent";
    EXPECT_EQ(merged.measure_lots_quote.size(), 2);

    // Settings the account shares with this computer already are not written again.
    const config::DesktopPrefs same = config::load_prefs(store);
    // With the file gone, a write would bring it back, so its absence afterwards proves that
    // nothing was saved.
    ASSERT_TRUE(QFile::remove(user.file(QStringLiteral("prefs.json"))));
    EXPECT_EQ(sync(same, 0).disarm_levels_after_sec, 90);
    EXPECT_FALSE(QFile::exists(user.file(QStringLiteral("prefs.json"))));
    // ... but a file that says something else (here: nothing readable) is written over.
    {
        QFile broken(user.file(QStringLiteral("prefs.json")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("{ not json");
    }
    sync(same, 0);
    EXPECT_EQ(config::load_prefs(store).disarm_levels_after_sec, 90);

    // A number where a list belongs makes the reply unreadable; the default 60 then stays.
    server.route("GET", QStringLiteral("/profile/settings"), HttpResponse::json(R"({"measure_lots_quote": 5})"));
    EXPECT_EQ(sync(config::DesktopPrefs{}, 0).disarm_levels_after_sec, 60);
    server.route("GET", QStringLiteral("/profile/settings"), HttpResponse::with_status(503));
    EXPECT_EQ(sync(config::DesktopPrefs{}, 0).disarm_levels_after_sec, 60);
}

TEST(Tunnel, ForwardsLoopbackAddressesAndPutsTheHostAfterTheOptions)
{
    // The two loopback addresses share port 8000 and give one forward; the gateway gets none. The
    // last argument is the SSH host, here one that looks like an option.
    const auto tunnel =
        app::SshTunnel::for_urls({QStringLiteral("http://127.0.0.1:8000"), QStringLiteral("https://gateway.example"),
                                  QStringLiteral("http://localhost:8000/auth")},
                                 QStringLiteral("-oProxyCommand=evil"));
    EXPECT_EQ(tunnel->ports(), QList<int>{8000});
    const QStringList args = tunnel->arguments();
    ASSERT_GE(args.size(), 2);
    // After "--" ssh reads no more options, so a host that starts with a dash is still taken as
    // the host.
    EXPECT_EQ(args[args.size() - 2], QStringLiteral("--"));
    EXPECT_EQ(args.back(), QStringLiteral("-oProxyCommand=evil"));
    EXPECT_TRUE(args.contains(QStringLiteral("127.0.0.1:8000:127.0.0.1:8000")));
}

// restart_app only sets the mark and calls the quit function. The mark is cleared before
// run_pending_restart, which would otherwise run the test program again; without a mark it returns
// false.
TEST(Restart, IsOnlyMarkedAndHandsOverToQuit)
{
    app::clear_restart();
    int quits = 0;
    app::restart_app([&] { ++quits; });
    EXPECT_TRUE(app::restart_pending());
    EXPECT_EQ(quits, 1);
    app::clear_restart();
    EXPECT_FALSE(app::run_pending_restart());
}

}  // namespace
