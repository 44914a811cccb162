#pragma once

// The plotting widget of the program's charts: one view box with a bottom axis of text labels and
// a value axis on the right, mouse panning and wheel zoom, a pan limit on the left, the
// auto-range button held in the bottom-right corner, and layers that keep their pixels: the data
// layer is drawn again only when the data or the view changed, the cursor layer on its own.
// Items of this kit draw into it; code outside the kit talks to this class and the items only.

#include "qv_term_desktop/kit/design/tokens.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCustomPlot;
class QCPAxis;
class QCPLayer;
class QToolButton;
class QWheelEvent;

namespace qv::plot {

class Canvas;
class Fittable;
class Hoverable;

// The layers, bottom to top.
inline constexpr const char* LAYER_DATA = "main";      // candles, curves
inline constexpr const char* LAYER_MARKS = "marks";    // level, reference and last-value lines
inline constexpr const char* LAYER_CURSOR = "cursor";  // crosshair

struct Range {
    double lo = 0;
    double hi = 0;
    double size() const { return hi - lo; }
};

class PlotWidget : public QWidget {
    Q_OBJECT

public:
    explicit PlotWidget(QWidget* parent = nullptr);
    ~PlotWidget() override;

    // The view box.
    Range x_range() const;
    Range y_range() const;
    void set_x_range(double lo, double hi);
    void set_y_range(double lo, double hi);
    void set_range(double x0, double x1, double y0, double y1);
    // Scales about the view's centre: a factor below 1 shows less.
    void scale_by(double fx, double fy);
    // The smallest x the view may show; panning further left stops there.
    void set_x_min(std::optional<double> x_min);
    // Fits the view to the bounds that the visible items report.
    void fit_to_items();

    // Chart units per pixel along x and y (0 before the widget has a size).
    QPointF pixel_size() const;
    // Widget pixels to chart coordinates and back.
    QPointF map_to_chart(const QPointF& pos) const;
    QPointF map_from_chart(const QPointF& point) const;
    // The view box's rectangle in widget pixels.
    QRect plot_rect() const;

    // Widget rectangles that other widgets cover (a legend laid over the view): plates on lines
    // move along their line out of them where there is room.
    void set_plate_keep_out(const QList<QRect>& rects);
    const QList<QRect>& plate_keep_out() const { return keep_out_; }

    // Labels of the bottom axis at chart x.
    void set_time_labels(const QList<QPair<double, QString>>& labels);
    void set_value_label(const QString& text);
    // Plot background and grid from a palette; without one a dark canvas and no grid.
    void apply_theme(const design::Palette* palette);

    // The button in the bottom-right corner of the view box; the owner wires its click.
    QToolButton* auto_button() const { return auto_button_; }

    // Redraws everything (coalesced into one repaint on the next turn of the event loop).
    void replot();
    // Redraws the cursor layer alone, at once: the screen gets the layers below it as one
    // picture composed after their last change.
    void replot_cursor();
    // Redraws the marks layer alone, at once.
    void replot_marks();
    // How many times the picture below the cursor layer was composed (for tests and benchmarks).
    int cursor_compositions() const;
    // The widget as an image, without the auto-range button.
    QImage export_image();

    // Items register here to be told about hovering, and to count for fit_to_items.
    void add_hoverable(Hoverable* item);
    void remove_hoverable(Hoverable* item);
    void add_fittable(Fittable* item);
    void remove_fittable(Fittable* item);

    // Called first with every wheel event; returning true swallows it.
    std::function<bool(QWheelEvent*)> on_wheel;

    // For the kit's items.
    QCustomPlot* canvas() const;
    QCPAxis* key_axis() const;
    QCPAxis* value_axis() const;

signals:
    void x_range_changed(double lo, double hi);
    // The user dragged or wheel-zoomed the view.
    void user_changed_range();
    void mouse_moved(const QPointF& pos);
    void mouse_left();
    void context_menu_requested(const QPoint& pos);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class Canvas;
    void place_button();
    void on_x_range(double lo, double hi);
    void hover_at(const QPointF& pos);

    Canvas* canvas_;
    QToolButton* auto_button_;
    std::optional<double> x_min_;
    QList<Hoverable*> hoverables_;
    QList<Fittable*> fittables_;
    Hoverable* hovered_ = nullptr;
    QList<QRect> keep_out_;
};

// An item that reacts to the pointer resting over it (a movable line, a plate, a grip).
class Hoverable {
public:
    virtual ~Hoverable() = default;
    // Whether the pointer at `pos` (widget pixels) is over the item.
    virtual bool hit(const QPointF& pos) const = 0;
    virtual void set_hovered(bool hovered) = 0;
    virtual Qt::CursorShape cursor() const { return Qt::ArrowCursor; }
};

// An item whose data counts when the view is fitted to the items.
class Fittable {
public:
    virtual ~Fittable() = default;
    // The data's bounds in chart units; none while hidden or empty.
    virtual std::optional<QRectF> data_bounds() const = 0;
};

}  // namespace qv::plot
