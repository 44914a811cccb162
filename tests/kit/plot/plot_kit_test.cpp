/*
 * Checks the chart items by feeding them small data sets, drawing the plot and looking for exact
 * colours at chart positions, or by reading the counters the items keep of their own work. An item
 * usually needs two steps before it shows: the plot gets its visible range, and the item is told
 * which x window to prepare. The drag tests call begin, move and end directly in place of mouse
 * events, with pixel positions taken from the plot's own mapping. The cursor tests grab the widget
 * as it is on screen, because they are about what a partial redraw leaves there.
 */
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/plot/arrow.h"
#include "qv_term_desktop/kit/plot/candles.h"
#include "qv_term_desktop/kit/plot/curves.h"
#include "qv_term_desktop/kit/plot/lines.h"
#include "qv_term_desktop/kit/plot/plot_widget.h"

#include "support/testkit.h"

#include <QApplication>
#include <QToolButton>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace qv::plot {
namespace {

// Opaque colours far apart from each other, so an exact match in a picture can be traced to one
// item.
const QColor UP(0, 200, 0);
const QColor DOWN(220, 0, 0);

class PlotKit : public ::testing::Test {
protected:
    // The plot is shown and the event loop runs for a moment, so layout and resize events are done
    // before a test maps chart points to pixels.
    void SetUp() override
    {
        plot.resize(420, 300);
        plot.show();
        testkit::pump(20);
    }

    // Whether a pixel of that colour lies within `radius` pixels of the chart point.
    bool colour_near(const QImage& image, double x, double y, const QColor& color, int radius = 1)
    {
        const QPointF p = plot.map_from_chart({x, y});
        // Searches the square around the point, 9 pixels for a radius of 1 and a single one for 0.
        // A larger radius makes it easier to find a colour and harder to prove it absent, so the
        // checks that expect false are the strict ones when they widen it.
        for (int dx = -radius; dx <= radius; ++dx) {
            for (int dy = -radius; dy <= radius; ++dy) {
                const QPoint at(int(std::lround(p.x())) + dx, int(std::lround(p.y())) + dy);
                // Pixels outside the picture are skipped, so a point that lies off the image
                // counts as not found. The match is exact, so a blended edge pixel does not count.
                if (image.rect().contains(at) && QColor(image.pixel(at)).rgb() == color.rgb()) {
                    return true;
                }
            }
        }
        return false;
    }

    PlotWidget plot;
};

// Turns rows of open, high, low and close into the column arrays the item takes, with x counting
// 0, 1, 2 and so on.
std::shared_ptr<CandleArrays> bars(std::initializer_list<std::array<double, 4>> ohlc)
{
    auto a = std::make_shared<CandleArrays>();
    double x = 0;
    for (const auto& [o, h, l, c] : ohlc) {
        a->xs.push_back(x++);
        a->opens.push_back(o);
        a->highs.push_back(h);
        a->lows.push_back(l);
        a->closes.push_back(c);
    }
    return a;
}

TEST_F(PlotKit, CandleColoursWicksAndTicks)
{
    CandlestickItem candles(&plot);
    candles.set_colors(UP, DOWN);
    // Rising, falling, rising and flat. The third flag is false and marks that bar as unmeasured,
    // so it loses the rising colour it would otherwise get.
    const auto a = bars({{1, 2.5, 0.5, 2}, {2, 2.5, 0.5, 1}, {1, 2.5, 0.5, 2}, {1.5, 1.5, 1.5, 1.5}});
    candles.set_data(a, std::make_shared<Flags>(Flags{true, true, false, true}));
    plot.set_range(-0.5, 3.5, 0, 3);
    // The plot's range decides where things appear, and this window decides which bars the item
    // records. Without it there would be no candles prepared for the view.
    candles.set_window(-0.5, 3.5);
    const QImage image = plot.export_image();
    const QColor backfill(design::colors().chart().backfill);
    EXPECT_TRUE(colour_near(image, 0, 1.5, UP));        // rising body
    EXPECT_TRUE(colour_near(image, 0, 2.3, UP));        // and its wick
    EXPECT_TRUE(colour_near(image, 1, 1.5, DOWN));      // falling body
    EXPECT_TRUE(colour_near(image, 2, 1.5, backfill));  // unmeasured: backfill whatever its direction
    EXPECT_FALSE(colour_near(image, 2, 1.5, UP, 3));
    // Bars reach 0.3 to each side of their x, so 3.2 is still on the tick of the bar at 3.
    EXPECT_TRUE(colour_near(image, 3.2, 1.5, UP));    // close equals open: a horizontal tick
    EXPECT_FALSE(colour_near(image, 3, 1.9, UP, 2));  // high equals low: no wick
    EXPECT_TRUE(candles.data_bounds().has_value());
    // The first bar is at 0 and half a bar is 0.3 wide, so the bounds begin at -0.3 and not at the
    // data's first x.
    EXPECT_NEAR(candles.bounding_rect().left(), -0.3, 1e-12);
}

// 20,000 bars on a plot 420 pixels wide are more than 47 to a pixel, too many to draw one by one
// in a way that can be seen. Each stretch must still show its direction, its wicks and its
// backfill.
TEST_F(PlotKit, ManyBarsToAPixelStillShowTheirColours)
{
    CandlestickItem candles(&plot);
    candles.set_colors(UP, DOWN);
    auto a = std::make_shared<CandleArrays>();
    auto flags = std::make_shared<Flags>();
    for (int i = 0; i < 20'000; ++i) {
        const bool second_half = i >= 10'000;
        a->xs.push_back(i);
        a->opens.push_back(second_half ? 2 : 1);
        a->closes.push_back(second_half ? 1 : 2);
        a->highs.push_back(2.5);
        a->lows.push_back(0.5);
        // The last 1,000 bars are unmeasured. They cover about 20 pixels, so the check at 19,500
        // is some 10 pixels from either end of the stretch.
        flags->push_back(i < 19'000);
    }
    candles.set_data(a, flags);
    plot.set_range(-10, 20'010, 0, 3);
    candles.set_window(-10, 20'010);
    const QImage image = plot.export_image();
    EXPECT_TRUE(colour_near(image, 5'000, 1.5, UP));
    EXPECT_TRUE(colour_near(image, 5'000, 2.4, UP));  // the wicks' span
    EXPECT_TRUE(colour_near(image, 15'000, 1.5, DOWN));
    EXPECT_TRUE(colour_near(image, 19'500, 1.5, QColor(design::colors().chart().backfill)));
    // The highs end at 2.5, so merging many bars into one column must not paint above them.
    EXPECT_FALSE(colour_near(image, 5'000, 2.8, UP, 0));
}

// The recorded picture reaches a quarter of the span beyond each side, so small pans can reuse it.
// The counter of renders shows when it had to be recorded again.
TEST_F(PlotKit, CandlePictureIsRecordedAgainOnlyWhenTheViewLeavesIt)
{
    CandlestickItem candles(&plot);
    auto a = std::make_shared<CandleArrays>();
    for (int i = 0; i < 1000; ++i) {
        a->xs.push_back(i);
        a->opens.push_back(1);
        a->highs.push_back(2);
        a->lows.push_back(0);
        a->closes.push_back(1.5);
    }
    candles.set_data(a);
    candles.set_window(100, 200);  // span 100: drawn 75 .. 225
    EXPECT_EQ(candles.renders(), 1);
    EXPECT_EQ(candles.drawn_window(), std::make_pair(75.0, 225.0));
    struct Case {
        double x0, x1;
        bool again;
    };
    const std::vector<Case> cases = {
        {110, 210, false},  // a small pan within the margin
        {120, 180, false},  // zoomed in, still covered
        {200, 300, true},   // panned beyond the drawn window
        {0, 1000, true},    // zoomed out past it
        {100, 200, true},   // the drawn window is now more than twice the wanted one
    };
    int renders = 1;
    // The cases build on each other, since each is judged against the window drawn last. The pan
    // to 200 .. 300 fails because 300 lies beyond 225, and the final one returns to a narrow view
    // from a picture at least 1,000 wide.
    for (const Case& c : cases) {
        candles.set_window(c.x0, c.x1);
        renders += c.again ? 1 : 0;
        EXPECT_EQ(candles.renders(), renders) << c.x0 << ".." << c.x1;
    }
    // The same arrays are passed again, and this still counts as new data: the item cannot tell
    // whether their contents have changed.
    candles.set_data(a);  // new data forgets the drawn window
    candles.set_window(100, 200);
    EXPECT_EQ(candles.renders(), renders + 1);
}

TEST_F(PlotKit, LineSegmentsTouchingABackfillPointAreGrey)
{
    LineSeries line(&plot);
    line.set_color(UP);
    line.set_visible(true);
    auto xs = std::make_shared<Values>(Values{0, 1, 2, 3, 4});
    auto ys = std::make_shared<Values>(Values{1, 2, 3, 2, 1});
    // Point 2 alone is unmeasured, but both segments that touch it, 1-2 and 2-3, turn grey.
    auto flags = std::make_shared<Flags>(Flags{true, true, false, true, true});
    line.set_data({xs, ys, flags});
    line.set_window(0, 4);
    // Main: 0-1 and 3-4 with a gap point between; grey: 1-2-3.
    EXPECT_EQ(line.main_curve().point_count(), 5u);
    EXPECT_EQ(line.grey_curve().point_count(), 3u);
    plot.set_range(-0.5, 4.5, 0, 4);
    const QImage image = plot.export_image();
    const QColor backfill(design::colors().chart().backfill);
    EXPECT_TRUE(colour_near(image, 0.5, 1.5, UP, 2));
    EXPECT_TRUE(colour_near(image, 1.5, 2.5, backfill, 2));
    EXPECT_FALSE(colour_near(image, 1.5, 2.5, UP, 2));

    // A single point in the window (and its neighbours beyond) still draws a line to the edges;
    // a line of one point draws nothing.
    line.set_data({std::make_shared<Values>(Values{5}), std::make_shared<Values>(Values{1}), nullptr});
    line.set_window(0, 10);
    EXPECT_EQ(line.main_curve().point_count(), 0u);
    EXPECT_EQ(line.grey_curve().point_count(), 0u);
    line.set_visible(false);
    // These data gave five points before, so a count of 0 shows that a hidden line skips the work
    // and does not just stay unpainted.
    line.set_data({xs, ys, flags});
    line.set_window(0, 4);  // hidden: nothing pushed
    EXPECT_EQ(line.main_curve().point_count(), 0u);
}

// The two calls swap the ends: 2.5 comes second with DOWN, then first with UP. The colour at the
// top has to go with the higher value and not with the argument's place.
TEST_F(PlotKit, ArrowHeadsFollowTheHigherValueWhicheverEndItIs)
{
    SlippageArrow arrow(&plot, nullptr);
    arrow.show_at(1, 0.5, UP, 2.5, DOWN, QStringLiteral("<b>x</b>"));
    EXPECT_DOUBLE_EQ(arrow.top_value(), 2.5);
    EXPECT_EQ(arrow.top_color(), DOWN);
    arrow.show_at(1, 2.5, UP, 0.5, DOWN, QStringLiteral("x"));
    EXPECT_EQ(arrow.top_color(), UP);
    EXPECT_TRUE(arrow.visible());
    arrow.hide();
    EXPECT_FALSE(arrow.visible());
    // The grip goes with the arrow, or it could still be grabbed where nothing is drawn.
    EXPECT_FALSE(arrow.handle()->visible());
}

TEST_F(PlotKit, ArrowHandleReportsTheChartXOfEveryDragEvent)
{
    std::vector<double> xs;
    SlippageArrow arrow(&plot, [&](double x) { xs.push_back(x); });
    plot.set_range(0, 10, 0, 10);
    // Drawing once settles the axes for the new range, so the pixel positions mapped below agree
    // with what the handle uses.
    plot.export_image();
    arrow.show_at(5, 2, UP, 8, DOWN, QStringLiteral("x"));
    // Halfway between the ends 2 and 8 on the arrow's x. A press at x 8, three units away, is
    // refused and reports nothing.
    const QPointF grip = plot.map_from_chart({5, 5});
    EXPECT_FALSE(arrow.handle()->begin_drag(plot.map_from_chart({8, 5})));
    ASSERT_TRUE(arrow.handle()->begin_drag(grip));
    arrow.handle()->drag_to(plot.map_from_chart({7, 5}));
    arrow.handle()->end_drag();
    // The grab already reports its own x, near 5, and the second report is the move to 7.
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_NEAR(xs[0], 5, 0.1);
    EXPECT_NEAR(xs[1], 7, 0.1);
}

// Keeps plate positions in a map, with 0.5, the middle of the line, for a role that has none. The
// map is public, so a test can change a position behind the plate's back, as another chart sharing
// the store would.
class MemoryPositions : public PlatePositions {
public:
    double get(const QString& role) const override { return places.count(role) ? places.at(role) : 0.5; }
    void set(const QString& role, double position) override { places[role] = position; }
    std::map<QString, double> places;
};

TEST_F(PlotKit, PlateRidesItsLineAndIsDraggedAlongIt)
{
    MemoryPositions positions;
    positions.places[QStringLiteral("r")] = 0.5;
    InfiniteLine line(&plot, Qt::Horizontal);
    line.set_value(1);
    line.set_movable(true);
    // The plate keeps using the store it is given here, so the store is declared before the line
    // and outlives it.
    PlateLabel* plate = line.add_plate(QStringLiteral("r"), &positions, QBrush(Qt::black));
    plate->set_text(QStringLiteral("plate"));
    plot.set_range(0, 10, 0, 2);
    plot.export_image();
    const QRectF r = plate->rect();
    EXPECT_LT(r.bottom(), line.pixel() + 0.5);  // above its line
    ASSERT_TRUE(plate->begin_drag(r.center()));
    // A position is a fraction of the plot's width: starting at 0.5, a move of a quarter of the
    // width gives 0.75.
    plate->drag_to(QPointF(r.center().x() + plot.plot_rect().width() * 0.25, r.center().y()));
    plate->sync_position();  // a drag is never overridden
    plate->end_drag();
    EXPECT_NEAR(positions.places[QStringLiteral("r")], 0.75, 0.01);
    positions.places[QStringLiteral("r")] = 0.1;  // moved on another chart
    // With no drag under way, the plate takes over what the store now holds.
    plate->sync_position();
    EXPECT_DOUBLE_EQ(plate->position(), 0.1);
    // The line itself: grabbed near it, not far off; never moved by an update while dragged.
    EXPECT_FALSE(line.begin_drag(QPointF(100, line.pixel() + 20)));
    ASSERT_TRUE(line.begin_drag(QPointF(100, line.pixel() + 2)));
    // An update that arrives during the drag leaves the value at 1, so the line does not jump away
    // from the pointer. The same value is sent again after the release and is then taken.
    line.set_value(1.7);
    EXPECT_DOUBLE_EQ(line.value(), 1.0);
    line.end_drag();
    line.set_value(1.7);
    EXPECT_DOUBLE_EQ(line.value(), 1.7);
}

// A cursor-only redraw paints the layers below the cursor from one composed picture; whatever
// changes below it (a redraw of the marks layer, a full replot, a new size) is on screen with the
// next cursor move.
TEST_F(PlotKit, CursorMovesShowEveryChangeBelowTheCursor)
{
    plot.set_range(0, 10, 0, 10);
    InfiniteLine mark(&plot, Qt::Horizontal);
    mark.set_pen(QPen(UP, 3));
    mark.set_value(2);
    // The cross is on the cursor layer and the mark is below it, so moving the cross alone need
    // not draw the mark again.
    InfiniteLine cross(&plot, Qt::Vertical, LAYER_CURSOR);
    cross.set_pen(QPen(DOWN, 3));
    // A full draw at once, so the layers below are up to date before the first redraw of the
    // cursor alone.
    plot.canvas()->replot(QCustomPlot::rpImmediateRefresh);
    // Moves the cross, redraws the cursor alone and returns the widget as it appears. grab() is
    // used because export_image would not show what the partial redraw left on screen.
    auto move_cursor = [&](double x) {
        cross.set_value(x);
        plot.replot_cursor();
        return plot.canvas()->grab().toImage();
    };

    QImage screen = move_cursor(4);
    EXPECT_TRUE(colour_near(screen, 4, 5, DOWN));
    EXPECT_TRUE(colour_near(screen, 7, 2, UP));
    screen = move_cursor(5);
    // Taken after two moves, and later counts are compared with it, so the test does not depend on
    // how many compositions the start needed.
    const int composed = plot.cursor_compositions();
    screen = move_cursor(6);
    EXPECT_EQ(plot.cursor_compositions(), composed);  // the picture is reused while nothing below changes
    EXPECT_TRUE(colour_near(screen, 6, 5, DOWN));
    // The old cross has to be gone as well: painting the saved picture first is what wipes it out.
    EXPECT_FALSE(colour_near(screen, 5, 5, DOWN));
    EXPECT_TRUE(colour_near(screen, 7, 2, UP));

    // The pointer leaving lets the picture go; the next move composes it again.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(plot.canvas(), &leave);
    screen = move_cursor(7);
    EXPECT_EQ(plot.cursor_compositions(), composed + 1);
    EXPECT_TRUE(colour_near(screen, 7, 5, DOWN));
    EXPECT_TRUE(colour_near(screen, 9, 2, UP));

    // mark_at is where the mark must be after the change. The changes run in order and share the
    // mark, which goes from 2 to 8, then to 6, and stays there through the resize.
    struct Change {
        const char* what;
        std::function<void()> apply;
        double mark_at;
    };
    const Change changes[] = {
        {"marks layer alone",
         [&] {
             mark.set_value(8);
             plot.replot_marks();
         },
         8},
        {"full replot",
         [&] {
             mark.set_value(6);
             plot.canvas()->replot(QCustomPlot::rpImmediateRefresh);
         },
         6},
        {"resize",
         [&] {
             plot.resize(460, 340);
             testkit::pump(20);
         },
         6},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Read before the change moves the mark, so the old place can be checked for leftovers.
        // The resize leaves the mark where it was, and then there is no old place to check.
        const double before = mark.value();
        move_cursor(2);  // the picture is composed before the change
        change.apply();
        move_cursor(3);
        screen = move_cursor(4);  // and composed again after it
        // The grabbed image is in device pixels, hence the ratio. A picture kept from before the
        // resize would have the wrong size.
        EXPECT_EQ(screen.size(), plot.canvas()->size() * screen.devicePixelRatio());
        EXPECT_TRUE(colour_near(screen, 4, 5, DOWN));
        // Looked for at x 9, well away from the cross, which moves between 2 and 4.
        EXPECT_TRUE(colour_near(screen, 9, change.mark_at, UP));
        if (before != change.mark_at) {
            EXPECT_FALSE(colour_near(screen, 9, before, UP));
        }
    }
}

TEST_F(PlotKit, AutoRangeButtonSitsInTheBottomRightCornerAndLeavesExports)
{
    // A fixed size keeps the style from deciding it, so the position depends on the plot alone.
    plot.auto_button()->setFixedSize(17, 17);
    plot.resize(500, 320);
    plot.export_image();
    // Lets pending resize and layout events run, so the button's geometry is final when it is
    // read.
    testkit::pump(20);
    const QRect r = plot.plot_rect();
    const QRect b = plot.auto_button()->geometry();
    EXPECT_EQ(b.right(), r.right());
    EXPECT_EQ(b.bottom(), r.bottom());
    // The export before this must leave the button showing on screen.
    EXPECT_TRUE(plot.auto_button()->isVisible());
}

TEST_F(PlotKit, PanningStopsAtTheLeftLimit)
{
    plot.set_range(0, 10, 0, 1);
    plot.set_x_min(-2);
    // The wanted range starts 3 below the limit, so the whole range moves up by 3 and becomes -2
    // to 8. Its width of 10 is kept; cutting it to -2 .. 5 would turn a pan into a zoom.
    plot.set_x_range(-5, 5);
    EXPECT_DOUBLE_EQ(plot.x_range().lo, -2);
    EXPECT_DOUBLE_EQ(plot.x_range().hi, 8);
}

}  // namespace
}  // namespace qv::plot
