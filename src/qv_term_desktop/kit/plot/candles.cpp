/*
 * Draws candlesticks in two stages, so that a small pan does not have to go through the bars
 * again. set_window() turns the bars around the view into lines and rectangles in chart
 * coordinates, grouped by colour, and keeps that picture until the view leaves its window, becomes
 * much narrower than it, or new data arrives. draw() maps the picture to pixels for each frame and
 * switches to a path by pixel column when bars get too narrow. set_data() drops the window but not
 * the picture, so set_window() has to follow before the new bars show.
 */
#include "qv_term_desktop/kit/plot/candles.h"

#include "qv_term_desktop/kit/design/tokens.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::plot {

// Returns a reference into the cache, and a later call that inserts a new pen may move the
// entries. Use or copy the pen before asking for another one.
const QPen& candle_pen(const QColor& color, int alpha)
{
    static QHash<QPair<QRgb, int>, QPen> cache;
    // rgb() ignores the colour's own alpha, so the separate alpha argument has to be part of the
    // key.
    const QPair<QRgb, int> key(color.rgb(), alpha);
    auto it = cache.find(key);
    if (it == cache.end()) {
        QColor c = color;
        c.setAlpha(std::clamp(alpha, 0, 255));
        QPen pen(c, 1);
        pen.setCosmetic(true);
        // A flat cap ends the line exactly at its end points, so wicks do not stick out past the
        // high and low.
        pen.setCapStyle(Qt::FlatCap);
        it = cache.insert(key, pen);
    }
    return *it;
}

std::optional<std::pair<double, double>> wanted_window(const std::optional<std::pair<double, double>>& drawn, double x0,
                                                       double x1, double margin)
{
    const double span = std::max(1.0, x1 - x0);
    const double lo = x0 - span * margin;
    const double hi = x1 + span * margin;
    // Keeps the drawn window while it covers the view and is at most twice as wide as a fresh one.
    // With a margin of 0.5, a view of 0 to 100 builds -50 to 150. Zooming in to 40 to 60 would
    // want 30 to 70, so the limit is 80 and the old width of 200 forces a rebuild; without that
    // limit, a deep zoom would keep processing far more bars than it shows.
    if (drawn && drawn->first <= x0 && drawn->second >= x1 && (drawn->second - drawn->first) <= 2 * (hi - lo)) {
        return std::nullopt;
    }
    return std::make_pair(lo, hi);
}

CandlestickItem::CandlestickItem(PlotWidget* plot)
    : QCPLayerable(plot->canvas(), QString::fromLatin1(LAYER_DATA)), plot_(plot)
{
    setAntialiased(false);
    const auto& chart = design::colors().chart();
    up_ = QColor(chart.up);
    down_ = QColor(chart.down);
    plot_->add_fittable(this);
}

CandlestickItem::~CandlestickItem()
{
    plot_->remove_fittable(this);
}

void CandlestickItem::set_colors(const QColor& up, const QColor& down)
{
    up_ = up;
    down_ = down;
}

void CandlestickItem::set_data(std::shared_ptr<const CandleArrays> arrays, FlagsRef measured)
{
    arrays_ = std::move(arrays);
    measured_ = std::move(measured);
    bounds_ = QRectF();
    if (arrays_ && arrays_->size() > 0) {
        const auto [lo, hi] = std::minmax_element(arrays_->xs.begin(), arrays_->xs.end());
        const double y0 = *std::min_element(arrays_->lows.begin(), arrays_->lows.end());
        const double y1 = *std::max_element(arrays_->highs.begin(), arrays_->highs.end());
        // The box reaches WIDTH beyond the first and last x, so the outer halves of the edge
        // candles count as part of the data.
        bounds_ = QRectF(QPointF(*lo - WIDTH, y0), QPointF(*hi + WIDTH, std::max(y1, y0 + 1e-9)));
    }
    // Without this reset, set_window() could find the old window still wide enough and keep
    // showing the previous data.
    drawn_.reset();
}

void CandlestickItem::set_window(double x0, double x1)
{
    const auto wanted = wanted_window(drawn_, x0, x1, MARGIN);
    if (!wanted) {
        return;
    }
    render(wanted->first, wanted->second);
    drawn_ = wanted;
}

void CandlestickItem::repaint_colors()
{
    // Colours are stored in the picture's groups, so set_colors() shows only after a rebuild.
    // Without a current window there is nothing to rebuild, and the next set_window() picks up the
    // new colours anyway.
    if (!drawn_) {
        return;
    }
    render(drawn_->first, drawn_->second);
}

std::optional<QRectF> CandlestickItem::data_bounds() const
{
    // A hidden or empty item reports no bounds, so it does not take part in fitting the view.
    if (!realVisibility() || bounds_.isNull()) {
        return std::nullopt;
    }
    return bounds_;
}

void CandlestickItem::render(double lo, double hi)
{
    ++renders_;
    picture_.clear();
    if (!arrays_ || arrays_->size() == 0) {
        return;
    }
    const CandleArrays& a = *arrays_;
    const QColor backfill(design::colors().chart().backfill);
    // The groups are painted in this order, so where candles overlap, falling ones lie over rising
    // ones and both lie over backfill.
    picture_.resize(3);
    picture_[0].color = backfill;
    picture_[1].color = up_;
    picture_[2].color = down_;
    // Both searches need xs in ascending order. A bar is chosen by its centre, and bars exactly at
    // lo or hi are included.
    const auto begin = std::lower_bound(a.xs.begin(), a.xs.end(), lo);
    const auto end = std::upper_bound(a.xs.begin(), a.xs.end(), hi);
    const std::size_t from = std::size_t(begin - a.xs.begin());
    const std::size_t to = std::size_t(end - a.xs.begin());
    for (std::size_t i = from; i < to; ++i) {
        // A missing flag array, or one shorter than the data, counts the bars it does not cover as
        // measured.
        const bool measured = !measured_ || i >= measured_->size() || (*measured_)[i];
        const double open = a.opens[i];
        const double close = a.closes[i];
        // An unmeasured bar takes the backfill colour whatever its direction. Otherwise a close
        // equal to the open counts as rising: 10 to 12 and 10 to 10 go to group 1, 10 to 9 to
        // group 2.
        Group& g = picture_[!measured ? 0 : (close >= open ? 1 : 2)];
        const double x = a.xs[i];
        if (a.highs[i] > a.lows[i]) {
            g.wicks.emplace_back(x, a.lows[i], x, a.highs[i]);
        }
        // A body without height would be an empty rectangle, so equal open and close become a
        // horizontal tick of the body's width.
        if (close == open) {
            g.ticks.emplace_back(x - WIDTH, open, x + WIDTH, open);
        } else {
            g.bodies.emplace_back(QPointF(x - WIDTH, std::min(open, close)), QPointF(x + WIDTH, std::max(open, close)));
        }
    }
}

void CandlestickItem::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    applyAntialiasingHint(painter, mAntialiased, QCP::aePlottables);
}

void CandlestickItem::draw(QCPPainter* painter)
{
    if (picture_.empty()) {
        return;
    }
    QCPAxis* kx = plot_->key_axis();
    QCPAxis* ky = plot_->value_axis();
    const double bx = kx->coordToPixel(0);
    // Two samples per axis give a scale and an offset, which replaces an axis call per point with
    // one multiplication and one addition. This holds only for linear axes. If 0 maps to pixel 50
    // and 1 to 58, ax is 8 and x = 10 lands on 130.
    const double ax = kx->coordToPixel(1) - bx;
    const double by = ky->coordToPixel(0);
    const double ay = ky->coordToPixel(1) - by;
    if (std::abs(ax) < 1.0) {
        draw_dense(painter, ax, bx, ay, by);
        return;
    }
    auto map_line = [&](const QLineF& l) {
        return QLineF(ax * l.x1() + bx, ay * l.y1() + by, ax * l.x2() + bx, ay * l.y2() + by);
    };
    for (const Group& g : picture_) {
        const QPen& pen = candle_pen(g.color, g.color.alpha());
        painter->setPen(pen);
        painter->setBrush(QBrush(pen.color()));
        // clear() keeps the capacity, so the buffers are reused across groups and frames without
        // allocating again.
        line_buf_.clear();
        line_buf_.reserve(g.wicks.size() + g.ticks.size());
        for (const QLineF& l : g.wicks) {
            line_buf_.push_back(map_line(l));
        }
        for (const QLineF& l : g.ticks) {
            line_buf_.push_back(map_line(l));
        }
        if (!line_buf_.empty()) {
            painter->drawLines(line_buf_.data(), int(line_buf_.size()));
        }
        rect_buf_.clear();
        rect_buf_.reserve(g.bodies.size());
        for (const QRectF& r : g.bodies) {
            // In chart coordinates bottom() holds the higher price, which normally has the smaller
            // pixel y, hence the swap; normalized() also covers a reversed axis.
            rect_buf_.push_back(QRectF(QPointF(ax * r.left() + bx, ay * r.bottom() + by),
                                       QPointF(ax * r.right() + bx, ay * r.top() + by))
                                    .normalized());
        }
        if (!rect_buf_.empty()) {
            painter->drawRects(rect_buf_.data(), int(rect_buf_.size()));
        }
    }
}

// More than one bar per pixel: every wick and body of a colour that falls into one pixel column
// is drawn as one vertical span of that column, so a frame costs the view's width, not the number
// of bars. What reaches the screen is the same: bars narrower than a pixel cover their column.
void CandlestickItem::draw_dense(QCPPainter* painter, double ax, double bx, double ay, double by)
{
    const QRect area = plot_->plot_rect();
    const int left = area.left();
    const int width = std::max(1, area.width() + 1);
    std::vector<float> lo(static_cast<std::size_t>(width));
    std::vector<float> hi(static_cast<std::size_t>(width));
    for (const Group& g : picture_) {
        // Starting with lo above hi marks a column as empty, and the test before drawing skips
        // columns nothing was added to.
        std::fill(lo.begin(), lo.end(), std::numeric_limits<float>::max());
        std::fill(hi.begin(), hi.end(), std::numeric_limits<float>::lowest());
        auto add = [&](double x, double y0, double y1) {
            // With ax = 0.25 and both bx and left at 50, x = 8 to 11 map to pixels 52 to 52.75 and
            // all share column 2. floor() rounds negative pixels down too, where a plain cast
            // would pull them towards zero.
            const int column = int(std::floor(ax * x + bx)) - left;
            if (column < 0 || column >= width) {
                return;
            }
            const double p0 = ay * y0 + by;
            const double p1 = ay * y1 + by;
            lo[std::size_t(column)] = std::min(lo[std::size_t(column)], float(std::min(p0, p1)));
            hi[std::size_t(column)] = std::max(hi[std::size_t(column)], float(std::max(p0, p1)));
        };
        for (const QLineF& l : g.wicks) {
            add(l.x1(), l.y1(), l.y2());
        }
        for (const QLineF& l : g.ticks) {
            // A tick starts WIDTH left of its bar, so the midpoint is needed to find the bar's own
            // column.
            add((l.x1() + l.x2()) / 2, l.y1(), l.y1());
        }
        for (const QRectF& r : g.bodies) {
            add(r.center().x(), r.top(), r.bottom());
        }
        line_buf_.clear();
        for (int c = 0; c < width; ++c) {
            if (lo[std::size_t(c)] <= hi[std::size_t(c)]) {
                // The half pixel centres the line in its column. The extra 1 at the lower end
                // gives a tick, whose two ends coincide, a visible length of one pixel.
                const double x = left + c + 0.5;
                line_buf_.emplace_back(x, lo[std::size_t(c)], x, hi[std::size_t(c)] + 1);
            }
        }
        if (!line_buf_.empty()) {
            painter->setPen(candle_pen(g.color, g.color.alpha()));
            painter->drawLines(line_buf_.data(), int(line_buf_.size()));
        }
    }
}

}  // namespace qv::plot
