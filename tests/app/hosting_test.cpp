/*
 * Checks the program's screen factories in two ways. The first test lets the main window build its
 * home tab from them and sends a stream frame through a running main loop into that tab's table.
 * The second calls the factories directly, without window or stream, and compares the class of
 * what each call returns with the expected screen.
 */
#include "qv_term_desktop/app/hosting.h"
#include "qv_term_desktop/app/main_loop.h"

#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/trading/balances.h"
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"
#include "qv_term_desktop/screens/binding_form/strategy_form_view.h"
#include "qv_term_desktop/screens/bindings/home_list_view.h"
#include "qv_term_desktop/screens/connections/accounts_list_view.h"
#include "qv_term_desktop/screens/connections/connection_wizard.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"
#include "qv_term_desktop/screens/screener/screener_view.h"

#include "support/event_pump.h"
#include "support/loopback_http_server.h"
#include "support/loopback_ws_server.h"
#include "support/temp_user_folder.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTableView>

#include <memory>

using namespace qv;
using testkit::HttpResponse;

namespace {

// The program's own factories put the home list in the home tab, and the account stream's
// frames reach its table.
TEST(ScreenHosting, TheHomeTabShowsTheBindingsOfTheStream)
{
    i18n::set_language(QStringLiteral("en"));
    testkit::TempUserFolder user;
    QDir().mkpath(user.user_dir());
    testkit::LoopbackWsServer ws;
    testkit::LoopbackHttpServer http;
    // Requests are answered with an empty list, so the rows waited for below have to come from the
    // frame.
    http.set_default(HttpResponse::json("[]"));
    config::DesktopSettings settings;
    settings.api_url = ws.http_base();
    settings.api_token = QStringLiteral("token");
    api::CoreApiClient api(http.base(), settings.api_token, 5.0);
    screens::main_window::MainWindow window(
        api, settings, {}, config::JsonStore(user.file(QStringLiteral("prefs.json"))),
        config::JsonStore(user.file(QStringLiteral("layout.json"))), [] {}, app::screen_factories());
    window.show();
    // The lookup goes by class, so it gives null when the home tab was filled with some other
    // screen; the check after it guards the uses of `home` further down.
    auto* home = window.findChild<screens::bindings::HomeListView*>();
    ASSERT_TRUE(home);
    // The deals table's share marks follow the poster's rule: a deal without legs has none.
    ASSERT_TRUE(home->can_share && home->on_share_deal);
    EXPECT_FALSE(home->can_share(qv::screens::common::PairRow{}));

    async::Event shutdown;
    bool ended = false;
    // The lambda captures by reference, so window, api, settings and shutdown have to stay alive
    // until the loop has returned. An exception out of the loop would leave `ended` false and show
    // up in the last wait.
    async::spawn(nullptr, [&]() -> async::Task<> {
        co_await app::run_main_loop(window, api, settings, shutdown, nullptr, {std::chrono::milliseconds(500), false});
        ended = true;
    });
    // The frame is sent once, so the window's stream must be connected before it goes out.
    ASSERT_TRUE(ws.wait_for_connections(1));
    ASSERT_TRUE(ws.send_text(QString::fromUtf8(testkit::read_data(QStringLiteral("frames/state_full.json")))));
    // A failure here does not leave the test, since the loop must still be told to stop.
    EXPECT_TRUE(testkit::wait_until([&] { return home->table()->model()->rowCount() == 3; }));
    shutdown.set();
    // Waiting for the end keeps the locals from being destroyed while the loop still refers to
    // them.
    ASSERT_TRUE(testkit::wait_until([&] { return ended; }));
}

// Every kind of the program's table builds the screen itself, not the page that says the screen
// is not in this build, and the wizard comes over the host it is given.
TEST(ScreenHosting, EveryKindOfTheTableIsItsRealScreen)
{
    testkit::TempUserFolder user;
    QDir().mkpath(user.user_dir());
    testkit::LoopbackHttpServer http;
    http.set_default(HttpResponse::json("[]"));
    config::DesktopSettings settings;
    settings.api_url = http.base();
    settings.api_token = QStringLiteral("token");
    api::CoreApiClient api(http.base(), settings.api_token, 5.0);
    qv::trading::BalanceHub balances(api);
    config::JsonStore view_state(user.file(QStringLiteral("view_state.json")));
    // Declared after the objects it is built from and before `cases`, so the screens are destroyed
    // first, while all of these still exist.
    qv::screens::common::HostContext context{api, settings, balances, view_state};
    const qv::screens::common::ScreenFactories factories = app::screen_factories();

    // The class check is stored as a result, because `screen` keeps only the common base type.
    struct Case {
        const char* kind;
        std::unique_ptr<qv::screens::common::HostedScreen> screen;
        bool is_real;
    };
    std::vector<Case> cases;
    // Takes ownership of the raw pointer a factory returns. The pointer itself stays usable for
    // the check in the same braces, whose parts are evaluated from left to right; a null screen
    // skips the check and counts as not real.
    auto add = [&](const char* kind, auto* screen, auto is_real) {
        cases.push_back({kind, std::unique_ptr<qv::screens::common::HostedScreen>(screen), screen && is_real(screen)});
    };
    // qobject_cast gives null for an object of another class, so a placeholder page in place of
    // the home list makes `is_real` false.
    add("home", factories.home(context),
        [](QObject* s) { return qobject_cast<screens::bindings::HomeListView*>(s) != nullptr; });
    add("binding", factories.binding(context),
        [](QObject* s) { return qobject_cast<screens::binding::StrategyDetailView*>(s) != nullptr; });
    add("form", factories.form(context),
        [](QObject* s) { return qobject_cast<screens::binding_form::StrategyFormView*>(s) != nullptr; });
    add("screener", factories.screener(context, QStringLiteral("tab")),
        [](QObject* s) { return qobject_cast<screens::screener::ScreenerView*>(s) != nullptr; });
    add("accounts", factories.accounts(context),
        [](QObject* s) { return qobject_cast<qv::screens::connections::AccountsListView*>(s) != nullptr; });
    for (const Case& c : cases) {
        // Names the kind in a failure message, as the checks below read the same for every case.
        SCOPED_TRACE(c.kind);
        // A null screen ends the test here, before missing() is called on it.
        ASSERT_TRUE(c.screen);
        EXPECT_TRUE(c.is_real);
        EXPECT_FALSE(c.screen->missing());
    }

    // The wizard becomes a child of this widget, which deletes it at the end of the scope; unlike
    // the screens it therefore gets no unique_ptr.
    QWidget host;
    qv::screens::common::WizardOverlay* wizard = factories.wizard(context, &host);
    EXPECT_NE(qobject_cast<qv::screens::connections::ConnectionWizard*>(wizard), nullptr);
    EXPECT_EQ(wizard->parentWidget(), &host);
    // Asks only whether the hook is set; it is not called here.
    ASSERT_TRUE(factories.forget_screener_state);
}

}  // namespace
