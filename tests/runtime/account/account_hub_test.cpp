/*
 * Runs AccountHub against a loopback server and checks how its four shared values (balance, meta,
 * security, events) load, age, retry and stop. The fixture routes a good answer for the four
 * paths, and a test replaces a route when it needs another answer. Freshness follows a fake clock
 * and retries wait in manual timers, so a test moves time itself and pumps the event loop just to
 * let requests travel. A refresh returns before its answer is in, so tests wait for the values to
 * stop being busy before they read a status.
 */
#include "qv_term_desktop/runtime/account/account_hub.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "support/manual_timers.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <functional>
#include <vector>

using namespace qv;
using qv::resources_test::ManualTimers;
using qv::service_test::Json;
using qv::state::Status;
using qv::testkit::HttpResponse;
using qv::testkit::LoopbackHttpServer;

namespace {

const QByteArray BALANCE = R"({"currency":"USDT","balance":"1","bonus_balance":"0","available":"1"})";
const QByteArray EVENTS = R"({"events":[{"id":1,"event":"code_failures"}]})";

class AccountHubTest : public service_test::ServiceTest {
protected:
    // Routing a path again replaces its answer, which later tests rely on to swap in a failure, a
    // delay or another summary.
    void SetUp() override
    {
        ServiceTest::SetUp();
        server.route("GET", "/wallet/commission", HttpResponse::json(BALANCE));
        server.route("GET", "/account/meta", HttpResponse::json("{}"));
        server.route("GET", "/account/security", HttpResponse::json(R"({"frozen_until":null})"));
        server.route("GET", "/account/security/events", HttpResponse::json(EVENTS));
    }

    // The base address comes from the fixture's server, so the hub is live unless a test blanks
    // the address or the token.
    qv::account::AccountHubOptions options(const QString& token = QStringLiteral("tok"))
    {
        qv::account::AccountHubOptions o;
        o.base_url = base();
        o.token = token;
        o.clock = clock.monotonic();
        o.schedule = timers.schedule();
        return o;
    }

    // Settled means that no load is running, not that the loads succeeded, so callers check the
    // statuses separately.
    bool all_settled(const AccountHub& hub)
    {
        return !hub.balance.busy() && !hub.meta.busy() && !hub.security.busy() && !hub.events.busy();
    }

    // Hubs are locals of the test bodies, so they are destroyed before the clock and timers their
    // options were built from.
    testkit::FakeClock clock;
    ManualTimers timers;
};

}  // namespace

TEST_F(AccountHubTest, HubWithoutTokenOrAddressNeverLoads)
{
    // Either half missing is enough to keep the hub from being live: first an address without a
    // token, then a token without an address.
    const std::vector<std::pair<QString, QString>> incomplete = {{base(), QString()}, {QString(), "tok"}};
    for (const auto& [url, token] : incomplete) {
        auto o = options(token);
        o.base_url = url;
        AccountHub hub(o);
        EXPECT_FALSE(hub.live());
        EXPECT_EQ(hub.security_client(), nullptr);
        hub.refresh(true);
        hub.refresh_security();
        // Nothing is expected to happen, so there is no condition to wait for; the pump gives a
        // stray request time to show itself.
        testkit::pump(50);
        EXPECT_EQ(hub.balance.status(), Status::loading);
        EXPECT_EQ(hub.meta.status(), Status::loading);
        EXPECT_EQ(hub.security.status(), Status::loading);
        EXPECT_EQ(hub.events.status(), Status::loading);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountHubTest, RefreshLoadsTheFourValuesOncePerFreshTime)
{
    // The default summary has no freeze, so this test routes one that ends a day from now.
    const QDateTime until = QDateTime::currentDateTimeUtc().addDays(1);
    const Json summary = {{"frozen_until", until.toString(Qt::ISODate).toStdString()}};
    server.route("GET", "/account/security", HttpResponse::json(QByteArray::fromStdString(summary.dump())));
    AccountHub hub(options());
    ASSERT_TRUE(hub.live());
    int security_changes = 0;
    hub.security.subscribe([&] { ++security_changes; });

    hub.refresh();
    ASSERT_TRUE(testkit::wait_until([&] { return all_settled(hub); }));
    EXPECT_EQ(hub.balance.status(), Status::ready);
    EXPECT_EQ(hub.meta.status(), Status::ready);
    EXPECT_EQ(hub.security.status(), Status::ready);
    EXPECT_EQ(hub.events.status(), Status::ready);
    EXPECT_EQ(hub.events.value()->events.size(), 1);
    EXPECT_EQ(security_changes, 1);
    EXPECT_EQ(server.requests().size(), 4);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.headers.value("Authorization"), "Bearer tok");
    }
    // The summary's load sets the freeze.
    ASSERT_TRUE(qv::state::freeze_state().until());
    // Qt::ISODate writes no milliseconds, so the two times can agree only to the second.
    EXPECT_EQ(qv::state::freeze_state().until()->toSecsSinceEpoch(), until.toSecsSinceEpoch());

    // At 59 seconds the four values still count as fresh, so an unforced refresh sends nothing and
    // the count stays at 4.
    clock.advance(59'000);
    hub.refresh();
    testkit::pump(50);
    EXPECT_EQ(server.requests().size(), 4);

    // The security action path reloads the summary and the journal at once.
    hub.refresh_security();
    ASSERT_TRUE(testkit::wait_until([&] { return server.requests().size() == 6 && all_settled(hub); }));
    EXPECT_EQ(server.requests_to(QStringLiteral("/account/security")).size(), 2);
    EXPECT_EQ(server.requests_to(QStringLiteral("/account/security/events")).size(), 2);
    EXPECT_EQ(security_changes, 1);  // the same summary again tells nobody

    // Balance and meta are now 60 seconds old and load again, while the summary and journal were
    // reloaded one second ago and are skipped: 4 + 2 + 2 = 8 requests.
    clock.advance(1'000);
    hub.refresh();
    ASSERT_TRUE(testkit::wait_until([&] { return server.requests().size() == 8 && all_settled(hub); }));
    EXPECT_EQ(server.requests_to(QStringLiteral("/wallet/commission")).size(), 2);
    EXPECT_EQ(server.requests_to(QStringLiteral("/account/meta")).size(), 2);
}

TEST_F(AccountHubTest, FailuresClimbTheRetryLadderAndKeepTheLastValue)
{
    AccountHub hub(options());
    hub.balance.refresh();
    ASSERT_TRUE(testkit::wait_until([&] { return !hub.balance.busy(); }));
    ASSERT_EQ(hub.balance.status(), Status::ready);

    server.route("GET", "/wallet/commission", HttpResponse::with_status(500, "down"));
    // The value was loaded a moment ago, so without the true argument freshness would hold this
    // request back.
    hub.balance.refresh(true);
    ASSERT_TRUE(testkit::wait_until([&] { return !hub.balance.busy(); }));
    EXPECT_EQ(hub.balance.status(), Status::offline);
    // A failed load changes the status and sets the error but leaves the earlier balance readable.
    ASSERT_TRUE(hub.balance.value());
    EXPECT_EQ(hub.balance.error()->status(), 500);
    EXPECT_EQ(hub.balance.error()->detail(), QStringLiteral("down"));
    // Firing the pending timer starts the next attempt, which fails as well and schedules another
    // one.
    for (int i = 0; i < 4; ++i) {
        timers.fire_pending();
        ASSERT_TRUE(testkit::wait_until([&] { return !hub.balance.busy(); }));
    }
    // The forced refresh gives the first delay and the four fired retries give the rest; the last
    // step of 60 seconds repeats instead of growing.
    EXPECT_EQ(timers.delays(), (std::vector<qint64>{5'000, 15'000, 30'000, 60'000, 60'000}));

    server.route("GET", "/wallet/commission", HttpResponse::json(BALANCE));
    // The fifth retry meets a working route, which brings the status back to ready and clears the
    // error.
    timers.fire_pending();
    ASSERT_TRUE(testkit::wait_until([&] { return !hub.balance.busy(); }));
    EXPECT_EQ(hub.balance.status(), Status::ready);
    EXPECT_FALSE(hub.balance.error().has_value());
}

TEST_F(AccountHubTest, MissingRouteHidesTheValueForGood)
{
    server.route("GET", "/account/security/events", HttpResponse::not_found());
    AccountHub hub(options());
    hub.refresh();
    ASSERT_TRUE(testkit::wait_until([&] { return all_settled(hub); }));
    EXPECT_EQ(hub.events.status(), Status::missing);
    EXPECT_EQ(hub.security.status(), Status::ready);
    // Even the path that ignores freshness leaves a missing value alone, so the journal's request
    // count stays at 1.
    hub.refresh_security();
    testkit::pump(50);
    EXPECT_EQ(server.requests_to(QStringLiteral("/account/security/events")).size(), 1);
}

TEST_F(AccountHubTest, SecurityClientSharesTheHubAddressAndToken)
{
    AccountHub hub(options(QStringLiteral("tok-7")));
    auto client = hub.security_client();
    ASSERT_NE(client, nullptr);
    const auto summary = service_test::run(client->summary());
    EXPECT_FALSE(summary.frozen_until.has_value());
    EXPECT_EQ(server.last_request().headers.value("Authorization"), "Bearer tok-7");
    client->aclose();
    EXPECT_TRUE(client->closed());

    // A summary obtained elsewhere is put into the shared value.
    hub.security.put(summary);
    EXPECT_EQ(hub.security.status(), Status::ready);
    // The put summary counts as fresh, so this refresh skips it; the one request to its path is
    // the client's own call above.
    hub.refresh();
    ASSERT_TRUE(testkit::wait_until([&] { return all_settled(hub); }));
    EXPECT_EQ(server.requests_to(QStringLiteral("/account/security")).size(), 1);
}

TEST_F(AccountHubTest, CloseDuringALoadCancelsIt)
{
    // The two-second delay keeps the request open when close() runs.
    server.route("GET", "/account/meta", HttpResponse::json("{}").delayed(2000));
    AccountHub hub(options());
    hub.meta.refresh();
    ASSERT_TRUE(hub.meta.busy());
    hub.close();
    EXPECT_FALSE(hub.meta.busy());
    testkit::pump(100);
    // A cancelled load is not a failure: the status stays as it was before the first load instead
    // of turning offline.
    EXPECT_EQ(hub.meta.status(), Status::loading);
}
