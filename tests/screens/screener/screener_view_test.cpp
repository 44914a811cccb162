/*
 * Checks the screener tab in three layers: the settings a tab keeps in a JSON file, the free
 * functions and the table model without any network, and the whole view against a loopback HTTP
 * service. The view tests register canned replies, build a view on a shared session and store, and
 * nothing loads until the view is shown. Since replies arrive through the event loop, a test waits
 * on a condition after each asynchronous step before it checks the outcome. Registering a route
 * again replaces the earlier reply, which is how a test changes what the service says halfway
 * through. Two views built with different tab names share the session and the store but keep their
 * settings under separate keys.
 */
#include "qv_term_desktop/screens/screener/screener_view.h"

#include "qv_term_desktop/kit/dialogs/column_settings.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/screens/screener/screener_alert_wizard.h"
#include "qv_term_desktop/screens/screener/screener_alerts_page.h"
#include "qv_term_desktop/screens/screener/screener_results_view.h"
#include "screens/screener/screener_fixture.h"
#include "support/event_pump.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

namespace qv::screens::screener {
namespace {

using testkit::HttpResponse;

// ---- what a tab keeps in the view-state file ----

class ViewStateTest : public ::testing::Test {
protected:
    void put(const char* json) { store.save(wire::Json::parse(json)); }
    QTemporaryDir dir;
    // Declared after dir because its path is taken from dir while the fixture is being built;
    // swapping the two would read a directory object that does not exist yet.
    config::JsonStore store{dir.filePath(QStringLiteral("view_state.json"))};
};

// A tab's keys have the form screener.<tab>.<name>. With no screener.t1.mode stored, t1 reads the
// older form screener.mode and gets funding_rate, while t2 passes that key over and gets the
// default, price_spread.
TEST_F(ViewStateTest, TheFirstTabFallsBackToTheUntabbedKeysAndOthersToTheDefaults)
{
    put(R"({"screener.mode": "funding_rate", "screener.t2.list": "nonsense"})");
    EXPECT_EQ(ViewState(store, QStringLiteral("t1")).mode(), QStringLiteral("funding_rate"));
    EXPECT_EQ(ViewState(store, QStringLiteral("t2")).mode(), QStringLiteral("price_spread"));
    // The key exists for t2, but its value names no known list, so it is treated like a missing
    // one.
    EXPECT_EQ(ViewState(store, QStringLiteral("t2")).list(), QStringLiteral("scan"));
    EXPECT_TRUE(ViewState(store, QStringLiteral("t2")).auto_refresh());
}

// Both settings accept numbers and numeric text, then get limited: seconds to 10..600 and rows per
// page to 1..100. Values that cannot be read give the defaults, 30 seconds and 50 rows, so "abc"
// becomes 30 and null becomes 50. The text "20" counts as 20, and 45.9 loses its fraction and
// becomes 45.
TEST_F(ViewStateTest, WholeNumbersAreReadLenientlyAndClamped)
{
    struct Case {
        const char* stored;
        int seconds;
        int per_page;
    } cases[] = {
        {R"({"screener.t3.refresh_seconds": 5, "screener.t3.per_page": 0})", 10, 1},
        {R"({"screener.t3.refresh_seconds": 1000, "screener.t3.per_page": 500})", 600, 100},
        {R"({"screener.t3.refresh_seconds": "abc", "screener.t3.per_page": "20"})", 30, 20},
        {R"({"screener.t3.refresh_seconds": 45.9, "screener.t3.per_page": null})", 45, 50},
    };
    for (const Case& c : cases) {
        put(c.stored);
        const ViewState state(store, QStringLiteral("t3"));
        EXPECT_EQ(state.refresh_seconds(), c.seconds) << c.stored;
        EXPECT_EQ(state.per_page(), c.per_page) << c.stored;
    }
}

// The setting follows truthiness by emptiness, not by meaning: the text "no" and the list [0] are
// on because they are not empty. A key that is absent altogether, passed as nullopt, is on as
// well, unlike a stored null.
TEST_F(ViewStateTest, AutoRefreshIsOffOnlyForEmptyValues)
{
    for (const char* off : {"false", "null", "0", R"("")", "[]", "{}"}) {
        EXPECT_FALSE(truthy_setting(wire::Json::parse(off))) << off;
    }
    for (const char* on : {"true", "1", R"("no")", "[0]"}) EXPECT_TRUE(truthy_setting(wire::Json::parse(on))) << on;
    EXPECT_TRUE(truthy_setting(std::nullopt));
}

// The match has to include the dot after the tab name. A bare prefix of screener.t2 would also
// take the keys of t20, and one of screener alone would take the untabbed mode.
TEST_F(ViewStateTest, ForgettingATabRemovesOnlyItsKeysAndWritesOnlyWhenOneWent)
{
    put(R"({"screener.t2.template": {"1": 4}, "screener.t20.template": {"1": 5}, "screener.mode": "funding_rate",
            "home.sort": 3})");
    EXPECT_TRUE(forget_state(store, QStringLiteral("t2")));
    const wire::Json left = store.load();
    EXPECT_FALSE(left.contains("screener.t2.template"));
    EXPECT_TRUE(left.contains("screener.t20.template"));
    EXPECT_TRUE(left.contains("screener.mode"));
    EXPECT_TRUE(left.contains("home.sort"));
    // The return value tells whether a key was removed: the second call finds none left for t2,
    // and an empty tab name removes none either.
    EXPECT_FALSE(forget_state(store, QStringLiteral("t2")));
    EXPECT_FALSE(forget_state(store, QString()));
}

// The template setting is a table from profile id to template id, and the processors setting is
// keyed by profile and mode. Remembering a value for profile 8 must merge into the stored table;
// writing a new table would lose the 12 kept for profile 7.
TEST_F(ViewStateTest, TheProfileTablesKeepOtherProfiles)
{
    const ViewState state(store, QStringLiteral("t1"));
    state.remember_template(QStringLiteral("7"), 12);
    state.remember_template(QStringLiteral("8"), 3);
    state.remember_processors(QStringLiteral("7"), QStringLiteral("price_spread"), {5, 7});
    EXPECT_EQ(state.template_of(QStringLiteral("7")), 12);
    EXPECT_EQ(state.template_of(QStringLiteral("8")), 3);
    EXPECT_EQ(state.processors_of(QStringLiteral("7"), QStringLiteral("price_spread"))->dump(), "[5,7]");
}

// ---- pure rules ----

TEST(ScreenerRules, EffectivePeriod)
{
    // (user, meta minimum, floor of the polled keys) -> seconds
    struct Case {
        int user;
        std::optional<int> meta;
        int floor;
        int expected;
    } cases[] = {{10, 20, 10, 20},           {10, 10, 13, 13}, {10, 10, 10, 10},
                 {10, std::nullopt, 10, 10}, {45, 20, 10, 45}, {5, 3, 0, 10}};
    // The result is the largest of the three inputs, with 10 seconds as the least possible value.
    // For example (10, 20, 10) gives 20 from the meta minimum, (10, 10, 13) gives 13 from the
    // polled keys, and (5, 3, 0) would give 5 but is raised to 10. A missing meta minimum takes no
    // part.
    for (const Case& c : cases) {
        EXPECT_EQ(effective_seconds(c.user, c.meta, c.floor), c.expected) << c.user << " " << c.floor;
    }
}

TEST(ScreenerRules, OverlayPlacement)
{
    // The width is the available width less 40 px, held between 200 and 620: 1000 would give 960
    // and is cut to 620, 500 gives 460, and 220 would give 180 and is raised to 200.
    EXPECT_EQ(overlay_width(1000), 620);
    EXPECT_EQ(overlay_width(500), 460);
    EXPECT_EQ(overlay_width(220), 200);
    EXPECT_EQ(overlay_top(400, 100), 100);  // a third of the free 300 px
    EXPECT_EQ(overlay_top(100, 95), 10);    // never above 10 px
}

// ---- the results model ----

Row row(const char* key, const char* spread)
{
    Row r;
    r.key = QString::fromLatin1(key);
    r.mode = QStringLiteral("price_spread");
    // Two legs on different exchanges with the same ticker give the row something to draw in the
    // binding column. Tests that change a leg start from this pair.
    r.legs = {test::leg("Binance", "BTCUSDT"), test::leg("Bybit", "BTCUSDT")};
    r.metrics.spread_last_pct = test::opt(spread);
    return r;
}

// set_lines compares the new lines with those it holds and reports the differences, so a refresh
// with equal data costs the table no repaint. The key ties an old line to a new one, which is why
// changing the spread of b is an update of row 1 and not a removal and an insertion.
TEST(ResultsModel, AnUnchangedPageSignalsNothingAndAChangedValueOnlyItsCell)
{
    ResultsModel model;
    const QDateTime now = test::at("2026-01-01T00:00:00Z");
    const ResultColors colors{"#111111", "#222222", "#333333", "#444444", "#00ff00", "#ff0000", "#888888"};
    // The first fill happens before the spies are attached, so its own insertions are not counted.
    model.set_lines(flatten({row("a", "1.5"), row("b", "0")}), now, QStringLiteral("price_spread"), colors);
    ASSERT_EQ(model.rowCount(), 2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.set_lines(flatten({row("a", "1.5"), row("b", "0")}), now, QStringLiteral("price_spread"), colors);
    EXPECT_EQ(changed.count(), 0);
    model.set_lines(flatten({row("a", "1.5"), row("b", "-2")}), now, QStringLiteral("price_spread"), colors);
    ASSERT_EQ(changed.count(), 1);
    // The first two arguments of dataChanged are the top left and bottom right cells of the
    // changed area. Both being the same index means that one cell was reported and not the whole
    // row.
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), model.index(1, SPREAD_COL));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), model.index(1, SPREAD_COL));
    EXPECT_EQ(inserted.count(), 0);
    // Signed colours: zero is bold in the neutral colour, a loss in the loss colour.
    EXPECT_EQ(model.index(1, SPREAD_COL).data(Qt::ForegroundRole).value<QBrush>().color(), QColor("#ff0000"));
    // The ranking column of the mode carries the main tint.
    EXPECT_EQ(model.index(0, SPREAD_COL).data(Qt::BackgroundRole).value<QBrush>().color(), QColor("#111111"));
}

// The lines drawn for the legs must match the current legs after any update, whichever leg
// property moved. The steps build on each other: the same row goes through a change of ticker,
// rank role, exchange code and finally the loss of a leg, while its key stays "a", so the model
// updates one line throughout.
TEST(ResultsModel, LegLinesFollowWhatTheLegsShowWhenOtherValuesChange)
{
    ResultsModel model;
    const QDateTime now = test::at("2026-01-01T00:00:00Z");
    const auto legs_shown = [&model] { return model.index(0, BINDING_COL).data(widgets::LEGS_ROLE).value<LegLines>(); };
    Row shown = row("a", "1.5");
    model.set_lines(flatten({shown}), now, QStringLiteral("price_spread"), palette_colors());
    // Each step changes the spread too, so that the row is made again.
    const std::function<void(Row&)> steps[] = {
        [](Row&) {},
        [](Row& r) { r.legs[1].ticker = QStringLiteral("ETHUSDT"); },
        [](Row& r) { r.legs[0].rank_role = QStringLiteral("max_rate"); },
        [](Row& r) { r.legs[0].exchange_code = QStringLiteral("okx"); },
        [](Row& r) { r.legs.removeLast(); },
    };
    int spread = 2;
    for (const auto& step : steps) {
        step(shown);
        // The spread runs from 2 to 6 over the five steps. As it is increased here, the number
        // printed by a failed check is one above the value that was set.
        shown.metrics.spread_last_pct = test::opt(QByteArray::number(spread++).constData());
        model.set_lines(flatten({shown}), now, QStringLiteral("price_spread"), palette_colors());
        EXPECT_EQ(legs_shown(), leg_lines(shown)) << spread;
    }
}

// The block for a is a header, its three related rows and a closing band, so the seven lines are
// a, header, c, d, e, band, b. Numbers count the main rows alone, which makes b number 2 although
// it stands at index 6.
TEST(ResultsModel, RelatedLinesAreUnnumberedMarkedAndBanded)
{
    ResultsModel model;
    const QList<FlatRow> flat = expand_related(flatten({row("a", "1"), row("b", "2")}), QStringLiteral("a"),
                                               {row("c", "3"), row("d", "4"), row("e", "5")});
    model.set_lines(flat, test::at("2026-01-01T00:00:00Z"), QStringLiteral("price_spread"), palette_colors());
    ASSERT_EQ(model.rowCount(), 7);
    QStringList numbers;
    for (int r = 0; r < model.rowCount(); ++r) numbers << model.headerData(r, Qt::Vertical).toString();
    EXPECT_EQ(numbers, (QStringList{"1", "", "", "", "", "", "2"}));
    // Index 3 is the related row d and carries the mark in its vertical header; index 6 is the
    // main row b, where the mark has to end.
    EXPECT_TRUE(model.headerData(3, Qt::Vertical, widgets::MARKED_ROLE).toBool());
    EXPECT_FALSE(model.headerData(6, Qt::Vertical, widgets::MARKED_ROLE).toBool());
    EXPECT_EQ(model.index(5, 0).data(widgets::LINE_KIND_ROLE).toInt(), int(LineKind::band));
    // Lookup by key also reaches lines inside an expanded block, and the index it returns counts
    // the header line.
    EXPECT_EQ(model.find(QStringLiteral("d")), 3);
}

// ---- the screen against a loopback service ----

const char* const META = R"({"profile": {"profile_id": 7}, "plan": {"code": "free", "name": "Free", "limits": {%1}},
                             "polling": {"scan_min_interval_seconds": 10}})";
// Ids 3 and 5 belong to price_spread and are the ones the scan replies below echo. Changing them
// here means changing the replies and the processors expected in the tests as well.
const char* const CATALOG = R"({"processors": {"price_spread": [{"id": 3}, {"id": 5}], "funding_rate": [{"id": 8}]}})";

// Builds a scan answer with keys k0, k1 and so on and binding codes CODE0, CODE1 and so on. The
// rows differ in those two values alone, so tests tell answers apart by the number of rows and
// rows apart by key or code.
QByteArray scan_reply(int rows)
{
    QByteArray list;
    for (int i = 0; i < rows; ++i) {
        if (i) list += ",";
        list += QByteArray(R"({"key": "k)") + QByteArray::number(i) +
                R"(", "mode": "price_spread", "processor": {"id": 3}, "binding_code": "CODE)" + QByteArray::number(i) +
                R"(", "legs": [], "identity": {"processor_id": 3, "ticker_max": "A", "exchange_id_max": 1,
                                               "ticker_min": "B", "exchange_id_min": 2}})";
    }
    return R"({"mode": "price_spread", "template_id": 1, "processor_ids": [3, 5], "rows": [)" + list + "]}";
}

// Holds what the view tests share: a working default for each endpoint the first load needs, plus
// the store, the clients and the session. A test overrides single routes for the case it is about,
// and has to do so before the request goes out.
class ScreenerViewTest : public service_test::ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        serve_meta("");
        server.route("GET", "/screener/catalog", HttpResponse::json(CATALOG));
        server.route("GET", "/screener/templates",
                     HttpResponse::json(R"({"templates": [{"id": 1, "name": "A", "is_default": true}]})"));
        server.route("GET", "/screener/templates/1", HttpResponse::json(R"({"id": 1, "name": "A"})"));
        server.route("GET", "/screener/presets", HttpResponse::json(R"({"mode": "price_spread", "presets": []})"));
        server.route("POST", "/screener/scan", HttpResponse::json(scan_reply(3)));
        server.route("GET", "/exchanges", HttpResponse::json("[]"));
    }

    // The text is placed inside the braces of the limits object in META, so it has to be a list of
    // JSON members without outer braces. An empty text gives an empty object, that is, a plan
    // without any stated limit.
    void serve_meta(const char* limits)
    {
        server.route("GET", "/screener/meta", HttpResponse::json(QString::fromLatin1(META).arg(limits).toUtf8()));
    }

    // The view is returned hidden, which lets a test set callbacks, routes or stored settings
    // before the first load. It refers to the session and the store of the fixture, so it must not
    // outlive them; as a local of the test body it is destroyed first.
    std::unique_ptr<ScreenerView> make(const QString& tab = QStringLiteral("t1"))
    {
        auto view = std::make_unique<ScreenerView>(core, nullptr, &session, store, tab);
        view->resize(1200, 700);
        return view;
    }

    // Counts by exact path and ignores the method, so on a path that serves both GET and POST the
    // two are added together. Tests mostly compare two counts taken at different moments instead
    // of relying on an absolute number.
    qsizetype asked(const char* path) const
    {
        qsizetype n = 0;
        for (const auto& r : server.requests()) n += r.path == QLatin1String(path) ? 1 : 0;
        return n;
    }

    // Members are built from top to bottom and destroyed in reverse. The store needs the path of
    // dir and the session needs the client, so this order has to stay.
    QTemporaryDir dir;
    config::JsonStore store{dir.filePath(QStringLiteral("view_state.json"))};
    api::CoreApiClient core{base(), QStringLiteral("tok"), 5.0};
    std::shared_ptr<qv::screener::ScreenerApiClient> client = std::make_shared<qv::screener::ScreenerApiClient>(
        qv::screener::ScreenerApiOptions{base(), QStringLiteral("tok"), std::chrono::seconds(5)},
        [] { return QStringLiteral("en"); });
    qv::screener::ScreenerSession session{client};
};

TEST_F(ScreenerViewTest, TheFirstShowLoadsAndShowsTheResults)
{
    auto view = make();
    view->show();
    // The rows come last in the chain of meta, catalog, templates and scan, so once three of them
    // are in the model the other results can be checked without further waiting.
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 3; }));
    EXPECT_TRUE(view->loaded());
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(view->template_id(), 1);
    EXPECT_EQ(view->processors(), (QList<std::int64_t>{3, 5}));
    EXPECT_TRUE(view->status()->idle().startsWith(QStringLiteral("Total bindings 3")));
    EXPECT_TRUE(view->tick_timer()->isActive());
    ASSERT_NE(view->action_cell(0), nullptr);
    EXPECT_EQ(view->model()->headerData(2, Qt::Vertical).toString(), QStringLiteral("3"));

    // A row handed over carries its binding code.
    QString traded;
    view->on_trade = [&](QString code) { traded = code; };
    // The view looks the row up by its key and hands its binding code to the callback: k1 is the
    // second row of the reply and carries CODE1.
    view->trade(QStringLiteral("k1"));
    EXPECT_EQ(traded, QStringLiteral("CODE1"));
}

// Both tabs end up with the same scan key in the shared session, so an answer asked for by one is
// delivered to the other too. A hidden tab must not spend work on its table, yet it has to be
// current the moment it is shown again.
TEST_F(ScreenerViewTest, AHiddenTabKeepsOnlyTheLatestAnswerAndAppliesItOnShow)
{
    auto view = make();
    view->show();
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 3; }));
    view->hide();
    server.route("POST", "/screener/scan", HttpResponse::json(scan_reply(5)));
    // Another tab on the same key asks; the hidden one receives the answer without a period.
    auto other = make(QStringLiteral("t2"));
    other->show();
    ASSERT_TRUE(testkit::wait_until([&] { return other->model()->rowCount() == 5; }));
    EXPECT_EQ(view->model()->rowCount(), 3);
    view->show();
    // Checked without waiting: the five rows come from the answer that was kept while hidden, not
    // from a new request.
    EXPECT_EQ(view->model()->rowCount(), 5);
}

// Whatever way the load fails, the tab must leave the loading state, say why and stay ready to try
// again. An error with a detail shows that text, a reply of the wrong shape shows some text after
// the prefix, and a 404 with the code not_found has a sentence of its own.
TEST_F(ScreenerViewTest, EveryFailedLoadEndsWithTheErrorAndCanRunAgain)
{
    struct Case {
        const char* name;
        HttpResponse meta;
        QString expected_start;
    } cases[] = {
        {"server error", HttpResponse::json(R"({"detail": "boom"})", 500), QStringLiteral("Screener: boom")},
        {"reply that does not validate", HttpResponse::json(R"({"plan": 5})"), QStringLiteral("Screener: ")},
        {"retired endpoint", HttpResponse::json(R"({"detail": "gone", "code": "not_found"})", 404),
         QStringLiteral("Screener is unavailable")},
    };
    for (const Case& c : cases) {
        // The previous case ended with a successful load in this same session. Without dropping
        // what it holds, the next view could load without asking for the meta route that is meant
        // to fail.
        session.invalidate();
        server.route("GET", "/screener/meta", c.meta);
        auto view = make();
        view->show();
        // Waits for the load to end and for the loading text to be replaced, since the checks that
        // follow read that text.
        ASSERT_TRUE(testkit::wait_until([&] { return !view->busy() && view->status()->idle() != u"Loading…"; }))
            << c.name;
        EXPECT_TRUE(view->status()->idle().startsWith(c.expected_start))
            << c.name << ": " << view->status()->idle().toStdString();
        EXPECT_FALSE(view->loaded()) << c.name;
        // The next show tries again and succeeds.
        serve_meta("");
        // A load starts from the show event, and Qt sends none to a widget that is already
        // visible, so the view has to be hidden first.
        view->hide();
        view->show();
        ASSERT_TRUE(testkit::wait_until([&] { return view->loaded(); })) << c.name;
    }
}

TEST_F(ScreenerViewTest, WithoutAClientTheTabAsksToSignInAndNeverTicks)
{
    ScreenerView view(core, nullptr, nullptr, store, QStringLiteral("t1"));
    view.show();
    // There is no event to wait for here, so the loop runs for a short while to give an unwanted
    // load or timer the chance to start.
    testkit::pump(50);
    EXPECT_EQ(view.status()->idle(), QStringLiteral("Screener: sign in to your Quenvale account"));
    EXPECT_FALSE(view.tick_timer()->isActive());
}

// A list kept in the settings can be one the plan does not allow. Before the load the plan is
// unknown and alerts stands as restored; after it the view shows scan but leaves the stored choice
// alone. The lock depends on the allowed flag: favorites with allowed true and a limit of 0 has no
// lock text.
TEST_F(ScreenerViewTest, ALockedRestoredListFallsBackToScanWithoutRewritingIt)
{
    serve_meta(R"("max_alerts": {"allowed": false}, "max_favorites": {"allowed": true, "limit": 0})");
    store.save(wire::Json::parse(R"({"screener.t1.list": "alerts"})"));
    auto view = make();
    EXPECT_EQ(view->list(), QStringLiteral("alerts"));
    view->show();
    ASSERT_TRUE(testkit::wait_until([&] { return view->loaded(); }));
    EXPECT_EQ(view->list(), QStringLiteral("scan"));
    EXPECT_EQ(store.load()["screener.t1.list"], "alerts");
    EXPECT_FALSE(view->lock_text(QString::fromLatin1(FEATURE_ALERTS)).isEmpty());
    EXPECT_TRUE(view->lock_text(QString::fromLatin1(FEATURE_FAVORITES)).isEmpty());
    EXPECT_FALSE(view->list_button(QStringLiteral("alerts"))->icon().isNull());

    // A click on the locked list flashes its lock and the current list stays.
    view->switch_list(QStringLiteral("alerts"));
    EXPECT_EQ(view->list(), QStringLiteral("scan"));
    // The click may already have moved the checked state to the locked button, so the view has to
    // put it back on the list it really shows.
    EXPECT_TRUE(view->list_button(QStringLiteral("scan"))->isChecked());
    EXPECT_EQ(view->status()->text(), view->lock_text(QString::fromLatin1(FEATURE_ALERTS)));
}

TEST_F(ScreenerViewTest, SwitchingListsStoresTheListAndShutdownStopsPolling)
{
    auto view = make();
    view->show();
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 3; }));
    EXPECT_TRUE(session.feed().has_key(view->scan_key()));
    view->switch_list(QStringLiteral("blacklist"));
    EXPECT_EQ(store.load()["screener.t1.list"], "blacklist");
    EXPECT_FALSE(view->pager()->isVisible());
    view->switch_list(QStringLiteral("scan"));
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 3; }));
    view->shutdown();
    EXPECT_FALSE(view->tick_timer()->isActive());
    // The count is taken after the shutdown, so requests sent earlier do not matter and a single
    // later one would show.
    const qsizetype before = asked("/screener/scan");
    testkit::pump(100);
    EXPECT_EQ(asked("/screener/scan"), before);
}

// Saves go out one at a time. While one is on its way a later edit waits, and a reply that has a
// successor is held back, so neither the view nor another tab flickers through a state that is
// already outdated.
TEST_F(ScreenerViewTest, OnlyTheLastWordOfTheSaveQueueIsAppliedAndPublished)
{
    auto view = make();
    auto other = make(QStringLiteral("t2"));
    view->show();
    other->show();
    // Waiting for loaded alone is not enough: the name of the other tab's template is compared
    // below, and that needs its detail to be there.
    ASSERT_TRUE(testkit::wait_until([&] { return view->loaded() && other->loaded() && other->detail(); }));
    const QString path = QStringLiteral("/screener/templates/1/filters/freshness");

    // Two edits, the second queued while the first is on its way: only the second reply counts.
    server.route("PUT", path,
                 QList<HttpResponse>{HttpResponse::json(R"({"id": 1, "name": "first"})").delayed(100),
                                     HttpResponse::json(R"({"id": 1, "name": "second"})")});
    view->on_request(QStringLiteral("freshness"), freshness_request(5));
    view->on_request(QStringLiteral("freshness"), freshness_request(10));
    ASSERT_TRUE(testkit::wait_until([&] { return !view->saving(); }));
    EXPECT_EQ(view->detail()->name, QStringLiteral("second"));
    EXPECT_EQ(other->detail()->name, QStringLiteral("second")) << "the other tab on the template takes it";

    // A good first reply held back while a refused second waited is never applied nor published.
    server.route("PUT", path,
                 QList<HttpResponse>{HttpResponse::json(R"({"id": 1, "name": "third"})").delayed(100),
                                     HttpResponse::json(R"({"detail": "no"})", 500)});
    view->on_request(QStringLiteral("freshness"), freshness_request(15));
    view->on_request(QStringLiteral("freshness"), freshness_request(20));
    ASSERT_TRUE(testkit::wait_until([&] { return !view->saving(); }));
    EXPECT_EQ(view->status()->text(), QStringLiteral("Not saved: no"));
    // The name third was accepted by the service but never reaches the other tab, because the last
    // reply of that queue was a refusal.
    EXPECT_EQ(other->detail()->name, QStringLiteral("second"));
}

// An edit is a change to a loaded template, so there must be both a session and a template before
// it may enter the queue. The first view has no session; the second has one but was never shown
// and so has loaded nothing.
TEST_F(ScreenerViewTest, AnEditWithoutATemplateOrClientIsDropped)
{
    ScreenerView signed_out(core, nullptr, nullptr, store, QStringLiteral("t1"));
    signed_out.on_request(QStringLiteral("freshness"), freshness_request(5));
    EXPECT_EQ(signed_out.queued(), 0);
    auto view = make();
    view->on_request(QStringLiteral("freshness"), freshness_request(5));
    EXPECT_EQ(view->queued(), 0) << "nothing is loaded yet";
}

// The plan allows one exchange per market and the template names two for cex_perp, which makes one
// violation. The view then covers and disables the table and, above all, must not send the scan.
TEST_F(ScreenerViewTest, AFilterBeyondThePlanPausesTheResultsUnderTheOverlay)
{
    serve_meta(R"("max_exchanges_per_market": {"allowed": true, "limit": 1})");
    server.route("GET", "/screener/templates/1",
                 HttpResponse::json(R"({"id": 1, "name": "A", "exchanges": {"cex_perp": [1, 2]}})"));
    auto view = make();
    view->on_buy = [] {};
    view->show();
    ASSERT_TRUE(testkit::wait_until([&] { return view->loaded() && !view->violations().isEmpty(); }));
    // The violation is known before a scan could have gone out, so the loop runs on for a moment;
    // otherwise a count of zero would prove nothing.
    testkit::pump(100);
    EXPECT_TRUE(view->covered());
    EXPECT_TRUE(view->overlay()->isVisible());
    EXPECT_FALSE(view->table()->isEnabled());
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(asked("/screener/scan"), 0) << "no scan while the filter breaks the plan";
    EXPECT_EQ(view->status()->idle(), QStringLiteral("Results are paused: the template filter exceeds the plan "
                                                     "limits (see above)"));
    EXPECT_TRUE(view->overlay()->buy_button()->isVisibleTo(view->overlay())) << "the free plan can buy";
    // The alerts list is never covered.
    view->switch_list(QStringLiteral("alerts"));
    // The filter still breaks the plan at this point. Covering depends on the list shown as well,
    // since the pause concerns the scan results.
    EXPECT_FALSE(view->overlay()->isVisible());
}

// The row p can be expanded from its first leg, index 0, which offers a spot market through
// processor 3 and a perpetual one through processor 5. The second leg offers none.
QByteArray related_row()
{
    return R"({"mode": "price_spread", "template_id": 1, "processor_ids": [3, 5], "rows": [{"key": "p",
              "mode": "price_spread", "processor": {"id": 3}, "base_asset": "BTC",
              "identity": {"processor_id": 3, "ticker_max": "A", "exchange_id_max": 1, "ticker_min": "B",
                           "exchange_id_min": 2},
              "legs": [{"exchange_id": 1, "exchange": "Binance", "exchange_code": "binance", "market_type": "cex_perp",
                        "ticker": "BTCUSDT", "related_options": [{"market_type": "cex_spot", "processor_id": 3},
                                                                  {"market_type": "cex_perp", "processor_id": 5}]},
                       {"exchange_id": 2, "exchange": "Bybit", "exchange_code": "bybit", "market_type": "cex_perp",
                        "ticker": "BTCUSDT"}]}]})";
}

QByteArray related_answer(const char* key)
{
    return QByteArray(
               R"({"mode": "price_spread", "leg": {"exchange_id": 1, "ticker": "BTCUSDT", "market_type": "cex_perp"},
                          "rows": [{"key": ")") +
           key +
           R"(", "mode": "price_spread", "processor": {"id": 3}, "legs": [],
              "identity": {"processor_id": 3, "ticker_max": "A", "exchange_id_max": 1, "ticker_min": "B",
                           "exchange_id_min": 2}}]})";
}

TEST_F(ScreenerViewTest, ARelatedBlockOpensUnderItsRowAndARateLimitAloneClosesIt)
{
    server.route("POST", "/screener/scan", HttpResponse::json(related_row()));
    server.route("POST", "/screener/related", [](const testkit::RecordedRequest& request) {
        const auto body = service_test::body_json(request);
        // The processor id decides the outcome: 5 is refused with a rate limit and any other
        // value, or none, gets the single row c1. One route can so serve a request that succeeds
        // next to one that fails.
        if (body.value("processor_id", 0) == 5) {
            return HttpResponse::json(R"({"detail": "slow down", "code": "rate_limited"})", 429);
        }
        return HttpResponse::json(related_answer("c1"));
    });
    auto view = make();
    view->show();
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 1; }));

    view->toggle_related(QStringLiteral("p"));
    // Four lines are the row p, the header of the block, the related row c1 and the closing
    // separator.
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 4; }))
        << view->model()->rowCount() << " " << view->status()->text().toStdString();
    EXPECT_EQ(view->model()->line(1).header, true);
    EXPECT_EQ(view->model()->line(2).row.key, QStringLiteral("c1"));
    EXPECT_TRUE(view->model()->line(3).separator);

    // Both markets: the rows of the one that answered stay, the rate limit is only told.
    view->on_related_choice(QStringLiteral("p"), 0, {3, 5});
    ASSERT_TRUE(testkit::wait_until([&] { return view->status()->text().startsWith(u"Too many requests"); }));
    EXPECT_EQ(view->model()->rowCount(), 4);

    // The rate-limited market alone: nothing loaded, the block closes.
    view->on_related_choice(QStringLiteral("p"), 0, {5});
    // With processor 5 alone no row could be loaded, so the block has nothing to show and the
    // table returns to the single row p; the expansion is forgotten too, not merely hidden.
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 1; }));
    EXPECT_EQ(view->expansion(QStringLiteral("p")), nullptr);
}

// Accepts the question dialog that is open now.
bool accept_question()
{
    // The dialog is opened by a coroutine, so it may not exist yet and is polled for among the
    // top-level windows. The first visible one is accepted, which means a test must not have
    // another dialog open. False means none appeared in time.
    return testkit::wait_until([] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (dialog && dialog->isVisible()) {
                dialog->accept();
                return true;
            }
        }
        return false;
    });
}

// Edits waiting for a template become pointless once it is gone, but a delete can be refused.
// Dropping them when the question is accepted would lose the user's work in that case, so they may
// go only after the service has confirmed.
TEST_F(ScreenerViewTest, DeletingATemplateDropsItsQueuedEditsOnlyOnceTheDeleteSucceeded)
{
    server.route("GET", "/screener/templates",
                 HttpResponse::json(R"({"templates": [{"id": 1, "name": "A", "is_default": true},
                                                      {"id": 2, "name": "B"}]})"));
    server.route("GET", "/screener/templates/2", HttpResponse::json(R"({"id": 2, "name": "B"})"));
    // The first save stays on its way while the template is deleted; the second waits in the queue.
    server.route("PUT", QStringLiteral("/screener/templates/1/filters/freshness"),
                 HttpResponse::json(R"({"id": 1, "name": "A"})").delayed(3000));
    auto view = make();
    view->show();
    ASSERT_TRUE(testkit::wait_until([&] { return view->loaded() && view->detail(); }));
    view->on_request(QStringLiteral("freshness"), freshness_request(5));
    view->on_request(QStringLiteral("freshness"), freshness_request(10));
    // Counts what is waiting; the edit already sent is not part of it.
    ASSERT_EQ(view->queued(), 1);

    // The first delete is refused and the second succeeds, so the same action can be run twice to
    // compare the two outcomes.
    server.route("DELETE", QStringLiteral("/screener/templates/1"),
                 QList<HttpResponse>{HttpResponse::json(R"({"detail": "busy"})", 500), HttpResponse::with_status(204)});
    bool done = false;
    // The delete waits for an answer in its dialog, so it runs as a task while the test carries on
    // and accepts the question. The flag is set after the await, so waiting for it covers the
    // request and all that the view does with the reply.
    async::spawn(view.get(), [&]() -> async::Task<> {
        co_await view->delete_template(1);
        done = true;
    });
    ASSERT_TRUE(accept_question());
    ASSERT_TRUE(testkit::wait_until([&] { return done; }));
    EXPECT_EQ(view->status()->text(), QStringLiteral("Not saved: busy"));
    EXPECT_EQ(view->queued(), 1) << "a refused delete keeps the edits";

    done = false;
    // Changed before the second delete, so that a list read afterwards no longer has template 1
    // and the view has to move on to template 2.
    server.route("GET", "/screener/templates", HttpResponse::json(R"({"templates": [{"id": 2, "name": "B"}]})"));
    async::spawn(view.get(), [&]() -> async::Task<> {
        co_await view->delete_template(1);
        done = true;
    });
    ASSERT_TRUE(accept_question());
    ASSERT_TRUE(testkit::wait_until([&] { return done; }));
    EXPECT_EQ(view->queued(), 0);
    EXPECT_EQ(view->template_id(), 2);
    // The choice is stored in the table of this tab under profile 7, the profile id given in META.
    EXPECT_EQ(store.load()["screener.t1.template"]["7"], 2) << "the next template is remembered";
}

const char* const ONE_ALERT = R"({"alerts": [{"id": 1, "mode": "price_spread", "processor": {"id": 3},
    "metric": {"id": 1, "code": "spread_last_price"}, "type": {"id": 1, "code": "greater_than"},
    "trigger": {"lower": "1"}}]})";

// Alerts and the blacklist are read when their page is first shown, and the column button follows
// along: it offers the table of the page on display. The scan results stay in the model meanwhile,
// until a change to the blacklist makes them outdated.
TEST_F(ScreenerViewTest, TheListPagesLoadWhenShownAndABlacklistRemovalClearsTheResults)
{
    server.route("GET", "/screener/alerts", HttpResponse::json(ONE_ALERT));
    server.route("GET", "/screener/blacklist",
                 HttpResponse::json(R"({"items": [{"id": 4, "market_kind": "perp", "display": "Bybit:BTCUSDT"}]})"));
    server.route("DELETE", "/screener/blacklist", HttpResponse::json(R"({"removed": 1})"));
    auto view = make();
    view->show();
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 3; }));

    view->switch_list(QStringLiteral("alerts"));
    EXPECT_EQ(view->stack()->currentWidget(), view->alerts_page());
    ASSERT_TRUE(testkit::wait_until([&] { return view->alerts_page()->loaded(); }));
    EXPECT_TRUE(view->status()->idle().startsWith(QStringLiteral("Alerts: 1 · updated")));
    EXPECT_TRUE(view->columns_button()->isVisible());
    ASSERT_EQ(view->columns_button()->entries().size(), 1);
    EXPECT_EQ(view->columns_button()->entries()[0].table, view->alerts_page()->table());

    view->switch_list(QStringLiteral("blacklist"));
    ASSERT_TRUE(testkit::wait_until([&] { return view->blacklist_page()->loaded(); }));
    EXPECT_EQ(view->columns_button()->entries()[0].table, view->blacklist_page()->table());
    EXPECT_EQ(view->model()->rowCount(), 3);
    QTableView* table = view->blacklist_page()->table();
    // The Rows flag extends the selection from the one cell to its whole row, and the removal
    // works on what is selected.
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    bool done = false;
    async::spawn(view.get(), [&]() -> async::Task<> {
        co_await view->blacklist_page()->remove_selected();
        done = true;
    });
    ASSERT_TRUE(accept_question());
    ASSERT_TRUE(testkit::wait_until([&] { return done; }));
    EXPECT_EQ(view->status()->text(), QStringLiteral("Removed from the blacklist: 1"));
    EXPECT_EQ(view->model()->rowCount(), 0) << "results read with the old blacklist are dropped";

    const qsizetype scans = asked("/screener/scan");
    view->switch_list(QStringLiteral("scan"));
    // The model was emptied by the removal, so reaching three rows again proves a new answer; the
    // count of requests below confirms it was asked for and not taken from an earlier one.
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 3; }));
    EXPECT_GT(asked("/screener/scan"), scans);
    EXPECT_EQ(view->columns_button()->entries()[0].table, view->table());
}

TEST_F(ScreenerViewTest, BlacklistingALegRefreshesTheResultsAndTheBlacklistReadsAgain)
{
    server.route("POST", "/screener/scan", HttpResponse::json(R"({"mode": "price_spread", "template_id": 1,
        "processor_ids": [3, 5], "rows": [{"key": "k0", "mode": "price_spread", "processor": {"id": 3},
        "identity": {"processor_id": 3, "ticker_max": "BTCUSDT", "exchange_id_max": 1, "ticker_min": "BTC-USDT",
                     "exchange_id_min": 2},
        "legs": [{"exchange_id": 1, "exchange": "Bybit", "ticker": "BTCUSDT", "market_kind": "perp"},
                 {"exchange_id": 2, "exchange": "OKX", "ticker": "BTC-USDT", "market_kind": "spot"}]}]})"));
    server.route("POST", "/screener/blacklist", HttpResponse::json(R"({"added": true,
        "item": {"market_kind": "spot", "exchange_id": 2, "ticker": "BTC-USDT", "display": "OKX:BTC-USDT"}})"));
    server.route("GET", "/screener/blacklist", HttpResponse::json(R"({"items": []})"));
    auto view = make();
    view->show();
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 1; }));
    // The blacklist page is loaded once beforehand. Otherwise the last check, that it is no longer
    // loaded, would hold from the start.
    view->switch_list(QStringLiteral("blacklist"));
    ASSERT_TRUE(testkit::wait_until([&] { return view->blacklist_page()->loaded(); }));
    view->switch_list(QStringLiteral("scan"));
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 1; }));

    const qsizetype scans = asked("/screener/scan");
    // The caller owns the menu that row_menu returns. The submenu found below belongs to it, so
    // the menu has to live until the action has been triggered.
    std::unique_ptr<QMenu> menu(view->row_menu(0));
    QMenu* black = nullptr;
    for (QAction* action : menu->actions()) {
        // The blacklist submenu is recognised as the entry that has a menu of its own, so a second
        // submenu in the row menu would need another way to find it. It has one action for each
        // leg, in leg order.
        if (action->menu()) black = action->menu();
    }
    ASSERT_NE(black, nullptr);
    ASSERT_EQ(black->actions().size(), 2);
    EXPECT_EQ(black->actions()[1]->text(), QStringLiteral("OKX:BTC-USDT (Spot)"));
    black->actions()[1]->trigger();
    // The row count is 1 before and after the refresh and says nothing here, so the wait is on the
    // number of scan requests.
    ASSERT_TRUE(testkit::wait_until([&] { return asked("/screener/scan") > scans; }));
    EXPECT_EQ(view->status()->text(), QStringLiteral("OKX:BTC-USDT is now blacklisted"));
    EXPECT_FALSE(view->blacklist_page()->loaded()) << "the blacklist page reads its list again when shown";
}

// The alerts page is loaded first, so the saved alert has to be put into a list that is already
// there. The service goes on listing alert 1 alone, so id 8 at the front can come only from the
// reply to the save.
TEST_F(ScreenerViewTest, TheBellOpensTheWizardAndTheSavedAlertIsListedFirst)
{
    server.route("GET", "/screener/alerts", HttpResponse::json(ONE_ALERT));
    server.route("GET", "/screener/alerts/options", HttpResponse::json(R"({"processor_id": 3,
        "metrics": [{"id": 1, "code": "spread_last_price"}], "types": [{"id": 1, "code": "greater_than"}]})"));
    server.route("POST", "/screener/alerts", HttpResponse::json(R"({"id": 8, "mode": "price_spread",
        "processor": {"id": 3}, "metric": {"id": 1}, "type": {"id": 1}})"));
    auto view = make();
    view->show();
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 3; }));
    view->switch_list(QStringLiteral("alerts"));
    ASSERT_TRUE(testkit::wait_until([&] { return view->alerts_page()->loaded(); }));
    view->switch_list(QStringLiteral("scan"));
    ASSERT_TRUE(testkit::wait_until([&] { return view->model()->rowCount() == 3; }));

    view->action_cell(1)->bell_button()->click();
    ASSERT_EQ(view->wizards().size(), 1);
    AlertWizard* wizard = view->wizards()[0];
    // The wizard first has to fetch the metrics and types for the processor of the row; the save
    // button becomes usable once it has them.
    ASSERT_TRUE(testkit::wait_until([&] { return wizard->save_button()->isEnabled(); }));
    wizard->value_field()->setText(QStringLiteral("2"));
    wizard->save_button()->click();
    // A successful save takes the wizard out of the list, so the pointer taken above must not be
    // used from here on.
    ASSERT_TRUE(testkit::wait_until([&] { return view->wizards().isEmpty(); }));
    EXPECT_EQ(view->status()->text(), QStringLiteral("Alert saved"));
    ASSERT_EQ(view->alerts_page()->alerts().size(), 2);
    EXPECT_EQ(view->alerts_page()->alerts()[0].id, 8);
    // The last request is the save itself. Its identity is copied from the scan row whose bell was
    // clicked, where ticker_max is A.
    EXPECT_EQ(service_test::body_json(server.last_request())["identity"]["ticker_max"], "A");
}

}  // namespace
}  // namespace qv::screens::screener
