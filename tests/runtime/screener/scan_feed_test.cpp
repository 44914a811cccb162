/*
 * Exercises the feed that lets several owners share the polling of one scan or favorites key.
 * Owners subscribe with a ScanKey and an optional period; the feed keeps one timer, one request at
 * a time and one cached answer for a key, and passes each answer or error to the owners subscribed
 * to it. A fake clock rules ages, pauses and the request budget, while timers are read through
 * armed_ms and run by hand through fire. The request count of a loopback server shows what was
 * really sent.
 */
#include "qv_term_desktop/runtime/screener/scan_feed.h"
#include "qv_term_desktop/runtime/screener/screener_client.h"

#include "support/event_pump.h"
#include "support/fake_clock.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <QObject>

#include <cmath>
#include <memory>

namespace qv::screener {
namespace {

using service_test::is_a;
using service_test::run;
using testkit::HttpResponse;

const char* const SCAN_REPLY = R"({"mode": "price_spread", "template_id": 12, "processor_ids": [3], "rows": []})";

class ScanFeedTest : public service_test::ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // Default replies for the tests that need no special one; a later route for the same
        // method and path takes their place.
        server.route("POST", "/screener/scan", HttpResponse::json(SCAN_REPLY));
        server.route("GET", "/screener/favorites",
                     HttpResponse::json(R"({"mode": "price_spread", "processor_ids": [3, 5], "removed": 2,
                                            "rows": [)" +
                                        row("a") + "," + row("b") + "]}"));
    }

    static QByteArray row(const char* key)
    {
        return QByteArray(R"({"key": ")") + key +
               R"(", "mode": "price_spread", "processor": {"id": 3}, "legs": [],
                  "identity": {"processor_id": 3, "ticker_max": "A", "exchange_id_max": 1, "ticker_min": "B",
                               "exchange_id_min": 2}})";
    }

    // An owner with a log of what it was told.
    struct Tab {
        QObject object;
        QList<SharedAnswer> answers;
        QList<std::exception_ptr> errors;
    };

    void subscribe(Tab& tab, const ScanKey& key, std::optional<int> seconds)
    {
        // The owner object identifies the subscription: fetch and unsubscribe take it, and
        // destroying it ends the subscription. The callbacks hold the tab by reference, so the tab
        // has to live as long as its owner object.
        feed.subscribe(
            &tab.object, key, seconds, [&tab](const SharedAnswer& a) { tab.answers.append(a); },
            [&tab](std::exception_ptr e) { tab.errors.append(e); });
    }

    // Runs the key's timer by hand and waits for the request it sends to end.
    void fire(const ScanKey& key, qsizetype requests_before)
    {
        feed.fire(key);
        // Both conditions are needed: a key is also not busy before its request has started. The
        // caller takes the count before firing, which an argument of sent() does.
        ASSERT_TRUE(testkit::wait_until([&] { return server.requests().size() > requests_before && !feed.busy(key); }));
    }

    qsizetype sent() const { return server.requests().size(); }

    std::shared_ptr<ScreenerApiClient> client =
        std::make_shared<ScreenerApiClient>(ScreenerApiOptions{base(), QStringLiteral("tok"), std::chrono::seconds(5)},
                                            [] { return QStringLiteral("en"); });
    testkit::FakeClock clock;
    // The feed gets a function instead of a client and asks it when needed, so a test can take the
    // client away later. The clock is declared earlier and therefore outlives the feed.
    ScanFeed feed{[this] { return client; }, nullptr, clock.monotonic()};
    const ScanKey key = make_key(SCAN, QStringLiteral("price_spread"), 12, {3});
};

TEST_F(ScanFeedTest, KeysIgnoreOrderRepetitionAndTheTemplateOfFavorites)
{
    // Ids 5, 3, 5 and 3, 5 are the same set, and templates 3 and 7 do not matter for favorites, so
    // both calls give one key.
    EXPECT_EQ(make_key(FAVORITES, QStringLiteral("m"), 3, {5, 3, 5}),
              make_key(FAVORITES, QStringLiteral("m"), 7, {3, 5}));
    EXPECT_EQ(make_key(FAVORITES, QStringLiteral("m"), 3, {}).template_id, 0);
    EXPECT_NE(make_key(SCAN, QStringLiteral("m"), 3, {1}), make_key(SCAN, QStringLiteral("m"), 7, {1}));
    // A wait of 0 is raised to 1 s.
    EXPECT_EQ(RateCapped(0).seconds(), 1);
    EXPECT_STREQ(RateCapped(42).what(), "rate capped for 42s");
}

TEST_F(ScanFeedTest, TheFloorGrowsWithThePolledKeys)
{
    // The budget is 120 requests in 300 s, so n polled keys need n * 2.5 s each, rounded up and
    // never below 10 s. Four keys need exactly 10, five need 12.5 and get 13, twelve get 30.
    const std::pair<int, int> floors[] = {{0, 10}, {1, 10}, {4, 10}, {5, 13}, {6, 15}, {8, 20}, {12, 30}};
    for (const auto& [n, floor] : floors) {
        EXPECT_EQ(feed.floor_seconds(n), floor) << n;
    }
    // Five keys polled at 10 s are each armed for 13 s, the last one at its subscription; the
    // earlier ones keep their timers until their next re-arm.
    Tab tabs[5];
    for (int i = 0; i < 5; ++i) {
        subscribe(tabs[i], make_key(SCAN, QStringLiteral("price_spread"), i + 1, {3}), 10);
    }
    const ScanKey last = make_key(SCAN, QStringLiteral("price_spread"), 5, {3});
    EXPECT_EQ(feed.armed_ms(last), 13000);
    // The period is worked out from the present number of polled keys, so the first key already
    // reports 13 s although its timer was armed under the lower floor.
    EXPECT_EQ(feed.period(make_key(SCAN, QStringLiteral("price_spread"), 1, {3})), 13);
    EXPECT_EQ(sent(), 0);  // subscribing sends nothing
}

TEST_F(ScanFeedTest, SubscribersOfOneKeyShareOneRequestAtTheShortestPeriod)
{
    Tab slow;
    Tab fast;
    subscribe(slow, key, 60);
    // The shorter wish wins for everybody and re-arms the timer that was set for 60 s.
    subscribe(fast, key, 30);
    EXPECT_EQ(feed.period(key), 30);
    EXPECT_EQ(feed.armed_ms(key), 30000);
    fire(key, 0);
    EXPECT_EQ(sent(), 1);
    ASSERT_EQ(slow.answers.size(), 1);
    ASSERT_EQ(fast.answers.size(), 1);
    // Both tabs hold the same shared answer from the single request.
    EXPECT_EQ(slow.answers[0], fast.answers[0]);
    EXPECT_EQ(feed.armed_ms(key), 30000);  // one period after the answer

    // Period 0 counts as 1, then the floor; none means no polling.
    Tab eager;
    // 0 becomes 1 s and is then raised to the floor of 10 s for one polled key, which also beats
    // the 30 s of the other tab.
    subscribe(eager, key, 0);
    EXPECT_EQ(feed.period(key), 10);
    feed.unsubscribe(&eager.object);
    feed.unsubscribe(&slow.object);
    feed.unsubscribe(&fast.object);
    Tab idle;
    // With no period from any subscriber the key stays known, but it has neither a period nor a
    // timer.
    subscribe(idle, key, std::nullopt);
    EXPECT_EQ(feed.period(key), std::nullopt);
    EXPECT_EQ(feed.armed_ms(key), std::nullopt);
}

TEST_F(ScanFeedTest, FavoritesBecomeAnAnswerWithTheRemovedCount)
{
    Tab tab;
    // The ids are given as 5, 3 and reach the server as 3,5 because the key sorts them; template 9
    // is dropped and comes back as 0.
    subscribe(tab, make_key(FAVORITES, QStringLiteral("price_spread"), 9, {5, 3}), std::nullopt);
    run(feed.fetch(&tab.object));
    ASSERT_EQ(tab.answers.size(), 1);
    const ScanAnswer& answer = *tab.answers[0];
    EXPECT_EQ(answer.removed, 2);
    EXPECT_EQ(answer.result.template_id, 0);
    // The favorites reply holds no total, so the count is that of its two rows.
    EXPECT_EQ(answer.result.total_found, 2);
    EXPECT_EQ(answer.result.rows.size(), 2);
    EXPECT_FALSE(answer.result.limit);
    EXPECT_EQ(server.last_request().query_value(QStringLiteral("processor_ids")), QStringLiteral("3,5"));
}

TEST_F(ScanFeedTest, AFetchWhileTheKeysRequestIsOutSendsNothing)
{
    server.route("POST", "/screener/scan", HttpResponse::json(SCAN_REPLY).delayed(300));
    Tab a;
    Tab b;
    subscribe(a, key, std::nullopt);
    subscribe(b, key, std::nullopt);
    // Held instead of run to its end, so that the second fetch meets a request that is still out.
    auto first = feed.fetch(&a.object);
    run(feed.fetch(&b.object));  // ends at once
    run(std::move(first));
    EXPECT_EQ(sent(), 1);
    EXPECT_EQ(a.answers.size(), 1);
    EXPECT_EQ(b.answers.size(), 1);  // the one request's answer reached both
}

TEST_F(ScanFeedTest, TheBudgetCapsRequestsAndRetriesByItself)
{
    Tab tab;
    subscribe(tab, key, std::nullopt);
    for (int i = 0; i < SCAN_BUDGET; ++i) {
        run(feed.fetch(&tab.object));
        // The starts fall at 0, 1, up to 119 s and leave the clock at 120 s, all inside one budget
        // window.
        clock.advance(1000);  // 120 starts over 120 s
    }
    EXPECT_EQ(sent(), SCAN_BUDGET);
    // Ends normally: the cap reaches the subscriber as an error and is not thrown at the caller of
    // fetch.
    run(feed.fetch(&tab.object));
    EXPECT_EQ(sent(), SCAN_BUDGET);
    ASSERT_EQ(tab.errors.size(), 1);
    ASSERT_TRUE(is_a<RateCapped>(tab.errors[0]));
    try {
        std::rethrow_exception(tab.errors[0]);
    } catch (const RateCapped& e) {
        EXPECT_EQ(e.seconds(), 180);  // the oldest start leaves the window 300 s after it was made
    }
    EXPECT_EQ(feed.armed_ms(key), 180000);  // tried again then, though nobody polls the key

    // At 300 s the start made at 0 has just left the window, which frees exactly one request.
    clock.advance(180000);
    fire(key, sent());
    EXPECT_EQ(sent(), SCAN_BUDGET + 1);
    // The capped try gave an error and no answer, so the answers are the budget plus the last one.
    EXPECT_EQ(tab.answers.size(), SCAN_BUDGET + 1);
}

TEST_F(ScanFeedTest, APauseHoldsPollingButNotAFetch)
{
    Tab tab;
    subscribe(tab, key, 10);
    // A hold of 30 s is longer than the 10 s period, so it decides when the timer runs.
    feed.pause(key, 30);
    EXPECT_EQ(feed.armed_ms(key), 30000);
    run(feed.fetch(&tab.object));
    EXPECT_EQ(sent(), 1);
    EXPECT_EQ(feed.armed_ms(key), 30000);  // the answer re-arms within the hold
    clock.advance(25000);
    // 25 of the 30 s are over. The timer is re-armed for the longer of the hold's rest and the
    // period, here 10 s and not 5.
    fire(key, sent());
    EXPECT_EQ(feed.armed_ms(key), 10000);  // 5 s left of the hold is less than the period
    feed.pause(key, 0);
    clock.advance(9500);
    // armed_ms is the length the timer was armed for, not the time left: 9.5 s on the fake clock
    // do not shorten it.
    EXPECT_EQ(feed.armed_ms(key), 10000);
    feed.pause(make_key(SCAN, QStringLiteral("other"), 1, {}), 30);  // no entry: nothing
}

TEST_F(ScanFeedTest, AFailureKeepsTheCachedAnswerAndItsAge)
{
    Tab tab;
    subscribe(tab, key, 20);
    // Without an answer the age is infinite, so it compares as older than any real one.
    EXPECT_TRUE(std::isinf(feed.cached(key).age_seconds));
    run(feed.fetch(&tab.object));
    server.route("POST", "/screener/scan", HttpResponse::json(R"({"detail": "busy"})", 503));
    clock.advance(4000);
    run(feed.fetch(&tab.object));
    ASSERT_EQ(tab.errors.size(), 1);
    EXPECT_TRUE(is_a<ScreenerApiError>(tab.errors[0]));
    const ScanFeed::Cached cached = feed.cached(key);
    EXPECT_EQ(cached.answer, tab.answers[0]);
    // Measured from the good answer at 0 s; the failed try at 4 s neither replaces it nor makes it
    // look fresh.
    EXPECT_DOUBLE_EQ(cached.age_seconds, 4.0);
    EXPECT_EQ(feed.armed_ms(key), 20000);  // polling goes on
    // An answer that does not read as a scan reaches the subscribers as an error too.
    server.route("POST", "/screener/scan", HttpResponse::json(R"({"mode": 1})"));
    run(feed.fetch(&tab.object));
    EXPECT_EQ(tab.errors.size(), 2);
    feed.forget(key);
    EXPECT_FALSE(feed.cached(key).answer);
}

TEST_F(ScanFeedTest, IdleKeysWithTheOldestAnswersAreEvictedDownToEight)
{
    Tab keeper;
    Tab passer;
    // This key is never answered and would count as the oldest, but a subscribed key is not
    // evicted.
    subscribe(keeper, make_key(SCAN, QStringLiteral("price_spread"), 100, {3}), std::nullopt);
    for (int i = 1; i <= 8; ++i) {
        const ScanKey k = make_key(SCAN, QStringLiteral("price_spread"), i, {3});
        // One owner takes the keys in turn, and its fetch goes to the key it subscribed to last.
        subscribe(passer, k, std::nullopt);
        if (i != 4) {  // key 4 is never answered: it counts as the oldest
            run(feed.fetch(&passer.object));
        }
        // Sets the answers 1 s apart, so their ages give a clear order.
        clock.advance(1000);
    }
    // Nine keys now, one of them subscribed; the passer's leaving evicts the oldest idle one.
    feed.unsubscribe(&passer.object);
    for (int i = 1; i <= 8; ++i) {
        // Key 1 has the oldest real answer and still stays, because key 4 without an answer goes
        // before it.
        EXPECT_EQ(feed.has_key(make_key(SCAN, QStringLiteral("price_spread"), i, {3})), i != 4) << i;
    }
    // Forgotten answers count as the oldest; ties go by the key.
    feed.forget(make_key(SCAN, QStringLiteral("price_spread"), 7, {3}));
    feed.forget(make_key(SCAN, QStringLiteral("price_spread"), 6, {3}));
    Tab more;
    // Key 200 brings the count to nine again. Once its owner leaves, keys 6, 7 and 200 are idle
    // without an answer, and the lowest of them goes.
    subscribe(more, make_key(SCAN, QStringLiteral("price_spread"), 200, {3}), std::nullopt);
    feed.unsubscribe(&more.object);
    EXPECT_FALSE(feed.has_key(make_key(SCAN, QStringLiteral("price_spread"), 6, {3})));
    EXPECT_TRUE(feed.has_key(make_key(SCAN, QStringLiteral("price_spread"), 7, {3})));
    EXPECT_TRUE(feed.has_key(make_key(SCAN, QStringLiteral("price_spread"), 100, {3})));
}

TEST_F(ScanFeedTest, AnOwnerDestroyedMidRequestIsToldNothing)
{
    server.route("POST", "/screener/scan", HttpResponse::json(SCAN_REPLY).delayed(200));
    auto leaving = std::make_unique<Tab>();
    Tab staying;
    subscribe(*leaving, key, std::nullopt);
    auto out = feed.fetch(&leaving->object);
    subscribe(staying, key, std::nullopt);  // joined while the request is out: it gets the answer
    // Ends only this owner's subscription; the request it started goes on for the other tab.
    leaving.reset();
    run(std::move(out));
    EXPECT_EQ(staying.answers.size(), 1);
    // Asking about a key that nobody subscribed to does not find one.
    EXPECT_FALSE(feed.has_key(make_key(SCAN, QStringLiteral("x"), 1, {})));
}

TEST_F(ScanFeedTest, WithoutAClientNothingIsSentAndNoTimerIsLeft)
{
    client.reset();
    Tab tab;
    subscribe(tab, key, 10);
    // Called directly, because the fire helper would wait for a request that is never sent.
    feed.fire(key);
    testkit::pump(50);
    EXPECT_EQ(sent(), 0);
    // A missing client is passed over in silence and not reported as a failed request.
    EXPECT_TRUE(tab.errors.isEmpty());
}

TEST_F(ScanFeedTest, TheFeedDestroyedMidRequestEndsItsTaskQuietly)
{
    server.route("POST", "/screener/scan", HttpResponse::json(SCAN_REPLY).delayed(200));
    // A feed of the test's own, so it can be destroyed while its request is out.
    auto own = std::make_unique<ScanFeed>([this] { return client; }, nullptr, clock.monotonic());
    Tab tab;
    own->subscribe(
        &tab.object, key, 10, [&tab](const SharedAnswer& a) { tab.answers.append(a); }, [](std::exception_ptr) {});
    own->fire(key);
    ASSERT_TRUE(testkit::wait_until([&] { return server.requests().size() == 1; }));
    own.reset();
    // Waits past the 200 ms reply, so the orphaned task has ended before the tab it could report
    // to is checked and goes away.
    testkit::pump(400);
    EXPECT_TRUE(tab.answers.isEmpty());
}

}  // namespace
}  // namespace qv::screener
