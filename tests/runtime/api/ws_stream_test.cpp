/*
 * Drives the WebSocket stream coroutines against a loopback server and checks what reaches their
 * sinks and how their tasks end. test::run starts a task and gives back a shared outcome, whose
 * done and error tell when and how it finished. A test waits for the connection before it sends
 * frames, waits on the sink's collected values, then ends the stream by a cancel or from the
 * server side. The sinks write into objects the test owns, so the tests wait for done before those
 * objects go away.
 */
#include "qv_term_desktop/runtime/api/ws.h"
#include "qv_term_desktop/wire/validation_error.h"

#include "runtime/api/ws_harness.h"
#include "support/frames_fixture.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qv;
using namespace qv::api;
using qv::test::state_frame;
using qv::test::TOKEN;
using qv::testkit::LoopbackWsServer;
using qv::testkit::wait_until;

namespace {

const QString BINDING = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

// `members` is pasted straight after the stats object, so it must be empty or begin with a comma,
// as in `, "collecting": true`. Both values go in through one arg() call, which fills the markers
// in a single pass: a "%1" inside `members` would stay as it is instead of being replaced by the
// id.
QString binding_frame(const QString& members = {})
{
    return QStringLiteral(R"({"type": "binding", "data": {"ts_ms": 1, "binding_id": "%1", "stats": {}%2}})")
        .arg(BINDING, members);
}

// One stream over the loopback server, its frames collected in order.
class OneStream : public ::testing::Test {
protected:
    // The lambda holds the token by value because the parameter ends with this call, while the
    // stream goes on. It is no coroutine itself and only hands on the task that state_stream made.
    // The sink reaches the fixture through `this`.
    void start_state(const QString& token = TOKEN)
    {
        outcome = test::run([this, token]() -> async::Task<> {
            return state_stream(
                server.http_base(), token, [this](const MergedState& s) { states.push_back(s); }, cancel.token());
        });
    }

    LoopbackWsServer server;
    async::CancelSource cancel;
    // Grows by one for each frame that reaches the sink, so its size is what the tests wait on.
    std::vector<MergedState> states;
    // Null until start_state() has run; a test must start the stream before it reads this.
    std::shared_ptr<test::Outcome> outcome;
};

TEST_F(OneStream, OffersTheTokenOnlyAsSubprotocols)
{
    // Set before the stream starts, since subprotocols are negotiated in the handshake. The server
    // supports the marker alone, so the marker is what it can select, not the token offered beside
    // it.
    server.set_supported_subprotocols({QStringLiteral("qv-term.auth.bearer")});
    start_state();
    ASSERT_TRUE(server.wait_for_connections(1));
    const auto& handshake = server.handshakes().front();
    // The order counts: first the fixed marker, then the token as a second entry.
    EXPECT_EQ(handshake.requested_subprotocols, (QStringList{QStringLiteral("qv-term.auth.bearer"), TOKEN}));
    EXPECT_EQ(handshake.request.path, QStringLiteral("/ws"));
    EXPECT_FALSE(QString::fromUtf8(handshake.request.target).contains(TOKEN));
    for (const auto& [name, value] : handshake.request.headers.fields()) {
        // HTTP header names ignore case, so the one header that may carry the token is found
        // without regard to it. Each other header, like the request target above, must be free of
        // the token.
        if (name.compare("Sec-WebSocket-Protocol", Qt::CaseInsensitive) != 0) {
            EXPECT_FALSE(value.contains(TOKEN.toUtf8())) << name.constData();
        }
    }
    // The server leaves the connection open here, so the cancel is what must bring the task to its
    // end.
    cancel.cancel();
    EXPECT_TRUE(wait_until([&] { return outcome->done; }));
}

TEST_F(OneStream, WithoutTokenOffersNoSubprotocol)
{
    // A null token must give an empty list, not the marker alone or an empty second entry.
    start_state(QString());
    ASSERT_TRUE(server.wait_for_connections(1));
    EXPECT_TRUE(server.handshakes().front().requested_subprotocols.isEmpty());
    cancel.cancel();
    EXPECT_TRUE(wait_until([&] { return outcome->done; }));
}

// Three frames show the merge rule. The first sends orders and ranges; the second sends null for
// orders and leaves ranges out, and both blocks carry over; the third sends an empty orders list,
// which is a value and so replaces the block. Notices and executor_down belong to their own frame
// and fall back to empty and false when the next one leaves them out.
TEST_F(OneStream, CarriesBlocksAsSharedValuesAndKeepsEventsPerFrame)
{
    start_state();
    ASSERT_TRUE(server.wait_for_connections(1));
    server.send_text(state_frame(R"(, "orders": [], "ranges": [], "notices": [{"ts_ms": 1, "message": "m"}])"));
    server.send_text(state_frame(R"(, "orders": null, "executor_down": true)"));
    server.send_text(state_frame(R"(, "orders": [])"));
    ASSERT_TRUE(wait_until([&] { return states.size() == 3; }));

    const auto& first = states[0];
    const auto& second = states[1];
    const auto& third = states[2];
    // Both pointers must be set before the comparisons below, since two null pointers would also
    // compare equal.
    ASSERT_TRUE(first.orders && first.ranges);
    EXPECT_EQ(first.notices.size(), 1);
    EXPECT_FALSE(first.positions);  // never sent: stays null

    EXPECT_EQ(second.orders.get(), first.orders.get());  // the same value, not a copy
    EXPECT_EQ(second.ranges.get(), first.ranges.get());
    EXPECT_TRUE(second.notices.isEmpty());
    EXPECT_TRUE(second.executor_down);
    EXPECT_FALSE(second.positions);

    // Both lists are empty, so comparing their contents would show no difference; only the
    // pointers tell that the block was replaced.
    EXPECT_NE(third.orders.get(), first.orders.get());  // a sent block replaces the last one
    EXPECT_EQ(third.ranges.get(), first.ranges.get());
    EXPECT_FALSE(third.executor_down);

    server.close(1000);
    ASSERT_TRUE(wait_until([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);  // a normal close is a normal end
}

TEST_F(OneStream, FramesKeepTheirOrderBehindALargeOne)
{
    // Frames are read off the GUI thread; a large frame takes far longer to read than the small
    // ones sent right after it, and still reaches the sink first.
    start_state();
    ASSERT_TRUE(server.wait_for_connections(1));
    server.send_text(QString::fromStdString(qv::testkit::large_state_frame(40, 2000, 2000)));
    for (int i = 2; i <= 4; ++i) {
        // These frames carry nothing but ts_ms 2, 3 and 4, so states[1] to states[3] must show i +
        // 1 and take their positions from the large frame.
        server.send_text(QStringLiteral(R"({"type": "state", "data": {"ts_ms": %1}})").arg(i));
    }
    ASSERT_TRUE(wait_until([&] { return states.size() == 4; }, 20000));
    ASSERT_TRUE(states[0].positions);
    EXPECT_EQ(states[0].positions->size(), 2000);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(states[size_t(i)].ts_ms, i + 1);
        // The shared pointer shows that merging keeps the order as well: a small frame merged
        // ahead of the large one would have no positions to carry.
        EXPECT_EQ(states[size_t(i)].positions.get(), states[0].positions.get());
    }
    cancel.cancel();
    EXPECT_TRUE(wait_until([&] { return outcome->done; }));
}

TEST_F(OneStream, CancellingWhileAFrameIsReadDeliversNothingMore)
{
    start_state();
    ASSERT_TRUE(server.wait_for_connections(1));
    server.send_text(QString::fromStdString(qv::testkit::large_state_frame()));
    // The frame takes tens of milliseconds to read, so the cancel usually lands while it is read;
    // wherever it lands, no frame may reach the sink after it.
    QTimer::singleShot(20, [this] { cancel.cancel(); });
    ASSERT_TRUE(wait_until([&] { return outcome->done; }, 20000));
    // The task has ended, but a delivery already queued could still run. Pumping the event loop a
    // while longer gives it the chance to show up before the sink is checked.
    qv::testkit::pump(300);
    EXPECT_TRUE(states.empty());
}

TEST_F(OneStream, EndsWithTheReasonOfItsEnd)
{
    // The two flags choose the branch below: `normal` expects no error, `bad_frame` a
    // ValidationError, and neither of them a WsFailure. close_code is compared only in that last
    // branch, so 4001 must be passed on while a dropped connection has none.
    const struct {
        const char* name;
        std::function<void(LoopbackWsServer&)> end;
        bool normal;
        bool bad_frame;
        std::optional<int> close_code;
    } cases[] = {
        {"normal close", [](LoopbackWsServer& s) { s.close(1000); }, true, false, std::nullopt},
        {"close with a code", [](LoopbackWsServer& s) { s.close(4001, "bye"); }, false, false, 4001},
        {"dropped", [](LoopbackWsServer& s) { s.drop(); }, false, false, std::nullopt},
        {"not json", [](LoopbackWsServer& s) { s.send_text(QStringLiteral("{oops")); }, false, true, std::nullopt},
        {"another type", [](LoopbackWsServer& s) { s.send_text(binding_frame()); }, false, true, std::nullopt},
        {"bad binary frame", [](LoopbackWsServer& s) { s.send_binary("[1]"); }, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Every row ends its connection, so each gets a server, a sink and a cancel source of its
        // own.
        LoopbackWsServer local;
        std::vector<MergedState> got;
        async::CancelSource source;
        auto done = test::run([&]() -> async::Task<> {
            return state_stream(
                local.http_base(), TOKEN, [&got](const MergedState& s) { got.push_back(s); }, source.token());
        });
        ASSERT_TRUE(local.wait_for_connections(1)) << c.name;
        // One good frame goes ahead of each ending. A count of exactly one then proves both that
        // the frame was delivered before the stream ended and that a bad frame after it never
        // reached the sink.
        local.send_text(state_frame());
        c.end(local);
        ASSERT_TRUE(wait_until([&] { return done->done; })) << c.name;
        EXPECT_EQ(got.size(), 1u) << c.name;
        if (c.normal) {
            EXPECT_FALSE(done->error) << c.name;
        } else if (c.bad_frame) {
            EXPECT_TRUE(done->failed_with<wire::ValidationError>()) << c.name;
            // The connection is closed on the way out.
            EXPECT_TRUE(local.wait_for_disconnections(1)) << c.name;
        } else {
            ASSERT_TRUE(done->failed_with<WsFailure>()) << c.name;
            try {
                // An exception_ptr gives no access to its object, so the failure is thrown again
                // to read its fields. The type was asserted just above.
                std::rethrow_exception(done->error);
            } catch (const WsFailure& f) {
                EXPECT_EQ(f.close_code(), c.close_code) << c.name;
                EXPECT_FALSE(f.token_refused()) << c.name;
            }
        }
    }
}

TEST_F(OneStream, RefusedHandshakeTellsItsStatus)
{
    for (const int status : {401, 403, 502}) {
        LoopbackWsServer local;
        local.refuse_handshakes(status);
        auto done = test::run(
            [&]() -> async::Task<> { return state_stream(local.http_base(), TOKEN, [](const MergedState&) {}); });
        ASSERT_TRUE(wait_until([&] { return done->done; })) << status;
        try {
            std::rethrow_exception(done->error);
        } catch (const WsFailure& f) {
            EXPECT_EQ(f.handshake_status(), status);
            // 401 and 403 mean the token was turned down; 502 is a failure of the server side and
            // must not be taken for that.
            EXPECT_EQ(f.token_refused(), status != 502);
            EXPECT_FALSE(QString::fromUtf8(f.what()).contains(TOKEN));
        } catch (...) {
            ADD_FAILURE() << "not a WsFailure for " << status;
        }
    }
}

TEST(BindingStreams, StrategyStreamCarriesItsThreeBlocks)
{
    LoopbackWsServer server;
    std::vector<MergedBinding> frames;
    async::CancelSource cancel;
    auto done = test::run([&]() -> async::Task<> {
        return strategy_stream(
            server.http_base(), BINDING, TOKEN, [&frames](const MergedBinding& b) { frames.push_back(b); },
            cancel.token());
    });
    ASSERT_TRUE(server.wait_for_connections(1));
    EXPECT_EQ(server.handshakes().front().request.path, QStringLiteral("/ws/strategy"));
    EXPECT_EQ(server.handshakes().front().request.query_value(QStringLiteral("strategy_id")), BINDING);

    // Begins with a comma, as binding_frame() requires, and has its id filled in before it is
    // passed on.
    const QString view =
        QStringLiteral(R"(, "position_view": {"binding_id": "%1"}, "orders": [], "level_fills": [])").arg(BINDING);
    server.send_text(binding_frame(view));
    server.send_text(binding_frame(R"(, "collecting": true)"));
    ASSERT_TRUE(wait_until([&] { return frames.size() == 2; }));
    ASSERT_TRUE(frames[0].position_view && frames[0].orders);
    // The second frame sends only `collecting`, so its blocks must be the very objects of the
    // first.
    EXPECT_EQ(frames[1].position_view.get(), frames[0].position_view.get());
    EXPECT_EQ(frames[1].orders.get(), frames[0].orders.get());
    EXPECT_FALSE(frames[1].positions);
    EXPECT_TRUE(frames[1].collecting);  // the frame's own fields are its own
    EXPECT_EQ(frames[1].binding_id, QUuid::fromString(BINDING));
    cancel.cancel();
    EXPECT_TRUE(wait_until([&] { return done->done; }));
}

TEST(BindingStreams, ChartStreamSendsItsChoicesAndYieldsTicks)
{
    LoopbackWsServer server;
    std::vector<contracts::ChartTick> ticks;
    async::CancelSource cancel;
    auto done = test::run([&]() -> async::Task<> {
        return chart_stream(
            server.http_base(), BINDING, TOKEN, ChartChoice{"0.5", {}, "a b", {}},
            [&ticks](const contracts::ChartTick& t) { ticks.push_back(t); }, cancel.token());
    });
    ASSERT_TRUE(server.wait_for_connections(1));
    const auto& request = server.handshakes().front().request;
    EXPECT_EQ(request.path, QStringLiteral("/ws/chart"));
    // Of the four choices, the two left empty do not appear in the query at all. The values are
    // compared decoded, so the axis reads "a b" again here.
    const qv::testkit::QueryItems expected{{"strategy_id", BINDING}, {"lot_base", "0.5"}, {"axis", "a b"}};
    EXPECT_EQ(request.query, expected);

    server.send_text(QStringLiteral(R"({"type": "chart", "data": {"binding_id": "%1"}})").arg(BINDING));
    ASSERT_TRUE(wait_until([&] { return ticks.size() == 1; }));
    EXPECT_EQ(ticks[0].binding_id, QUuid::fromString(BINDING));
    EXPECT_FALSE(ticks[0].current);
    // A well-formed frame that a state stream would accept still ends this one, with a
    // ValidationError and after the good tick was delivered.
    server.send_text(state_frame());  // another type ends the chart stream too
    ASSERT_TRUE(wait_until([&] { return done->done; }));
    EXPECT_TRUE(done->failed_with<wire::ValidationError>());
}

}  // namespace
