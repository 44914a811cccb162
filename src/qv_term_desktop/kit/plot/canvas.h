#pragma once

// The QCustomPlot the plot kit draws on (private to the kit). Besides routing mouse input to its
// owner, it keeps the pixels of every layer below the cursor layer composed into one picture: a
// paint after a cursor-only redraw puts that picture, the cursor layer and whatever lies above it
// on screen instead of blending each layer's buffer again. Any full replot, or a redraw of
// another layer through `layer_changed`, makes the picture stale; it is composed again only when
// the next paint follows a cursor-only redraw. The pointer leaving the plot lets it go.

#include <qcustomplot.h>

#include <QBrush>
#include <QImage>

namespace qv::plot {

class PlotWidget;

class Canvas : public QCustomPlot {
public:
    explicit Canvas(PlotWidget* owner);

    // A layer other than the cursor's was drawn again on its own.
    void layer_changed() { stale_ = true; }
    // Draws the layers that hold plates again: the marks and cursor layers at once, or everything
    // on the next turn of the event loop while the buffers await their first full replot.
    void replot_plates();
    // How many times the picture below the cursor was composed (for tests and benchmarks).
    int compositions() const { return compositions_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The index in the paint buffers of the cursor layer's buffer; -1 when the layers are not
    // laid out as expected (every paint then blends every buffer).
    int cursor_buffer() const;
    // Composes the background and the buffers below the cursor's into `below_`.
    void compose(int cursor);
    // Whether any visible item lies on a layer above the cursor's.
    bool anything_above() const;

    PlotWidget* owner_;
    bool view_drag_ = false;
    bool stale_ = true;
    bool composed_ = false;
    QImage below_;
    QBrush composed_brush_;
    int compositions_ = 0;
};

}  // namespace qv::plot
