#pragma once

// Candles: a wick from low to high and a body from open to close, in the rising, falling or
// backfill colour. Only a window around the visible range is recorded into the candle picture,
// and it is recorded again only when the view leaves that window or zooms well past it, so
// panning within the margin and every redraw at the same zoom replay the picture as it is.

#include "qv_term_desktop/kit/plot/plot_widget.h"
#include "qv_term_desktop/kit/plot/series_data.h"

#include <qcustomplot.h>

#include <QColor>
#include <QLineF>
#include <QPen>
#include <QRectF>

#include <memory>
#include <optional>
#include <vector>

namespace qv::plot {

// A one-pixel cosmetic pen with flat caps, kept per colour and alpha for the life of the process.
const QPen& candle_pen(const QColor& color, int alpha = 255);

class CandlestickItem : public QCPLayerable, public Fittable {
    Q_OBJECT

public:
    static constexpr double WIDTH = 0.3;    // half the body width, in bars
    static constexpr double MARGIN = 0.25;  // share of the visible span rendered on each side

    explicit CandlestickItem(PlotWidget* plot);
    ~CandlestickItem() override;

    void set_colors(const QColor& up, const QColor& down);
    // Shares the arrays; without flags every bar counts as measured.
    void set_data(std::shared_ptr<const CandleArrays> arrays, FlagsRef measured = nullptr);
    // The visible range; records a new picture only when it leaves the drawn window.
    void set_window(double x0, double x1);
    // Records the drawn window again with the current colours.
    void repaint_colors();

    // The window of the current picture, if any.
    std::optional<std::pair<double, double>> drawn_window() const { return drawn_; }
    // How many times a picture was recorded (for tests of the window rule).
    int renders() const { return renders_; }
    QRectF bounding_rect() const { return bounds_; }

    std::optional<QRectF> data_bounds() const override;

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    // One colour's share of the picture, in chart units.
    struct Group {
        QColor color;
        std::vector<QLineF> wicks;
        std::vector<QLineF> ticks;  // bodies of bars whose close equals their open
        std::vector<QRectF> bodies;
    };

    void render(double lo, double hi);
    void draw_dense(QCPPainter* painter, double ax, double bx, double ay, double by);

    PlotWidget* plot_;
    std::shared_ptr<const CandleArrays> arrays_;
    FlagsRef measured_;
    QColor up_;
    QColor down_;
    QRectF bounds_;
    std::optional<std::pair<double, double>> drawn_;
    std::vector<Group> picture_;
    int renders_ = 0;
    // Reused pixel buffers of the replay.
    std::vector<QLineF> line_buf_;
    std::vector<QRectF> rect_buf_;
};

// The window rule shared by the candles and the line series: the visible range x0..x1 wants
// x0 − span/4 .. x1 + span/4 (span at least 1); a drawn window is kept while it covers x0..x1
// and is at most twice as wide as the wanted one.
std::optional<std::pair<double, double>> wanted_window(const std::optional<std::pair<double, double>>& drawn, double x0,
                                                       double x1, double margin);

}  // namespace qv::plot
