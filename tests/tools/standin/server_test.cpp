// The terminal's own core client and streams against a running stand-in over loopback.

#include "tools/standin/server.h"

#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/ws.h"

#include "support/task_runner.h"
#include "support/testkit.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace qv;
using namespace qv::contracts;
using qv::task_test::finish;
using qv::testkit::wait_until;

namespace {

const QString TOKEN = QStringLiteral("standin-test-token");

// Short periods let several frames arrive well within the waits of the stream tests. The token is
// the one the clients here send.
standin::ServerOptions fast_options()
{
    standin::ServerOptions o;
    o.token = TOKEN;
    o.seed = 3;
    o.state_period_ms = 100;
    o.binding_period_ms = 100;
    o.chart_period_ms = 50;
    return o;
}

class RunningStandin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Read straight from the server's own world, with no request, so a test can name a binding
    // before it opens a client.
    QUuid first_binding() { return server.world().bindings(false).front().id; }

    struct Fetched {
        int status = 0;
        QByteArray body;
    };
    Fetched fetch(const QByteArray& method, const QString& path, const QByteArray& token)
    {
        QNetworkRequest request(QUrl(server.base_url() + path));
        // An empty token sends no Authorization header at all, which differs from sending a wrong
        // one.
        if (!token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token);
        }
        // Qt leaves the reply to the caller, so it is held here and freed on return.
        std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method));
        EXPECT_TRUE(wait_until([&] { return reply->isFinished(); }, 5000));
        // With no HTTP answer the attribute is missing and the status reads as 0.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

    standin::StandinServer server{fast_options()};
    // Declared after the server, so it is destroyed before it.
    QNetworkAccessManager manager;
};

}  // namespace

TEST_F(RunningStandin, TheCoreClientReadsBindingsTradesAndCharts)
{
    api::CoreApiClient client(server.base_url(), TOKEN, 5.0);
    const QList<BindingListView> bindings = finish(client.list_strategies());
    ASSERT_FALSE(bindings.isEmpty());
    const QUuid id = bindings.front().id;
    EXPECT_EQ(finish(client.get_strategy(id)).name, bindings.front().name);
    EXPECT_EQ(finish(client.exchanges()).size(), 5);
    EXPECT_FALSE(finish(client.instruments()).isEmpty());
    EXPECT_TRUE(finish(client.signer_registry()).has_value());  // the signer it plays publishes one

    // No session is open: the client's first try is refused as lapsed, it opens the session
    // and trades.
    ManualTradeInput trade;
    trade.action = ManualAction::open;
    // One of the sizes the binding itself offers, so the size is no ground for a refusal.
    trade.size_base = bindings.front().available_lots.front();
    const ManualTradeResult result = finish(client.manual_trade(id, trade));
    EXPECT_EQ(result.placed, 2);
    // At least two, not exactly two, because the simulated account may hold other positions
    // already.
    EXPECT_EQ(finish(client.positions(id)).size() >= 2, true);
    EXPECT_GE(finish(client.orders(id)).size(), 2);

    const ChartView chart = finish(client.chart(id, 600, std::nullopt, std::nullopt, QStringLiteral("buy_a"), 5));
    // The answer repeats the axis and the timeframe, which shows that both arguments reached the
    // service.
    EXPECT_EQ(chart.axis, QStringLiteral("buy_a"));
    EXPECT_EQ(chart.tf, 5);
    EXPECT_FALSE(chart.candles.isEmpty());

    ProfileSettingsView settings = finish(client.profile_settings());
    // Flipped from whatever was stored, so the service has a real change to make.
    settings.notify_level_telegram = !settings.notify_level_telegram;
    EXPECT_EQ(finish(client.set_profile_settings(settings)).notify_level_telegram, settings.notify_level_telegram);
    // A separate read shows that the setting was kept and not just echoed.
    EXPECT_EQ(finish(client.profile_settings()).notify_level_telegram, settings.notify_level_telegram);
}

TEST_F(RunningStandin, RefusalsComeWithTheirCodesAndUnknownOperationsWith404)
{
    api::CoreApiClient client(server.base_url(), TOKEN, 5.0);
    // The binding is not archived, so there is nothing to bring back.
    const auto refused = task_test::failure<api::ApiError>(client.unarchive_strategy(first_binding()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status(), 400);
    EXPECT_EQ(refused->code(), QStringLiteral("binding_not_archived"));

    api::CoreApiClient stranger(server.base_url(), QStringLiteral("wrong"), 5.0);
    const auto denied = task_test::failure<api::ApiError>(stranger.list_strategies());
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->status(), 401);

    // Sent with the right token, so the 404 is about the path and not about access.
    const Fetched unknown = fetch("GET", QStringLiteral("/no/such/operation"), TOKEN.toUtf8());
    EXPECT_EQ(unknown.status, 404);
    EXPECT_TRUE(unknown.body.contains("\"detail\"")) << unknown.body.constData();
    // A known operation called without a body, which gives 422 and so differs from an unknown
    // path.
    const Fetched bad_body = fetch("POST", QStringLiteral("/instruments/resolve"), TOKEN.toUtf8());
    EXPECT_EQ(bad_body.status, 422);
}

TEST_F(RunningStandin, TheStateStreamCarriesEveryBlockAfterMerging)
{
    std::vector<api::MergedState> frames;
    async::CancelSource cancel;
    // Shared between the reading task and the test, so either may finish first.
    auto outcome = std::make_shared<task_test::TaskOutcome<void>>();
    auto reading = task_test::collect(
        api::state_stream(
            server.base_url(), TOKEN, [&](const api::MergedState& s) { frames.push_back(s); }, cancel.token()),
        outcome);
    // Counting frames is not enough: the time must also have moved on, or the stream could be
    // repeating one state.
    const auto moved = [&] { return frames.size() >= 3 && frames.back().ts_ms > frames.front().ts_ms; };
    // Also stops when the stream ends early, so a failure is reported at once with its reason
    // instead of after ten seconds.
    ASSERT_TRUE(wait_until([&] { return moved() || outcome->done; }, 10000)) << outcome->failure();
    ASSERT_GE(frames.size(), 3u) << outcome->failure();
    // Blocks that did not change are left out of later frames; merged, every frame has them.
    for (const auto& s : frames) {
        ASSERT_TRUE(s.bindings);
        EXPECT_EQ(s.bindings->size(), server.world().bindings(false).size());
        EXPECT_TRUE(s.live_spreads);
        EXPECT_TRUE(s.positions);
        EXPECT_TRUE(s.funding);
    }
    // The stream does not end by itself while the server runs. It is stopped and waited for here
    // because its callback writes to a local vector.
    cancel.cancel();
    EXPECT_TRUE(wait_until([&] { return outcome->done; }, 5000));
}

TEST_F(RunningStandin, BindingAndChartStreamsFollowOneBinding)
{
    const QUuid id = first_binding();
    // QUuid puts braces around its text by default, and they do not belong in the stream's
    // address.
    const QString text_id = id.toString(QUuid::WithoutBraces);
    std::vector<api::MergedBinding> bindings;
    std::vector<ChartTick> ticks;
    // One source stops both readers.
    async::CancelSource cancel;
    auto a = std::make_shared<task_test::TaskOutcome<void>>();
    auto b = std::make_shared<task_test::TaskOutcome<void>>();
    auto binding_reader =
        task_test::collect(api::strategy_stream(
                               server.base_url(), text_id, TOKEN,
                               [&](const api::MergedBinding& f) { bindings.push_back(f); }, cancel.token()),
                           a);
    api::ChartChoice choice;
    choice.tf = QStringLiteral("3");
    auto chart_reader = task_test::collect(
        api::chart_stream(
            server.base_url(), text_id, TOKEN, choice, [&](const ChartTick& t) { ticks.push_back(t); }, cancel.token()),
        b);
    // Both streams must have delivered, or one of them must have ended; then the checks below fail
    // with the reason printed here.
    ASSERT_TRUE(wait_until([&] { return (bindings.size() >= 2 && ticks.size() >= 3) || a->done || b->done; }, 10000))
        << a->failure() << b->failure();
    EXPECT_EQ(bindings.back().binding_id, id);
    EXPECT_TRUE(bindings.back().positions);
    EXPECT_FALSE(bindings.back().level_fills.isEmpty());
    ASSERT_TRUE(ticks.back().current.has_value());
    // A three-minute candle starts on a multiple of three minutes. A start of 360000 ms is minute
    // 6, and 6 % 3 is 0; a start of 420000 ms would be minute 7 and leave 1.
    EXPECT_EQ(ticks.back().current->ts.toMSecsSinceEpoch() / 60000 % 3, 0);
    cancel.cancel();
    EXPECT_TRUE(wait_until([&] { return a->done && b->done; }, 5000));
}

TEST_F(RunningStandin, AStreamWithAWrongTokenIsRefusedAtTheHandshake)
{
    // No cancel token is passed: the refused handshake must end the stream by itself.
    const auto failure = task_test::failure<api::WsFailure>(
        api::state_stream(server.base_url(), QStringLiteral("wrong"), [](const api::MergedState&) {}));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->token_refused());
    EXPECT_EQ(failure->handshake_status(), 401);
}

TEST(StandinFaults, EveryInjectedFaultEndsTheCallAndNoneHangs)
{
    standin::ServerOptions o = fast_options();
    // Every request meets a fault, so no call gets the normal list of bindings.
    o.fault_rate = 1.0;
    standin::StandinServer server(o);
    ASSERT_TRUE(server.listen());
    api::CoreApiClient client(server.base_url(), TOKEN, 1.0);
    int refused = 0;
    int unanswered = 0;
    int answered = 0;
    // Enough calls for each of the three outcomes to turn up at least once, as the checks after
    // the loop require.
    for (int i = 0; i < 16; ++i) {
        // finish() throws the call's error, so the count of answers goes up only when no error
        // came. Its limit of 8000 ms turns a hanging call into a failure.
        try {
            // An empty reply reads as an empty list.
            EXPECT_TRUE(finish(client.list_strategies(), 8000).isEmpty());
            ++answered;
        } catch (const api::ApiError& error) {
            (error.status() == 0 ? unanswered : refused) += 1;
            // Status 0 means that no HTTP answer came. A fault that does answer with an error must
            // use 503.
            if (error.status() != 0) {
                EXPECT_EQ(error.status(), 503);
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(unanswered, 0);
    EXPECT_GT(answered, 0);
}
