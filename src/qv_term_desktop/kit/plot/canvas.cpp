#include "qv_term_desktop/kit/plot/canvas.h"

#include "qv_term_desktop/kit/plot/plot_widget.h"

#include <QPaintEvent>

namespace qv::plot {

Canvas::Canvas(PlotWidget* owner) : QCustomPlot(owner), owner_(owner)
{
    // Emitted before any full replot draws into the buffers, also one a layer's own redraw falls
    // back to.
    connect(this, &QCustomPlot::beforeReplot, this, [this] { stale_ = true; });
}

int Canvas::cursor_buffer() const
{
    // QCustomPlot gives every buffered layer a buffer of its own and lets each run of logical
    // layers share one; the count must match, or the layout is not the one this expects.
    int index = 0;
    int cursor = -1;
    const QString cursor_name = QString::fromLatin1(LAYER_CURSOR);
    for (int i = 0; i < mLayers.size(); ++i) {
        const QCPLayer* layer = mLayers.at(i);
        if (layer->mode() != QCPLayer::lmBuffered) {
            continue;
        }
        ++index;
        if (layer->name() == cursor_name) {
            cursor = index;
        }
        if (i < mLayers.size() - 1 && mLayers.at(i + 1)->mode() == QCPLayer::lmLogical) {
            ++index;
        }
    }
    return index + 1 == mPaintBuffers.size() ? cursor : -1;
}

void Canvas::replot_plates()
{
    if (hasInvalidatedPaintBuffers()) {
        replot(rpQueuedReplot);
        return;
    }
    layer_changed();
    layer(QString::fromLatin1(LAYER_MARKS))->replot();
    layer(QString::fromLatin1(LAYER_CURSOR))->replot();
}

bool Canvas::anything_above() const
{
    const QCPLayer* cursor_layer = layer(QString::fromLatin1(LAYER_CURSOR));
    for (int i = cursor_layer->index() + 1; i < mLayers.size(); ++i) {
        for (QCPLayerable* item : mLayers.at(i)->children()) {
            // The selection rectangle every plot owns draws nothing unless a selection is dragged.
            const auto* rect = qobject_cast<const QCPSelectionRect*>(item);
            if (item->visible() && (!rect || rect->isActive())) {
                return true;
            }
        }
    }
    return false;
}

void Canvas::compose(int cursor)
{
    const double ratio = bufferDevicePixelRatio();
    below_ = QImage(size() * ratio,
                    mBackgroundBrush.isOpaque() ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    below_.setDevicePixelRatio(ratio);
    below_.fill(Qt::transparent);
    QCPPainter painter(&below_);
    if (mBackgroundBrush.style() != Qt::NoBrush) {
        painter.fillRect(mViewport, mBackgroundBrush);
    }
    drawBackground(&painter);
    for (int i = 0; i < cursor; ++i) {
        mPaintBuffers.at(i)->draw(&painter);
    }
    composed_brush_ = mBackgroundBrush;
    composed_ = true;
    ++compositions_;
}

void Canvas::paintEvent(QPaintEvent* event)
{
    if (stale_) {
        // The buffers changed below the cursor: blend them all, compose on a cursor-only paint.
        stale_ = false;
        composed_ = false;
        QCustomPlot::paintEvent(event);
        return;
    }
    const int cursor = cursor_buffer();
    if (cursor < 0 || bufferDevicePixelRatio() != devicePixelRatioF()) {
        QCustomPlot::paintEvent(event);
        return;
    }
    if (!composed_ || below_.deviceIndependentSize() != QSizeF(size()) || composed_brush_ != mBackgroundBrush) {
        compose(cursor);
    }
    QCPPainter painter(this);
    if (!painter.isActive()) {
        return;
    }
    painter.drawImage(QPointF(0, 0), below_);
    mPaintBuffers.at(cursor)->draw(&painter);
    if (anything_above()) {
        for (int i = cursor + 1; i < mPaintBuffers.size(); ++i) {
            mPaintBuffers.at(i)->draw(&painter);
        }
    }
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    QCustomPlot::mousePressEvent(event);
    view_drag_ = (event->button() == Qt::LeftButton) && mMouseEventLayerable == axisRect();
}

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    QCustomPlot::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton) {
        owner_->hover_at(event->position());
    } else if (view_drag_ && (event->buttons() & Qt::LeftButton)) {
        emit owner_->user_changed_range();
    }
    emit owner_->mouse_moved(event->position());
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    QCustomPlot::mouseReleaseEvent(event);
    view_drag_ = false;
    owner_->hover_at(event->position());
}

void Canvas::wheelEvent(QWheelEvent* event)
{
    if (owner_->on_wheel && owner_->on_wheel(event)) {
        event->accept();
        return;
    }
    QCustomPlot::wheelEvent(event);
    emit owner_->user_changed_range();
}

void Canvas::leaveEvent(QEvent* event)
{
    // No crosshair moves until the pointer is back: the picture need not take room meanwhile.
    below_ = QImage();
    composed_ = false;
    QCustomPlot::leaveEvent(event);
    owner_->hover_at(QPointF(-1e9, -1e9));
    emit owner_->mouse_left();
}

void Canvas::resizeEvent(QResizeEvent* event)
{
    QCustomPlot::resizeEvent(event);
    owner_->place_button();
}

}  // namespace qv::plot
