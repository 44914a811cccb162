/*
 * Holds the JSON builders and the fixture that the binding screen tests share. SetUp scripts the
 * REST replies first, then builds the client and the view on top of them; a test may replace a
 * route before it calls load_and_wait. After that, frame_text and send_frame push live data
 * through the WebSocket server, and child finds the widgets to check. REST calls and streams go to
 * two different servers.
 */
#pragma once

// A binding screen against a loopback core service: scripted REST replies for the binding, its
// data, the session and the charts, and the binding stream on a loopback WebSocket server.

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"
#include "qv_term_desktop/screens/binding/strategy_session.h"

#include "screens/chart/screen_fixture.h"
#include "support/testkit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace qv::screens::binding::testing {

using Json = nlohmann::ordered_json;
using chart::testing::SID;
using testkit::HttpResponse;

// The path ends in the same id as SID_TEXT, and load_and_wait loads chart::testing::SID. The three
// must name one binding, or the scripted replies would not match the screen's requests.
inline const QString BASE = QStringLiteral("/strategies/6f1b6c1e-3a55-4b53-9b35-2d9b9c3f3b11");
inline const char* SID_TEXT = "6f1b6c1e-3a55-4b53-9b35-2d9b9c3f3b11";

inline Json leg_json(const char* exchange, const char* market = "perp")
{
    // Every row is a pair that starts with a string, which is what makes nlohmann build an object;
    // a row with a third item would turn the whole list into an array. Decimals are sent as text,
    // so 0.001 stays exact.
    return Json{{"exchange", exchange},   {"symbol", "BTCUSDT"},       {"market", market},
                {"quote", "USDT"},        {"step_base", "0.001"},      {"base_multiplier", "1"},
                {"delisted_at", nullptr}, {"read_only", Json::array()}};
}

// The second leg's market can be set apart from the first, which stays "perp", to get a pair
// across two markets.
inline Json detail_json(const char* name = "BTC pair", const char* market_b = "perp")
{
    return Json{{"id", SID_TEXT},
                {"name", name},
                {"status", "active"},
                {"version", 1},
                {"running", true},
                {"collecting", true},
                {"available_lots", {"0.01"}},
                {"leg_a", leg_json("binance")},
                {"leg_b", leg_json("bybit", market_b)},
                {"account_a_id", nullptr},
                {"account_b_id", nullptr},
                {"instrument_a_id", "11111111-1111-1111-1111-111111111111"},
                {"instrument_b_id", "22222222-2222-2222-2222-222222222222"},
                {"leverage_a", nullptr},
                {"leverage_b", nullptr},
                {"margin_mode_a", nullptr},
                {"margin_mode_b", nullptr},
                {"min_order_base_a", "0.001"},
                {"min_order_base_b", "0.001"}};
}

// The same spread is written as gross and net, and nothing is filled yet.
inline Json fill_json(int idx, const char* side, const char* polarity, const char* gross)
{
    return Json{{"idx", idx},          {"lot_base", "0.01"}, {"filled_base", "0"},  {"spread_gross", gross},
                {"spread_net", gross}, {"side", side},       {"polarity", polarity}};
}

inline QString frame_text(const Json& fills, const Json& extra = Json::object())
{
    Json data{{"ts_ms", 1}, {"binding_id", SID_TEXT}, {"stats", Json::object()}, {"level_fills", fills}};
    // Members of extra are assigned over the defaults, so a test can add fields or replace them:
    // {"ts_ms": 2} takes the place of the 1 above.
    for (const auto& [key, value] : extra.items()) {
        data[key] = value;
    }
    return QString::fromStdString(Json{{"type", "binding"}, {"data", data}}.dump());
}

inline HttpResponse json_reply(const Json& body)
{
    const std::string text = body.dump();
    return HttpResponse::json(QByteArray::fromStdString(text));
}

class BindingScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Requests without a route of their own get an empty object.
        http.set_default(HttpResponse::json("{}"));
        http.route("GET", BASE, json_reply(detail_json()));
        http.route("GET", BASE + QStringLiteral("/positions"), HttpResponse::json("[]"));
        http.route("GET", BASE + QStringLiteral("/orders"), HttpResponse::json("[]"));
        http.route("GET", BASE + QStringLiteral("/position-view"),
                   json_reply(Json{{"binding_id", SID_TEXT}, {"blocks", Json::array()}}));
        http.route("GET", QStringLiteral("/exchanges"), HttpResponse::json("[]"));
        chart::testing::ReplySpec spec;
        http.route("GET", chart::testing::CHART_PATH, HttpResponse::json(chart::testing::chart_reply(spec)));
        client = std::make_unique<api::CoreApiClient>(http.base(), QString(), 5.0);
        config::DesktopSettings settings;
        // The client above talks to the HTTP server, while the address in the settings leads to
        // the WebSocket server.
        settings.api_url = ws.http_base();
        // The view gets a raw pointer, so the client has to outlive it.
        view = std::make_unique<StrategyDetailView>(client.get(), settings);
        view->resize(1200, 800);
        view->show();
    }

    // Drops the view while the client, the servers and any members of a derived fixture still
    // exist.
    void TearDown() override { view.reset(); }

    // Loads the binding and waits until its detail is shown and its stream is connected.
    void load_and_wait()
    {
        view->load(SID);
        const bool loaded = testkit::wait_until([&] { return view->session()->detail().has_value(); });
        // On a timeout, lists the requests that were made and the status line, which shows how far
        // loading got.
        if (!loaded) {
            for (const auto& r : http.requests()) {
                ADD_FAILURE() << r.method.toStdString() << " " << r.path.toStdString();
            }
            ADD_FAILURE() << child<widgets::StatusLine>("status_line")->text().toStdString();
        }
        // ASSERT_TRUE leaves only this function. The calling test goes on unless it checks
        // HasFatalFailure().
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(ws.wait_for_connections(1));
    }

    // A child of the screen by its object name; a missing one fails the test.
    template <typename T>
    T* child(const QString& name) const
    {
        T* found = view->findChild<T*>(name);
        // ASSERT_NE cannot be used in a function that returns a value, so a missing child, or one
        // of another type, is reported and null is still returned.
        EXPECT_NE(found, nullptr) << "no child " << name.toStdString();
        return found;
    }

    // The connection of the newest binding stream (the charts have streams of their own).
    int binding_connection() const
    {
        // Walks the handshakes from the newest back, so after a reconnect the current stream is
        // found and not the closed one. Gives -1 when no binding stream was opened.
        for (auto it = ws.handshakes().rbegin(); it != ws.handshakes().rend(); ++it) {
            if (it->request.path.startsWith(u"/ws/strategy")) {
                return it->request.connection_id;
            }
        }
        return -1;
    }

    // Sends a frame on the binding stream and waits until `seen` holds.
    void send_frame(const QString& text, const std::function<bool()>& seen)
    {
        // The condition should be false before the call; one that already holds would end the wait
        // without showing that the frame arrived.
        ASSERT_TRUE(ws.send_text(text, binding_connection()));
        ASSERT_TRUE(testkit::wait_until(seen));
    }

    // Members are destroyed in reverse order, so the folder goes last, after both servers and the
    // client.
    testkit::TempUserFolder folder;
    testkit::LoopbackHttpServer http;
    testkit::LoopbackWsServer ws;
    std::unique_ptr<api::CoreApiClient> client;
    std::unique_ptr<StrategyDetailView> view;
};

}  // namespace qv::screens::binding::testing
