// What a stream accepts from a hostile service: a handshake that never ends is a gap, a message
// or frame above the limit ends the connection, and frames that come faster than they are read
// do not pile up.

#include "qv_term_desktop/runtime/api/ws.h"
#include "qv_term_desktop/runtime/api/ws_resilient.h"

#include "runtime/api/ws_harness.h"
#include "support/ws_frames.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::api;
using qv::test::state_frame;
using qv::test::TOKEN;
using qv::testkit::LoopbackWsServer;
using qv::testkit::wait_until;

namespace {

class StreamLimits : public ::testing::Test {
protected:
    void TearDown() override { set_handshake_timeout_for_tests(HANDSHAKE_TIMEOUT); }

    // How a state stream on the server ended: its failure.
    std::shared_ptr<test::Outcome> start(std::function<void(const MergedState&)> sink = [](const MergedState&) {})
    {
        return test::run([this, sink]() -> async::Task<> { return state_stream(server.http_base(), TOKEN, sink); });
    }

    static std::optional<WsFailure> failure_of(const test::Outcome& outcome)
    {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const WsFailure& failure) {
            return failure;
        } catch (...) {}
        return std::nullopt;
    }

    LoopbackWsServer server;
};

TEST_F(StreamLimits, AHandshakeThatNeverEndsIsAGap)
{
    set_handshake_timeout_for_tests(std::chrono::milliseconds(300));
    server.hold_handshakes(true);
    int gaps = 0;
    async::CancelSource cancel;
    ResilientOptions options;
    options.retry_delay = std::chrono::milliseconds(10);
    options.on_gap = [&gaps] { ++gaps; };
    auto outcome = test::run(
        [&]() -> async::Task<> { return resilient_stream(test::quiet_state_stream(server), options, cancel.token()); });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(wait_until([&] { return gaps >= 2; }, 5000));
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_GE(server.wait_for_handshakes(2), true);
    cancel.cancel();
    EXPECT_TRUE(wait_until([&] { return outcome->done; }));

    // One connection alone ends with a time-out failure.
    set_handshake_timeout_for_tests(std::chrono::milliseconds(200));
    auto single = start();
    ASSERT_TRUE(wait_until([&] { return single->done; }, 5000));
    const auto failure = failure_of(*single);
    ASSERT_TRUE(failure.has_value()) << single->failure();
    EXPECT_EQ(failure->error(), QAbstractSocket::SocketTimeoutError);
    EXPECT_FALSE(failure->token_refused());
}

TEST_F(StreamLimits, OversizedFramesAndMessagesEndTheConnection)
{
    using namespace qv::testkit;
    // A frame header announcing more than the limit: refused before its payload is read.
    QByteArray huge_header;
    huge_header.append(char(0x81)).append(char(127));
    const quint64 length = quint64(MAX_MESSAGE_BYTES) + 1;
    for (int shift = 56; shift >= 0; shift -= 8) {
        huge_header.append(char((length >> shift) & 0xFF));
    }
    // A fragmented message whose parts together pass the limit.
    const QByteArray part(4 * 1024 * 1024, 'a');
    const struct {
        const char* name;
        std::function<void(LoopbackWsServer&)> send;
    } cases[] = {
        {"one frame above the limit", [&](LoopbackWsServer& s) { s.send_raw(huge_header + "{}"); }},
        {"a fragmented message that never ends",
         [&](LoopbackWsServer& s) {
             s.send_raw(encode_ws_frame(ws_opcode::TEXT, part, false));
             for (qint64 sent = part.size(); sent <= MAX_MESSAGE_BYTES; sent += part.size()) {
                 s.send_raw(encode_ws_frame(ws_opcode::CONTINUATION, part, false));
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackWsServer local;
        int frames = 0;
        auto outcome = test::run([&]() -> async::Task<> {
            return state_stream(local.http_base(), TOKEN, [&frames](const MergedState&) { ++frames; });
        });
        ASSERT_TRUE(local.wait_for_connections(1));
        c.send(local);
        ASSERT_TRUE(wait_until([&] { return outcome->done; }, 20000));
        EXPECT_TRUE(failure_of(*outcome).has_value()) << outcome->failure();
        EXPECT_EQ(frames, 0);
    }
}

TEST_F(StreamLimits, FramesFasterThanTheReaderKeepOnlyTheNewest)
{
    test::LogCapture log("qv_term_desktop.api.ws");
    std::vector<qint64> seen;
    auto outcome = start([&seen](const MergedState& state) {
        seen.push_back(state.ts_ms);
        // A reader far slower than the service.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    ASSERT_TRUE(server.wait_for_connections(1));
    constexpr int SENT = 300;
    for (int i = 1; i <= SENT; ++i) {
        server.send_text(QStringLiteral(R"({"type": "state", "data": {"ts_ms": %1}})").arg(i));
    }
    ASSERT_TRUE(wait_until([&] { return !seen.empty() && seen.back() == SENT; }, 15000));
    EXPECT_LT(seen.size(), size_t(SENT));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Said once, not once per dropped frame.
    EXPECT_EQ(log.lines(spdlog::level::warn).size(), 1) << log.lines(spdlog::level::warn).join(u'\n').toStdString();
    server.close(1000);
    EXPECT_TRUE(wait_until([&] { return outcome->done; }));
}

}  // namespace
