/*
 * Runs the alert poller against a loopback server, with ticks made by hand instead of waiting for
 * its timer. A poll without a cursor only takes one from the reply; later polls send it as
 * `since`, store the new one and announce new events in a single `fired` signal. Stopping, or a
 * 401 or 404 reply, throws the cursor away, so the next start has to prime again. The tests
 * therefore read the request count, the cursor and the signal spy together.
 */
#include "qv_term_desktop/runtime/screener/alert_events.h"
#include "qv_term_desktop/runtime/screener/screener_client.h"

#include "support/event_pump.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

namespace qv::screener {
namespace {

using testkit::HttpResponse;

QByteArray event(int id)
{
    return QByteArray(R"({"id": )") + QByteArray::number(id) +
           R"(, "alert_id": 8, "processor": {"id": 3}, "metric": {"id": 1}, "type": {"id": 2}})";
}

// The cursor is set apart from the ids, so a reply can carry events that a priming poll must
// swallow, or no events at all.
QByteArray reply(std::int64_t cursor, const QList<int>& ids, int poll_seconds = 20)
{
    QByteArrayList events;
    for (const int id : ids) {
        events.append(event(id));
    }
    return R"({"cursor": )" + QByteArray::number(cursor) + R"(, "poll_seconds": )" + QByteArray::number(poll_seconds) +
           R"(, "events": [)" + events.join(',') + "]}";
}

class AlertEventsTest : public service_test::ServiceTest {
protected:
    void serve(const QByteArray& body) { server.route("GET", "/screener/alerts/events", HttpResponse::json(body)); }
    // Runs one tick and waits for its poll to end.
    void tick()
    {
        // Counted before the tick, because an idle watcher alone would end the wait before the
        // request went out. The helper suits only ticks that send; where none may be sent, the
        // tests call the watcher directly.
        const qsizetype before = server.requests().size();
        watcher->tick();
        ASSERT_TRUE(testkit::wait_until([&] { return server.requests().size() > before && !watcher->busy(); }));
    }
    void wait_idle()
    {
        ASSERT_TRUE(testkit::wait_until([&] { return !watcher->busy(); }));
    }
    // Empty means that the poll carried no cursor.
    QString since() const { return server.last_request().query_value(QStringLiteral("since")); }

    std::shared_ptr<ScreenerApiClient> client =
        std::make_shared<ScreenerApiClient>(ScreenerApiOptions{base(), QStringLiteral("tok"), std::chrono::seconds(5)},
                                            [] { return QStringLiteral("en"); });
    // Declared after the client it uses and before the spy that is built on it; members are
    // initialized in this order.
    std::unique_ptr<AlertEventsWatcher> watcher = std::make_unique<AlertEventsWatcher>(client);
    QSignalSpy spy{watcher.get(), &AlertEventsWatcher::fired};
};

TEST_F(AlertEventsTest, TheFirstPollAfterEachStartOnlyTakesTheCursor)
{
    serve(reply(10, {1, 2}));
    watcher->start();
    watcher->start();  // running already: nothing
    wait_idle();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(since().isEmpty());
    EXPECT_EQ(watcher->cursor(), 10);
    EXPECT_EQ(spy.count(), 0);  // fired before the start: never told

    serve(reply(12, {3, 4}));
    tick();
    EXPECT_EQ(since(), QStringLiteral("10"));
    // Events 3 and 4 came in one reply and share one signal.
    ASSERT_EQ(spy.count(), 1);
    const auto events = qvariant_cast<QList<AlertEvent>>(spy.at(0).at(0));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].id, 3);
    EXPECT_EQ(events[1].id, 4);
    serve(reply(12, {}));
    tick();
    EXPECT_EQ(spy.count(), 1);  // nothing new: no signal

    watcher->stop();
    EXPECT_FALSE(watcher->cursor());
    watcher->tick();  // stopped: nothing
    // The priming poll, the one with two events and the empty one make 3; the tick after the stop
    // added none.
    EXPECT_EQ(server.requests().size(), 3);
    serve(reply(20, {5}));
    watcher->start();
    wait_idle();
    EXPECT_TRUE(since().isEmpty());
    EXPECT_EQ(spy.count(), 1);  // primed again, told nothing
}

TEST_F(AlertEventsTest, TheServiceSetsThePeriodWithinItsBounds)
{
    // Periods below 5 s are raised to it: 2 and 0 both give 5000 ms, so 0 does not mean "no
    // change". -3 gives 60000, the same as the 60 just before it.
    const std::pair<int, int> cases[] = {{2, 5000}, {0, 5000}, {60, 60000}, {-3, 60000}, {20, 20000}};
    serve(reply(1, {}));
    watcher->start();
    wait_idle();
    EXPECT_EQ(watcher->period_ms(), DEFAULT_POLL_S * 1000);
    for (const auto& [seconds, period] : cases) {
        serve(reply(1, {}, seconds));
        tick();
        EXPECT_EQ(watcher->period_ms(), period) << seconds;
    }
}

TEST_F(AlertEventsTest, OnlyUnauthorizedAndNotFoundEndTheWatching)
{
    serve(reply(5, {}));
    watcher->start();
    wait_idle();
    // Ordinary refusals, lost connections and unreadable replies keep the cursor for the next tick.
    const HttpResponse passing[] = {HttpResponse::json(R"({"detail": "busy"})", 503),
                                    HttpResponse::json(R"({"code": "plan_limit"})", 403),
                                    HttpResponse::close_mid_body("{}", 0), HttpResponse::json(R"({"events": 3})")};
    for (const HttpResponse& r : passing) {
        server.route("GET", "/screener/alerts/events", r);
        tick();
        EXPECT_TRUE(watcher->running());
        EXPECT_EQ(watcher->cursor(), 5);
    }
    const HttpResponse ending[] = {HttpResponse::json(R"({"detail": "who?"})", 401),
                                   HttpResponse::json(R"({"code": "not_found"})", 404)};
    for (const HttpResponse& r : ending) {
        serve(reply(5, {}));
        // An ending refusal stops the watcher, so the second case needs this fresh start. For the
        // first case the watcher still runs and the call does nothing.
        watcher->start();
        wait_idle();
        server.route("GET", "/screener/alerts/events", r);
        tick();
        EXPECT_FALSE(watcher->running()) << r.status;
        EXPECT_FALSE(watcher->cursor());
        const qsizetype sent = server.requests().size();
        // Called directly, since the tick helper would wait for a request that must not come.
        watcher->tick();
        testkit::pump(20);
        EXPECT_EQ(server.requests().size(), sent);
    }
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(AlertEventsTest, APollOutAcrossAStopChangesNothing)
{
    // The 200 ms delay leaves room for both the stop and the new start while the first poll is
    // still out.
    server.route("GET", "/screener/alerts/events", HttpResponse::json(reply(5, {})).delayed(200));
    watcher->start();
    watcher->tick();  // in flight: nothing more
    testkit::pump(20);
    watcher->stop();
    server.route("GET", "/screener/alerts/events", HttpResponse::json(reply(9, {7})));
    watcher->start();  // its first poll waits for the one still out
    wait_idle();
    // The restart did not send a second request beside the old one; the old reply was dropped when
    // it came.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(watcher->cursor());  // the old poll took no cursor
    EXPECT_EQ(spy.count(), 0);
    // This sends the priming poll that the restart owed, so event 7 is swallowed and only cursor 9
    // is kept.
    tick();
    EXPECT_EQ(watcher->cursor(), 9);
    EXPECT_EQ(spy.count(), 0);  // that one primed
}

TEST_F(AlertEventsTest, AWatcherDestroyedMidPollEndsQuietly)
{
    server.route("GET", "/screener/alerts/events", HttpResponse::json(reply(5, {1})).delayed(200));
    watcher->start();
    ASSERT_TRUE(testkit::wait_until([&] { return server.requests().size() == 1; }));
    watcher.reset();
    // Outlasts the 200 ms reply, so a completion that still touched the destroyed watcher would
    // run within this test.
    testkit::pump(400);
}

}  // namespace
}  // namespace qv::screener
