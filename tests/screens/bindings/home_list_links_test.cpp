/*
 * Runs a HomeListView against a loopback screener server and checks how lookups of legs turn into
 * links, funding icons and history dialogs. A render of the list asks the server for the legs on
 * the page; the answer arrives later through the event loop and updates the cells, so the tests
 * wait on conditions after starting a lookup. A table of known legs decides what the default route
 * answers, and single tests replace that route to force failures or serve history. Retry waits run
 * on a fake clock that only the tests move.
 */
#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/screener/screener_session.h"
#include "qv_term_desktop/screens/bindings/home_list_links.h"
#include "qv_term_desktop/screens/bindings/home_list_view.h"
#include "support/api_client_fixture.h"
#include "support/event_pump.h"
#include "support/fake_clock.h"
#include "support/temp_user_folder.h"
#include "support/test_data.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QTableView>

namespace qv::screens::bindings {
namespace {

using Json = nlohmann::ordered_json;
using testkit::HttpResponse;

// What the stand-in screener knows, by "exchange ticker market".
const std::map<std::string, Json> KNOWN = {
    {"binance BTCUSDT perp",
     Json::parse(R"({"exchange_id": 1, "exchange": "Binance", "ticker": "BTCUSDT", "market": "perp",
                     "link_tool": "https://tool.example/binance/BTCUSDT"})")},
    // Neither a display name nor a ticker; a plain-http page is no link.
    {"bybit BTCUSDT perp",
     Json::parse(R"({"exchange_id": 2, "market": "perp", "link_tool": "http://tool.example/b"})")},
    {"bybit 1000PEPEUSDT perp",
     Json::parse(R"({"exchange_id": 2, "exchange": "Bybit", "ticker": "1000PEPEUSDT", "link_tool": "https://"})")},
    {"binance PEPEUSDT spot",
     Json::parse(
         R"({"exchange_id": 1, "exchange": "Binance", "ticker": "PEPEUSDT", "link_tool": "https://tool.example/s?q=1"})")},
};

// Without a call to set_screener() the view has no session to ask, so a test that needs links
// passes one in before feed().
class HomeListLinksTest : public qv::test::CoreClientTest {
protected:
    void SetUp() override
    {
        CoreClientTest::SetUp();
        // Answers come back in the order the legs were asked, with null for an unknown one, so the
        // reader can match them by position. A leg {binance, BTCUSDT, perp} becomes the key
        // "binance BTCUSDT perp".
        screener_server.route("POST", "/screener/legs", [](const testkit::RecordedRequest& request) {
            const Json body = Json::parse(request.body.begin(), request.body.end());
            Json legs = Json::array();
            for (const Json& leg : body["legs"]) {
                const std::string key = leg["exchange"].get<std::string>() + ' ' + leg["ticker"].get<std::string>() +
                                        ' ' + leg["market"].get<std::string>();
                const auto it = KNOWN.find(key);
                legs.push_back(it == KNOWN.end() ? Json(nullptr) : it->second);
            }
            return HttpResponse::json(QByteArray::fromStdString(Json{{"legs", legs}}.dump()));
        });
        store = std::make_unique<config::JsonStore>(folder.file(QStringLiteral("view_state.json")));
        view = std::make_unique<HomeListView>(*client, *store);
        // The clock is replaced before anything is rendered, so no retry time can be taken from
        // the real one.
        view->leg_resolver().set_clock(clock.monotonic());
        view->resize(1600, 900);
        view->show();
    }

    // Builds a new session on each call, with a timeout of two seconds. The caller must keep it
    // alive, since the view is handed only a raw pointer.
    std::unique_ptr<screener::ScreenerSession> session()
    {
        return std::make_unique<screener::ScreenerSession>(std::make_shared<screener::ScreenerApiClient>(
            screener::ScreenerApiOptions{screener_server.base(), QStringLiteral("tok"), std::chrono::seconds(2)}));
    }

    void feed()
    {
        const QByteArray bytes = testkit::read_data(QStringLiteral("frames/state_full.json"));
        view->apply_snapshot(merger.merge(contracts::parse_state_message(bytes)));
    }

    // Gives the position on the current page, which is also the table row, or -1 when the name is
    // not shown. Tests look it up again each time because sorting can move rows.
    int row_of(const char* name) const
    {
        for (std::size_t r = 0; r < view->page_rows().size(); ++r) {
            if (view->page_rows()[r]->name == QString::fromUtf8(name)) return int(r);
        }
        return -1;
    }
    // The name must be on the page: a -1 from row_of() would turn into a huge index here.
    const BindingListView& binding(const char* name) const { return *view->page_rows()[std::size_t(row_of(name))]; }
    bool icon(const char* name) const
    {
        return view->table()->model()->index(row_of(name), FUNDING_COL).data(widgets::ICON_FLAG_ROLE).toBool();
    }
    // Counts requests that reached the server, whatever it answered, so failed lookups count too.
    int lookups() const { return int(screener_server.requests_to(QStringLiteral("/screener/legs")).size()); }

    // Declared before the view, the server and the clock are destroyed after it and stay usable
    // while the view shuts down.
    testkit::LoopbackHttpServer screener_server;
    testkit::FakeClock clock;
    testkit::TempUserFolder folder;
    std::unique_ptr<config::JsonStore> store;
    std::unique_ptr<HomeListView> view;
    api::StateMerger merger = api::state_merger();
};

// No session is set here, so the list must work without asking anything, and asking for the
// history must open nothing.
TEST_F(HomeListLinksTest, OnAStaticTokenNoLabelIsALinkAndNoFundingIconShows)
{
    feed();
    QApplication::processEvents();
    EXPECT_EQ(lookups(), 0);
    for (const char* name : {"BTC Binance/Bybit", "ETH OKX/Gate", "1000PEPE spot/perp"}) {
        EXPECT_FALSE(icon(name)) << name;
        EXPECT_FALSE(view->leg_resolver().link(binding(name), 0)) << name;
        EXPECT_NE(view->table()->model()->index(row_of(name), FUNDING_COL).data(Qt::ToolTipRole).toString(),
                  QStringLiteral("Funding history"));
    }
    view->open_history(row_of("BTC Binance/Bybit"));
    EXPECT_FALSE(view->history_dialog());
}

TEST_F(HomeListLinksTest, LinksAndIconsComeWithTheAnswerAndOnlyForWhatTheyMayShow)
{
    auto s = session();
    // The session is set before the first snapshot, so the render in feed() is the one that asks.
    view->set_screener(s.get());
    feed();
    // Asked at the first render, not yet answered.
    EXPECT_FALSE(icon("BTC Binance/Bybit"));
    EXPECT_FALSE(view->leg_resolver().link(binding("BTC Binance/Bybit"), 0));
    ASSERT_TRUE(testkit::wait_until([&] { return icon("BTC Binance/Bybit"); }));
    // All legs of the page go out in a single request rather than one for each binding.
    EXPECT_EQ(lookups(), 1);

    const LegResolver& links = view->leg_resolver();
    // The second argument picks the leg: 0 is leg A and 1 is leg B.
    EXPECT_EQ(links.link(binding("BTC Binance/Bybit"), 0), QStringLiteral("https://tool.example/binance/BTCUSDT"));
    EXPECT_FALSE(links.link(binding("BTC Binance/Bybit"), 1));   // http
    EXPECT_FALSE(links.link(binding("1000PEPE spot/perp"), 0));  // https without a host
    // A query string does not spoil a link; the checks above turn down only plain http and an
    // address without a host.
    EXPECT_EQ(links.link(binding("1000PEPE spot/perp"), 1), QStringLiteral("https://tool.example/s?q=1"));
    EXPECT_FALSE(links.link(binding("ETH OKX/Gate"), 0));  // the screener knows neither leg

    // A perpetual leg A and a spot leg B: the icon, with leg A alone in the history.
    EXPECT_TRUE(icon("1000PEPE spot/perp"));
    EXPECT_EQ(links.history_legs(binding("1000PEPE spot/perp")),
              (QList<screener::ScreenerLeg>{{2, QStringLiteral("Bybit"), QStringLiteral("1000PEPEUSDT")}}));
    // Missing name and ticker fall back to the binding's own.
    EXPECT_EQ(links.history_legs(binding("BTC Binance/Bybit")),
              (QList<screener::ScreenerLeg>{{1, QStringLiteral("Binance"), QStringLiteral("BTCUSDT")},
                                            {2, QStringLiteral("BYBIT"), QStringLiteral("BTCUSDT")}}));
    EXPECT_FALSE(icon("ETH OKX/Gate"));
    EXPECT_EQ(view->table()->model()->index(row_of("BTC Binance/Bybit"), FUNDING_COL).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Funding history"));
    EXPECT_NE(view->table()->model()->index(row_of("ETH OKX/Gate"), FUNDING_COL).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Funding history"));

    // Unknown legs are remembered: later renders ask nothing.
    view->header_clicked(DELTA_COL);
    QApplication::processEvents();
    EXPECT_EQ(lookups(), 1);

    // A new session forgets everything and asks again for the rows shown.
    auto other = session();
    view->set_screener(other.get());
    // The old answers must be gone at once, before the new session has replied.
    EXPECT_FALSE(icon("BTC Binance/Bybit"));
    ASSERT_TRUE(testkit::wait_until([&] { return lookups() == 2 && icon("BTC Binance/Bybit"); }));
    // Each leg in the request body has one "ticker" key, so three bindings with two legs give six.
    // That includes the ETH legs the first session had reported as unknown.
    EXPECT_EQ(screener_server.last_request().body.count("\"ticker\""), 6);  // all six legs
}

TEST_F(HomeListLinksTest, AFailedLookupWaitsLongerAfterEachFailureBeforeAskingAgain)
{
    screener_server.route("POST", "/screener/legs", HttpResponse::with_status(503));
    auto s = session();
    view->set_screener(s.get());
    feed();
    // The first failure has to be recorded before the loop starts, since it sets the first wait of
    // 5 seconds.
    ASSERT_TRUE(testkit::wait_until([&] { return view->leg_resolver().failures() == 1; }));
    // Moving the clock sends nothing by itself; a render is what makes the resolver look at the
    // time and ask again.
    auto rerender = [&] {
        view->header_clicked(DELTA_COL);
        QApplication::processEvents();
    };
    // After failures one to five the waits are 5, 15, 30, 60 and 60 seconds: they grow and then
    // stay at 60.
    for (const int wait_s : {5, 15, 30, 60, 60}) {
        SCOPED_TRACE(wait_s);
        const int before = lookups();
        const int failures = view->leg_resolver().failures();
        // One millisecond short of the wait, 4999 ms in the first round, must not ask; the extra
        // millisecond below makes it exactly 5000 and must.
        clock.advance(qint64(wait_s) * 1000 - 1);
        rerender();
        EXPECT_EQ(lookups(), before);  // still waiting
        clock.advance(1);
        rerender();
        // The reply comes through the event loop. Going on before the failure is counted would
        // start the next round with the old wait still in force.
        ASSERT_TRUE(testkit::wait_until([&] { return view->leg_resolver().failures() == failures + 1; }));
        EXPECT_EQ(lookups(), before + 1);
    }
    // An answer ends the waiting.
    screener_server.route("POST", "/screener/legs", HttpResponse::json(R"({"legs": []})"));
    // Six failures have happened by now, so the wait in force is the longest one.
    clock.advance(60'000);
    rerender();
    ASSERT_TRUE(testkit::wait_until([&] { return view->leg_resolver().failures() == 0; }));
    EXPECT_FALSE(view->leg_resolver().retry_at());
}

TEST_F(HomeListLinksTest, OpeningAnotherRowsHistoryClosesTheOpenDialog)
{
    screener_server.route("GET", "/screener/history",
                          HttpResponse::json(R"({"exchange_id": 1, "ticker": "X", "episodes": []})"));
    auto s = session();
    view->set_screener(s.get());
    feed();
    // History needs resolved legs, so the test waits for an icon before opening a dialog.
    ASSERT_TRUE(testkit::wait_until([&] { return icon("1000PEPE spot/perp"); }));

    view->open_history(row_of("BTC Binance/Bybit"));
    // A QPointer turns null when the object is destroyed, so the wait below proves that the first
    // dialog is deleted and not merely hidden.
    QPointer<common::FundingHistoryDialog> first = view->history_dialog();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->legs().size(), 2);
    // A modal dialog would block the table and make a second row unreachable while it is open.
    EXPECT_FALSE(first->isModal());
    view->open_history(row_of("1000PEPE spot/perp"));
    ASSERT_TRUE(testkit::wait_until([&] { return first.isNull(); }));
    ASSERT_TRUE(view->history_dialog());
    EXPECT_EQ(view->history_dialog()->legs().size(), 1);
    // Two legs in the first dialog and one in the second make three history requests; more are
    // accepted.
    ASSERT_TRUE(testkit::wait_until(
        [&] { return screener_server.requests_to(QStringLiteral("/screener/history")).size() >= 3; }));

    // A row without resolved perpetual legs opens nothing and keeps the open dialog.
    view->open_history(row_of("ETH OKX/Gate"));
    EXPECT_EQ(view->history_dialog()->legs().size(), 1);
    view->history_dialog()->close();
}

}  // namespace
}  // namespace qv::screens::bindings
