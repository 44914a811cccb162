/*
 * Wraps a plotting canvas in a widget that keeps x on the bottom axis and values on the right-hand
 * axis. A change of the x range, from a setter or from dragging, comes back through on_x_range,
 * which enforces the left limit before x_range_changed goes out. Items sit in two lists: one is
 * searched under the pointer for the hover state and cursor, the other supplies the bounds for a
 * fit. The range and label setters request no redraw, so replot has to follow them, while a hover
 * change redraws the marks layer at once.
 */
#include "qv_term_desktop/kit/plot/plot_widget.h"

#include "qv_term_desktop/kit/design/plot.h"
#include "qv_term_desktop/kit/plot/canvas.h"

#include <qcustomplot.h>

#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace qv::plot {

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent), canvas_(new Canvas(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);

    canvas_->setAutoAddPlottableToLegend(false);
    canvas_->setSelectionTolerance(6);
    canvas_->setContextMenuPolicy(Qt::CustomContextMenu);
    canvas_->setMouseTracking(true);
    canvas_->addLayer(QString::fromLatin1(LAYER_MARKS), canvas_->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    // The cursor layer on top: a buffered layer below another would give the layers above it a
    // buffer of their own, one more picture of the whole widget.
    canvas_->addLayer(QString::fromLatin1(LAYER_CURSOR), canvas_->layer(QStringLiteral("overlay")),
                      QCustomPlot::limAbove);
    // Each of these keeps its own pixels: moving the crosshair redraws only its layer.
    for (const char* name : {LAYER_DATA, LAYER_MARKS, LAYER_CURSOR}) {
        canvas_->layer(QString::fromLatin1(name))->setMode(QCPLayer::lmBuffered);
    }
    // Plottables and items created from here on land on the data layer unless they are moved to
    // another one.
    canvas_->setCurrentLayer(QString::fromLatin1(LAYER_DATA));

    canvas_->xAxis2->setVisible(false);
    canvas_->yAxis->setVisible(false);
    canvas_->yAxis2->setVisible(true);
    canvas_->yAxis2->setTickLabels(true);
    // set_time_labels fills this text ticker and does nothing if the axis holds another kind.
    canvas_->xAxis->setTicker(QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText));
    canvas_->xAxis->setSubTicks(false);
    canvas_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // QCustomPlot drags and zooms the left axis by default. That axis is hidden here, so without
    // these two calls vertical gestures would not move the visible values.
    canvas_->axisRect()->setRangeDragAxes(canvas_->xAxis, canvas_->yAxis2);
    canvas_->axisRect()->setRangeZoomAxes(canvas_->xAxis, canvas_->yAxis2);
    canvas_->xAxis->setRange(0, 1);
    canvas_->yAxis2->setRange(0, 1);

    // Connected after the initial 0..1 range is set, so construction emits no x_range_changed.
    connect(canvas_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& r) { on_x_range(r.lower, r.upper); });
    connect(canvas_, &QCustomPlot::customContextMenuRequested, this, &PlotWidget::context_menu_requested);
    // The axis rectangle can also move without a resize, for example when wider value labels need
    // more room, so the button is placed again after each layout.
    connect(canvas_, &QCustomPlot::afterLayout, this, &PlotWidget::place_button);

    auto_button_ = new QToolButton(canvas_);
    auto_button_->setAutoRaise(true);
    auto_button_->setCursor(Qt::PointingHandCursor);
    auto_button_->setFocusPolicy(Qt::NoFocus);
    auto_button_->show();
    apply_theme(design::active());
}

PlotWidget::~PlotWidget()
{
    // The items leave the hover and fit lists as they go: the canvas goes first, while the lists
    // still exist.
    delete canvas_;
    // hover_at and place_button test for this null and return early.
    canvas_ = nullptr;
}

QCustomPlot* PlotWidget::canvas() const
{
    return canvas_;
}

QCPAxis* PlotWidget::key_axis() const
{
    return canvas_->xAxis;
}

QCPAxis* PlotWidget::value_axis() const
{
    return canvas_->yAxis2;
}

Range PlotWidget::x_range() const
{
    const QCPRange r = canvas_->xAxis->range();
    return {r.lower, r.upper};
}

Range PlotWidget::y_range() const
{
    const QCPRange r = canvas_->yAxis2->range();
    return {r.lower, r.upper};
}

void PlotWidget::set_x_range(double lo, double hi)
{
    // A NaN or infinite bound leaves the old view in place.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return;
    }
    canvas_->xAxis->setRange(lo, hi);
}

void PlotWidget::set_y_range(double lo, double hi)
{
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return;
    }
    canvas_->yAxis2->setRange(lo, hi);
}

void PlotWidget::set_range(double x0, double x1, double y0, double y1)
{
    // y goes first because setting x emits x_range_changed synchronously: a listener that reads
    // both ranges then sees the new pair, not a new x with an old y.
    set_y_range(y0, y1);
    set_x_range(x0, x1);
}

// With fx = 2 the range 0..10 grows about its centre 5 to -5..15. If the left limit is 0,
// on_x_range then shifts that to 0..20.
void PlotWidget::scale_by(double fx, double fy)
{
    if (fy != 1.0) {
        canvas_->yAxis2->scaleRange(fy, canvas_->yAxis2->range().center());
    }
    if (fx != 1.0) {
        canvas_->xAxis->scaleRange(fx, canvas_->xAxis->range().center());
    }
}

void PlotWidget::set_x_min(std::optional<double> x_min)
{
    x_min_ = x_min;
    const Range r = x_range();
    // A view already past the new limit is shifted at once, keeping its width: limit 0 turns
    // -5..15 into 0..20.
    if (x_min_ && r.lo < *x_min_) {
        set_x_range(*x_min_, *x_min_ + r.size());
    }
}

void PlotWidget::on_x_range(double lo, double hi)
{
    if (x_min_ && lo < *x_min_) {
        // Keep the width, stop at the limit.
        canvas_->xAxis->setRange(*x_min_, *x_min_ + (hi - lo));
        return;
    }
    emit x_range_changed(lo, hi);
}

void PlotWidget::fit_to_items()
{
    std::optional<QRectF> all;
    for (Fittable* item : fittables_) {
        if (const auto b = item->data_bounds()) {
            all = all ? all->united(*b) : *b;
        }
    }
    // With no item reporting bounds the view stays as it is.
    if (!all) {
        return;
    }
    // The floor gives bounds of zero width or height something to take the 2% margin from. Bounds
    // of 0..100 become -2..102.
    const double w = std::max(all->width(), 1e-9);
    const double h = std::max(all->height(), 1e-9);
    // top() is the smaller y: QRectF counts downwards, while chart values grow upwards.
    set_range(all->left() - w * 0.02, all->right() + w * 0.02, all->top() - h * 0.02, all->bottom() + h * 0.02);
}

QPointF PlotWidget::pixel_size() const
{
    const QRect r = plot_rect();
    if (r.width() <= 0 || r.height() <= 0) {
        return {0, 0};
    }
    // A range of 200 units across 400 pixels gives 0.5 units per pixel.
    return {x_range().size() / r.width(), y_range().size() / r.height()};
}

QPointF PlotWidget::map_to_chart(const QPointF& pos) const
{
    // Canvas pixels equal widget pixels because the layout has no margins, so pos needs no offset.
    return {canvas_->xAxis->pixelToCoord(pos.x()), canvas_->yAxis2->pixelToCoord(pos.y())};
}

QPointF PlotWidget::map_from_chart(const QPointF& point) const
{
    return {canvas_->xAxis->coordToPixel(point.x()), canvas_->yAxis2->coordToPixel(point.y())};
}

QRect PlotWidget::plot_rect() const
{
    return canvas_->axisRect()->rect();
}

void PlotWidget::set_plate_keep_out(const QList<QRect>& rects)
{
    if (rects != keep_out_) {
        keep_out_ = rects;
        // Only plates move out of these, and plates ride on lines of the marks and cursor layers.
        canvas_->replot_plates();
    }
}

void PlotWidget::set_time_labels(const QList<QPair<double, QString>>& labels)
{
    auto ticker = qSharedPointerDynamicCast<QCPAxisTickerText>(canvas_->xAxis->ticker());
    if (!ticker) {
        return;
    }
    QMap<double, QString> ticks;
    for (const auto& [x, text] : labels) {
        // The new labels replace the whole previous set. When an x occurs twice, the later text
        // wins.
        ticks.insert(x, text);
    }
    ticker->setTicks(ticks);
}

void PlotWidget::set_value_label(const QString& text)
{
    canvas_->yAxis2->setLabel(text);
}

void PlotWidget::apply_theme(const design::Palette* palette)
{
    if (!palette) {
        canvas_->setBackground(QBrush(QColor(QStringLiteral("#181818"))));
        for (QCPAxis* a : canvas_->axisRect()->axes()) {
            a->grid()->setVisible(false);
        }
        return;
    }
    design::apply_plot(canvas_, *palette, true);
}

void PlotWidget::replot()
{
    canvas_->replot(QCustomPlot::rpQueuedReplot);
}

void PlotWidget::replot_cursor()
{
    canvas_->layer(QString::fromLatin1(LAYER_CURSOR))->replot();
}

void PlotWidget::replot_marks()
{
    // Marks lie below the cursor layer, so the canvas is told of the change before the redraw.
    // replot_cursor needs no such notice, since its layer is not part of the picture underneath.
    canvas_->layer_changed();
    canvas_->layer(QString::fromLatin1(LAYER_MARKS))->replot();
}

int PlotWidget::cursor_compositions() const
{
    return canvas_->compositions();
}

QImage PlotWidget::export_image()
{
    const bool shown = auto_button_->isVisible();
    auto_button_->hide();
    // The button is a child of the canvas and would appear in the grab. An immediate replot is
    // needed because a queued one would run after the image was taken.
    canvas_->replot(QCustomPlot::rpImmediateRefresh);
    QImage image = canvas_->grab().toImage();
    auto_button_->setVisible(shown);
    return image;
}

void PlotWidget::add_hoverable(Hoverable* item)
{
    hoverables_.append(item);
}

void PlotWidget::remove_hoverable(Hoverable* item)
{
    hoverables_.removeAll(item);
    // Dropping the pointer keeps hover_at from calling set_hovered on an item that has gone.
    if (hovered_ == item) {
        hovered_ = nullptr;
        canvas_->unsetCursor();
    }
}

void PlotWidget::add_fittable(Fittable* item)
{
    fittables_.append(item);
}

void PlotWidget::remove_fittable(Fittable* item)
{
    fittables_.removeAll(item);
}

void PlotWidget::hover_at(const QPointF& pos)
{
    if (!canvas_) {
        return;
    }
    Hoverable* found = nullptr;
    // The item added last lies on top.
    for (auto it = hoverables_.crbegin(); it != hoverables_.crend(); ++it) {
        if ((*it)->hit(pos)) {
            found = *it;
            break;
        }
    }
    // Pointer moves within the same item, or across empty space, end here without a redraw.
    if (found == hovered_) {
        return;
    }
    // The old item is released before the new one is marked, so two items are not highlighted
    // together.
    if (hovered_) {
        hovered_->set_hovered(false);
    }
    hovered_ = found;
    if (found) {
        found->set_hovered(true);
        canvas_->setCursor(found->cursor());
    } else {
        canvas_->unsetCursor();
    }
    replot_marks();
}

void PlotWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place_button();
}

void PlotWidget::place_button()
{
    if (!canvas_) {
        return;
    }
    const QRect r = plot_rect();
    // QRect::right() is left + width - 1, hence the + 1: in a rectangle from 0 with width 100, a
    // 20 px button goes to x = 80 and covers 80..99, flush with the edge.
    auto_button_->move(r.right() - auto_button_->width() + 1, r.bottom() - auto_button_->height() + 1);
    auto_button_->raise();
}

}  // namespace qv::plot
