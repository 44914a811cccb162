/*
 * Copies point arrays into QCustomPlot graphs, whole for a plain curve and by window for a line
 * series. A series merely stores new arrays and forgets its drawn window; the points reach the
 * graphs when set_window next runs and finds a new window wanted. push then deals the segments out
 * to the grey and the main curve.
 */
#include "qv_term_desktop/kit/plot/curves.h"

#include "qv_term_desktop/kit/plot/candles.h"
#include "qv_term_desktop/kit/plot/lines.h"

#include "qv_term_desktop/kit/design/tokens.h"

#include <qcustomplot.h>

#include <algorithm>
#include <limits>

namespace qv::plot {

// --- Curve

Curve::Curve(PlotWidget* plot, const char* layer)
    : graph_(plot->canvas()->addGraph(plot->key_axis(), plot->value_axis()))
{
    // The canvas owns the graph, so the curve has no destructor; it stays hidden until
    // set_visible.
    graph_->setLayer(QString::fromLatin1(layer));
    graph_->setAntialiased(true);
    graph_->setLineStyle(QCPGraph::lsLine);
    graph_->setSelectable(QCP::stNone);
    graph_->setVisible(false);
}

void Curve::set_pen(const QPen& pen)
{
    graph_->setPen(pen);
}

QPen Curve::pen() const
{
    return graph_->pen();
}

void Curve::set_data(const XYRef& points)
{
    if (!points.xs || !points.ys) {
        clear();
        return;
    }
    set_points(*points.xs, *points.ys);
}

void Curve::set_points(const Values& xs, const Values& ys)
{
    // With arrays of unequal length the surplus values are dropped.
    const std::size_t n = std::min(xs.size(), ys.size());
    QVector<QCPGraphData> data;
    data.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i) {
        data.append(QCPGraphData(xs[i], ys[i]));
    }
    // True promises ascending keys, so QCustomPlot skips the sort; unsorted xs would upset its
    // searches by key.
    graph_->data()->set(data, true);
}

void Curve::clear()
{
    graph_->data()->clear();
}

void Curve::set_visible(bool visible)
{
    graph_->setVisible(visible);
}

bool Curve::visible() const
{
    return graph_->visible();
}

std::size_t Curve::point_count() const
{
    return std::size_t(graph_->data()->size());
}

// --- LineSeries

LineSeries::LineSeries(PlotWidget* plot) : plot_(plot), grey_(plot), main_(plot)
{
    // grey_ is declared before main_, so its graph is added first and lies underneath.
    color_ = QColor(design::colors().chart().up);
    set_color(color_);
    plot_->add_fittable(this);
}

LineSeries::~LineSeries()
{
    plot_->remove_fittable(this);
}

void LineSeries::set_color(const QColor& color)
{
    color_ = color;
    main_.set_pen(line_pen(color, LINE_WIDTH));
    retint();
}

void LineSeries::retint()
{
    grey_.set_pen(line_pen(QColor(design::colors().chart().backfill), LINE_WIDTH));
}

void LineSeries::set_visible(bool visible)
{
    visible_ = visible;
    grey_.set_visible(visible);
    main_.set_visible(visible);
    if (visible) {
        // set_window returns early while hidden; forgetting the window makes its next call push
        // afresh.
        drawn_.reset();
    }
}

void LineSeries::set_data(const LineRef& data)
{
    data_ = data;
    drawn_.reset();
}

void LineSeries::set_window(double x0, double x1)
{
    if (!visible_) {
        return;
    }
    const auto wanted = wanted_window(drawn_, x0, x1, MARGIN);
    if (!wanted) {
        return;
    }
    drawn_ = wanted;
    push(wanted->first, wanted->second);
}

void LineSeries::push(double lo, double hi)
{
    const std::size_t n = data_.size();
    if (n < 2 || !data_.ys) {
        grey_.clear();
        main_.clear();
        return;
    }
    const Values& xs = *data_.xs;
    const Values& ys = *data_.ys;
    // Widens the window by one point at each end. With xs 0..9, lo 2.5 and hi 5.5, first is 3 and
    // past is 6, so i0 = 2 and i1 = 7 (exclusive) take points 2 to 6.
    const std::size_t first = std::size_t(std::lower_bound(xs.begin(), xs.end(), lo) - xs.begin());
    const std::size_t past = std::size_t(std::upper_bound(xs.begin(), xs.end(), hi) - xs.begin());
    const std::size_t i0 = first > 0 ? first - 1 : 0;
    const std::size_t i1 = std::min(n, past + 1);
    if (i1 < i0 + 2) {
        grey_.clear();
        main_.clear();
        return;
    }
    auto measured = [this](std::size_t i) {
        // A point without a flag of its own counts as measured.
        return !data_.measured || i >= data_.measured->size() || (*data_.measured)[i];
    };
    // Each curve gets the runs of its own segments, broken by a gap point between runs.
    Values out_x[2];
    Values out_y[2];
    int last_owner = -1;
    constexpr double GAP = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t k = i0; k + 1 < i1; ++k) {
        const int owner = (measured(k) && measured(k + 1)) ? 1 : 0;
        if (owner != last_owner) {
            // The NaN breaks the line, and its x midway keeps the keys ascending. With flags 1 1 0
            // 1 1 the grey curve gets x1 x2 x3 and the main one x0 x1, a gap between x2 and x3,
            // then x3 x4.
            if (!out_x[owner].empty()) {
                out_x[owner].push_back((xs[k - 1] + xs[k]) / 2);
                out_y[owner].push_back(GAP);
            }
            out_x[owner].push_back(xs[k]);
            out_y[owner].push_back(ys[k]);
        }
        out_x[owner].push_back(xs[k + 1]);
        out_y[owner].push_back(ys[k + 1]);
        last_owner = owner;
    }
    grey_.set_points(out_x[0], out_y[0]);
    main_.set_points(out_x[1], out_y[1]);
}

std::optional<QRectF> LineSeries::data_bounds() const
{
    if (!visible_ || data_.size() == 0 || !data_.ys) {
        return std::nullopt;
    }
    // Spans the whole data, not the pushed window, so a fit can reach bars outside the view; front
    // and back suffice for x because xs ascend.
    const auto [y0, y1] = std::minmax_element(data_.ys->begin(), data_.ys->end());
    return QRectF(QPointF(data_.xs->front(), *y0), QPointF(data_.xs->back(), *y1));
}

}  // namespace qv::plot
