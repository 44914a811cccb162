/*
 * Follows a state stream over loopback servers that refuse, drop, close or send bad frames, and
 * checks when resilient_stream reconnects and when it gives up. A factory opens each connection
 * with the cancel token it is handed; when one ends, on_gap is called, the retry delay passes and
 * the factory is asked again. Two things end the loop: a handshake refused with 401 or 403, and
 * cancellation. Tests either use the fixture's server and recorded states through start(), or
 * build local servers and counters where several cases must not affect each other.
 */
#include "qv_term_desktop/runtime/api/ws.h"
#include "qv_term_desktop/runtime/api/ws_resilient.h"

#include "runtime/api/ws_harness.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <vector>

using namespace qv;
using namespace qv::api;
using namespace std::chrono_literals;
using qv::test::state_frame;
using qv::test::TOKEN;
using qv::testkit::LoopbackWsServer;
using qv::testkit::pump;
using qv::testkit::wait_until;

namespace {

// Long enough to be told apart from an immediate reconnect, short enough to wait out in every
// case.
constexpr auto SHORT_DELAY = 150ms;

// The state stream followed for good over the loopback server, as the main loop follows it.
class Following : public ::testing::Test {
protected:
    // Returns while the stream is still running, so the factory and options are captured by value;
    // the fixture itself is captured by pointer and has to outlive the task.
    void start(std::chrono::milliseconds delay = SHORT_DELAY, std::function<void(const MergedState&)> on_frame = {})
    {
        ResilientOptions options;
        options.retry_delay = delay;
        options.on_gap = [this] {
            ++gaps;
            since_gap.start();
        };
        StreamFactory factory = [this, on_frame](async::CancelToken t) {
            return state_stream(
                server.http_base(), TOKEN,
                [this, on_frame](const MergedState& s) {
                    // Stored before the test's own handler runs, so that handler already finds the
                    // frame in the list.
                    states.push_back(s);
                    if (on_frame) {
                        on_frame(s);
                    }
                },
                t);
        };
        outcome = test::run(
            [this, factory, options]() -> async::Task<> { return resilient_stream(factory, options, cancel.token()); });
    }

    // The running task writes into the fixture's fields, so it is cancelled and given up to 2
    // seconds to end before they are destroyed. Tests that keep their task in a local leave the
    // outcome null.
    void TearDown() override
    {
        cancel.cancel();
        if (outcome) {
            wait_until([&] { return outcome->done; }, 2000);
        }
    }

    LoopbackWsServer server;
    // Captures from construction on, before a test can start a stream, so the first lines are not
    // missed.
    test::LogCapture log{"qv_term_desktop.api.ws"};
    async::CancelSource cancel;
    std::vector<MergedState> states;
    int gaps = 0;
    QElapsedTimer since_gap;
    std::shared_ptr<test::Outcome> outcome;
};

TEST_F(Following, RefusedTokenEndsWithSessionRevoked)
{
    for (const int status : {401, 403}) {
        LoopbackWsServer refusing;
        refusing.refuse_handshakes(status);
        int local_gaps = 0;
        ResilientOptions options;
        options.retry_delay = 10ms;
        options.on_gap = [&local_gaps] { ++local_gaps; };
        const StreamFactory factory = test::quiet_state_stream(refusing);
        auto done = test::run([&]() -> async::Task<> { return resilient_stream(factory, options); });
        ASSERT_TRUE(wait_until([&] { return done->done; })) << status;
        // Five times the retry delay: a wrong second attempt would have time to show up in the
        // handshake count.
        pump(50);
        EXPECT_TRUE(done->failed_with<SessionRevoked>()) << status;
        EXPECT_EQ(local_gaps, 0) << status;
        // Refused handshakes are counted too, so 1 is the refused attempt itself.
        EXPECT_EQ(refusing.handshakes().size(), 1) << status;  // nothing more is tried
        try {
            std::rethrow_exception(done->error);
        } catch (const SessionRevoked& revoked) {
            try {
                // Returns normally when nothing is nested, which is why the next line reports a
                // failure. With a cause it throws the WsFailure that holds the HTTP status.
                std::rethrow_if_nested(revoked);
                ADD_FAILURE() << "no cause";
            } catch (const WsFailure& cause) {
                EXPECT_EQ(cause.handshake_status(), status);
            }
        }
    }
    const QStringList lines = log.lines();
    // One line for each of the two refusals, in the order of the loop: 401 first, then 403.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(u"401"));
    EXPECT_FALSE(lines.join(u'\n').contains(TOKEN));
}

TEST_F(Following, EveryOtherEndIsASilentGapFollowedByANewConnectionAfterTheDelay)
{
    const struct {
        const char* name;
        std::function<void(LoopbackWsServer&)> end;  // ends the first connection
    } cases[] = {
        {"handshake refused with 502", [](LoopbackWsServer& s) { s.refuse_next_handshakes({502}); }},
        {"dropped", [](LoopbackWsServer& s) { s.drop(); }},
        {"normal close", [](LoopbackWsServer& s) { s.close(1000); }},
        {"close with a refusal code", [](LoopbackWsServer& s) { s.close(4003, "forbidden"); }},
    };
    for (const auto& c : cases) {
        LoopbackWsServer local;
        int local_gaps = 0;
        QElapsedTimer since;
        ResilientOptions options;
        options.retry_delay = SHORT_DELAY;
        options.on_gap = [&] {
            ++local_gaps;
            since.start();
        };
        const StreamFactory factory = test::quiet_state_stream(local);
        async::CancelSource stop;
        auto done = test::run([&]() -> async::Task<> { return resilient_stream(factory, options, stop.token()); });
        // The case is told by the first letter of its name, so a new case that does not refuse the
        // handshake must not begin with "h".
        const bool refusal = c.name[0] == 'h';
        // A refusal has to be set up without waiting for a connection, since the first attempt
        // never becomes one. The other cases need an open connection to end.
        if (refusal) {
            c.end(local);
        } else {
            ASSERT_TRUE(local.wait_for_connections(1)) << c.name;
            c.end(local);
        }
        ASSERT_TRUE(wait_until([&] { return local_gaps == 1; })) << c.name;
        ASSERT_TRUE(local.wait_for_handshakes(2)) << c.name;
        // The clock started at the gap, so this measures the pause alone. With 150 ms asked for,
        // 145 ms is enough, as a timer may fire slightly early.
        EXPECT_GE(since.elapsed(), SHORT_DELAY.count() - 5) << c.name;
        // A refused handshake is no connection: after two handshakes that case has one connection,
        // the others two.
        EXPECT_TRUE(local.wait_for_connections(refusal ? 1 : 2)) << c.name;
        EXPECT_EQ(local_gaps, 1) << c.name;
        stop.cancel();
        ASSERT_TRUE(wait_until([&] { return done->done; })) << c.name;
        // Cancellation surfaces as an exception of its own, not as a normal return.
        EXPECT_TRUE(done->failed_with<async::Cancelled>()) << c.name;
    }
    // Covers all four cases together: none of them may write a line at info level or above.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(Following, ANewConnectionStartsWithoutBlocks)
{
    start();
    ASSERT_TRUE(server.wait_for_connections(1));
    server.send_text(state_frame(R"(, "orders": [], "positions": [])"));
    ASSERT_TRUE(wait_until([&] { return states.size() == 1; }));
    server.drop();
    ASSERT_TRUE(server.wait_for_connections(2));
    server.send_text(state_frame(R"(, "positions": [])"));
    ASSERT_TRUE(wait_until([&] { return states.size() == 2; }));
    // An empty list is still a block: the pointer is set although there are no orders in it.
    EXPECT_TRUE(states[0].orders);
    EXPECT_FALSE(states[1].orders);  // the last connection's orders are not carried over
    // Both frames carry equal empty positions, yet the second must have a block of its own and not
    // share the old connection's.
    EXPECT_NE(states[1].positions.get(), states[0].positions.get());
    EXPECT_EQ(gaps, 1);
}

TEST_F(Following, BadFramesAreGapsLoggedOncePerReason)
{
    // Six connections follow one another here, so the pause between them is kept short.
    start(10ms);
    const QString wrong_type = QStringLiteral(R"({"type": "binding", "data": {"ts_ms": 1}})");
    const QString not_json = QStringLiteral("{oops");
    // One bad frame per connection: the same one three times, another one, a clean end, the first
    // again (news once more after a connection that ended another way).
    const QList<QString> plan{wrong_type, wrong_type, wrong_type, not_json, QString(), wrong_type};
    for (int i = 0; i < plan.size(); ++i) {
        // Waiting for connection i + 1 makes sure the bad frame goes to the new connection and not
        // to the one that just ended.
        ASSERT_TRUE(server.wait_for_connections(i + 1)) << i;
        if (plan[i].isEmpty()) {
            server.close(1000);
        } else {
            server.send_text(plan[i]);
        }
        ASSERT_TRUE(wait_until([&] { return gaps == i + 1; })) << i;
    }
    const QStringList warnings = log.lines(spdlog::level::warn);
    // Six gaps give three warnings: the first wrong type, the broken JSON, and the wrong type
    // again after the clean close. The second and third wrong types repeat the reason before them
    // and stay silent.
    ASSERT_EQ(warnings.size(), 3) << warnings.join(u'\n').toStdString();
    EXPECT_EQ(warnings[0], warnings[2]);
    EXPECT_NE(warnings[0], warnings[1]);
    EXPECT_TRUE(states.empty());
}

TEST_F(Following, WaitsTwoSecondsByDefault)
{
    EXPECT_EQ(ResilientOptions{}.retry_delay, 2000ms);
    EXPECT_EQ(DEFAULT_RETRY_DELAY, 2000ms);

    // The default delay reaches the wait function, which a test may replace.
    std::vector<std::chrono::milliseconds> waits;
    ResilientOptions options;
    // Records the delay asked for but sleeps 1 ms, so the 2 second default is checked without
    // waiting for it. The token is passed on so that cancelling still ends the wait.
    options.wait = [&waits](std::chrono::milliseconds d, async::CancelToken t) -> async::Task<> {
        waits.push_back(d);
        return async::sleep(1ms, t);
    };
    const StreamFactory factory = test::quiet_state_stream(server);
    // Each attempt is refused with a status that is no revocation, so each one leads to another
    // wait.
    server.refuse_handshakes(502);
    outcome = test::run([&]() -> async::Task<> { return resilient_stream(factory, options, cancel.token()); });
    ASSERT_TRUE(wait_until([&] { return waits.size() >= 2; }));
    EXPECT_EQ(waits[0], 2000ms);
}

TEST_F(Following, CancellingEndsItAtOnceInEveryPhase)
{
    enum class Phase { connecting, waiting, in_frame };
    for (const Phase phase : {Phase::connecting, Phase::waiting, Phase::in_frame}) {
        LoopbackWsServer local;
        async::CancelSource stop;
        int delivered = 0;
        ResilientOptions options;
        options.retry_delay = 60s;  // a wait that would outlast the test
        StreamFactory factory = [&](async::CancelToken t) {
            return state_stream(
                local.http_base(), TOKEN,
                [&](const MergedState&) {
                    ++delivered;
                    // Cancels from inside the stream's own callback, so the stream has to cope
                    // with being stopped while it is delivering.
                    stop.cancel();  // the reader goes away while handling a frame
                },
                t);
        };
        if (phase == Phase::connecting) {
            // Set before the stream starts, so that its handshake is received but left unanswered
            // and the client stays in the connecting phase.
            local.hold_handshakes(true);
        }
        auto done = test::run([&]() -> async::Task<> { return resilient_stream(factory, options, stop.token()); });
        switch (phase) {
        case Phase::connecting:
            ASSERT_TRUE(wait_until([&] { return !local.handshakes().isEmpty(); }));
            stop.cancel();
            break;
        case Phase::waiting:
            ASSERT_TRUE(local.wait_for_connections(1));
            local.drop();
            // Gives the client time to notice the drop and enter the 60 second wait; the check
            // after it shows that the task has not ended by itself.
            pump(100);
            ASSERT_FALSE(done->done);
            stop.cancel();
            break;
        case Phase::in_frame:
            ASSERT_TRUE(local.wait_for_connections(1));
            // Three frames are sent but one may be delivered: those behind it must be discarded
            // once the first has cancelled the stream.
            local.send_text(state_frame());
            local.send_text(state_frame());
            local.send_text(state_frame());
            break;
        }
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(wait_until([&] { return done->done; }, 1000)) << int(phase);
        // Far below the 60 second delay, so passing means the wait was cut short and not sat out.
        EXPECT_LT(clock.elapsed(), 500) << int(phase);
        EXPECT_TRUE(done->failed_with<async::Cancelled>()) << int(phase);
        EXPECT_EQ(delivered, phase == Phase::in_frame ? 1 : 0) << int(phase);
        // In the waiting phase the server has already dropped the connection. In the other two the
        // client still holds one and must let go of it.
        if (phase != Phase::waiting) {
            EXPECT_TRUE(wait_until([&] { return local.connected_count() == 0; })) << int(phase);
        }
    }
}

}  // namespace
