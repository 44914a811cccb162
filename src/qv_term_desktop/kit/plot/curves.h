#pragma once

// Curves: a plain antialiased curve (the band lines), and the line series whose segments touching
// a bar that no live sample measured are drawn grey.

#include "qv_term_desktop/kit/plot/plot_widget.h"
#include "qv_term_desktop/kit/plot/series_data.h"

#include <QColor>
#include <QPen>

#include <optional>
#include <utility>

class QCPGraph;

namespace qv::plot {

inline constexpr double LINE_WIDTH = 1.6;

// One antialiased curve through points in ascending x; not counted when the view is fitted.
class Curve {
public:
    explicit Curve(PlotWidget* plot, const char* layer = LAYER_DATA);

    void set_pen(const QPen& pen);
    QPen pen() const;
    void set_data(const XYRef& points);
    void set_points(const Values& xs, const Values& ys);
    void clear();
    void set_visible(bool visible);
    bool visible() const;
    // The points it draws (for tests).
    std::size_t point_count() const;
    QCPGraph* graph() const { return graph_; }

private:
    QCPGraph* graph_;
};

// A line through measured and filled-in points: a grey curve under the main one. A segment is
// the main curve's when both of its points were measured, the grey curve's otherwise. Only a
// window around the visible range is pushed to the curves (one point beyond each end, so the
// line reaches the edges), under the same window rule as the candles.
class LineSeries : public Fittable {
public:
    static constexpr double MARGIN = 0.25;

    explicit LineSeries(PlotWidget* plot);
    ~LineSeries() override;

    void set_color(const QColor& color);
    QColor color() const { return color_; }
    void set_visible(bool visible);
    bool visible() const { return visible_; }
    void set_data(const LineRef& data);
    void set_window(double x0, double x1);
    // Re-applies the grey curve's colour from the palette.
    void retint();

    const Curve& main_curve() const { return main_; }
    const Curve& grey_curve() const { return grey_; }
    std::optional<std::pair<double, double>> drawn_window() const { return drawn_; }

    std::optional<QRectF> data_bounds() const override;

private:
    void push(double lo, double hi);

    PlotWidget* plot_;
    Curve grey_;
    Curve main_;
    QColor color_;
    bool visible_ = false;
    LineRef data_;
    std::optional<std::pair<double, double>> drawn_;
};

}  // namespace qv::plot
