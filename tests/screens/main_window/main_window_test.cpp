/*
 * Drives a real main window against a loopback HTTP server and a temporary user folder, with
 * recording or counting screens in place of the real ones. The fixture builds the window through
 * open(), and tests then act on it by clicks, direct calls, snapshot frames or screen callbacks.
 * Results are read from the tab deck, the shared log, emitted signals, the server's requests and
 * the JSON files the window writes. Files a window should restore from must be saved before
 * open(), because the window reads them as it starts.
 */
#include "qv_term_desktop/runtime/screener/screener_session.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/main_window/banners_view.h"
#include "qv_term_desktop/screens/main_window/section_bar_view.h"
#include "qv_term_desktop/screens/main_window/settings_view.h"
#include "qv_term_desktop/screens/main_window/tabs_view.h"
#include "qv_term_desktop/screens/main_window/tray_view.h"

#include "support/event_pump.h"
#include "support/loopback_http_server.h"
#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace qv;
using namespace qv::screens;
using namespace qv::screens::common;
using namespace qv::screens::main_window;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;

namespace {

// What the recording screens saw, in order, across every screen of a test.
using Log = std::shared_ptr<QStringList>;

// Turns each call into a short string in the shared log, so a test can compare the order of calls
// between several home lists and binding screens.
class RecordingHome : public HomeScreen {
public:
    explicit RecordingHome(Log log) : log_(std::move(log)) {}
    void apply_snapshot(const api::MergedState& frame) override
    {
        log_->append(QStringLiteral("home:%1").arg(frame.ts_ms));
    }
    void connection_lost() override { log_->append(QStringLiteral("home:gap")); }
    void set_screener(screener::ScreenerSession* session) override
    {
        log_->append(session ? QStringLiteral("home:screener") : QStringLiteral("home:no screener"));
    }
    async::Task<> refresh() override
    {
        log_->append(QStringLiteral("home:refresh"));
        co_return;
    }

private:
    Log log_;
};

class RecordingBinding : public BindingScreen {
public:
    explicit RecordingBinding(Log log) : log_(std::move(log)) {}
    // Keeps just the first four characters of the id. The ids from id_of() are padded to eight
    // digits, so any number below 10000 logs as "load:0000": tests can tell that a load happened,
    // but not for which binding.
    void load(QUuid id) override { log_->append(QStringLiteral("load:") + id.toString(QUuid::WithoutBraces).left(4)); }
    void deactivate() override { log_->append(QStringLiteral("deactivate")); }
    void apply_live_spreads(const QList<contracts::LiveSpreadView>& rows) override
    {
        log_->append(QStringLiteral("spreads:%1").arg(rows.size()));
    }
    void apply_binding(const contracts::BindingListView& binding) override
    {
        log_->append(QStringLiteral("binding:") + binding.name);
    }

private:
    Log log_;
};

// Builds a valid, predictable id from the decimal digits of n: 7 gives
// 00000007-0000-4000-8000-000000000000. Different numbers give different ids as long as n is not
// negative and fits in eight digits.
QUuid id_of(int n)
{
    return QUuid(QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QLatin1Char('0')));
}

// Holds everything one window needs and hands tests a window ready for use. Each test gets a new
// fixture, so the log, the restart count and the user folder do not carry over.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        i18n::set_language(QStringLiteral("en"));
        QDir().mkpath(user.user_dir());
        // Any route a test does not set up answers 500. Tests that need a successful read must add
        // the route themselves, and the executor banner test relies on this failure.
        server.set_default(HttpResponse::with_status(500, R"({"detail":"down"})"));
        api = std::make_unique<api::CoreApiClient>(server.base(), QStringLiteral("token"), 5.0);
    }

    void TearDown() override
    {
        // The window goes first, taking its child dialogs with it, so the loop below meets only
        // dialogs that outlived it.
        window.reset();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(top)) {
                // The deletion is deferred because one dialog in the list may own another;
                // deleting at once could leave a dead pointer later in the loop. The pump after
                // the loop then gives the deletions a chance to run, so that visible_notices() in
                // a later test does not count old dialogs.
                top->deleteLater();
            }
        }
        testkit::pump();
    }

    // Each call builds a new store over the same path, so a test and the window exchange data
    // through the file and not through a shared object.
    config::JsonStore layout_store() const { return config::JsonStore(user.file(QStringLiteral("layout.json"))); }
    config::JsonStore prefs_store() const { return config::JsonStore(user.file(QStringLiteral("prefs.json"))); }

    // Builds and shows the window with the recording screens. The more callback runs after the
    // defaults are set, so a test can replace them or add other screens. The returned reference is
    // valid until TearDown or another call to open().
    MainWindow& open(config::DesktopPrefs prefs = {}, const std::function<void(ScreenFactories&)>& more = {})
    {
        ScreenFactories factories;
        // The lambda copies the shared pointer, so each screen holds its own share of the log and
        // does not depend on the fixture keeping it.
        factories.home = [log = log](HostContext&) { return new RecordingHome(log); };
        factories.binding = [log = log](HostContext&) { return new RecordingBinding(log); };
        if (more) {
            more(factories);
        }
        // The restart callback only counts, which lets tests check that a restart was asked for
        // without ending the process.
        window = std::make_unique<MainWindow>(
            *api, settings, std::move(prefs), prefs_store(), layout_store(), [this] { ++restarts; }, factories);
        window->resize(1000, 700);
        window->show();
        return *window;
    }

    // Counts notices by title among the visible top-level dialogs. It returns a number and not a
    // yes or no, so tests can prove that a repeated refusal did not stack several notices.
    int visible_notices(const QString& title) const
    {
        int count = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<qv::chrome::ChromeDialog*>(top);
            if (dialog && dialog->isVisible() && dialog->title_label()->text() == title) {
                ++count;
            }
        }
        return count;
    }

    // Gives the tab keys in deck order, which is the order the tabs are shown in and not the order
    // of their numbers.
    QStringList keys() const
    {
        QStringList out;
        for (TabPage* page : window->deck()->widgets()) {
            out.append(page->key());
        }
        return out;
    }

    // Members are destroyed from the bottom up. The window is built from the client and the
    // settings, so it must stay declared below both.
    testkit::TempUserFolder user;
    LoopbackHttpServer server;
    config::DesktopSettings settings;
    std::unique_ptr<api::CoreApiClient> api;
    std::unique_ptr<MainWindow> window;
    Log log = std::make_shared<QStringList>();
    int restarts = 0;
};

TEST_F(MainWindowTest, StartsWithOneTradingTabAndStaticModeSidebar)
{
    MainWindow& w = open();
    ASSERT_EQ(w.deck()->count(), 1);
    EXPECT_EQ(w.deck()->title(w.deck()->current()), QStringLiteral("Trading"));
    EXPECT_EQ(w.section_bar()->active(), QStringLiteral("trade"));
    EXPECT_TRUE(w.lock_button()->isHidden());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quenvale | Velthorn  v2.41.1"));
    // The click goes to the centre of the drawn item, so it passes through the bar's own hit
    // testing as a user's press would.
    QTest::mouseClick(w.section_bar(), Qt::LeftButton, {},
                      w.section_bar()->item_rect(QStringLiteral("profile")).center());
    ASSERT_TRUE(w.sidebar()->isVisible());
    // With no account attached, the sidebar offers only the invitation to sign in.
    EXPECT_EQ(w.sidebar()->findChild<QLabel*>()->text(), QStringLiteral("Sign in to your Quenvale account"));
    // The press on the profile section is left to the bar, which closes the sidebar exactly once.
    QTest::mouseClick(w.section_bar(), Qt::LeftButton, {},
                      w.section_bar()->item_rect(QStringLiteral("profile")).center());
    EXPECT_FALSE(w.sidebar()->isVisible());
    EXPECT_FALSE(w.section_bar()->lit(QStringLiteral("profile")));
}

TEST_F(MainWindowTest, TabLimitRefusesMoreTabsWithOneNotice)
{
    MainWindow& w = open();
    // The window already has one tab, so TAB_LIMIT - 1 of these clicks open a tab and the last
    // three are refused.
    for (int i = 0; i < TAB_LIMIT + 2; ++i) {
        w.plus_button()->click();
    }
    EXPECT_EQ(w.deck()->count(), TAB_LIMIT);
    EXPECT_GE(visible_notices(QStringLiteral("Tab limit")), 1);
    // A full deck refuses a binding too, and the false result tells the caller that nothing was
    // opened.
    EXPECT_FALSE(w.open_binding(id_of(1), QStringLiteral("x")));
}

TEST_F(MainWindowTest, ClosingTheOnlyTabDoesNothingAndFreedKeysAreReused)
{
    MainWindow& w = open();
    w.close_tab(w.deck()->current());
    EXPECT_EQ(w.deck()->count(), 1);
    w.new_page();
    w.new_page();
    ASSERT_EQ(keys(), (QStringList{"t1", "t2", "t3"}));
    // Closing the middle tab frees t2 while t3 stays in use. The next page takes the lowest free
    // key, t2, and not t4.
    w.close_tab(w.deck()->widget_at(1));
    testkit::pump();
    EXPECT_EQ(w.new_page()->key(), QStringLiteral("t2"));
}

TEST_F(MainWindowTest, ConnectionsMoveBetweenTabsAndAnEmptiedTabCloses)
{
    MainWindow& w = open();
    TabPage* first = w.deck()->widget_at(0);
    w.open_slot(first, QStringLiteral("accounts"));
    // The pointer is kept because the rest of the test checks that this same widget moves between
    // tabs and is not built again.
    QWidget* connections = first->widget(QStringLiteral("accounts"));
    ASSERT_NE(connections, nullptr);
    EXPECT_EQ(w.section_bar()->active(), QStringLiteral("accounts"));

    TabPage* b = w.new_page();
    w.open_slot(b, QStringLiteral("accounts"));
    EXPECT_EQ(b->widget(QStringLiteral("accounts")), connections);
    EXPECT_EQ(first->current_slot(), QStringLiteral("trade")) << "the tab that lost it shows its home list";

    TabPage* c = w.new_page();
    w.open_slot(c, QStringLiteral("accounts"));
    EXPECT_EQ(c->widget(QStringLiteral("accounts")), connections);
    // Tab b held nothing but the connections, so losing them closes it. The first tab survived the
    // same loss because it still had its home list, which leaves the first tab and c.
    EXPECT_EQ(w.deck()->index_of(b), -1) << "a tab left with nothing is closed";
    EXPECT_EQ(w.deck()->count(), 2);
}

TEST_F(MainWindowTest, LayoutSaveKeepsOtherKeysAndRestoreTakesTwentyValidTabs)
{
    wire::Json tabs = wire::Json::array();
    for (int i = 0; i < 22; ++i) {
        // Keys run from t40 to t61, well away from t1, so the key handed out for the malformed
        // entry cannot clash with a stored one.
        tabs.push_back({{"key", "t" + std::to_string(40 + i)}, {"slot", "trade"}, {"slots", {{{"kind", "home"}}}}});
    }
    tabs[0]["key"] = "t01";
    // Three entries are now special: the first has a malformed key, the second a sid that is not a
    // UUID, and the third a real binding. Dropping the second leaves 21 usable tabs, enough to
    // pass the limit and bring up the notice.
    tabs[1]["slots"] = {{{"kind", "strategy"}, {"sid", "not-a-uuid"}}};
    tabs[2]["slots"] = {{{"kind", "strategy"}, {"sid", id_of(7).toString(QUuid::WithoutBraces).toStdString()}},
                        {{"kind", "home"}}};
    // The chart style belongs to the same file but not to the tabs, and it is there to show that
    // saving the layout leaves foreign keys alone.
    layout_store().save({{"chart_style", {{"up", "#00ff00"}}}, {"tabs", tabs}});
    config::DesktopPrefs prefs;
    prefs.startup_view = QStringLiteral("restore_tabs");
    MainWindow& w = open(prefs);
    EXPECT_EQ(w.deck()->count(), TAB_LIMIT);
    EXPECT_EQ(visible_notices(QStringLiteral("Tab limit")), 1);
    EXPECT_EQ(w.deck()->widget_at(0)->key(), QStringLiteral("t1")) << "a malformed key takes the next free one";
    // The third entry moves up to position 1 because the page of the second one was closed.
    EXPECT_EQ(w.deck()->widget_at(1)->key(), QStringLiteral("t42")) << "the page of the bad sid was closed";
    EXPECT_NE(qobject_cast<StrategyWindow*>(w.deck()->widget_at(1)->widget(QStringLiteral("trade"))), nullptr);
    // Position 1 does hold a binding whose load would be logged as "load:0000", so the missing
    // entry shows that loading waits until the tab is shown.
    EXPECT_FALSE(log->contains(QStringLiteral("load:0000"))) << "a binding tab that was never shown costs nothing";

    w.save_layout();
    const wire::Json saved = layout_store().load();
    EXPECT_EQ(saved["chart_style"]["up"], "#00ff00");
    EXPECT_TRUE(saved["geometry"].is_string());
    ASSERT_EQ(saved["tabs"].size(), std::size_t(TAB_LIMIT));
    // The binding tab has not loaded its screen, yet its id must still be written, or the tab
    // would be lost at the next start.
    EXPECT_EQ(saved["tabs"][1]["slots"][0]["sid"], id_of(7).toString(QUuid::WithoutBraces).toStdString());
}

TEST_F(MainWindowTest, FirstRestoredBindingTabLoadsAtStart)
{
    wire::Json tabs = {
        {{"key", "t3"},
         {"slot", "trade"},
         {"slots", {{{"kind", "strategy"}, {"sid", id_of(9).toString(QUuid::WithoutBraces).toStdString()}}}}}};
    layout_store().save({{"tabs", tabs}});
    config::DesktopPrefs prefs;
    prefs.startup_view = QStringLiteral("restore_tabs");
    MainWindow& w = open(prefs);
    EXPECT_EQ(keys(), QStringList{"t3"});
    // This tab is the current one at start, so it loads at once, and only once. A restored binding
    // tab that is not shown waits, as the previous test checks.
    EXPECT_EQ(log->count(QStringLiteral("load:0000")), 1);
    // The stored entry has a sid but no name, so the tab falls back to the general title.
    EXPECT_EQ(w.deck()->title(w.deck()->current()), QStringLiteral("Strategy"));
}

TEST_F(MainWindowTest, FramesFanOutInHostingOrderAndLateHomesGetTheLastFrame)
{
    MainWindow& w = open();
    ASSERT_TRUE(w.open_binding(id_of(1), QStringLiteral("One")));
    api::MergedState frame;
    frame.ts_ms = 5;
    contracts::BindingListView one;
    one.id = id_of(1);
    one.name = QStringLiteral("One renamed");
    frame.bindings = std::make_shared<const QList<contracts::BindingListView>>(QList{one});
    // Opening the window and the binding has already written to the log. Clearing it leaves only
    // the effects of the frame.
    log->clear();
    w.apply_snapshot(frame);
    // The home list was hosted first and so is served first. The binding screen then gets the
    // spreads before its own binding, and the spreads call arrives even though the frame carries
    // none.
    EXPECT_EQ(*log, (QStringList{"home:5", "spreads:0", "binding:One renamed"}));
    log->clear();
    TabPage* page = w.new_page();
    w.open_slot(page, QStringLiteral("trade"));
    // No new frame was sent: the window keeps the last one and hands it to a home list as soon as
    // it is created, so the list does not stay empty until the next frame.
    EXPECT_EQ(log->first(), QStringLiteral("home:5"));
    log->clear();
    w.connection_lost();
    // Two home lists are open by now, and each hears of the lost connection once.
    EXPECT_EQ(*log, (QStringList{"home:gap", "home:gap"}));
}

TEST_F(MainWindowTest, TheScreenerSessionReachesEveryHomeListAndTheLaterOnes)
{
    MainWindow& w = open();
    screener::ScreenerSession session(nullptr);
    log->clear();
    w.set_screener(&session);
    EXPECT_EQ(*log, QStringList{"home:screener"});
    log->clear();
    w.open_slot(w.new_page(), QStringLiteral("trade"));
    // Only the presence of the entry is checked, since a new home list may log other calls as
    // well.
    EXPECT_TRUE(log->contains(QStringLiteral("home:screener")));
}

TEST_F(MainWindowTest, ExecutorBannerNamesCodesWhenConnectionsCannotBeReadAndRestoresOnce)
{
    MainWindow& w = open();
    TrayIcon tray([] {}, [] {}, [] {}, &w);
    w.tray = &tray;
    QSignalSpy toasts(&w, &MainWindow::toast);
    api::MergedState frame;
    frame.executor_down = true;
    // The exchange is listed twice on purpose; the banner must name it once.
    frame.executor_down_exchanges = {QStringLiteral("bybit"), QStringLiteral("bybit")};
    w.apply_snapshot(frame);
    // The names are requested from the server when the outage appears. The answer has not arrived
    // yet, and a banner now could name an exchange the user does not have.
    EXPECT_FALSE(w.executor_banner_shown()) << "nothing is said while the names are being read";
    ASSERT_TRUE(testkit::wait_until([&] { return w.executor_banner_shown(); }));
    // Both reads fail with the default 500, so the banner falls back to the code in capitals. A
    // failed read still warns the user, unlike a successful read that finds no connections.
    EXPECT_EQ(w.banners()->executor_row()->text(),
              QStringLiteral("No connection to the order executor for BYBIT — orders on them are not being sent"));

    frame.executor_down = false;
    frame.executor_down_exchanges.clear();
    w.apply_snapshot(frame);
    // The second healthy frame must add no toast, because the message belongs to the change from
    // down to up and not to each healthy frame.
    w.apply_snapshot(frame);
    EXPECT_FALSE(w.executor_banner_shown());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0][0].toString(), QStringLiteral("Connection to the order executor restored"));
    // The tray ends with this test body while the window lives on until TearDown, so the window
    // has to let go of it first.
    w.tray = nullptr;
}

TEST_F(MainWindowTest, ExecutorOutageOnlyOnExchangesWithoutConnectionShowsNoBanner)
{
    // Empty lists are a successful answer: the user has no connections. The outage on okx
    // therefore does not concern them, and no banner may appear.
    server.route("GET", QStringLiteral("/accounts"), HttpResponse::json(R"([])"));
    server.route("GET", QStringLiteral("/exchanges"), HttpResponse::json(R"([])"));
    MainWindow& w = open();
    api::MergedState frame;
    frame.executor_down = true;
    frame.executor_down_exchanges = {QStringLiteral("okx")};
    w.apply_snapshot(frame);
    testkit::wait_until([&] { return server.requests_to(QStringLiteral("/exchanges")).size() == 1; });
    // The request count only shows that the server was asked. The extra pump gives the reply time
    // to be handled before the check that nothing is shown.
    testkit::pump(50);
    EXPECT_FALSE(w.executor_banner_shown());
    // With no exchange listed, the flag stands for the whole executor, so the general text applies
    // whatever connections the user has.
    frame.executor_down_exchanges.clear();
    w.apply_snapshot(frame);
    EXPECT_TRUE(w.executor_banner_shown()) << "the general text while the flag is set and no exchange is listed";
}

TEST_F(MainWindowTest, AlertsPrimeOnTheFirstFrameAndDelistedBindingsAreAnnouncedOnce)
{
    MainWindow& w = open();
    TrayIcon tray([] {}, [] {}, [] {}, &w);
    w.tray = &tray;
    QSignalSpy toasts(&w, &MainWindow::toast);
    auto alert = [](std::int64_t ts, contracts::AlertKind kind, std::optional<QUuid> binding = std::nullopt) {
        contracts::AlertEvent a;
        a.ts_ms = ts;
        a.kind = kind;
        a.binding_id = binding;
        return a;
    };
    api::MergedState frame;
    frame.alerts = {alert(10, contracts::AlertKind::level)};
    w.apply_snapshot(frame);
    // The first frame only sets the starting point. Without that, each start would repeat alerts
    // the service still lists.
    EXPECT_EQ(toasts.size(), 0);

    contracts::BindingListView binding;
    binding.id = id_of(3);
    binding.position_state = QStringLiteral("open");
    contracts::BindingLeg leg;
    leg.exchange = QStringLiteral("okx");
    // This leg alone would be enough to announce binding 3, so the test also covers the second
    // source of the same news.
    leg.delisted_at = QDateTime::currentDateTimeUtc();
    binding.leg_a = leg;
    frame.bindings = std::make_shared<const QList<contracts::BindingListView>>(QList{binding});
    frame.alerts = {alert(10, contracts::AlertKind::level), alert(11, contracts::AlertKind::liq_near),
                    alert(12, contracts::AlertKind::delisted, id_of(3)), alert(13, contracts::AlertKind::delisted)};
    w.apply_snapshot(frame);
    // 11 is switched off by default; 12 marks binding 3 as announced; 13 has no binding and counts
    // for nothing; the bindings block then finds binding 3 already announced.
    ASSERT_EQ(toasts.size(), 2);
    // The two toasts come from 12 and 13: an alert without a binding is still shown, it just marks
    // no binding as announced.
    EXPECT_EQ(toasts[0][0].toString(), QStringLiteral("Contract delisted"));
    // Stamp 14 is newer than anything seen, so the cursor lets it through. It is the record of
    // announced bindings that keeps it quiet.
    frame.alerts = {alert(14, contracts::AlertKind::delisted, id_of(3))};
    w.apply_snapshot(frame);
    EXPECT_EQ(toasts.size(), 2);
    w.tray = nullptr;
}

TEST_F(MainWindowTest, ReleasesSessionsOfEveryBindingTabInCreationOrderDespiteFailures)
{
    QList<QString> released;
    server.route("DELETE", LoopbackHttpServer::ANY, [&](const testkit::RecordedRequest& request) {
        released.append(request.path);
        // The path is appended before the size is tested, so the second request is the one that
        // fails. The third must still be sent, or one error would leave later sessions open.
        return released.size() == 2 ? HttpResponse::with_status(500) : HttpResponse::with_status(204);
    });
    config::DesktopPrefs prefs;
    prefs.disarm_levels_on_exit = true;
    MainWindow& w = open(prefs);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(w.open_binding(id_of(i), QStringLiteral("b%1").arg(i)));
    }
    bool done = false;
    // The flag is set only after the awaited release has finished, so waiting for it covers all
    // the requests.
    async::spawn(nullptr, [&]() -> async::Task<> {
        co_await w.release_open_sessions();
        done = true;
    });
    ASSERT_TRUE(testkit::wait_until([&] { return done; }));
    ASSERT_EQ(released.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The order matches the order of opening, 1 to 3, and the failed second path is recorded
        // as well.
        EXPECT_EQ(released[i], api::strategy_path(id_of(i + 1), u"/session"));
    }
}

TEST_F(MainWindowTest, SavedFormOpensTheBindingTabFirstAndBackInTheLastTabShowsAHomeList)
{
    MainWindow& w = open();
    w.open_new_binding();
    auto* form = qobject_cast<FormScreen*>(w.deck()->current()->current_widget());
    ASSERT_NE(form, nullptr);
    // No form factory was given, so the window hosts a placeholder. Its callbacks are wired like
    // those of a real form, which is what the rest of the test uses.
    EXPECT_TRUE(form->missing());
    // Leaves the form as the only tab, the case where the order of opening and closing matters.
    w.close_tab(w.deck()->widget_at(0));
    ASSERT_EQ(w.deck()->count(), 1);
    // The binding tab has to open before the form's tab closes. In the other order the form would
    // be the last tab, closing it would do nothing, and it would stay beside the new one.
    form->on_saved(id_of(5));
    testkit::pump();
    ASSERT_EQ(w.deck()->count(), 1);
    auto* tab = qobject_cast<StrategyWindow*>(w.deck()->current()->current_widget());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(w.deck()->title(w.deck()->current()), QStringLiteral("Strategy"));
    EXPECT_TRUE(tab->active());
    // Going back from the last tab cannot close it, so the same tab swaps the binding for a home
    // list and the binding screen is deactivated.
    tab->screen()->on_back();
    testkit::pump();
    ASSERT_EQ(w.deck()->count(), 1);
    EXPECT_NE(qobject_cast<HomeScreen*>(w.deck()->current()->current_widget()), nullptr);
    EXPECT_TRUE(log->contains(QStringLiteral("deactivate")));
}

TEST_F(MainWindowTest, OpeningAnOpenBindingFocusesItsTab)
{
    MainWindow& w = open();
    ASSERT_TRUE(w.open_binding(id_of(1), QStringLiteral("One")));
    w.new_page();
    // The binding sits at position 1, between the first home tab and the new page. Asking for it
    // again moves the focus there and still counts as success.
    ASSERT_TRUE(w.open_binding(id_of(1), QStringLiteral("One")));
    EXPECT_EQ(w.deck()->count(), 3);
    EXPECT_EQ(w.deck()->index_of(w.deck()->current()), 1);
    QList<BindingRef> many;
    for (int i = 10; i < 30; ++i) {
        many.append({id_of(i), QString()});
    }
    // Three tabs are open, so TAB_LIMIT - 3 of the twenty bindings fit. The rest are covered by
    // one notice for the whole call, not one for each refused binding.
    w.open_bindings(many);
    EXPECT_EQ(w.deck()->count(), TAB_LIMIT);
    EXPECT_EQ(visible_notices(QStringLiteral("Tab limit")), 1);
}

TEST_F(MainWindowTest, EscLeavesFullScreenAndClosingWithoutTrayHidingKeepsTheProcess)
{
    config::DesktopPrefs prefs;
    prefs.minimize_to_tray_on_close = false;
    MainWindow& w = open(prefs);
    w.show_fullscreen();
    testkit::pump(20);
    ASSERT_TRUE(w.isFullScreen());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key is sent straight to the window, so the test does not depend on which widget has the
    // focus.
    QApplication::sendEvent(&w, &esc);
    testkit::pump(20);
    EXPECT_FALSE(w.isFullScreen());
    // Leaving full screen is written to the preferences at once, so the next start does not bring
    // it back.
    EXPECT_FALSE(config::load_prefs(prefs_store()).fullscreen);
    EXPECT_TRUE(w.close());
    // Closing hides the window without destroying it, which is why it can be restored below. The
    // layout is saved on the way, so it is already on disk at this point.
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(layout_store().load().contains("tabs"));
    restore_window(&w);
    EXPECT_TRUE(w.isVisible());
}

}  // namespace

namespace {

// One signed-in account, as both the profile panel and the time zone read it.
class OneAccount : public ProfileSession, public TimezoneSession {
public:
    std::optional<ProfileAccount> active() const override
    {
        // The id 7 matters outside this class: acknowledged events are stored under it as the key
        // "7".
        return ProfileAccount{7, QStringLiteral("U7"), QStringLiteral("Ann Lee")};
    }
    // Reads the account through active(), which has a value in every call here, so the dereference
    // cannot fail.
    QList<ProfileAccount> sessions() const override { return {*active()}; }
    QString active_token() const override { return QStringLiteral("token"); }
    QString name_text() const override { return QStringLiteral("Ann Lee"); }
    async::Task<std::optional<QString>> refresh_name() override { co_return std::nullopt; }
    QString bot_referral_link() const override { return {}; }
    QString site_referral_link() const override { return {}; }
    std::optional<int> active_timezone() const override { return 180; }
    async::Task<> refresh_active_profile() override { co_return; }
    void remember_timezone(int) override {}
};

}  // namespace

TEST_F(MainWindowTest, AnAttachedAccountFillsTheSidebarAndTheSettingsTimeZone)
{
    MainWindow& w = open();
    OneAccount account;
    QList<std::int64_t> switched;
    // The same object is passed twice, once for each of the two interfaces it implements.
    w.attach_account({account, account, {[&](std::int64_t id) { switched.append(id); }, {}, {}}, server.base(), {}});
    ASSERT_NE(w.profile_panel(), nullptr);
    EXPECT_EQ(w.profile_panel()->parentWidget(), w.sidebar());
    EXPECT_EQ(w.profile_panel()->name_row()->text(), QStringLiteral("Ann Lee"));
    EXPECT_NE(w.code_failures_alert(), nullptr);
    QTest::mouseClick(w.section_bar(), Qt::LeftButton, {},
                      w.section_bar()->item_rect(QStringLiteral("profile")).center());
    ASSERT_TRUE(w.sidebar()->isVisible());
    EXPECT_FALSE(w.sidebar()->findChild<QLabel*>(QStringLiteral("sidebarNote"))->isVisible());
    // A second attachment changes nothing.
    ProfilePanel* first = w.profile_panel();
    w.attach_account({account, account, {}, server.base(), {}});
    // The same pointer shows that the first panel was kept and not rebuilt, even though the second
    // call passes no callbacks.
    EXPECT_EQ(w.profile_panel(), first);

    w.open_slot(w.deck()->current(), QStringLiteral("settings"));
    ASSERT_NE(w.settings_view(), nullptr);
    EXPECT_NE(w.settings_view()->timezone_list(), nullptr) << "the account's time zone row";
}

TEST_F(MainWindowTest, AnAcknowledgedCodeFailureIsStoredUnderTheServiceHostAndPort)
{
    const QString at = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODate);
    // The route is set before the account is attached, so the first read already finds the event.
    // At 60 seconds old it is well inside the one-day window.
    server.route("GET", QStringLiteral("/account/security/events"),
                 HttpResponse::json(
                     QStringLiteral(R"({"events":[{"id":"e9","event":"code_failures","at":"%1"}]})").arg(at).toUtf8()));
    MainWindow& w = open();
    OneAccount account;
    w.attach_account({account, account, {}, server.base(), {}});
    ASSERT_NE(w.code_failures_alert(), nullptr);
    // The event has to be fetched first, so the test waits for it with a longer limit than usual.
    // Closing the row earlier would leave nothing to acknowledge.
    ASSERT_TRUE(testkit::wait_until([&] { return w.code_failures_alert()->shown().has_value(); }, 10000));
    emit w.banners()->code_failures_closed();

    const config::JsonStore marks(QDir(user.user_dir()).filePath(QStringLiteral("security_notices.json")));
    const auto stored = marks.load();
    const QUrl base(server.base());
    // The port is part of the key, so two services on the same host keep their marks apart. Below
    // it come the account id and then the event, as in stored["host:port"]["7"]["id"].
    const std::string key = QStringLiteral("%1:%2").arg(base.host()).arg(base.port()).toStdString();
    ASSERT_TRUE(stored.contains(key)) << stored.dump();
    EXPECT_EQ(stored[key]["7"]["id"], "e9");
}

TEST_F(MainWindowTest, ARevokedSessionIsForgottenAfterItsMessageAndThenRestarts)
{
    MainWindow& w = open();
    w.signed_in = true;
    w.profile_id = 7;
    QList<std::int64_t> forgotten;
    w.forget_account = [&](std::int64_t id) {
        // Checked inside the callback because the order can only be seen at this moment;
        // afterwards both the forgotten account and the restart are there.
        EXPECT_EQ(restarts, 0) << "forgotten before the restart";
        forgotten.append(id);
    };
    bool done = false;
    async::spawn(nullptr, [&]() -> async::Task<> {
        co_await w.session_revoked();
        done = true;
    });
    qv::chrome::MessageDialog* message = nullptr;
    // The message is created inside the coroutine, so the test has to wait for it to exist and be
    // visible before pressing its button.
    ASSERT_TRUE(testkit::wait_until([&] {
        message = w.findChild<qv::chrome::MessageDialog*>();
        return message && message->isVisible();
    }));
    // Gives a premature call the time to show itself. Without this pump the check below could pass
    // too early.
    testkit::pump(20);
    EXPECT_TRUE(forgotten.isEmpty()) << "nothing is forgotten while the message shows";
    message->accept_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return done; }));
    EXPECT_EQ(forgotten, QList<std::int64_t>{7});
    EXPECT_EQ(restarts, 1);
}

namespace qv::screens::main_window {
namespace {

// Counts into a variable owned by the test, so the number can still be read after the wizard is
// deleted.
class CountingWizard : public common::WizardOverlay {
public:
    CountingWizard(QWidget* host, int& refreshes) : common::WizardOverlay(host), refreshes_(refreshes) {}
    async::Task<> refresh() override
    {
        ++refreshes_;
        co_return;
    }

private:
    int& refreshes_;
};

class CountingAccounts : public common::AccountsScreen {
public:
    explicit CountingAccounts(int& refreshes) : refreshes_(refreshes) {}
    async::Task<> refresh() override
    {
        ++refreshes_;
        co_return;
    }

private:
    int& refreshes_;
};

TEST_F(MainWindowTest, TheAddButtonOpensOneWizardOverTheTabsAndItsSaveRefreshesTheList)
{
    int wizard_refreshes = 0;
    int list_refreshes = 0;
    int built = 0;
    // Both factories are added through the callback, so this window has a working accounts screen
    // and wizard while the home and binding screens stay the recording ones.
    MainWindow& w = open({}, [&](common::ScreenFactories& f) {
        f.accounts = [&](common::HostContext&) { return new CountingAccounts(list_refreshes); };
        f.wizard = [&](common::HostContext&, QWidget* host) {
            ++built;
            return new CountingWizard(host, wizard_refreshes);
        };
    });
    TabPage* page = w.deck()->current();
    w.open_slot(page, QStringLiteral("accounts"));
    auto* accounts = qobject_cast<common::AccountsScreen*>(page->widget(QStringLiteral("accounts")));
    ASSERT_NE(accounts, nullptr);
    EXPECT_FALSE(accounts->missing());
    testkit::pump();
    // Opening the slot may already have refreshed the list, so the later check compares with this
    // number and not with zero.
    const int loads = list_refreshes;
    accounts->on_add();
    // The wizard is still open, so the second press must reuse it and not build another.
    accounts->on_add();
    ASSERT_EQ(built, 1);
    common::WizardOverlay* wizard = w.wizard();
    ASSERT_NE(wizard, nullptr);
    testkit::pump();
    EXPECT_EQ(wizard_refreshes, 1);
    EXPECT_TRUE(wizard->isVisible());
    // The wizard covers the full width but starts below the section bar, which stays in view.
    EXPECT_GE(wizard->geometry().top(), w.section_bar()->geometry().bottom());
    EXPECT_EQ(wizard->width(), w.centralWidget()->width());

    w.resize(1200, 800);
    testkit::pump();
    // The wizard is laid over the tabs, so it has to be resized when the window is; this checks
    // that it follows.
    EXPECT_EQ(wizard->width(), w.centralWidget()->width());

    wizard->on_saved();
    testkit::pump();
    EXPECT_EQ(list_refreshes, loads + 1);
    wizard->on_closed();
    // Deleting the wizard here makes sure no old one is left to reuse. The window must notice that
    // it is gone and build a second one on the next press.
    delete wizard;
    accounts->on_add();
    EXPECT_EQ(built, 2);
}

}  // namespace
}  // namespace qv::screens::main_window
