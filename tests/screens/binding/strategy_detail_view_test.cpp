/*
 * Drives the whole binding screen against a local HTTP server and WebSocket server, from the first
 * empty view to loading, streaming, refresh and closing. Most tests load the binding, send frames
 * over the stream, and read the result from child widgets found by object name. Replies can be
 * delayed or refused to check that late, outdated or failed work does not alter the screen. Since
 * network work finishes later, a test waits for a condition or lets the event loop run for a while
 * before it asserts that nothing happened.
 */
#include "binding_fixture.h"

#include "qv_term_desktop/kit/plot/lines.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/screens/binding/wide_combo.h"
#include "qv_term_desktop/screens/common/chartstyle.h"
#include "qv_term_desktop/screens/common/data_curtain.h"
#include "qv_term_desktop/screens/common/data_tables.h"
#include "qv_term_desktop/screens/levels/levels_panel.h"
#include "qv_term_desktop/screens/quick_trade/quick_trade_view.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace qv::screens::binding::testing {
namespace {

constexpr const char* CONV = "a_short_b_long";
constexpr const char* DIV = "a_long_b_short";

// Compares the whole path, so a count for the binding itself leaves out its sub-paths such as
// /session and /positions.
int requests(testkit::LoopbackHttpServer& server, const QByteArray& method, const QString& path)
{
    int n = 0;
    for (const auto& r : server.requests()) {
        n += r.method == method && r.path == path ? 1 : 0;
    }
    return n;
}

TEST_F(BindingScreenTest, BuiltScreenIsEmptyAndCallsNothing)
{
    // Runs the event loop first, so a request queued by the constructor would have been sent by
    // now.
    testkit::pump(50);
    EXPECT_TRUE(http.requests().isEmpty());
    EXPECT_EQ(ws.accepted_count(), 0);
    EXPECT_EQ(child<QLabel>("name_label")->text(), QStringLiteral("—"));
    EXPECT_FALSE(child<QPushButton>("edit_button")->isEnabled());
    EXPECT_EQ(child<QLabel>("round_trip")->text(), QStringLiteral("Entry → Exit:  —"));
    EXPECT_TRUE(child<QLabel>("delisting_banner")->isHidden());
}

TEST_F(BindingScreenTest, LoadEngagesLoadsAndStreams)
{
    QStringList titles;
    // Collects every call, so the comparison below also proves that the title was reported exactly
    // once.
    view->on_title = [&](const QString& name) { titles << name; };
    load_and_wait();
    EXPECT_EQ(requests(http, "POST", BASE + QStringLiteral("/session")), 1);
    EXPECT_EQ(child<QLabel>("name_label")->text(), QStringLiteral("BTC pair"));
    EXPECT_EQ(titles, QStringList{QStringLiteral("BTC pair")});
    EXPECT_TRUE(child<QPushButton>("edit_button")->isEnabled());
    EXPECT_TRUE(view->flipped());  // convergence by default
    // Button 0 is convergence, in keeping with flipped() being true; leg A is then the short one.
    EXPECT_TRUE(child<QAbstractButton>(QStringLiteral("polarity_%1").arg(0))->isChecked());
    EXPECT_TRUE(child<QAbstractButton>(QStringLiteral("polarity_%1").arg(0))->isEnabled());
    EXPECT_EQ(child<QLabel>(QStringLiteral("role_label_%1").arg(0))->text(), QStringLiteral("SHORT"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("leg_label_%1").arg(1))->text(), QStringLiteral("BYBIT:BTCUSDT"));
    EXPECT_EQ(child<widgets::StatusLine>("status_line")->idle(), QStringLiteral("Online"));
    ASSERT_FALSE(ws.handshakes().isEmpty());
    EXPECT_TRUE(ws.handshakes().last().request.path.startsWith(QStringLiteral("/ws/strategy")));

    // The first chart view gives the base axis: both charts get their captions.
    ASSERT_TRUE(testkit::wait_until(
        [&] { return child<chart::ChartScreen>("entry_chart")->axis_caption().startsWith(u"Entry · "); }));
    EXPECT_TRUE(child<chart::ChartScreen>("exit_chart")->axis_caption().startsWith(u"Exit · "));
    // The list entries reuse the chart captions, which are known once the base axis is. The closed
    // combo shows a shorter text of its own.
    EXPECT_EQ(child<WideCombo>("show_combo")->itemText(0), child<chart::ChartScreen>("entry_chart")->axis_caption());
    EXPECT_EQ(child<WideCombo>("show_combo")->face_text(), QStringLiteral("Both"));

    // Neither leg has a connection: no balance, and the tooltip names the exchange.
    EXPECT_EQ(child<QLabel>(QStringLiteral("balance_label_%1").arg(0))->text(), QStringLiteral("—"));
    EXPECT_TRUE(
        child<QLabel>(QStringLiteral("balance_label_%1").arg(0))->toolTip().startsWith(u"No connection to BINANCE"));

    // Edit hands the current detail over.
    std::optional<QString> edited;
    // Starts out empty, so the comparison also fails if the callback is not run at all.
    view->on_edit = [&](const contracts::BindingDetail& d) { edited = d.name; };
    child<QPushButton>("edit_button")->click();
    EXPECT_EQ(edited, QStringLiteral("BTC pair"));
}

TEST_F(BindingScreenTest, FramesRouteLevelsAndCheckingTheOtherPolarityReroutes)
{
    load_and_wait();
    // Two convergence levels and one divergence level. All three are kept in drawn_fills(), but
    // just those of the selected polarity reach the charts.
    const Json fills = Json::array({fill_json(0, "entry", CONV, "0.0045"), fill_json(1, "exit", CONV, "0.001"),
                                    fill_json(2, "entry", DIV, "0.002")});
    send_frame(frame_text(fills), [&] { return view->drawn_fills().size() == 3; });
    EXPECT_TRUE(child<chart::ChartScreen>("entry_chart")->level_line(QStringLiteral("entry"), 0));
    EXPECT_FALSE(child<chart::ChartScreen>("entry_chart")->level_line(QStringLiteral("entry"), 2));
    EXPECT_TRUE(child<chart::ChartScreen>("exit_chart")->level_line(QStringLiteral("exit"), 1));
    // The exit chart also shows the entry level, as a reference line named after its side and
    // index.
    ASSERT_TRUE(child<chart::ChartScreen>("exit_chart")->ref_line(QStringLiteral("entry-0")));
    EXPECT_NE(child<QLabel>("round_trip")->text(), QStringLiteral("Entry → Exit:  —"));

    // The same frame again draws nothing anew.
    const int pushes = view->chart_pushes();
    // The condition is true from the start, so this call does not wait for any effect; the pause
    // after it gives the frame time to arrive.
    send_frame(frame_text(fills), [&] { return true; });
    testkit::pump(100);
    EXPECT_EQ(view->chart_pushes(), pushes);

    // Checking the active button does nothing; the other one re-filters everything.
    child<QAbstractButton>(QStringLiteral("polarity_%1").arg(0))->click();
    EXPECT_TRUE(view->flipped());
    EXPECT_EQ(view->chart_pushes(), pushes);
    // No new frame is sent: the switch filters the fills already held, so the lines change within
    // the click itself.
    child<QAbstractButton>(QStringLiteral("polarity_%1").arg(1))->click();
    EXPECT_FALSE(view->flipped());
    EXPECT_TRUE(child<chart::ChartScreen>("entry_chart")->level_line(QStringLiteral("entry"), 2));
    EXPECT_FALSE(child<chart::ChartScreen>("entry_chart")->level_line(QStringLiteral("entry"), 0));
    EXPECT_FALSE(child<chart::ChartScreen>("exit_chart")->ref_line(QStringLiteral("entry-0")));
    EXPECT_TRUE(child<chart::ChartScreen>("exit_chart")->ref_line(QStringLiteral("entry-2")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("role_label_%1").arg(0))->text(), QStringLiteral("LONG"));
}

TEST_F(BindingScreenTest, CombinedLineViewPutsEveryLineOnTheEntryChart)
{
    // Saved before the view is built, because the view picks up the stored choice when it is
    // constructed.
    common::save_view({1, QStringLiteral("line"), QStringLiteral("combined")});
    view.reset();
    config::DesktopSettings settings;
    settings.api_url = ws.http_base();
    view = std::make_unique<StrategyDetailView>(client.get(), settings);
    view->resize(1200, 800);
    view->show();
    // A line view offers a fourth item for the combined chart, which the candle view does not
    // have.
    EXPECT_EQ(child<WideCombo>("show_combo")->count(), 4);
    EXPECT_EQ(child<WideCombo>("show_combo")->currentData().toString(), QStringLiteral("combined"));
    EXPECT_TRUE(child<chart::ChartScreen>("exit_chart")->isHidden());

    load_and_wait();
    const Json fills = Json::array({fill_json(0, "entry", CONV, "0.0045"), fill_json(1, "exit", CONV, "0.001")});
    send_frame(frame_text(fills), [&] { return view->drawn_fills().size() == 2; });
    EXPECT_TRUE(child<chart::ChartScreen>("entry_chart")->level_line(QStringLiteral("entry"), 0));
    EXPECT_TRUE(child<chart::ChartScreen>("entry_chart")->level_line(QStringLiteral("exit"), 1));
    // In the combined view the exit chart is hidden and gets neither levels nor reference lines,
    // since all levels are on the entry chart.
    EXPECT_FALSE(child<chart::ChartScreen>("exit_chart")->level_line(QStringLiteral("exit"), 1));
    EXPECT_FALSE(child<chart::ChartScreen>("exit_chart")->ref_line(QStringLiteral("entry-0")));

    // Candles cannot be combined: three items, "Both", both charts, saved.
    child<QComboBox>("kind_combo")->setCurrentIndex(0);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the test emits it by
    // hand to run the same handler.
    emit child<QComboBox>("kind_combo")->activated(0);
    EXPECT_EQ(child<WideCombo>("show_combo")->count(), 3);
    EXPECT_EQ(child<WideCombo>("show_combo")->currentData().toString(), QStringLiteral("both"));
    EXPECT_FALSE(child<chart::ChartScreen>("exit_chart")->isHidden());
    // The fallback to "both" is written to the settings too, so the next screen does not open with
    // candles and a combined view.
    EXPECT_EQ(common::view(), (common::ViewPrefs{1, QStringLiteral("candles"), QStringLiteral("both")}));
    EXPECT_TRUE(child<chart::ChartScreen>("exit_chart")->ref_line(QStringLiteral("entry-0")));
}

TEST_F(BindingScreenTest, HiddenScreenParksOnlyTheLatestFrame)
{
    load_and_wait();
    view->hide();
    // A hidden screen does not draw the frame but keeps it, and the pending flag shows that it has
    // arrived.
    send_frame(frame_text(Json::array({fill_json(0, "entry", CONV, "0.001")})),
               [&] { return view->session()->has_pending_frame(); });
    const Json second = Json::array({fill_json(0, "entry", CONV, "0.002"), fill_json(1, "entry", CONV, "0.003")});
    // Sent directly and followed by a fixed pause: a frame is already pending, so waiting for that
    // flag would succeed before this one arrives.
    ASSERT_TRUE(ws.send_text(frame_text(second), binding_connection()));
    testkit::pump(200);
    EXPECT_TRUE(view->drawn_fills().isEmpty());
    view->show();
    // show() applies the parked frame at once, without waiting for the next one from the stream.
    EXPECT_FALSE(view->session()->has_pending_frame());
    ASSERT_EQ(view->drawn_fills().size(), 2);
    // The value comes from the second frame. Parking replaces the earlier frame, so work does not
    // pile up while the screen is hidden.
    EXPECT_EQ(view->drawn_fills()[0].spread_gross, Decimal::from_string("0.002"));
}

TEST_F(BindingScreenTest, OnlyTheNewestDetailLoadApplies)
{
    int served = 0;
    // The first request gets its reply 400 ms late and later ones get theirs at once, so the
    // replies arrive in reverse order.
    http.route("GET", BASE, [&](const testkit::RecordedRequest&) {
        ++served;
        // The first load's reply comes late, after the second load has finished.
        return served == 1 ? json_reply(detail_json("old")).delayed(400) : json_reply(detail_json("new"));
    });
    view->load(SID);
    // Makes sure the first request has reached the server; otherwise the reload could take its
    // place as number one and the delay would hit the wrong load.
    ASSERT_TRUE(testkit::wait_until([&] { return served == 1; }));
    view->reload_detail();
    ASSERT_TRUE(testkit::wait_until([&] { return view->session()->detail().has_value(); }));
    EXPECT_EQ(child<QLabel>("name_label")->text(), QStringLiteral("new"));
    // Longer than the 400 ms delay, so the late reply has come in by now and must have been
    // dropped.
    testkit::pump(600);
    EXPECT_EQ(child<QLabel>("name_label")->text(), QStringLiteral("new"));
    EXPECT_EQ(view->session()->detail()->name, QStringLiteral("new"));
}

TEST_F(BindingScreenTest, FailedFirstLoadReleasesTheHeldChartAndKeepsEditOff)
{
    // Replaces the fixture's route before the load, so that the very first detail request fails.
    http.route("GET", BASE, HttpResponse::json(R"({"detail":"gone"})", 404));
    view->load(SID);
    ASSERT_TRUE(testkit::wait_until(
        [&] { return child<widgets::StatusLine>("status_line")->text().startsWith(u"Load error: "); }));
    EXPECT_FALSE(child<QPushButton>("edit_button")->isEnabled());
    // The chart waits for the detail before it shows anything. A failed load has to end that wait
    // as well, or the chart would stay held for good.
    ASSERT_TRUE(testkit::wait_until([&] { return child<chart::ChartScreen>("entry_chart")->loaded(); }));
    EXPECT_FALSE(child<chart::ChartScreen>("entry_chart")->holding());
}

TEST_F(BindingScreenTest, DeactivateMidLoadLeavesNothingRunning)
{
    http.route("GET", BASE, json_reply(detail_json()).delayed(300));
    view->load(SID);
    // Waits for the stream to be open, so that deactivating has both a connection to close and a
    // detail request in flight.
    ASSERT_TRUE(ws.wait_for_connections(1));
    view->deactivate();
    // Leaving the screen closes the trading session on the server, even though the detail has not
    // arrived.
    ASSERT_TRUE(testkit::wait_until([&] { return requests(http, "DELETE", BASE + QStringLiteral("/session")) == 1; }));
    ASSERT_TRUE(ws.wait_for_disconnections(1));
    // Outlasts the 300 ms delay. The detail reply then finds a deactivated screen and must leave
    // the session and the name empty.
    testkit::pump(500);
    EXPECT_FALSE(view->session()->detail().has_value());
    EXPECT_EQ(child<QLabel>("name_label")->text(), QStringLiteral("—"));
    EXPECT_TRUE(child<chart::ChartScreen>("entry_chart")->closed());
    // Frames that still come are not applied.
    view->apply_frame(api::MergedBinding{});
    // Even a frame handed straight to the view is ignored after deactivation, so the guard does
    // not depend on the socket being closed.
    EXPECT_TRUE(view->drawn_fills().isEmpty());
}

TEST_F(BindingScreenTest, TabClosedMidLoad)
{
    http.route("GET", BASE, json_reply(detail_json()).delayed(300));
    view->load(SID);
    // The request must be at the server before the view is destroyed; otherwise there would be no
    // late reply to test.
    ASSERT_TRUE(testkit::wait_until([&] { return requests(http, "GET", BASE) == 1; }));
    view.reset();
    testkit::pump(600);  // the late reply reaches no screen
    // A load that went on after the detail would show up here as a request for positions.
    EXPECT_EQ(requests(http, "GET", BASE + QStringLiteral("/positions")), 0);
}

// Both cases refuse the session with status 409 and differ in the code alone. A delisted
// instrument turns the trading panels off and shows the banner, while any other refusal leaves
// them on and is reported in the status line.
TEST_F(BindingScreenTest, SessionRefusals)
{
    struct Case {
        const char* name;
        const char* code;
        bool disabled;
    };
    for (const Case c : {Case{"delisted", "instrument_delisted", true}, Case{"other", "exchange_down", false}}) {
        SCOPED_TRACE(c.name);
        const Json body{{"detail", std::string("refused ") + c.code}, {"code", c.code}};
        // The route is changed before the new view is created, and each case gets its own view, so
        // nothing from the previous refusal carries over.
        http.route("POST", BASE + QStringLiteral("/session"),
                   HttpResponse::json(QByteArray::fromStdString(body.dump()), 409));
        view.reset();
        config::DesktopSettings settings;
        settings.api_url = ws.http_base();
        view = std::make_unique<StrategyDetailView>(client.get(), settings);
        view->show();
        view->load(SID);
        ASSERT_TRUE(testkit::wait_until([&] { return view->session()->detail().has_value(); }));
        // The detail and the session refusal travel separately, so having the detail does not mean
        // that the refusal has been handled.
        testkit::pump(100);
        EXPECT_EQ(child<quick_trade::QuickTradePanel>("quick_panel")->isEnabled(), !c.disabled);
        EXPECT_EQ(child<levels::LevelsPanel>("levels_panel")->isEnabled(), !c.disabled);
        EXPECT_EQ(child<QLabel>("delisting_banner")->isHidden(), !c.disabled);
        if (!c.disabled) {
            EXPECT_TRUE(child<widgets::StatusLine>("status_line")->text().startsWith(u"Trading session not opened: "));
        } else {
            EXPECT_FALSE(child<QLabel>("delisting_banner")->text().isEmpty());
        }
    }
}

TEST_F(BindingScreenTest, SpotLegAndStreamLockHoldTheSwitch)
{
    // Perp-spot: fixed on the direction the spot leg forces.
    http.route("GET", BASE, json_reply(detail_json("spot pair", "spot")));
    load_and_wait();
    EXPECT_TRUE(view->flipped());
    EXPECT_FALSE(child<QAbstractButton>(QStringLiteral("polarity_%1").arg(0))->isEnabled());
    EXPECT_TRUE(child<QAbstractButton>(QStringLiteral("polarity_%1").arg(0))->toolTip().startsWith(u"Perp-Spot"));
    // A frame without a lock leaves the spot lock in place.
    send_frame(frame_text(Json::array({fill_json(0, "entry", CONV, "0.001")})),
               [&] { return view->drawn_fills().size() == 1; });
    EXPECT_FALSE(child<QAbstractButton>(QStringLiteral("polarity_%1").arg(0))->isEnabled());
}

TEST_F(BindingScreenTest, StreamLockMovesAndFreesTheSwitch)
{
    load_and_wait();
    // Names divergence as the locked side, the opposite of the default, so the lock has to move
    // the switch as well as disable it.
    const Json lock{{"polarity_lock", {{"dual", false}, {"locked", DIV}}}};
    send_frame(frame_text(Json::array(), lock), [&] { return !view->flipped(); });
    EXPECT_TRUE(child<QAbstractButton>(QStringLiteral("polarity_%1").arg(1))->isChecked());
    EXPECT_FALSE(child<QAbstractButton>(QStringLiteral("polarity_%1").arg(0))->isEnabled());
    EXPECT_TRUE(child<QAbstractButton>(QStringLiteral("polarity_%1").arg(1))
                    ->toolTip()
                    .startsWith(u"This account cannot hold both sides"));
    // This frame carries no lock entry at all, and that alone is enough to lift the earlier lock.
    send_frame(frame_text(Json::array()),
               [&] { return child<QAbstractButton>(QStringLiteral("polarity_%1").arg(0))->isEnabled(); });
    EXPECT_TRUE(child<QAbstractButton>(QStringLiteral("polarity_%1").arg(1))->toolTip().startsWith(u"Convergence:"));
    EXPECT_FALSE(view->flipped());  // the switch stays where the lock left it
}

TEST_F(BindingScreenTest, DraggedLevelStaysUntilAFrameConfirmsIt)
{
    // The service accepts the change with an empty reply, so confirmation has to come from the
    // frames.
    http.route("PATCH", BASE + QStringLiteral("/levels/0"), HttpResponse::json("{}"));
    load_and_wait();
    send_frame(frame_text(Json::array({fill_json(0, "entry", CONV, "0.0120")})),
               [&] { return view->drawn_fills().size() == 1; });
    child<chart::ChartScreen>("entry_chart")
        ->on_level_dragged(QStringLiteral("entry"), 0, Decimal::from_string("0.0123"));
    // The dragged value is in place at once, before the service has answered.
    EXPECT_EQ(view->drawn_fills()[0].spread_gross, Decimal::from_string("0.0123"));
    // The pointer is kept across the frames below, which move the existing line instead of
    // replacing it.
    const plot::InfiniteLine* line = child<chart::ChartScreen>("entry_chart")->level_line(QStringLiteral("entry"), 0);
    ASSERT_TRUE(line);
    // The chart plots percent: 0.0123 * 100 = 1.23.
    EXPECT_NEAR(line->value(), 1.23, 1e-9);
    // Frames still reporting the old value keep the dragged one, every one of them.
    for (int frame = 0; frame < 3; ++frame) {
        // The old value lies 0.0003 away from the dragged one, which is more than the tolerance of
        // 0.00005. Several frames are sent because a drag remembered for just one frame would jump
        // back on the second.
        send_frame(frame_text(Json::array({fill_json(0, "entry", CONV, "0.0120")})), [&] { return true; });
        testkit::pump(100);
        EXPECT_EQ(view->drawn_fills()[0].spread_gross, Decimal::from_string("0.0123")) << "frame " << frame;
        EXPECT_NEAR(line->value(), 1.23, 1e-9) << "frame " << frame;
    }
    // Within 0.00005 the service's value takes over, and later frames show as they come.
    send_frame(frame_text(Json::array({fill_json(0, "entry", CONV, "0.01234")})),
               [&] { return view->drawn_fills()[0].spread_gross == Decimal::from_string("0.01234"); });
    // 0.01234 was within 0.00004 of the drag and ended it. That is why 0.0100, far from the
    // dragged 0.0123, is now shown as it is.
    send_frame(frame_text(Json::array({fill_json(0, "entry", CONV, "0.0100")})),
               [&] { return view->drawn_fills()[0].spread_gross == Decimal::from_string("0.0100"); });

    // A level removed before the service confirmed its drag takes the drag with it.
    child<chart::ChartScreen>("entry_chart")
        ->on_level_dragged(QStringLiteral("entry"), 0, Decimal::from_string("0.0150"));
    EXPECT_EQ(view->drawn_fills()[0].spread_gross, Decimal::from_string("0.0150"));
    // The frame without the level also discards its pending drag. If it did not, the level coming
    // back at 0.0100 would be shown at the stale 0.0150.
    send_frame(frame_text(Json::array()), [&] { return view->drawn_fills().isEmpty(); });
    send_frame(frame_text(Json::array({fill_json(0, "entry", CONV, "0.0100")})),
               [&] { return view->drawn_fills().size() == 1; });
    EXPECT_EQ(view->drawn_fills()[0].spread_gross, Decimal::from_string("0.0100"));
}

TEST_F(BindingScreenTest, RefusedTokenEndsTheStreamWithoutRetrying)
{
    // A 401 means that the token is refused, which another attempt with the same token would not
    // cure. The detail still loads, since it goes over HTTP.
    ws.refuse_handshakes(401);
    view->load(SID);
    ASSERT_TRUE(testkit::wait_until([&] { return view->session()->detail().has_value(); }));
    // Counts by path, because other streams may also try to connect to the same server.
    auto strategy_handshakes = [&] {
        int n = 0;
        for (const auto& h : ws.handshakes()) {
            n += h.request.path.startsWith(u"/ws/strategy") ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(testkit::wait_until([&] { return strategy_handshakes() == 1; }));
    testkit::pump(2600);  // past the reconnection delay
    EXPECT_EQ(strategy_handshakes(), 1);
}

TEST_F(BindingScreenTest, LotCombo)
{
    // Calls the chart's callback directly, so no load is needed. With a single lot there is
    // nothing to choose and the combo stays off.
    child<chart::ChartScreen>("entry_chart")
        ->on_lots_changed({Decimal::from_string("0.010")}, Decimal::from_string("0.010"));
    EXPECT_FALSE(child<QComboBox>("lot_combo")->isEnabled());
    child<chart::ChartScreen>("entry_chart")
        ->on_lots_changed({Decimal::from_string("0.010"), Decimal::from_string("0.05")}, Decimal::from_string("0.05"));
    EXPECT_TRUE(child<QComboBox>("lot_combo")->isEnabled());
    EXPECT_EQ(child<QComboBox>("lot_combo")->currentText(), QStringLiteral("0.05"));
    // Trailing zeros are dropped for display: 0.010 reads 0.01.
    EXPECT_EQ(child<QComboBox>("lot_combo")->itemText(0), QStringLiteral("0.01"));
}

TEST_F(BindingScreenTest, RefreshButtonFlashesAndReloads)
{
    load_and_wait();
    // Counted after the first load, so the check below sees just the request made by the button.
    const int before = requests(http, "GET", BASE);
    QPushButton* refresh = nullptr;
    // The button is looked up by the start of its tooltip, so changing that text breaks this test.
    for (QPushButton* b : view->findChildren<QPushButton*>()) {
        if (b->toolTip().startsWith(u"Refresh — reload")) {
            refresh = b;
        }
    }
    ASSERT_TRUE(refresh);
    refresh->click();
    EXPECT_EQ(child<widgets::StatusLine>("status_line")->text(), QStringLiteral("Refreshed"));
    ASSERT_TRUE(testkit::wait_until([&] { return requests(http, "GET", BASE) == before + 1; }));
    ASSERT_TRUE(ws.wait_for_connections(2));
}

}  // namespace
}  // namespace qv::screens::binding::testing

namespace qv::screens::binding::testing {
namespace {

// The stored binding frame, moved to this screen's binding.
QString stored_frame()
{
    QString text = QString::fromUtf8(testkit::read_data(QStringLiteral("frames/binding_frame.json")));
    return text.replace(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"), QString::fromLatin1(SID_TEXT));
}

TEST_F(BindingScreenTest, CurtainTablesRenderOnlyWhileOpenAndRefreshEmptiesThem)
{
    load_and_wait();
    // The frame has arrived and its levels are drawn before the tables are checked, so an empty
    // table means "not rendered" and not "no data yet".
    send_frame(stored_frame(), [&] { return view->drawn_fills().size() == 3; });
    EXPECT_EQ(child<common::DataTables>("data_tables")->orders->model()->rowCount(), 0);  // closed: nothing rendered
    // Opening the curtain fills the tables from data already received; no further frame is sent.
    child<common::DataCurtain>("curtain")->flip();
    ASSERT_TRUE(child<common::DataCurtain>("curtain")->expanded());
    EXPECT_GT(child<common::DataTables>("data_tables")->orders->model()->rowCount(), 0);
    EXPECT_GT(child<common::DataTables>("data_tables")->positions->model()->rowCount(), 0);
    EXPECT_EQ(child<common::DataTables>("data_tables")->pair->model()->rowCount(),
              0);  // its one block has a single leg: no deal
    EXPECT_EQ(child<common::DataTables>("data_tables")->stats->model()->rowCount(), 1);

    for (QPushButton* b : view->findChildren<QPushButton*>()) {
        if (b->toolTip().startsWith(u"Refresh — reload")) {
            b->click();
        }
    }
    EXPECT_EQ(child<widgets::StatusLine>("status_line")->text(), QStringLiteral("Refreshed"));
    EXPECT_EQ(child<common::DataTables>("data_tables")->orders->model()->rowCount(), 0);
    EXPECT_EQ(child<common::DataTables>("data_tables")->pair->model()->rowCount(), 0);
    // The statistics table keeps its one row after a refresh, unlike the orders and the deals,
    // which are emptied.
    EXPECT_EQ(child<common::DataTables>("data_tables")->stats->model()->rowCount(), 1);
}

// A slow first load reads as loading, and a stream that drops leaves what is shown muted and the
// trading panels off until the binding's data flows again.
TEST_F(BindingScreenTest, LoadingAndOfflineShowAsSuchAndKeepTradesBack)
{
    http.route("GET", BASE, json_reply(detail_json()).delayed(600));
    view->load(SID);
    // Well within the 600 ms delay, so the screen is caught while it is still loading.
    testkit::pump(100);
    ASSERT_FALSE(view->session()->detail().has_value());
    EXPECT_EQ(child<QLabel>("collection_label")->text(), QStringLiteral("Loading…"));
    EXPECT_FALSE(child<quick_trade::QuickTradePanel>("quick_panel")->isEnabled());
    EXPECT_FALSE(child<levels::LevelsPanel>("levels_panel")->isEnabled());

    ASSERT_TRUE(testkit::wait_until([&] { return view->session()->detail().has_value(); }));
    ASSERT_TRUE(ws.wait_for_connections(1));
    testkit::pump(50);
    EXPECT_EQ(child<QLabel>("collection_label")->text(), QStringLiteral("active"));
    // Kept for comparison: the style must differ while offline and come back exactly once data
    // flows again.
    const QString live_style = child<QLabel>("collection_label")->styleSheet();
    EXPECT_TRUE(child<quick_trade::QuickTradePanel>("quick_panel")->isEnabled());
    EXPECT_TRUE(child<levels::LevelsPanel>("levels_panel")->isEnabled());

    // The connection number is remembered so that the reconnected stream can be told from the
    // closed one.
    const int first = binding_connection();
    // Code 1000 is the WebSocket code for a normal close. The screen still treats it as a lost
    // stream and reconnects.
    ASSERT_TRUE(ws.close(1000, {}, first));
    ASSERT_TRUE(testkit::wait_until([&] { return !child<quick_trade::QuickTradePanel>("quick_panel")->isEnabled(); }));
    EXPECT_EQ(child<widgets::StatusLine>("status_line")->idle(),
              QStringLiteral("No connection. Check your internet connection"));
    EXPECT_FALSE(child<levels::LevelsPanel>("levels_panel")->isEnabled());
    EXPECT_EQ(child<QLabel>("collection_label")->text(), QStringLiteral("active")) << "the last known state stays";
    EXPECT_NE(child<QLabel>("collection_label")->styleSheet(), live_style) << "muted while it may be stale";

    // The stream reconnects by itself; its first frame brings the panels back.
    ASSERT_TRUE(testkit::wait_until([&] { return binding_connection() != first; }, 10000));
    // A new connection alone does not turn the panels on; it takes a frame, because until then the
    // data on show may be out of date.
    send_frame(frame_text(Json::array(), Json{{"collecting", true}}),
               [&] { return child<quick_trade::QuickTradePanel>("quick_panel")->isEnabled(); });
    EXPECT_TRUE(child<levels::LevelsPanel>("levels_panel")->isEnabled());
    EXPECT_EQ(child<QLabel>("collection_label")->styleSheet(), live_style);
    EXPECT_EQ(child<widgets::StatusLine>("status_line")->idle(), QStringLiteral("Online"));
}

}  // namespace
}  // namespace qv::screens::binding::testing
