#pragma once

// Lines across the whole view (horizontal or vertical), the label plates that ride on them, and
// free text plates at a chart point.

#include "qv_term_desktop/kit/plot/plot_widget.h"

#include <qcustomplot.h>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QPointF>
#include <QString>

#include <memory>

namespace qv::plot {

class PlateLabel;

// Where the plates of each role sit along their lines (0: the view's left edge, 1: its right).
class PlatePositions {
public:
    virtual ~PlatePositions() = default;
    virtual double get(const QString& role) const = 0;
    virtual void set(const QString& role, double position) = 0;
};

// A line across the view at one value. A movable one can be dragged with the left button; a
// live update never moves it while it is being dragged.
class InfiniteLine : public QCPLayerable, public Hoverable {
    Q_OBJECT

public:
    InfiniteLine(PlotWidget* plot, Qt::Orientation orientation, const char* layer = LAYER_MARKS);
    ~InfiniteLine() override;

    double value() const { return value_; }
    // Ignored while the user drags the line.
    void set_value(double value);
    void set_pen(const QPen& pen);
    const QPen& pen() const { return pen_; }
    void set_hover_pen(const QPen& pen);
    void set_movable(bool movable);
    bool movable() const { return movable_; }
    bool dragging() const { return dragging_; }
    bool hovered() const { return hovered_; }
    Qt::Orientation orientation() const { return orientation_; }
    PlotWidget* plot() const { return plot_; }

    // The line's plate: movable along the line, placed by `positions` under `role` (null: fixed at
    // `fixed_at`).
    PlateLabel* add_plate(const QString& role, PlatePositions* positions, const QBrush& fill, double fixed_at = 0.5);
    PlateLabel* plate() const { return plate_; }

    // Hoverable
    bool hit(const QPointF& pos) const override;
    void set_hovered(bool hovered) override;
    Qt::CursorShape cursor() const override;

    // The line's place in widget pixels along its cross axis.
    double pixel() const;

    // Drag input, also for tests: a press at `pos` (widget pixels) starts a drag when the line
    // is movable and under the pointer.
    bool begin_drag(const QPointF& pos);
    void drag_to(const QPointF& pos);
    void end_drag();

signals:
    void moved();
    void drag_finished();

protected:
    double selectTest(const QPointF& pos, bool only_selectable, QVariant* details = nullptr) const override;
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    void mousePressEvent(QMouseEvent* event, const QVariant& details) override;
    void mouseMoveEvent(QMouseEvent* event, const QPointF& start) override;
    void mouseReleaseEvent(QMouseEvent* event, const QPointF& start) override;

private:
    double distance(const QPointF& pos) const;

    PlotWidget* plot_;
    Qt::Orientation orientation_;
    double value_ = 0;
    QPen pen_;
    QPen hover_pen_;
    bool has_hover_pen_ = false;
    bool movable_ = false;
    bool dragging_ = false;
    bool hovered_ = false;
    PlateLabel* plate_ = nullptr;
};

// A text plate on a horizontal line, at a place along it. A movable plate is dragged along its
// line; when the drag ends its place is stored under its role.
class PlateLabel : public QCPLayerable, public Hoverable {
    Q_OBJECT

public:
    PlateLabel(InfiniteLine* line, const QString& role, PlatePositions* positions, const QBrush& fill, double fixed_at);
    ~PlateLabel() override;

    const QString& role() const { return role_; }
    double position() const { return position_; }
    void set_position(double position);
    // Plain text; a line feed starts a new line.
    void set_text(const QString& text);
    const QString& text() const { return text_; }
    void set_text_color(const QColor& color);
    QColor text_color() const { return text_color_; }
    void set_fill(const QBrush& fill);
    const QBrush& fill() const { return fill_; }
    bool dragging() const { return dragging_; }
    // Moves to the stored place unless being dragged.
    void sync_position();
    // The plate's rectangle in widget pixels (empty without text).
    QRectF rect() const;

    bool hit(const QPointF& pos) const override;
    void set_hovered(bool) override {}
    Qt::CursorShape cursor() const override { return positions_ ? Qt::SizeHorCursor : Qt::ArrowCursor; }

    bool begin_drag(const QPointF& pos);
    void drag_to(const QPointF& pos);
    void end_drag();

protected:
    double selectTest(const QPointF& pos, bool only_selectable, QVariant* details = nullptr) const override;
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    void mousePressEvent(QMouseEvent* event, const QVariant& details) override;
    void mouseMoveEvent(QMouseEvent* event, const QPointF& start) override;
    void mouseReleaseEvent(QMouseEvent* event, const QPointF& start) override;

private:
    InfiniteLine* line_;
    QString role_;
    PlatePositions* positions_;
    QBrush fill_;
    QString text_;
    QColor text_color_;
    QFont font_;
    double position_ = 0.5;
    bool dragging_ = false;
    double grab_dx_ = 0;
};

// Text at a chart point. The anchor says which point of the plate sits there: (0, 0) its top
// left, (0.5, 1) its bottom centre; values outside 0..1 move it further off.
class TextPlate : public QCPLayerable {
    Q_OBJECT

public:
    TextPlate(PlotWidget* plot, const char* layer = LAYER_CURSOR);

    void set_anchor(double ax, double ay);
    void set_pos(double x, double y);
    QPointF pos() const { return pos_; }
    void set_text(const QString& text);  // plain
    void set_html(const QString& html);
    const QString& text() const { return text_; }
    bool is_html() const { return html_; }
    void set_fill(const QBrush& fill);
    const QBrush& fill() const { return fill_; }
    void set_text_color(const QColor& color);
    QColor text_color() const { return text_color_; }
    QRectF rect() const;

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    QSizeF content_size() const;

    PlotWidget* plot_;
    QPointF pos_;
    double ax_ = 0.5;
    double ay_ = 0.5;
    QString text_;
    bool html_ = false;
    QBrush fill_;
    QColor text_color_ = Qt::white;
    QFont font_;
};

// Pens of the chart: cosmetic, of `width` pixels, dashed with the pattern (pixels on, off).
QPen line_pen(const QColor& color, double width, Qt::PenStyle style = Qt::SolidLine);
QPen dashed_pen(const QColor& color, double width, double on, double off);

}  // namespace qv::plot
