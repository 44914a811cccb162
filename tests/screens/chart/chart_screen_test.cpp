/*
 * Exercises a chart screen through its real HTTP requests and stream frames, using a local HTTP
 * server and a local stream server. A test sets a route, starts the chart with load, or with bind
 * and a first choice, and then pumps events until the expected state appears. A plain load asks
 * for a short window first and then for the whole history, while a lot switch asks for the whole
 * history at once. The route must be in place before the chart sends its first request. Checks
 * that something does not happen pump for a fixed time first, so that a wrong reply or request has
 * time to show up.
 */
#include "qv_term_desktop/kit/plot/plot_widget.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/chart/chart_screen.h"

#include "screens/chart/screen_fixture.h"

#include <QLabel>

namespace qv::screens::chart {
namespace {

using namespace testing;
using testkit::HttpResponse;
using testkit::RecordedRequest;
using testkit::wait_until;

// Answers the quick window and the whole history from two specs.
testkit::LoopbackHttpServer::Handler quick_and_full(ReplySpec quick, ReplySpec full)
{
    // The specs are captured by value because the handler runs long after this function has
    // returned. A request that carries lookback_minutes gets the quick spec, one without it gets
    // the full spec.
    return [quick, full](const RecordedRequest& r) {
        return HttpResponse::json(chart_reply(r.has_query(QStringLiteral("lookback_minutes")) ? quick : full));
    };
}

TEST_F(ScreenTest, QuickWindowFirstThenTheWholeHistoryBehindIt)
{
    // The two sizes differ so that the candle count tells which reply is on the chart: 3 for the
    // quick window, 10 for the whole history.
    ReplySpec quick;
    quick.candles = 3;
    ReplySpec full;
    full.candles = 10;
    http.route("GET", CHART_PATH, quick_and_full(quick, full));
    QStringList loaded;
    chart->on_loaded = [&](const QString& axis) { loaded << axis; };
    chart->load(SID);
    ASSERT_TRUE(wait_until([&] { return chart->state().size() == 10; }));
    const auto requests = chart_requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].query_value(QStringLiteral("lookback_minutes")), QStringLiteral("360"));
    EXPECT_FALSE(requests[1].has_query(QStringLiteral("lookback_minutes")));
    EXPECT_FALSE(requests[0].has_query(QStringLiteral("period")));
    // on_loaded runs once per drawn reply, so the quick window and the history behind it each
    // report the axis.
    EXPECT_EQ(loaded, (QStringList{"sell_a", "sell_a"}));
    // An empty lookback means that the chart shows the whole history and no longer a limited
    // window.
    EXPECT_FALSE(chart->lookback().has_value());
    // The live stream is open with the chart's choices.
    ASSERT_TRUE(ws.wait_for_handshakes(1));
    EXPECT_EQ(ws.handshakes()[0].request.query_value(QStringLiteral("strategy_id")),
              SID.toString(QUuid::WithoutBraces));
}

TEST_F(ScreenTest, HeldFirstViewIsDrawnFromTheSameReplyWhenTheAxisMatches)
{
    http.route("GET", CHART_PATH, quick_and_full(ReplySpec{}, ReplySpec{}));
    QString reported;
    chart->on_loaded = [&](const QString& axis) { reported = axis; };
    // With true as the second argument the first reply is kept back until set_axis or release
    // decides what becomes of it.
    chart->load(SID, true);
    ASSERT_TRUE(wait_until([&] { return chart->holding(); }));
    EXPECT_EQ(reported, QStringLiteral("sell_a"));
    EXPECT_TRUE(chart->state().empty());  // held, not drawn
    // The whole history is not asked for while the first view is held; that request goes out only
    // once the view is drawn.
    EXPECT_EQ(chart_requests().size(), 1);
    chart->set_axis(QStringLiteral("sell_a"));
    EXPECT_EQ(chart->state().size(), 3u);  // drawn at once from the held reply
    ASSERT_TRUE(wait_until([&] { return chart_requests().size() == 2; }));
    EXPECT_FALSE(chart_requests()[1].has_query(QStringLiteral("lookback_minutes")));  // only the backfill
    chart->release();                                                                 // nothing held any more
    EXPECT_FALSE(chart->holding());
}

TEST_F(ScreenTest, HeldFirstViewOfAnotherAxisIsDroppedForANewRequest)
{
    // The reply echoes the requested axis and falls back to sell_a when none is given. The held
    // view is therefore sell_a, and choosing buy_a cannot be served from it.
    http.route("GET", CHART_PATH, [](const RecordedRequest& r) {
        ReplySpec spec;
        spec.axis = r.query_value(QStringLiteral("axis")).isEmpty() ? QStringLiteral("sell_a")
                                                                    : r.query_value(QStringLiteral("axis"));
        return HttpResponse::json(chart_reply(spec));
    });
    chart->load(SID, true);
    ASSERT_TRUE(wait_until([&] { return chart->holding(); }));
    chart->set_axis(QStringLiteral("buy_a"));
    EXPECT_FALSE(chart->holding());
    ASSERT_TRUE(wait_until([&] { return chart->loaded(); }));
    EXPECT_EQ(chart->state().axis, QStringLiteral("buy_a"));
    // Index 0 is the request whose reply was held and dropped; index 1 is the fresh one for the
    // new axis.
    EXPECT_EQ(chart_requests()[1].query_value(QStringLiteral("axis")), QStringLiteral("buy_a"));
}

TEST_F(ScreenTest, NoAxisOnAHoldingChartDrawsTheHeldView)
{
    http.route("GET", CHART_PATH, quick_and_full(ReplySpec{}, ReplySpec{}));
    chart->load(SID, true);
    ASSERT_TRUE(wait_until([&] { return chart->holding(); }));
    chart->set_axis(std::nullopt);  // equal to the pinned axis (none), yet the held view is drawn
    EXPECT_FALSE(chart->holding());
    EXPECT_EQ(chart->state().size(), 3u);
    ASSERT_TRUE(wait_until([&] { return chart_requests().size() == 2; }));
    // The second request is already the whole history, so the quick window was not fetched twice.
    EXPECT_FALSE(chart_requests()[1].has_query(QStringLiteral("lookback_minutes")));
}

TEST_F(ScreenTest, ReleaseDrawsAHeldViewAndOtherwiseDoesNothing)
{
    // Before any load there is nothing to draw, and the call leaves the state empty.
    chart->release();
    EXPECT_TRUE(chart->state().empty());
    http.route("GET", CHART_PATH, quick_and_full(ReplySpec{}, ReplySpec{}));
    chart->load(SID, true);
    ASSERT_TRUE(wait_until([&] { return chart->holding(); }));
    chart->release();
    // There is no wait here: release draws the held view before it returns.
    EXPECT_TRUE(chart->loaded());
    EXPECT_EQ(chart->state().size(), 3u);
}

TEST_F(ScreenTest, BoundChartLoadsOnItsFirstAxisAndSettingsBeforeThatCostNothing)
{
    http.route("GET", CHART_PATH, quick_and_full(ReplySpec{}, ReplySpec{}));
    // bind sets the strategy without requesting anything. The settings that follow are only
    // remembered, and they all have to appear in the first request.
    chart->bind(SID);
    chart->set_timeframe(5);
    chart->set_bands_visible(true);
    chart->set_period(40);
    testkit::pump(50);
    EXPECT_TRUE(chart_requests().isEmpty());
    chart->set_axis(QStringLiteral("sell_a"));
    // The history request may follow at any moment, so the test waits for at least one request and
    // looks at the first.
    ASSERT_TRUE(wait_until([&] { return chart_requests().size() >= 1; }));
    const RecordedRequest first = chart_requests()[0];
    EXPECT_EQ(first.query_value(QStringLiteral("tf")), QStringLiteral("5"));
    // The window depends on the chart's settings: 1000 minutes here, against 360 for a chart
    // loaded with its defaults.
    EXPECT_EQ(first.query_value(QStringLiteral("lookback_minutes")), QStringLiteral("1000"));
    EXPECT_EQ(first.query_value(QStringLiteral("period")), QStringLiteral("40"));
    EXPECT_EQ(first.query_value(QStringLiteral("axis")), QStringLiteral("sell_a"));
}

TEST_F(ScreenTest, LateReplyOfAnEarlierLotSwitchIsDropped)
{
    // Lot 10 is answered with 0.01 after 300 ms and lot 20 with 0.02 at once, so the replies
    // arrive in the reverse order of the switches.
    http.route("GET", CHART_PATH, [](const RecordedRequest& r) {
        ReplySpec spec;
        const QString lot = r.query_value(QStringLiteral("lot_base"));
        spec.close = lot == u"10" ? QStringLiteral("0.01") : QStringLiteral("0.02");
        HttpResponse reply = HttpResponse::json(chart_reply(spec));
        return lot == u"10" ? reply.delayed(300) : reply;
    });
    chart->bind(SID);
    QStringList statuses;
    chart->on_status = [&](const QString& s) { statuses << s; };
    chart->set_lot(wire::Decimal(10));
    // A short pump gives the first request time to leave before the second switch replaces it.
    testkit::pump(20);
    chart->set_lot(wire::Decimal(20));
    ASSERT_TRUE(wait_until([&] { return chart->loaded(); }));
    testkit::pump(400);  // the first switch's reply comes in late
    // Closes are plotted in percent: 0.02 becomes 2.0. The late reply for lot 10 would have left
    // 1.0 here.
    EXPECT_DOUBLE_EQ(chart->state().arrays().closes.back(), 2.0);
    // One empty status comes from the switch to lot 20; the replaced switch reports nothing, even
    // when its reply arrives.
    EXPECT_EQ(statuses, (QStringList{QString()}));
    EXPECT_EQ(chart->lot(), wire::Decimal(20));
}

TEST_F(ScreenTest, LotSwitchWaitsWhileTheLotIsMeasured)
{
    // Attempts one and two get a single candle and the third gets two. One candle is too few to
    // end the wait, two are enough.
    int calls = 0;
    http.route("GET", CHART_PATH, [&calls](const RecordedRequest&) {
        ReplySpec spec;
        spec.candles = ++calls >= 3 ? 2 : 1;
        return HttpResponse::json(chart_reply(spec));
    });
    chart->bind(SID);
    QStringList statuses;
    chart->on_status = [&](const QString& s) { statuses << s; };
    chart->set_lot(wire::Decimal(5));
    ASSERT_TRUE(wait_until([&] { return chart->loaded(); }));
    const QString measuring = i18n::t(u"chart.lot_measuring");
    // Each short reply repeats the measuring notice, and the empty string at the end clears it.
    EXPECT_EQ(statuses, (QStringList{measuring, measuring, QString()}));
    // Three attempts have two pauses of 1000 ms between them.
    EXPECT_EQ(waits, (QList<int>{1000, 1000}));
    EXPECT_FALSE(chart->lookback().has_value());  // the whole history, no quick window
    for (const RecordedRequest& r : chart_requests()) {
        EXPECT_FALSE(r.has_query(QStringLiteral("lookback_minutes")));
        EXPECT_EQ(r.query_value(QStringLiteral("lot_base")), QStringLiteral("5"));
    }
}

TEST_F(ScreenTest, LotWithoutDataIsDrawnAfterEightAttempts)
{
    ReplySpec empty;
    empty.candles = 0;
    empty.current = true;  // the open candle does not count
    http.route("GET", CHART_PATH, HttpResponse::json(chart_reply(empty)));
    chart->bind(SID);
    QStringList statuses;
    chart->on_status = [&](const QString& s) { statuses << s; };
    chart->set_lot(wire::Decimal(5));
    ASSERT_TRUE(wait_until([&] { return chart->loaded(); }));
    EXPECT_EQ(chart_requests().size(), LOT_WAIT_TRIES);
    // There is a pause between attempts but none after the last one, so eight attempts make seven
    // pauses.
    EXPECT_EQ(waits.size(), LOT_WAIT_TRIES - 1);
    EXPECT_EQ(statuses.last(), i18n::t(u"chart.lot_no_data"));
    // The one bar is the open candle, which is still drawn although it did not count as data.
    EXPECT_EQ(chart->state().size(), 1u);
}

TEST_F(ScreenTest, DeactivateDuringTheLotWaitEndsTheSwitch)
{
    ReplySpec one;
    one.candles = 1;
    http.route("GET", CHART_PATH, HttpResponse::json(chart_reply(one)));
    // This replaces the chart's pause with one that records the delay and then sleeps for a
    // minute, so the switch is certain to be suspended when deactivate is called.
    chart->wait = [this](std::chrono::milliseconds d) -> async::Task<> {
        waits.append(int(d.count()));
        co_await async::sleep(std::chrono::milliseconds(60'000));
    };
    chart->bind(SID);
    QStringList statuses;
    chart->on_status = [&](const QString& s) { statuses << s; };
    chart->set_lot(wire::Decimal(5));
    // A recorded pause shows that the first reply was judged too short and that the switch is now
    // waiting.
    ASSERT_TRUE(wait_until([&] { return waits.size() == 1; }));
    chart->deactivate();
    testkit::pump(100);
    EXPECT_EQ(statuses.size(), 1);  // the one "measuring" notice, nothing after it
    EXPECT_FALSE(chart->loaded());
    EXPECT_EQ(chart_requests().size(), 1);
}

TEST_F(ScreenTest, ClosedChartDropsRepliesStillInFlight)
{
    http.route("GET", CHART_PATH, HttpResponse::json(chart_reply(ReplySpec{})).delayed(200));
    chart->load(SID);
    // The request must have reached the server before the chart is closed, otherwise no reply
    // would be in flight.
    ASSERT_TRUE(http.wait_for_requests(1));
    chart->deactivate();
    testkit::pump(400);
    EXPECT_TRUE(chart->state().empty());
    EXPECT_TRUE(chart->closed());
    chart->set_timeframe(3);  // a closed chart requests nothing
    testkit::pump(50);
    EXPECT_EQ(chart_requests().size(), 1);
}

TEST_F(ScreenTest, BackfillAfterALotChangeIsDropped)
{
    // Quick windows get 3 candles and whole histories 9. Only the history without a lot is
    // delayed, so it arrives after the lot switch has been answered.
    http.route("GET", CHART_PATH, [](const RecordedRequest& r) {
        ReplySpec spec;
        spec.candles = r.has_query(QStringLiteral("lookback_minutes")) ? 3 : 9;
        HttpResponse reply = HttpResponse::json(chart_reply(spec));
        if (!r.has_query(QStringLiteral("lookback_minutes")) && !r.has_query(QStringLiteral("lot_base"))) {
            reply.delayed(300);  // the backfill of the first load
        }
        return reply;
    });
    chart->load(SID);
    ASSERT_TRUE(wait_until([&] { return chart->loaded(); }));
    chart->set_lot(wire::Decimal(7));
    // Three requests are expected: the quick window, its backfill and the history for lot 7.
    ASSERT_TRUE(wait_until([&] { return chart->lot() == wire::Decimal(7) && chart_requests().size() >= 3; }));
    testkit::pump(450);
    EXPECT_EQ(chart->state().size(), 9u);
    EXPECT_EQ(chart->lot(), wire::Decimal(7));
    EXPECT_TRUE(chart->lookback() == std::nullopt);
}

TEST_F(ScreenTest, RefusedLoadReportsTheErrorAndKeepsWhatWasShown)
{
    http.route("GET", CHART_PATH, HttpResponse::json(R"({"detail":"boom"})", 500));
    QStringList errors;
    chart->on_error = [&](const QString& e) { errors << e; };
    chart->load(SID);
    ASSERT_TRUE(wait_until([&] { return !errors.isEmpty(); }));
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Chart load error: "))) << errors[0].toStdString();
    EXPECT_FALSE(chart->loaded());
    testkit::pump(50);
    EXPECT_EQ(ws.handshakes().size(), 0);  // no stream without a view
}

TEST_F(ScreenTest, TicksUpdateTheChartAndATickOfAnotherBindingIsDropped)
{
    http.route("GET", CHART_PATH, quick_and_full(ReplySpec{}, ReplySpec{}));
    int changes = 0;
    chart->load(SID);
    ASSERT_TRUE(wait_until([&] { return chart->loaded() && chart_requests().size() == 2; }));
    ASSERT_TRUE(ws.wait_for_connections(1));
    // This leaves time for the backfill to be drawn before the callback is set, so that changes
    // counts ticks alone.
    testkit::pump(50);
    chart->on_data_changed = [&] { ++changes; };
    const plot::Range before = chart->plot()->x_range();
    // The three candles have indexes 0 to 2, so a tick for index 2 updates the last bar and one
    // for index 3 adds a fourth.
    ws.send_text(tick_json(2, QStringLiteral("0.0125")));
    ASSERT_TRUE(wait_until([&] { return changes == 1; }));
    EXPECT_EQ(chart->current_spread_gross(), wire::Decimal::from_string(std::string_view("0.0125")));
    EXPECT_EQ(chart->plot()->x_range().lo, before.lo);  // same bar: the window stays
    ws.send_text(tick_json(3, QStringLiteral("0.02")));
    ASSERT_TRUE(wait_until([&] { return changes == 2; }));
    EXPECT_EQ(chart->state().size(), 4u);
    EXPECT_DOUBLE_EQ(chart->plot()->x_range().lo, before.lo + 1);  // a new bar: one bar to the right
    // The random id belongs to no binding of this chart, so the tick must neither add bar 4 nor
    // report a change.
    ws.send_text(tick_json(4, QStringLiteral("0.03"), QUuid::createUuid()));
    testkit::pump(100);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(chart->state().size(), 4u);
}

TEST_F(ScreenTest, ADroppedStreamMarksTheChartStaleUntilTheFirstFrameAfterTheReconnect)
{
    http.route("GET", CHART_PATH, quick_and_full(ReplySpec{}, ReplySpec{}));
    chart->load(SID);
    ASSERT_TRUE(wait_until([&] { return chart->loaded() && chart_requests().size() == 2; }));
    ASSERT_TRUE(ws.wait_for_connections(1));
    QLabel* mark = chart->offline_mark();
    // isVisibleTo asks whether the mark would show if the chart did. isVisible would be false for
    // as long as the chart's own window is not shown.
    EXPECT_FALSE(mark->isVisibleTo(chart.get()));

    ws.close();
    ASSERT_TRUE(wait_until([&] { return mark->isVisibleTo(chart.get()); }));
    EXPECT_EQ(mark->text(), i18n::t(u"chart.offline"));
    EXPECT_EQ(mark->textFormat(), Qt::PlainText);
    EXPECT_EQ(chart->state().size(), 3u);  // what was shown stays

    // A new connection alone proves nothing yet; its first frame does.
    ASSERT_TRUE(ws.wait_for_connections(2));
    // The pump gives the new connection time to clear the mark wrongly.
    testkit::pump(50);
    EXPECT_TRUE(mark->isVisibleTo(chart.get()));
    ws.send_text(tick_json(3, QStringLiteral("0.02")));
    ASSERT_TRUE(wait_until([&] { return chart->state().size() == 4u; }));
    EXPECT_FALSE(mark->isVisibleTo(chart.get()));

    // Down again, then closed: a closed chart carries no mark.
    ws.drop();
    ASSERT_TRUE(wait_until([&] { return mark->isVisibleTo(chart.get()); }));
    chart->deactivate();
    EXPECT_FALSE(mark->isVisibleTo(chart.get()));
}

TEST_F(ScreenTest, NewBarWhileThePlotIsPannedAwayLeavesTheView)
{
    http.route("GET", CHART_PATH, quick_and_full(ReplySpec{}, ReplySpec{}));
    chart->load(SID);
    ASSERT_TRUE(wait_until([&] { return chart->loaded() && chart_requests().size() == 2; }));
    ASSERT_TRUE(ws.wait_for_connections(1));
    // Emitting the signal stands in for a pan by the user. It switches the automatic window off,
    // and the new bar then no longer moves the view by one.
    emit chart->plot()->user_changed_range();
    EXPECT_FALSE(chart->auto_window());
    const plot::Range before = chart->plot()->x_range();
    ws.send_text(tick_json(3, QStringLiteral("0.02")));
    ASSERT_TRUE(wait_until([&] { return chart->state().size() == 4; }));
    EXPECT_DOUBLE_EQ(chart->plot()->x_range().lo, before.lo);
}

TEST_F(ScreenTest, ABarThatCameWhileTheHistoryWasOnItsWayIsKept)
{
    // The whole history is late: the stream, already open for these choices, brings a new bar
    // first. Whichever comes first, the chart ends with the history and the bar.
    http.route("GET", CHART_PATH, [](const RecordedRequest& r) {
        // Both replies end at bar 2, so bar 3 can come only from the stream.
        HttpResponse reply = HttpResponse::json(chart_reply(ReplySpec{}));
        if (!r.has_query(QStringLiteral("lookback_minutes"))) {
            reply.delay_ms = 300;
        }
        return reply;
    });
    chart->load(SID);
    ASSERT_TRUE(wait_until([&] { return chart->loaded() && chart_requests().size() == 2; }));
    ASSERT_TRUE(ws.wait_for_connections(1));
    ws.send_text(tick_json(3, QStringLiteral("0.02")));
    // An empty lookback shows that the late history has replaced the quick view; only after that
    // does a count of 4 prove that the bar survived it.
    ASSERT_TRUE(wait_until([&] { return !chart->lookback().has_value(); }));
    ASSERT_TRUE(wait_until([&] { return chart->state().size() == 4; }));
    testkit::pump(50);
    EXPECT_EQ(chart->state().size(), 4u);
    EXPECT_EQ(chart->state().candle_at(3)->close, wire::Decimal::from_string(std::string_view("0.02")));
}

TEST_F(ScreenTest, ANewBindingsFirstBarsByTickAreFramedInTheAutomaticWindow)
{
    ReplySpec empty;
    empty.candles = 0;
    http.route("GET", CHART_PATH, HttpResponse::json(chart_reply(empty)));
    chart->load(SID);
    ASSERT_TRUE(wait_until([&] { return chart->loaded() && chart_requests().size() == 2; }));
    ASSERT_TRUE(ws.wait_for_connections(1));
    testkit::pump(50);
    // The range is read again at each call, and y is in percent, so a tick of 0.0047 is looked for
    // at 0.47.
    const auto contains = [&](double y) {
        const plot::Range r = chart->plot()->y_range();
        return r.lo <= y && y <= r.hi;
    };
    // The first bar, far from the axis the empty chart had: framed, one bar's width of 30.
    ws.send_text(tick_json(0, QStringLiteral("0.0047")));
    ASSERT_TRUE(wait_until([&] { return chart->state().size() == 1; }));
    testkit::pump(20);
    EXPECT_TRUE(contains(0.47));
    EXPECT_GE(chart->plot()->x_range().size(), 30.0);
    // Bar 0 is centred at x = 0, so the window has to start left of it to show the bar's left
    // side.
    EXPECT_LE(chart->plot()->x_range().lo, -0.4);
    // A later bar outside the window brings the window with it; one inside keeps the zoom.
    ws.send_text(tick_json(1, QStringLiteral("0.03")));
    ASSERT_TRUE(wait_until([&] { return chart->state().size() == 2; }));
    testkit::pump(20);
    EXPECT_TRUE(contains(3.0));
    EXPECT_TRUE(contains(0.47));
    const plot::Range zoom = chart->plot()->y_range();
    // This tick updates bar 1 to 2.0 percent, which lies between 0.47 and 3.0 and so is already in
    // view. The size stays 2, so the wait watches the spread instead.
    ws.send_text(tick_json(1, QStringLiteral("0.02")));
    ASSERT_TRUE(wait_until(
        [&] { return chart->current_spread_gross() == wire::Decimal::from_string(std::string_view("0.02")); }));
    testkit::pump(20);
    EXPECT_EQ(chart->plot()->y_range().lo, zoom.lo);
    EXPECT_EQ(chart->plot()->y_range().hi, zoom.hi);
}

TEST_F(ScreenTest, CurrentSpreadWithoutBarsIsNone)
{
    // Nothing has been loaded, and the missing value is reported as nullopt, not as a spread of
    // zero.
    EXPECT_EQ(chart->current_spread_gross(), std::nullopt);
}

}  // namespace
}  // namespace qv::screens::chart
