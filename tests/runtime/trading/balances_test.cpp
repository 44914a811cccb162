/*
 * Checks a hub that reads account balances for the keys being watched and shares each result among
 * the watchers. Requests go through the real client to a loopback HTTP server, while the minimum
 * interval between reads runs on a clock the test moves. A test watches or requests keys, calls
 * settle so the reads end, then compares the requests the server saw, the stored values and the
 * number of listener calls. The texts made from a balance are checked separately, without a
 * server.
 */
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/trading/balances.h"

#include "support/async_fixture.h"
#include "support/testkit.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <memory>

using namespace qv;
using namespace qv::trading;
using namespace qv::trading;
using qv::testkit::FakeClock;
using qv::testkit::HttpResponse;
using qv::testkit::LoopbackHttpServer;
using qv::testkit::pump;
using qv::testkit::wait_until;

namespace {

const QUuid ACCOUNT = QUuid::fromString(QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"));
const QUuid OTHER = QUuid::fromString(QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3302"));

const BalanceKey USDT_PERP{ACCOUNT, QStringLiteral("perp"), QStringLiteral("USDT")};
const BalanceKey OTHER_SPOT{OTHER, QStringLiteral("spot"), QStringLiteral("USDC")};

// Amounts are sent as JSON strings, and available is fixed because the hub tests look only at the
// total.
QByteArray balance_json(const char* total)
{
    return QByteArrayLiteral(R"({"ok": true, "total": ")") + total + QByteArrayLiteral(R"(", "available": "1"})");
}

// The hub over a real core client talking to a loopback server, on a clock the test moves.
class Hub : public ::testing::Test {
protected:
    // The order matters: the client needs the address of the running server, and the hub needs the
    // client. The route answers any path, so a test changes the reply by setting the same route
    // again.
    void SetUp() override
    {
        server.route("GET", LoopbackHttpServer::ANY, HttpResponse::json(balance_json("10")));
        client = std::make_unique<api::CoreApiClient>(server.base(), QStringLiteral("t"), 5.0);
        hub = std::make_unique<BalanceHub>(*client, BalanceHub::DEFAULT_MIN_INTERVAL_SEC, clock.monotonic());
        hub->subscribe([this] { ++calls; });
    }

    // Lets every read started so far end; returns the number of requests the server has seen.
    int settle()
    {
        // Only these two keys are waited for, so a test that reads another key has to wait for it
        // itself. The extra pump gives an unwanted further request time to reach the server and
        // spoil the count.
        wait_until([&] { return !hub->in_flight(USDT_PERP) && !hub->in_flight(OTHER_SPOT); }, 3000);
        pump(20);
        return int(server.requests().size());
    }

    // Requests are told apart by the account in the path alone. Two keys of one account would be
    // counted together, which is why the two test keys use different accounts.
    int reads_of(const BalanceKey& key) const
    {
        return int(
            server
                .requests_to(QStringLiteral("/accounts/%1/balance").arg(key.account_id.toString(QUuid::WithoutBraces)))
                .size());
    }

    // Members are destroyed in reverse order, so the hub goes before the client, the clock and the
    // server it was built on.
    LoopbackHttpServer server;
    FakeClock clock;
    std::unique_ptr<api::CoreApiClient> client;
    std::unique_ptr<BalanceHub> hub;
    int calls = 0;
};

TEST_F(Hub, ReadsThroughTheCoreClientWithMarketAndQuote)
{
    hub->watch({USDT_PERP});
    ASSERT_EQ(settle(), 1);
    const auto request = server.last_request();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.query_value(QStringLiteral("market")), QStringLiteral("perp"));
    EXPECT_EQ(request.query_value(QStringLiteral("quote")), QStringLiteral("USDT"));
    ASSERT_TRUE(hub->value(USDT_PERP));
    EXPECT_EQ(balance_text(hub->value(USDT_PERP)), QStringLiteral("10.00 USDT"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(hub->value(std::nullopt));
    EXPECT_FALSE(hub->value(OTHER_SPOT));
}

// Watches are counted per key: two watches need two releases before reads stop. An empty entry in
// the list is skipped, so a tab with no account chosen can pass what it has.
TEST_F(Hub, TabsWatchingOneKeyShareItsReads)
{
    hub->watch({USDT_PERP, std::nullopt});
    hub->watch({USDT_PERP});  // the second tab: the read is in flight, none more starts
    EXPECT_EQ(settle(), 1);

    hub->release({USDT_PERP, std::nullopt});
    EXPECT_TRUE(hub->watched(USDT_PERP));
    // The full interval has to pass, otherwise invalidate would be held back by the throttle and
    // the count would prove nothing about the remaining watcher.
    clock.advance(3000);
    hub->invalidate();
    EXPECT_EQ(settle(), 2);

    hub->release({USDT_PERP});
    EXPECT_FALSE(hub->watched(USDT_PERP));
    // The interval is over here as well, so the missing third read is due to the key having no
    // watcher.
    clock.advance(3000);
    hub->invalidate();
    EXPECT_EQ(settle(), 2);
    hub->release({USDT_PERP});  // below zero changes nothing
    EXPECT_FALSE(hub->watched(USDT_PERP));
    EXPECT_TRUE(hub->value(USDT_PERP));  // values stay after release
}

TEST_F(Hub, UnforcedReadsOfAKeyWaitTheMinimumInterval)
{
    hub->watch({USDT_PERP, OTHER_SPOT});
    ASSERT_EQ(settle(), 2);
    // Each row moves the clock, triggers once and gives the reads per key so far. The reads start
    // at 0 ms and 3000 ms; at 2999 ms and again at 3100 ms it is too early, and the forced read
    // goes at 3100 ms. Two keys with three reads each make the six listener calls checked at the
    // end.
    const struct {
        qint64 advance_ms;
        bool force;
        int reads_each;  // reads of each key so far
    } steps[] = {
        {0, false, 1},                   // invalidate right after the watch
        {2999, false, 1},                // still inside the interval
        {1, false, 2},                   // 3 s after the read started
        {100, false, 2},  {0, true, 3},  // forced goes at once
    };
    for (const auto& step : steps) {
        clock.advance(step.advance_ms);
        if (step.force) {
            hub->request({USDT_PERP, OTHER_SPOT}, true);
        } else {
            hub->invalidate();
        }
        settle();
        EXPECT_EQ(reads_of(USDT_PERP), step.reads_each) << step.advance_ms;
        EXPECT_EQ(reads_of(OTHER_SPOT), step.reads_each) << step.advance_ms;
    }
    EXPECT_EQ(calls, 6);  // every completed read calls, also when nothing changed
}

// An empty quote stops the read before any request is sent, and force does not override that.
TEST_F(Hub, AKeyWithoutQuoteIsNeverRead)
{
    const BalanceKey no_quote{ACCOUNT, QStringLiteral("perp"), QString()};
    hub->watch({no_quote});
    hub->request({no_quote}, true);
    EXPECT_EQ(settle(), 0);
    EXPECT_FALSE(hub->value(no_quote));
}

TEST_F(Hub, FailedReadsKeepTheOldValueAndCallNobody)
{
    // Collects what the crash logger writes during the test, to show that a failed read is not
    // reported there as an unhandled error.
    const async::test::LogCapture crashes(log::get(log::CRASH));
    hub->watch({USDT_PERP});
    ASSERT_EQ(settle(), 1);
    ASSERT_EQ(calls, 1);

    // The three failures arise at different stages: an error status from the server, valid JSON
    // with a wrong type in ok, and JSON that breaks off.
    const struct {
        const char* name;
        HttpResponse reply;
    } failures[] = {
        {"refused", HttpResponse::json(R"({"detail": "no keys", "code": "x"})", 409)},
        {"does not validate", HttpResponse::json(R"({"ok": "yes"})")},
        {"not JSON", HttpResponse::json("{\"ok\": tr")},
    };
    int expected_reads = 1;
    for (const auto& f : failures) {
        server.route("GET", LoopbackHttpServer::ANY, f.reply);
        // Forced, because the clock stands still in this test and an unforced read would be
        // throttled.
        hub->request({USDT_PERP}, true);
        EXPECT_EQ(settle(), ++expected_reads) << f.name;
        EXPECT_EQ(calls, 1) << f.name;
        EXPECT_EQ(balance_text(hub->value(USDT_PERP)), QStringLiteral("10.00 USDT")) << f.name;
        EXPECT_FALSE(hub->in_flight(USDT_PERP)) << f.name;
        // The throttle counts from the failed read's start.
        hub->invalidate();
        EXPECT_EQ(settle(), expected_reads) << f.name;
        EXPECT_TRUE(crashes.at(spdlog::level::critical).empty()) << f.name << ": handled where it is awaited";
    }
}

// A half is rounded away from zero: 0.005 gives 0.01 and -2.345 gives -2.35, whereas half to even
// would give 0.00 and -2.34. Thousands are not grouped.
TEST(BalanceTexts, ShowTotalAndAvailableRoundedHalfUp)
{
    using contracts::AccountBalance;
    // A null pointer leaves its field unset, so a case can tell a missing amount from a zero one.
    auto balance = [](bool ok, const char* total, const char* available, const char* detail = nullptr) {
        AccountBalance b;
        b.ok = ok;
        if (total) {
            b.total = wire::Decimal::from_string(std::string_view(total));
        }
        if (available) {
            b.available = wire::Decimal::from_string(std::string_view(available));
        }
        if (detail) {
            b.detail = QString::fromUtf8(detail);
        }
        return b;
    };
    // When ok is false both amounts are ignored, even if present, and the tip shows the detail or
    // nothing. When ok is true each amount stands alone: a missing total gives the dash while the
    // tip still names what is available.
    const struct {
        std::optional<AccountBalance> balance;
        const char* text;
        const char* tip;
    } cases[] = {
        {std::nullopt, "—", ""},
        {balance(true, "1234.5", "12"), "1234.50 USDT", "Available: 12.00 USDT"},
        {balance(true, "0.005", "0.004"), "0.01 USDT", "Available: 0.00 USDT"},
        {balance(true, "-2.345", nullptr), "-2.35 USDT", ""},
        {balance(true, "1E+3", "5"), "1000.00 USDT", "Available: 5.00 USDT"},
        {balance(true, nullptr, "5"), "—", "Available: 5.00 USDT"},
        {balance(false, "10", "10", "No API key"), "—", "No API key"},
        {balance(false, "10", "10"), "—", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(balance_text(c.balance), QString::fromUtf8(c.text)) << c.text;
        EXPECT_EQ(balance_tip(c.balance), QString::fromUtf8(c.tip)) << c.text;
    }
}

}  // namespace
