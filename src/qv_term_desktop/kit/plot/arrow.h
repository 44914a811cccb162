#pragma once

// A vertical two-headed arrow between two values with a label beside it, and an invisible grip
// over it that can be dragged sideways.

#include "qv_term_desktop/kit/plot/lines.h"
#include "qv_term_desktop/kit/plot/plot_widget.h"

#include <qcustomplot.h>

#include <QColor>
#include <QString>

#include <functional>

namespace qv::plot {

// The grip over the arrow: paints nothing, shows the sideways-resize cursor, and reports the
// pointer's chart x for every event of a left-button drag.
class ArrowHandle : public QCPLayerable, public Hoverable {
    Q_OBJECT

public:
    static constexpr double GRIP_PX = 8.0;

    ArrowHandle(PlotWidget* plot, std::function<void(double)> on_drag);
    ~ArrowHandle() override;

    void set_span(double x, double y_a, double y_b);
    // In widget pixels: GRIP_PX to each side of x and beyond both ends.
    QRectF rect() const;

    bool hit(const QPointF& pos) const override;
    void set_hovered(bool) override {}
    Qt::CursorShape cursor() const override { return Qt::SizeHorCursor; }

    bool begin_drag(const QPointF& pos);
    void drag_to(const QPointF& pos);
    void end_drag();
    bool dragging() const { return dragging_; }

protected:
    double selectTest(const QPointF& pos, bool only_selectable, QVariant* details = nullptr) const override;
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter*) override {}
    void mousePressEvent(QMouseEvent* event, const QVariant& details) override;
    void mouseMoveEvent(QMouseEvent* event, const QPointF& start) override;
    void mouseReleaseEvent(QMouseEvent* event, const QPointF& start) override;

private:
    PlotWidget* plot_;
    std::function<void(double)> on_drag_;
    double x_ = 0;
    double lo_ = 0;
    double hi_ = 0;
    bool dragging_ = false;
};

class SlippageArrow {
public:
    static constexpr double HEAD_LEN = 10.0;   // pixels
    static constexpr double TIP_ANGLE = 36.0;  // degrees

    SlippageArrow(PlotWidget* plot, std::function<void(double)> on_drag);
    ~SlippageArrow();

    void show_at(double x, double y_a, const QColor& color_a, double y_b, const QColor& color_b, const QString& html);
    void hide();
    bool visible() const;
    // Takes the plate fill of the current palette for the label.
    void retint(const QBrush& plate_fill);

    ArrowHandle* handle() const { return handle_; }
    TextPlate* label() const { return label_; }
    double x() const { return x_; }
    // The up-pointing head's value and colour (the higher end).
    double top_value() const;
    QColor top_color() const;

private:
    class Shape;
    Shape* shape_;
    TextPlate* label_;
    ArrowHandle* handle_;
    double x_ = 0;
};

}  // namespace qv::plot
