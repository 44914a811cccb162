/*
 * Runs the real main window against loopback servers and follows one frame from the WebSocket into
 * the home list's table. The window is built and checked first; then the main loop runs as a
 * coroutine beside the test, which waits for the connection, sends the frame, waits for the rows
 * and at last shuts the loop down.
 */
#include "qv_term_desktop/app/hosting.h"
#include "qv_term_desktop/app/main_loop.h"

#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/bindings/home_list_view.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"

#include "support/event_pump.h"
#include "support/loopback_http_server.h"
#include "support/loopback_ws_server.h"
#include "support/temp_user_folder.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTableView>

using namespace qv;
using testkit::HttpResponse;

namespace {

// The program's own factories put the home list in the home tab, and the account stream's
// frames reach its table.
TEST(HomeHosting, TheHomeTabShowsTheBindingsOfTheStream)
{
    i18n::set_language(QStringLiteral("en"));
    testkit::TempUserFolder user;
    QDir().mkpath(user.user_dir());
    testkit::LoopbackWsServer ws;
    testkit::LoopbackHttpServer http;
    http.set_default(HttpResponse::json("[]"));
    config::DesktopSettings settings;
    // Two servers are in play: the settings carry the WebSocket server's address, the client gets
    // the HTTP server's.
    settings.api_url = ws.http_base();
    settings.api_token = QStringLiteral("token");
    api::CoreApiClient api(http.base(), settings.api_token, 5.0);
    screens::main_window::MainWindow window(
        api, settings, {}, config::JsonStore(user.file(QStringLiteral("prefs.json"))),
        config::JsonStore(user.file(QStringLiteral("layout.json"))), [] {}, app::screen_factories());
    window.show();
    auto* home = window.findChild<screens::bindings::HomeListView*>();
    ASSERT_TRUE(home);
    // The deals table's share marks follow the poster's rule: a deal without legs has none.
    ASSERT_TRUE(home->can_share && home->on_share_deal);
    EXPECT_FALSE(home->can_share(screens::deals::PairRow{}));

    async::Event shutdown;
    bool ended = false;
    // The coroutine holds the locals by reference, and `ended` turns true only if the loop returns
    // normally.
    async::spawn(nullptr, [&]() -> async::Task<> {
        co_await app::run_main_loop(window, api, settings, shutdown, nullptr, {std::chrono::milliseconds(500), false});
        ended = true;
    });
    ASSERT_TRUE(ws.wait_for_connections(1));
    ASSERT_TRUE(ws.send_text(QString::fromUtf8(testkit::read_data(QStringLiteral("frames/state_full.json")))));
    // EXPECT, not ASSERT: a wrong row count must still reach the shutdown below, or the loop would
    // outlive the window it uses.
    EXPECT_TRUE(testkit::wait_until([&] { return home->table()->model()->rowCount() == 3; }));
    shutdown.set();
    ASSERT_TRUE(testkit::wait_until([&] { return ended; }));
}

}  // namespace
