/*
 * Draws a dashed vertical arrow between two chart values and lets the user drag it sideways.
 * show_at() hands the same chart coordinates to three layerables: the painted shape, the text
 * plate and a grip that paints nothing and takes the mouse. Dragging does not move the arrow by
 * itself: the grip reports the pointer's chart x to the callback, and the arrow stays put until
 * show_at() brings a new position. The shape and the grip convert to pixels at each draw or hit
 * test, so they follow zoom and pan.
 */
#include "qv_term_desktop/kit/plot/arrow.h"

#include "qv_term_desktop/kit/plot/curves.h"

#include <QLinearGradient>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace qv::plot {

// The shaft and both heads.
class SlippageArrow::Shape : public QCPLayerable {
public:
    explicit Shape(PlotWidget* plot) : QCPLayerable(plot->canvas(), QString::fromLatin1(LAYER_MARKS)), plot_(plot)
    {
        setAntialiased(true);
        setVisible(false);
    }

    double x = 0;
    double y_a = 0;
    double y_b = 0;
    QColor color_a;
    QColor color_b;

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override
    {
        applyAntialiasingHint(painter, mAntialiased, QCP::aeItems);
    }

    void draw(QCPPainter* painter) override
    {
        const QPointF a = plot_->map_from_chart({x, y_a});
        const QPointF b = plot_->map_from_chart({x, y_b});
        // An end without a finite pixel position skips the whole arrow. Both ends share one chart
        // x, so testing it on one of them is enough.
        if (!std::isfinite(a.y()) || !std::isfinite(b.y()) || !std::isfinite(a.x())) {
            return;
        }
        // The gradient runs from a to b in pixels, so each end of the shaft matches the colour of
        // its head, whichever end is higher.
        QLinearGradient gradient(a, b);
        gradient.setColorAt(0, color_a);
        gradient.setColorAt(1, color_b);
        QPen pen(QBrush(gradient), LINE_WIDTH, Qt::DashLine);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->drawLine(a, b);
        // Up-pointing head at the higher value (the smaller pixel y), down-pointing at the lower.
        const bool a_on_top = a.y() <= b.y();
        // When both ends fall on the same pixel row, a counts as the top, which agrees with the
        // tie rule in top_color().
        head(painter, a_on_top ? a : b, a_on_top ? color_a : color_b, true);
        head(painter, a_on_top ? b : a, a_on_top ? color_b : color_a, false);
    }

private:
    static void head(QCPPainter* painter, const QPointF& tip, const QColor& color, bool up)
    {
        // Half the base follows from the tip angle: 10 * tan(18°) is about 3.25, so a head is
        // about 6.5 pixels wide and 10 tall. Pixel y grows downwards, so the base of an
        // up-pointing head has the larger y.
        const double half = HEAD_LEN * std::tan(TIP_ANGLE / 2 * std::numbers::pi / 180);
        const double base = up ? tip.y() + HEAD_LEN : tip.y() - HEAD_LEN;
        const QPolygonF triangle{tip, QPointF(tip.x() - half, base), QPointF(tip.x() + half, base)};
        QPen pen(color, 1);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(color);
        painter->drawPolygon(triangle);
    }

    PlotWidget* plot_;
};

// --- ArrowHandle

ArrowHandle::ArrowHandle(PlotWidget* plot, std::function<void(double)> on_drag)
    : QCPLayerable(plot->canvas(), QString::fromLatin1(LAYER_MARKS)), plot_(plot), on_drag_(std::move(on_drag))
{
    setVisible(false);
    plot_->add_hoverable(this);
}

ArrowHandle::~ArrowHandle()
{
    // Undoes the registration made in the constructor, so the plot is not left with a pointer to a
    // destroyed grip.
    plot_->remove_hoverable(this);
}

void ArrowHandle::set_span(double x, double y_a, double y_b)
{
    x_ = x;
    // Sorting the ends lets rect() take hi_ as the upper edge, whichever order they arrive in.
    lo_ = std::min(y_a, y_b);
    hi_ = std::max(y_a, y_b);
}

QRectF ArrowHandle::rect() const
{
    const QPointF top = plot_->map_from_chart({x_, hi_});
    const QPointF bottom = plot_->map_from_chart({x_, lo_});
    // With x at pixel 300 and the ends at 100 and 160, the grip spans 292 to 308 across and 92 to
    // 168 down.
    return QRectF(QPointF(top.x() - GRIP_PX, top.y() - GRIP_PX), QPointF(top.x() + GRIP_PX, bottom.y() + GRIP_PX));
}

bool ArrowHandle::hit(const QPointF& pos) const
{
    // realVisibility() also turns false when the layer is hidden, so a grip that cannot be seen in
    // use catches no clicks.
    return realVisibility() && rect().contains(pos);
}

bool ArrowHandle::begin_drag(const QPointF& pos)
{
    if (!hit(pos)) {
        return false;
    }
    dragging_ = true;
    if (on_drag_) {
        // The press itself is reported, so a click without any movement also reaches the callback.
        on_drag_(plot_->map_to_chart(pos).x());
    }
    return true;
}

void ArrowHandle::drag_to(const QPointF& pos)
{
    // Only the press is tested against the grip; once a drag runs, the pointer may leave it and is
    // still reported.
    if (dragging_ && on_drag_) {
        on_drag_(plot_->map_to_chart(pos).x());
    }
}

void ArrowHandle::end_drag()
{
    dragging_ = false;
}

double ArrowHandle::selectTest(const QPointF& pos, bool, QVariant*) const
{
    // A negative result means a miss to QCustomPlot, while zero makes any point inside the grip an
    // exact hit.
    return hit(pos) ? 0.0 : -1.0;
}

void ArrowHandle::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    applyAntialiasingHint(painter, false, QCP::aeItems);
}

void ArrowHandle::mousePressEvent(QMouseEvent* event, const QVariant&)
{
    if (event->button() == Qt::LeftButton && begin_drag(event->position())) {
        event->accept();
        return;
    }
    // An ignored press is passed on, so other buttons and clicks beside the grip can still act on
    // what lies beneath.
    event->ignore();
}

void ArrowHandle::mouseMoveEvent(QMouseEvent* event, const QPointF&)
{
    drag_to(event->position());
}

void ArrowHandle::mouseReleaseEvent(QMouseEvent* event, const QPointF&)
{
    // The final position must be reported before end_drag(), because drag_to() does nothing once
    // the flag is cleared.
    drag_to(event->position());
    end_drag();
}

// --- SlippageArrow

SlippageArrow::SlippageArrow(PlotWidget* plot, std::function<void(double)> on_drag)
    : shape_(new Shape(plot)),
      label_(new TextPlate(plot, LAYER_MARKS)),
      handle_(new ArrowHandle(plot, std::move(on_drag)))
{
    label_->set_anchor(-0.08, 0.5);
    label_->setVisible(false);
}

SlippageArrow::~SlippageArrow() = default;  // the layerables belong to the plot

void SlippageArrow::show_at(double x, double y_a, const QColor& color_a, double y_b, const QColor& color_b,
                            const QString& html)
{
    x_ = x;
    shape_->x = x;
    shape_->y_a = y_a;
    shape_->y_b = y_b;
    shape_->color_a = color_a;
    shape_->color_b = color_b;
    // The label sits halfway between the values: ends at 100 and 104 put it at 102.
    label_->set_pos(x, (y_a + y_b) / 2);
    label_->set_html(html);
    handle_->set_span(x, y_a, y_b);
    shape_->setVisible(true);
    label_->setVisible(true);
    handle_->setVisible(true);
}

void SlippageArrow::hide()
{
    // Only visibility changes, so x(), top_value() and top_color() keep answering for the last
    // show_at().
    shape_->setVisible(false);
    label_->setVisible(false);
    handle_->setVisible(false);
}

bool SlippageArrow::visible() const
{
    return shape_->visible();
}

void SlippageArrow::retint(const QBrush& plate_fill)
{
    label_->set_fill(plate_fill);
}

double SlippageArrow::top_value() const
{
    return std::max(shape_->y_a, shape_->y_b);
}

QColor SlippageArrow::top_color() const
{
    return shape_->y_a >= shape_->y_b ? shape_->color_a : shape_->color_b;
}

}  // namespace qv::plot
