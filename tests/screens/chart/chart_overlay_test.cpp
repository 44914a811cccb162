/*
 * Exercises what a chart draws over its bars: level, average and reference lines with their
 * plates, the crosshair, the slippage arrow, the legend and the colours. Bars come over HTTP from
 * a local server, after which tests call the chart's setters and read back the line and label
 * objects. The vertical axis is in percent while levels arrive as fractions, so most expected
 * values are the input times 100. Pixel positions are valid only after a range has been set and
 * the plot updated, hence the pumps before a drag or a pointer move.
 */
#include "qv_term_desktop/kit/design/runtime.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/colorpick.h"
#include "qv_term_desktop/kit/plot/arrow.h"
#include "qv_term_desktop/kit/plot/curves.h"
#include "qv_term_desktop/kit/plot/lines.h"
#include "qv_term_desktop/kit/plot/plot_widget.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/chart/chart_screen.h"
#include "qv_term_desktop/screens/chart/plates.h"
#include "qv_term_desktop/screens/common/chartstyle.h"

#include "screens/chart/screen_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QWheelEvent>

namespace qv::screens::chart {
namespace {

using namespace testing;
using contracts::LevelFillView;
using testkit::HttpResponse;
using testkit::wait_until;

// The gross spread is a fraction, and the side is left at its default, which the chart files under
// "entry". Only the filled volume is set, so a plate shows a dash in place of the second volume
// figure.
LevelFillView level(std::int64_t idx, const char* gross, const QString& polarity = QStringLiteral("a_long_b_short"))
{
    LevelFillView l;
    l.idx = idx;
    l.spread_gross = wire::Decimal::from_string(std::string_view(gross));
    l.polarity = polarity;
    l.filled_base = wire::Decimal(2);
    return l;
}

class Overlay : public ScreenTest {
protected:
    // Waits for two chart requests as well as loaded(), then lets events settle. A failed ASSERT
    // here leaves only this helper, so the calling test goes on and fails at its own checks.
    void load_bars(ReplySpec spec = {})
    {
        http.route("GET", CHART_PATH, HttpResponse::json(chart_reply(spec)));
        chart->load(SID);
        ASSERT_TRUE(wait_until([&] { return chart->loaded() && chart_requests().size() == 2; }));
        testkit::pump(20);
    }

    // The y argument is in percent, the x argument is a bar index.
    QPointF pixel_of(double x, double y) const { return chart->plot()->map_from_chart({x, y}); }

    // Calls the handler directly and demands that it takes the event. A wheel turn that is meant
    // to be left alone therefore needs its own event.
    void wheel(int delta, Qt::KeyboardModifiers modifiers)
    {
        QWheelEvent event(QPointF(200, 150), QPointF(200, 150), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        EXPECT_TRUE(chart->plot()->on_wheel(&event));
    }
};

TEST_F(Overlay, LevelsOfTheOtherPolarityAreMirroredAndDraggingReportsTheGross)
{
    load_bars();
    std::optional<std::tuple<QString, std::int64_t, wire::Decimal>> dragged;
    chart->on_level_dragged = [&](const QString& side, std::int64_t idx, const wire::Decimal& gross) {
        dragged = std::make_tuple(side, idx, gross);
    };
    LevelRanks ranks;
    // The rank belongs to level index 1 and replaces the index on the plate: level 1 reads "Entry
    // 2". Level 2 has no rank, so its plate reads "Entry" with no number.
    ranks.by_index[1] = 2;
    chart->set_levels({level(1, "0.012"), level(2, "0.013", QStringLiteral("a_short_b_long"))},
                      QStringLiteral("a_long_b_short"), ranks);
    plot::InfiniteLine* own = chart->level_line(QStringLiteral("entry"), 1);
    plot::InfiniteLine* mirrored = chart->level_line(QStringLiteral("entry"), 2);
    ASSERT_TRUE(own && mirrored);
    EXPECT_DOUBLE_EQ(own->value(), 1.2);
    // The level has the opposite polarity to the one shown, so its 0.013 is drawn at -1.3 on the
    // same axis.
    EXPECT_DOUBLE_EQ(mirrored->value(), -1.3);
    EXPECT_EQ(own->plate()->text(), QStringLiteral("Entry 2: 1.200%\nVolume: 2/—"));
    EXPECT_EQ(mirrored->plate()->text().section(u'\n', 0, 0), QStringLiteral("Entry: -1.300%"));
    EXPECT_EQ(own->pen().color().name(), QStringLiteral("#3b82f6"));
    EXPECT_EQ(mirrored->pen().color().name(), QStringLiteral("#eab308"));
    EXPECT_NE(own->pen().style(), Qt::SolidLine);  // not armed: dashed

    // A drag: the live update during it does not move the line; the release reports once.
    chart->plot()->set_range(-1, 3, -2, 2);
    testkit::pump(10);
    // A drag has to start on the line, so the grab point uses the line's own pixel height; the x
    // of 300 is arbitrary.
    ASSERT_TRUE(mirrored->begin_drag(QPointF(300, mirrored->pixel())));
    mirrored->drag_to(QPointF(300, pixel_of(0, -1.0).y()));
    // This update would place the mirrored line at -1.5. It has to be held back while the line is
    // in the user's hand, or the line would jump away from the pointer.
    chart->set_levels({level(1, "0.012"), level(2, "0.015", QStringLiteral("a_short_b_long"))},
                      QStringLiteral("a_long_b_short"));
    // The tolerance allows for the trip through pixels and back.
    EXPECT_NEAR(mirrored->value(), -1.0, 0.05);
    EXPECT_FALSE(dragged);
    mirrored->set_value(-1.3);  // nothing happens while dragging
    mirrored->end_drag();
    ASSERT_TRUE(dragged);
    EXPECT_EQ(std::get<0>(*dragged), QStringLiteral("entry"));
    EXPECT_EQ(std::get<1>(*dragged), 2);
    // The line was released near -1.0, yet the callback gets a positive gross: the mirroring is
    // undone before reporting.
    EXPECT_GT(std::get<2>(*dragged), wire::Decimal(0));
}

TEST_F(Overlay, DraggedMirroredLevelTurnsBackIntoAFraction)
{
    load_bars();
    std::optional<wire::Decimal> gross;
    chart->on_level_dragged = [&](const QString&, std::int64_t, const wire::Decimal& g) { gross = g; };
    chart->set_levels({level(4, "0.02", QStringLiteral("a_short_b_long"))}, QStringLiteral("a_long_b_short"));
    plot::InfiniteLine* line = chart->level_line(QStringLiteral("entry"), 4);
    chart->plot()->set_range(-1, 3, -3, 3);
    ASSERT_TRUE(line->begin_drag(QPointF(300, line->pixel())));
    line->end_drag();  // released in place at -2.00
    // The comparison is exact. The line keeps a double, so the way back from -2.00 percent to 0.02
    // must leave no binary rounding noise in the decimal.
    EXPECT_EQ(gross, wire::Decimal::from_string(std::string_view("0.02")));
    line->set_value(-1.30);
    // The value changed without a drag, so the plot is redrawn to make pixel() match the new place
    // before the line is grabbed.
    chart->plot()->replot();
    ASSERT_TRUE(line->begin_drag(QPointF(300, line->pixel())));
    line->end_drag();
    EXPECT_EQ(gross, wire::Decimal::from_string(std::string_view("0.013")));
}

// A level that slides and still waits for its entry has no place on the axis yet. The flag is
// flipped both ways to check that the line appears and is also taken away again. Lines are looked
// up afresh after each set_levels, since a removed one leaves no usable pointer.
TEST_F(Overlay, SlidingLevelWaitingForItsEntryHasNoLine)
{
    load_bars();
    LevelFillView sliding = level(3, "0.01");
    sliding.side = QStringLiteral("exit");
    sliding.sliding = true;
    sliding.awaiting_entry = true;
    chart->set_levels({sliding});
    EXPECT_EQ(chart->level_line(QStringLiteral("exit"), 3), nullptr);
    sliding.awaiting_entry = false;
    chart->set_levels({sliding});
    ASSERT_NE(chart->level_line(QStringLiteral("exit"), 3), nullptr);
    // A sliding level cannot be dragged, unlike the fixed levels in the tests above.
    EXPECT_FALSE(chart->level_line(QStringLiteral("exit"), 3)->movable());
    EXPECT_TRUE(chart->level_line(QStringLiteral("exit"), 3)->plate()->text().startsWith(QStringLiteral("Exit")));
    sliding.awaiting_entry = true;
    chart->set_levels({sliding});
    EXPECT_EQ(chart->level_line(QStringLiteral("exit"), 3), nullptr);
}

TEST_F(Overlay, RanksByIndexAndBySideBothLabelThePlates)
{
    load_bars();
    LevelRanks by_side;
    // This map is keyed by side and index together, so an entry and an exit with the same index
    // can have different ranks. Level 2 has no key here and gets a plate without a number.
    by_side.by_side[{QStringLiteral("entry"), 1}] = 3;
    chart->set_levels({level(1, "0.01"), level(2, "0.02")}, {}, by_side);
    EXPECT_TRUE(chart->level_line(QStringLiteral("entry"), 1)->plate()->text().startsWith(QStringLiteral("Entry 3:")));
    EXPECT_TRUE(chart->level_line(QStringLiteral("entry"), 2)->plate()->text().startsWith(QStringLiteral("Entry:")));
}

TEST_F(Overlay, FarLevelsWidenTheDefaultWindowByAtMostThreeHeights)
{
    load_bars();
    const plot::Range plain = chart->plot()->y_range();
    chart->set_levels({level(1, "5")});  // 500 %, far above
    // The wider window is worked out on reset_view, so the range is read after it.
    chart->reset_view();
    const plot::Range widened = chart->plot()->y_range();
    // The window grows only towards the level and stops at three times its own height. A plain
    // window from 0 to 2 would end at 8, not at 500, so one distant level cannot flatten the
    // candles.
    EXPECT_NEAR(widened.hi, plain.hi + 3 * plain.size(), 1e-9);
    EXPECT_NEAR(widened.lo, plain.lo, 1e-9);
}

TEST_F(Overlay, CrosshairPastTheNewestBarHidesTheTimeAndTheTwinFollows)
{
    load_bars();
    std::vector<std::pair<std::optional<QDateTime>, std::optional<double>>> hovers;
    chart->on_hover = [&](const std::optional<QDateTime>& ts, std::optional<double> y) { hovers.emplace_back(ts, y); };
    // The chart's clock is replaced by this variable, so the limit on crosshair updates depends on
    // the test and not on the speed of the machine.
    qint64 now = 1000;
    chart->monotonic_ms = [&] { return now; };
    chart->plot()->set_range(-1, 10, 0, 2);
    testkit::pump(10);
    chart->pointer_moved(pixel_of(1, 1.5));
    EXPECT_TRUE(chart->time_plate()->visible());
    EXPECT_EQ(chart->hovered_bar(), 1);
    // Bar 1 is one minute after the first bar, hence 00:01 on the plate.
    EXPECT_EQ(chart->time_plate()->text(), QStringLiteral("01.01.24 00:01"));
    ASSERT_EQ(hovers.size(), 1u);
    EXPECT_TRUE(hovers[0].first);
    EXPECT_TRUE(chart->header_html().contains(QStringLiteral("1.000")));

    // Moves the clock well past the 1/60 s limit, so the next move is drawn at once instead of
    // being deferred.
    now += 100;
    chart->pointer_moved(pixel_of(7, 1.2));
    EXPECT_FALSE(chart->time_plate()->visible());
    EXPECT_EQ(chart->hovered_bar(), std::nullopt);
    ASSERT_EQ(hovers.size(), 2u);
    // Past the newest bar there is no time to report, but the height under the pointer is still
    // valid and goes to the listener alone.
    EXPECT_FALSE(hovers[1].first);
    ASSERT_TRUE(hovers[1].second);
    EXPECT_NEAR(*hovers[1].second, 1.2, 0.02);

    // The clock has not moved since the last report, so leaving is not held back by the limit. The
    // listener gets two empty values, which tells a twin chart to hide both lines.
    chart->pointer_left();
    ASSERT_EQ(hovers.size(), 3u);
    EXPECT_FALSE(hovers[2].first);
    EXPECT_FALSE(hovers[2].second);
    EXPECT_FALSE(chart->crosshair_v()->visible());
    EXPECT_FALSE(chart->crosshair_h()->visible());
}

TEST_F(Overlay, CrosshairMovesAtMostSixtyTimesASecondAndDrawsTheLastPosition)
{
    load_bars();
    int hovers = 0;
    chart->on_hover = [&](const std::optional<QDateTime>&, std::optional<double>) { ++hovers; };
    qint64 now = 5000;
    chart->monotonic_ms = [&] { return now; };
    chart->plot()->set_range(-1, 10, 0, 2);
    chart->pointer_moved(pixel_of(0, 1));
    EXPECT_EQ(hovers, 1);
    now += 5;
    chart->pointer_moved(pixel_of(1, 1));
    // Five and ten milliseconds after the first move are both inside the 16.7 ms limit, so neither
    // move is drawn right away.
    now += 5;
    chart->pointer_moved(pixel_of(2, 1));
    EXPECT_EQ(hovers, 1);  // within 1/60 s: deferred
    EXPECT_EQ(chart->hovered_bar(), 0);
    now += 20;
    // The deferred update comes from the event loop, so it needs waiting for. The count stops at 2
    // because the two held moves merge into one, and the position over bar 1 is dropped.
    ASSERT_TRUE(wait_until([&] { return hovers == 2; }));
    EXPECT_EQ(chart->hovered_bar(), 2);  // the newest position
}

TEST_F(Overlay, TwinCrosshairWithAnUnknownInstantKeepsOnlyTheHorizontalLine)
{
    load_bars();
    // No bar has this instant, so there is nothing for the vertical line to stand on, while the
    // height can still be shown.
    chart->show_hover_time(QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC), 1.5);
    EXPECT_FALSE(chart->crosshair_v()->visible());
    EXPECT_TRUE(chart->crosshair_h()->visible());
    EXPECT_DOUBLE_EQ(chart->crosshair_h()->value(), 1.5);
    // The opposite case: the time matches bar 2 and no height is given, so only the vertical line
    // stays.
    chart->show_hover_time(QDateTime(QDate(2024, 1, 1), QTime(0, 2), Qt::UTC), std::nullopt);
    EXPECT_TRUE(chart->crosshair_v()->visible());
    EXPECT_FALSE(chart->crosshair_h()->visible());
    EXPECT_EQ(chart->hovered_bar(), 2);
}

TEST_F(Overlay, CtrlWheelZoomsOneAxisAndTurnsTheAutomaticWindowOff)
{
    // Without bars the zoom happens but the automatic window stays on.
    wheel(120, Qt::ControlModifier);
    EXPECT_TRUE(chart->auto_window());
    load_bars();
    const plot::Range x = chart->plot()->x_range();
    const plot::Range y = chart->plot()->y_range();
    wheel(120, Qt::ControlModifier);
    EXPECT_FALSE(chart->auto_window());
    // One notch with Ctrl scales the height to 0.8 and leaves the width alone.
    EXPECT_NEAR(chart->plot()->y_range().size(), y.size() * 0.8, 1e-9);
    EXPECT_NEAR(chart->plot()->x_range().size(), x.size(), 1e-9);
    EXPECT_FALSE(chart->plot()->auto_button()->property("qv_auto").toBool());
    // Shift moves the zoom to the time axis. Turning the wheel the other way multiplies by 1.25,
    // the inverse of 0.8, so one notch back undoes one notch forward.
    wheel(-120, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NEAR(chart->plot()->x_range().size(), x.size() * 1.25, 1e-9);
    chart->reset_view();
    EXPECT_TRUE(chart->auto_window());
    EXPECT_TRUE(chart->plot()->auto_button()->property("qv_auto").toBool());
    // Built by hand because the wheel helper expects the event to be taken, and without Ctrl it
    // has to be refused.
    QWheelEvent plain(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    EXPECT_FALSE(chart->plot()->on_wheel(&plain));  // left to the plot
}

// Adds a second chart in the "exit" role next to the fixture's own, for tests where one chart
// draws from the other as its companion.
class Combined : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        config::DesktopSettings settings;
        settings.api_url = ws.http_base();
        exit_chart = std::make_unique<ChartScreen>(client.get(), settings, QStringLiteral("exit"));
        exit_chart->resize(800, 400);
        exit_chart->show();
    }
    void TearDown() override
    {
        // The second chart works with the base fixture's client, so it has to go before the base
        // class tears that down.
        exit_chart.reset();
        ScreenTest::TearDown();
    }

    std::unique_ptr<ChartScreen> exit_chart;
};

TEST_F(Combined, SlippageArrowInLineKindAgainstTheCompanionsNewestClose)
{
    // Both charts ask the same path, so the reply is chosen by the axis in the query: the exit
    // chart gets two bars at 3 percent, the other one three bars at 1 percent.
    http.route("GET", CHART_PATH, [](const testkit::RecordedRequest& r) {
        ReplySpec spec;
        const bool exit_axis = r.query_value(QStringLiteral("axis")) == u"buy_a";
        spec.candles = exit_axis ? 2 : 3;  // the companion lacks the newest bar
        spec.close = exit_axis ? QStringLiteral("0.03") : QStringLiteral("0.01");
        spec.axis = exit_axis ? QStringLiteral("buy_a") : QStringLiteral("sell_a");
        return HttpResponse::json(chart_reply(spec));
    });
    chart->set_reciprocal(false);
    exit_chart->set_reciprocal(false);
    chart->bind(SID);
    exit_chart->bind(SID);
    chart->set_axis(QStringLiteral("sell_a"));
    exit_chart->set_axis(QStringLiteral("buy_a"));
    ASSERT_TRUE(wait_until([&] { return chart->loaded() && exit_chart->loaded(); }));
    chart->set_kind(QStringLiteral("line"));
    chart->set_companion(exit_chart.get());
    ASSERT_TRUE(chart->slippage()->visible());
    // This chart is not reciprocal, so it is the smaller series: slippage = this − companion.
    EXPECT_TRUE(chart->slippage()->label()->text().contains(QStringLiteral("-2.000%")));
    // The arrow stands on this chart's newest bar, index 2, although the companion ends one bar
    // earlier. It spans the two newest closes, 1 percent here and 3 percent there, so the
    // difference reads 1 - 3 = -2.
    EXPECT_DOUBLE_EQ(chart->slippage()->x(), 2.0);
    EXPECT_DOUBLE_EQ(chart->slippage()->top_value(), 3.0);
    // Dragged left it stays at the newest bar.
    chart->drag_slippage(-5);
    EXPECT_DOUBLE_EQ(chart->slippage()->x(), 2.0);
    // In candle kind there is no arrow.
    chart->set_kind(QStringLiteral("candles"));
    EXPECT_FALSE(chart->slippage()->visible());
    // The companion's data changes redraw the holder through the hook.
    EXPECT_TRUE(bool(exit_chart->on_data_changed));
    // Dropping the companion also has to clear the hook set on it, otherwise its data changes
    // would go on redrawing a chart that no longer shows it.
    chart->set_companion(nullptr);
    EXPECT_FALSE(bool(exit_chart->on_data_changed));
}

TEST_F(Combined, CombinedBandsShowOneHalfOfEachChart)
{
    ReplySpec spec;
    spec.bands = true;
    http.route("GET", CHART_PATH, HttpResponse::json(chart_reply(spec)));
    chart->set_reciprocal(true);
    chart->set_bands_visible(true);
    exit_chart->set_bands_visible(true);
    chart->load(SID);
    exit_chart->load(SID);
    ASSERT_TRUE(wait_until([&] { return chart->loaded() && exit_chart->loaded(); }));
    // Without a companion the chart shows its own basis and both halves; this is the state that
    // the checks below see change.
    EXPECT_TRUE(chart->band_curve(BASIS_KEY)->visible());
    EXPECT_TRUE(chart->band_curve(QStringLiteral("u2"))->visible());
    chart->set_companion(exit_chart.get());
    // The reciprocal chart is the bigger series: its lower half, the companion's upper half.
    EXPECT_FALSE(chart->band_curve(BASIS_KEY)->visible());
    EXPECT_FALSE(chart->band_curve(QStringLiteral("u2"))->visible());
    EXPECT_TRUE(chart->band_curve(QStringLiteral("l2"))->visible());
    EXPECT_TRUE(chart->companion_band_curve(QStringLiteral("u2"))->visible());
    EXPECT_FALSE(chart->companion_band_curve(QStringLiteral("l2"))->visible());
    // The companion's half is drawn as curves inside this chart, so they need data of their own
    // and not just visibility.
    EXPECT_EQ(chart->companion_band_curve(QStringLiteral("u2"))->point_count(), 3u);
}

TEST_F(Overlay, LegendEscapesLabelsAndShowsFundingOfOneLeg)
{
    contracts::LegFundingView funding;
    funding.rate = wire::Decimal::from_string(std::string_view("0.0001"));
    // Lies 3,661,000 ms after the fixed wall clock below, which is 1 hour, 1 minute and 1 second.
    funding.next_ts_ms = 1'700'003'661'000;
    chart->wall_ms = [] { return qint64(1'700'000'000'000); };
    // The symbols carry markup and the last two arguments are codes without a logo. The expected
    // text shows that a symbol is put in upper case, loses its slash and is escaped, and that an
    // unknown code adds no image.
    chart->set_leg_labels(QStringLiteral("binance:<b>btc</b>"), QStringLiteral("bybit:eth"), QStringLiteral("perp"),
                          QStringLiteral("spot"), QStringLiteral("../../etc"), QStringLiteral("nosuchexchange"));
    chart->set_funding(funding, std::nullopt);
    const QString html = chart->legend_html();
    EXPECT_FALSE(html.contains(QStringLiteral("<B>BTC")));
    EXPECT_TRUE(html.contains(QStringLiteral("binance:&lt;B&gt;BTC&lt;B&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));  // neither code gives a logo
    EXPECT_TRUE(html.contains(QStringLiteral("+0.0100%")));
    EXPECT_TRUE(html.contains(QStringLiteral("1:01:01")));
    EXPECT_TRUE(html.contains(QStringLiteral("A · MAX Perp")));
    EXPECT_TRUE(html.contains(QStringLiteral("B · MIN Spot")));
    // Leg B's row ends with two empty cells.
    EXPECT_TRUE(html.contains(QStringLiteral("<td style=\"padding-right:6px\"></td><td></td></tr></table>")));
    chart->set_axis_caption(QStringLiteral("<i>Ask</i>"));
    // Plain text format makes the label show the tags as typed, so the caption needs no escaping.
    EXPECT_EQ(chart->caption_label()->textFormat(), Qt::PlainText);
}

TEST_F(Overlay, AverageAndReferenceLinesDoNotCountAsLevels)
{
    load_bars();
    // The average is passed in percent already, unlike the levels, which are fractions.
    chart->set_avg_spread(1.1, QStringLiteral("entry"), QStringLiteral("avg"));
    ASSERT_NE(chart->avg_line(QStringLiteral("entry")), nullptr);
    EXPECT_EQ(chart->avg_line(QStringLiteral("entry"))->plate()->role(), QStringLiteral("avg_entry"));
    chart->set_avg_spread(std::nullopt, QStringLiteral("entry"), QString());
    EXPECT_EQ(chart->avg_line(QStringLiteral("entry")), nullptr);
    chart->set_ref_lines({RefLine{QStringLiteral("a"), 1.4, QStringLiteral("#ff0000"), QStringLiteral("ref")}});
    ASSERT_NE(chart->ref_line(QStringLiteral("a")), nullptr);
    // The colour was given without alpha; the chart draws reference lines partly transparent
    // itself.
    EXPECT_EQ(chart->ref_line(QStringLiteral("a"))->pen().color().alpha(), 170);
    chart->set_ref_lines({});
    EXPECT_EQ(chart->ref_line(QStringLiteral("a")), nullptr);
    // load forgets level, average and reference lines.
    chart->set_levels({level(1, "0.01")});
    chart->set_ref_lines({RefLine{QStringLiteral("b"), 1.4, QStringLiteral("#ff0000"), QStringLiteral("ref")}});
    chart->load(SID);
    // There is no wait after load: the old lines have to go at once, not when the new reply
    // arrives, or they would stand over another binding's chart.
    EXPECT_EQ(chart->level_line(QStringLiteral("entry"), 1), nullptr);
    EXPECT_EQ(chart->ref_line(QStringLiteral("b")), nullptr);
}

TEST_F(Overlay, PlatesOfLinesUnderTheLegendMoveOutFromUnderItsText)
{
    load_bars();
    chart->set_leg_labels(QStringLiteral("binance:BTCUSDT"), QStringLiteral("bybit:BTCUSDT"), QStringLiteral("perp"),
                          QStringLiteral("spot"));
    chart->set_leg_prices(wire::Decimal(64210), wire::Decimal(64190));
    testkit::pump(20);
    // The legend is found by its text among the visible labels of the plot.
    QLabel* legend = nullptr;
    for (QLabel* label : chart->plot()->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().contains(QStringLiteral("A · MAX"))) {
            legend = label;
        }
    }
    ASSERT_NE(legend, nullptr);
    // Uses the size hint, the room the text needs, placed in the plot's coordinates so that it can
    // be compared with the plate's rectangle.
    const QRectF text(legend->mapTo(chart->plot(), QPoint(0, 0)), legend->sizeHint());
    // An average line through the middle of the legend's two rows, its plate at the left.
    const double y = chart->plot()->map_to_chart(QPointF(0, text.center().y())).y();
    chart->set_avg_spread(y, QStringLiteral("entry"), QStringLiteral("Avg entry 1.180%"));
    const plot::InfiniteLine* line = chart->avg_line(QStringLiteral("entry"));
    ASSERT_NE(line, nullptr);
    // Place 0.0 is the far left, where the plate would cover the legend if it were not moved out.
    line->plate()->set_position(0.0);
    const QRectF plate = line->plate()->rect();
    // An empty rectangle intersects nothing and would let the next check pass without proving
    // anything.
    ASSERT_FALSE(plate.isEmpty());
    EXPECT_FALSE(plate.intersects(text)) << plate.left() << " " << text.right();
    // It still sits on its line.
    EXPECT_TRUE(plate.bottom() <= line->pixel() + 1 || plate.top() >= line->pixel());
}

TEST_F(Combined, SavedColoursApplyPerRoleToEveryLiveChart)
{
    int restyled = 0;
    exit_chart->on_restyled = [&] { ++restyled; };
    // The false flag selects the second swatch, index 1; index 0 is the rising colour. Saving does
    // not restyle by itself, which the count of exactly one after restyle_all confirms.
    ASSERT_TRUE(common::save_candle(QStringLiteral("exit"), false, Swatch{QStringLiteral("#123456"), 100}));
    restyle_all();
    EXPECT_EQ(restyled, 1);
    EXPECT_EQ(exit_chart->color_dot()->swatches().value(1).color, QStringLiteral("#123456"));
    // The saved colour belongs to the "exit" role, so the other chart keeps its own.
    EXPECT_NE(chart->color_dot()->swatches().value(1).color, QStringLiteral("#123456"));
    // A band colour of step 2 colours the lines of multiplier 3.
    ASSERT_TRUE(common::save_band(2, true, Swatch{QStringLiteral("#00ff00"), 50}));
    restyle_all();
    EXPECT_EQ(chart->band_curve(QStringLiteral("u3"))->pen().color().name(), QStringLiteral("#00ff00"));
    // The swatch holds opacity in percent: 50 percent of 255 is 127.5, rounded to 128.
    EXPECT_EQ(chart->band_curve(QStringLiteral("u3"))->pen().color().alpha(), 128);
    EXPECT_NE(chart->band_curve(QStringLiteral("u2"))->pen().color().name(), QStringLiteral("#00ff00"));
    // Line kind: the dot shows the line colour.
    chart->set_kind(QStringLiteral("line"));
    EXPECT_EQ(chart->color_dot()->swatches().size(), 1);
    EXPECT_EQ(chart->color_dot()->toolTip(), i18n::t(u"chart.color.line_tip"));
    // A closed chart ignores restyle.
    exit_chart->deactivate();
    restyle_all();
    // The second call came from the band colours, before the chart was deactivated. The third
    // restyle_all must not reach it.
    EXPECT_EQ(restyled, 2);
}

TEST_F(Overlay, PaletteSwitchMovesUnsavedColoursToTheNewDefaults)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    design::apply(*app, QStringLiteral("ink"));
    testkit::pump(10);
    // Copied to a string, because the shared colours change with the palette.
    const QString ink_up = design::colors().chart().up;
    EXPECT_EQ(chart->color_dot()->swatches().value(0).color, ink_up);
    design::apply(*app, QStringLiteral("linen"));
    testkit::pump(10);
    // No colour was saved by the user, so the dot has to follow the new palette's default instead
    // of keeping the one it read at the start.
    EXPECT_EQ(chart->color_dot()->swatches().value(0).color, design::colors().chart().up);
    EXPECT_EQ(chart->caption_label()->styleSheet().contains(design::colors().text), true);
}

TEST(PlateStoreTest, StoredPlacesOutsideTheRangeFallBackToTheDefault)
{
    testkit::TempUserFolder folder;
    ASSERT_TRUE(folder.write(QStringLiteral("layout.json"),
                             R"({"chart_plate_pos": {"avg_entry": 1.5, "avg_exit": -0.1, "level_entry": "x",)"
                             R"( "level_exit": 1}, "other": 1})"));
    PlateStore store(common::layout_path());
    // A stored 1.5 is outside 0 to 1 and is replaced by the default for its role, not clamped to
    // 1. Text in place of a number is treated the same way, while the bounds themselves are valid,
    // as the stored 1 shows.
    EXPECT_DOUBLE_EQ(store.get(QStringLiteral("avg_entry")), 0.12);
    EXPECT_DOUBLE_EQ(store.get(QStringLiteral("avg_exit")), 0.12);
    EXPECT_DOUBLE_EQ(store.get(QStringLiteral("level_entry")), 0.88);
    EXPECT_DOUBLE_EQ(store.get(QStringLiteral("level_exit")), 1.0);
    EXPECT_DOUBLE_EQ(store.get(QStringLiteral("unknown")), 0.5);
    // Writing differs from reading: a value out of range is clamped, so -3 is stored as 0.
    store.set(QStringLiteral("level_entry"), -3);
    // A second store sees the new value, so set has written the file already. The places it did
    // not touch and the foreign key are still there.
    PlateStore again(common::layout_path());
    EXPECT_DOUBLE_EQ(again.get(QStringLiteral("level_entry")), 0.0);
    EXPECT_DOUBLE_EQ(again.get(QStringLiteral("level_exit")), 1.0);
    EXPECT_TRUE(folder.read(QStringLiteral("layout.json")).contains("\"other\""));
}

TEST_F(Overlay, DraggingALevelPlateToTheLeftStoresItsRoleAlone)
{
    load_bars();
    chart->set_levels({level(1, "0.01")});
    // The average line is there so that a second role exists whose place must not change.
    chart->set_avg_spread(1.0, QStringLiteral("entry"), QStringLiteral("avg"));
    chart->plot()->set_range(-1, 3, 0, 2);
    // Plates get their rectangles when the plot is drawn, and an empty one could not be grabbed.
    chart->plot()->replot();
    testkit::pump(20);
    plot::PlateLabel* plate = chart->level_line(QStringLiteral("entry"), 1)->plate();
    const QRectF r = plate->rect();
    ASSERT_FALSE(r.isEmpty());
    ASSERT_TRUE(plate->begin_drag(r.center()));
    // Far beyond the left edge, so the place stops at 0.0.
    plate->drag_to(QPointF(-500, r.center().y()));
    plate->end_drag();
    EXPECT_DOUBLE_EQ(plate_store().get(QStringLiteral("level_entry")), 0.0);
    EXPECT_DOUBLE_EQ(plate_store().get(QStringLiteral("avg_entry")), 0.12);
    // The stored key names the side and not the level's index, so the place is kept for the role
    // and not for this one line.
    EXPECT_TRUE(folder.read(QStringLiteral("layout.json")).contains("\"level_entry\": 0"));
}

}  // namespace
}  // namespace qv::screens::chart
