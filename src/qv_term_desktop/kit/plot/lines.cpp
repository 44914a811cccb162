/*
 * Draws lines across the plot and text plates, working out their pixel places from the axes anew
 * for every draw and hit test, so nothing needs updating when the view moves. The setters store
 * state without redrawing; a drag redraws the marks itself. A left press that QCustomPlot routes
 * here by selectTest goes to begin_drag, and the following moves and release go to drag_to and
 * end_drag. A plate takes its height from its line and keeps its own share of the width.
 */
#include "qv_term_desktop/kit/plot/lines.h"

#include "qv_term_desktop/kit/design/plot.h"

#include <QFontMetricsF>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace qv::plot {

namespace {

constexpr double GRAB_PX = 4.0;  // how close the pointer must come to grab a line
// Padding between text and plate edge; rect and draw must use the same values, or the text leaves
// its fill.
constexpr double PLATE_PAD_X = 4.0;
constexpr double PLATE_PAD_Y = 2.0;

}  // namespace

QPen line_pen(const QColor& color, double width, Qt::PenStyle style)
{
    QPen pen(color, width, style);
    // Cosmetic keeps the width in pixels under any painter transform; flat caps keep lines and
    // dashes from growing past their ends.
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QPen dashed_pen(const QColor& color, double width, double on, double off)
{
    QPen pen = line_pen(color, width);
    // Qt counts a dash pattern in pen widths.
    const double w = std::max(width, 1.0);
    // For width 2, 6 on and 4 off become the pattern 3, 2. The floor of 1 also keeps a zero width
    // from dividing by zero.
    pen.setDashPattern({on / w, off / w});
    return pen;
}

// --- InfiniteLine

InfiniteLine::InfiniteLine(PlotWidget* plot, Qt::Orientation orientation, const char* layer)
    : QCPLayerable(plot->canvas(), QString::fromLatin1(layer)),
      plot_(plot),
      orientation_(orientation),
      pen_(line_pen(Qt::gray, 1))
{
    // Without antialiasing a straight line stays crisp instead of smearing over two pixel rows.
    setAntialiased(false);
    plot_->add_hoverable(this);
}

InfiniteLine::~InfiniteLine()
{
    // The plate belongs to the plot as a QObject but lives and dies with its line.
    delete plate_;
    plot_->remove_hoverable(this);
}

void InfiniteLine::set_value(double value)
{
    if (dragging_) {
        return;
    }
    value_ = value;
}

void InfiniteLine::set_pen(const QPen& pen)
{
    pen_ = pen;
}

void InfiniteLine::set_hover_pen(const QPen& pen)
{
    hover_pen_ = pen;
    // Until this is set, a hovered line keeps its normal pen.
    has_hover_pen_ = true;
}

void InfiniteLine::set_movable(bool movable)
{
    movable_ = movable;
    if (!movable_) {
        // Locking the line in mid-drag ends the drag without drag_finished, since end_drag then
        // finds nothing to end.
        dragging_ = false;
    }
}

PlateLabel* InfiniteLine::add_plate(const QString& role, PlatePositions* positions, const QBrush& fill, double fixed_at)
{
    // A line has one plate: a later call returns the first and ignores its arguments.
    if (!plate_) {
        plate_ = new PlateLabel(this, role, positions, fill, fixed_at);
    }
    return plate_;
}

double InfiniteLine::pixel() const
{
    return orientation_ == Qt::Horizontal ? plot_->value_axis()->coordToPixel(value_)
                                          : plot_->key_axis()->coordToPixel(value_);
}

double InfiniteLine::distance(const QPointF& pos) const
{
    // -1 means out of reach: the line is hidden or the pointer is outside the plot area. hit must
    // therefore test for d >= 0 as well as the grab distance.
    if (!realVisibility() || !plot_->plot_rect().contains(pos.toPoint())) {
        return -1;
    }
    return std::abs((orientation_ == Qt::Horizontal ? pos.y() : pos.x()) - pixel());
}

bool InfiniteLine::hit(const QPointF& pos) const
{
    if (!movable_) {
        return false;
    }
    const double d = distance(pos);
    return d >= 0 && d <= GRAB_PX;
}

void InfiniteLine::set_hovered(bool hovered)
{
    hovered_ = hovered;
}

Qt::CursorShape InfiniteLine::cursor() const
{
    return orientation_ == Qt::Horizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor;
}

bool InfiniteLine::begin_drag(const QPointF& pos)
{
    if (!hit(pos)) {
        return false;
    }
    dragging_ = true;
    return true;
}

void InfiniteLine::drag_to(const QPointF& pos)
{
    if (!dragging_) {
        return;
    }
    const QPointF at = plot_->map_to_chart(pos);
    // Written directly, because set_value refuses changes during a drag. moved goes out before the
    // redraw, so what a directly connected slot changes on the marks layer shows in the same
    // frame.
    value_ = orientation_ == Qt::Horizontal ? at.y() : at.x();
    emit moved();
    plot_->replot_marks();
}

void InfiniteLine::end_drag()
{
    if (!dragging_) {
        return;
    }
    // Cleared before the signal, so a slot may already call set_value.
    dragging_ = false;
    emit drag_finished();
}

double InfiniteLine::selectTest(const QPointF& pos, bool, QVariant*) const
{
    // QCustomPlot offers mouse events to layerables whose result is not negative and within its
    // tolerance, so this decides whether a press reaches the line at all.
    return hit(pos) ? 0.0 : -1.0;
}

void InfiniteLine::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    applyAntialiasingHint(painter, mAntialiased, QCP::aeItems);
}

void InfiniteLine::draw(QCPPainter* painter)
{
    const QRect r = plot_->plot_rect();
    const double p = pixel();
    if (!std::isfinite(p)) {
        return;
    }
    painter->setPen(hovered_ && has_hover_pen_ ? hover_pen_ : pen_);
    if (orientation_ == Qt::Horizontal) {
        // QRect::right() is the last pixel inside, so the end needs one more: left 10 and width
        // 100 give 109, and the line runs to 110.
        painter->drawLine(QLineF(r.left(), p, r.right() + 1, p));
    } else {
        painter->drawLine(QLineF(p, r.top(), p, r.bottom() + 1));
    }
}

void InfiniteLine::mousePressEvent(QMouseEvent* event, const QVariant&)
{
    if (event->button() == Qt::LeftButton && begin_drag(event->position())) {
        event->accept();
        return;
    }
    // An ignored press passes on to the next layerable beneath, such as the axis rectangle that
    // drags the view.
    event->ignore();
}

void InfiniteLine::mouseMoveEvent(QMouseEvent* event, const QPointF&)
{
    drag_to(event->position());
}

void InfiniteLine::mouseReleaseEvent(QMouseEvent*, const QPointF&)
{
    end_drag();
}

// --- PlateLabel

PlateLabel::PlateLabel(InfiniteLine* line, const QString& role, PlatePositions* positions, const QBrush& fill,
                       double fixed_at)
    : QCPLayerable(line->parentPlot(), line->layer()->name(), line),
      line_(line),
      role_(role),
      positions_(positions),
      fill_(fill),
      text_color_(Qt::white),
      font_(design::chart_font(design::PLATE_PX)),
      position_(positions ? positions->get(role) : std::clamp(fixed_at, 0.0, 1.0))
{
    setAntialiased(true);
    line_->plot()->add_hoverable(this);
}

PlateLabel::~PlateLabel()
{
    // Reaches the plot through the line, so the plate must be destroyed while its line still
    // exists.
    line_->plot()->remove_hoverable(this);
}

void PlateLabel::set_position(double position)
{
    position_ = std::clamp(position, 0.0, 1.0);
}

void PlateLabel::set_text(const QString& text)
{
    text_ = text;
}

void PlateLabel::set_text_color(const QColor& color)
{
    text_color_ = color;
}

void PlateLabel::set_fill(const QBrush& fill)
{
    fill_ = fill;
}

void PlateLabel::sync_position()
{
    // In mid-drag the stored place is still the old one and would pull the plate back from the
    // pointer.
    if (dragging_ || !positions_) {
        return;
    }
    const double stored = positions_->get(role_);
    if (std::abs(stored - position_) > 1e-9) {
        set_position(stored);
    }
}

QRectF PlateLabel::rect() const
{
    if (text_.isEmpty()) {
        return {};
    }
    const QRect area = line_->plot()->plot_rect();
    const QFontMetricsF fm(font_);
    const QStringList lines = text_.split(u'\n');
    double width = 0;
    for (const QString& l : lines) {
        width = std::max(width, fm.horizontalAdvance(l));
    }
    const QSizeF size(width + 2 * PLATE_PAD_X, fm.height() * lines.size() + 2 * PLATE_PAD_Y);
    const double cx = area.left() + position_ * area.width();
    // Centres the plate on its place, then keeps it inside the view: with left 0, width 400 and a
    // plate 60 wide, position 1 gives 370, clamped to 339. For a plate wider than the view the
    // inner max lifts the upper bound to the left edge, as std::clamp needs bounds in order.
    double left = std::clamp(cx - size.width() / 2, double(area.left()),
                             std::max<double>(area.left(), area.right() - size.width()));
    // Above the line; below it when there is no room above.
    double top = line_->pixel() - size.height() - 1;
    if (top < area.top()) {
        top = line_->pixel() + 1;
    }
    QRectF placed(QPointF(left, top), size);
    // Out of what covers the view (the legend), to the right along the line while there is room.
    const QList<QRect>& covered = line_->plot()->plate_keep_out();
    // Moving clear of one rectangle can land the plate on another, so the pass repeats until
    // nothing moves. Each move goes right, past the rectangle it met, so the loop ends; without
    // room on the right the plate stays where it is.
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRect& keep : covered) {
            const QRectF cover(keep);
            if (placed.intersects(cover) && cover.right() + 1 + size.width() <= area.right()) {
                placed.moveLeft(cover.right() + 1);
                moved = true;
            }
        }
    }
    return placed;
}

bool PlateLabel::hit(const QPointF& pos) const
{
    // A plate without a position store is fixed and takes no hits, so presses on it go to whatever
    // lies beneath.
    return positions_ && realVisibility() && line_->realVisibility() && rect().contains(pos);
}

bool PlateLabel::begin_drag(const QPointF& pos)
{
    if (!hit(pos)) {
        return false;
    }
    const QRect area = line_->plot()->plot_rect();
    // Keeps the pointer's offset from the nominal centre, so the plate doesn't jump when grabbed,
    // even if rect has shifted it. With left 0, width 400 and position 0.5, a press at 215 stores
    // 15; dragging to 315 gives (315 - 15) / 400 = 0.75.
    grab_dx_ = pos.x() - (area.left() + position_ * area.width());
    dragging_ = true;
    return true;
}

void PlateLabel::drag_to(const QPointF& pos)
{
    if (!dragging_) {
        return;
    }
    const QRect area = line_->plot()->plot_rect();
    if (area.width() > 0) {
        set_position((pos.x() - grab_dx_ - area.left()) / area.width());
    }
    line_->plot()->replot_marks();
}

void PlateLabel::end_drag()
{
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    if (positions_) {
        // The store is written once, when the drag ends; the moves before it change just this
        // plate.
        positions_->set(role_, position_);
    }
}

double PlateLabel::selectTest(const QPointF& pos, bool, QVariant*) const
{
    return hit(pos) ? 0.0 : -1.0;
}

void PlateLabel::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    applyAntialiasingHint(painter, mAntialiased, QCP::aeItems);
}

void PlateLabel::draw(QCPPainter* painter)
{
    const QRectF r = rect();
    // The top is not finite when the line's value has no pixel on its axis.
    if (r.isEmpty() || !std::isfinite(r.top())) {
        return;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill_);
    painter->drawRoundedRect(r, 2, 2);
    painter->setFont(font_);
    painter->setPen(text_color_);
    painter->drawText(r.adjusted(PLATE_PAD_X, PLATE_PAD_Y, -PLATE_PAD_X, -PLATE_PAD_Y), Qt::AlignLeft | Qt::AlignTop,
                      text_);
}

void PlateLabel::mousePressEvent(QMouseEvent* event, const QVariant&)
{
    if (event->button() == Qt::LeftButton && begin_drag(event->position())) {
        event->accept();
        return;
    }
    event->ignore();
}

void PlateLabel::mouseMoveEvent(QMouseEvent* event, const QPointF&)
{
    drag_to(event->position());
}

void PlateLabel::mouseReleaseEvent(QMouseEvent*, const QPointF&)
{
    end_drag();
}

// --- TextPlate

TextPlate::TextPlate(PlotWidget* plot, const char* layer)
    : QCPLayerable(plot->canvas(), QString::fromLatin1(layer)), plot_(plot), font_(design::chart_font(design::PLATE_PX))
{
    setAntialiased(true);
}

void TextPlate::set_anchor(double ax, double ay)
{
    ax_ = ax;
    ay_ = ay;
}

void TextPlate::set_pos(double x, double y)
{
    pos_ = {x, y};
}

void TextPlate::set_text(const QString& text)
{
    // Plain text and HTML share one string, so the latest setter decides how it is read.
    text_ = text;
    html_ = false;
}

void TextPlate::set_html(const QString& html)
{
    text_ = html;
    html_ = true;
}

void TextPlate::set_fill(const QBrush& fill)
{
    fill_ = fill;
}

void TextPlate::set_text_color(const QColor& color)
{
    text_color_ = color;
}

QSizeF TextPlate::content_size() const
{
    if (html_) {
        // Font, margin and content must match the document in draw, or the fill won't fit the
        // text. The margin is zero because rect adds the padding.
        QTextDocument doc;
        doc.setDefaultFont(font_);
        doc.setDocumentMargin(0);
        doc.setHtml(text_);
        return doc.size();
    }
    const QFontMetricsF fm(font_);
    const QStringList lines = text_.split(u'\n');
    double width = 0;
    for (const QString& l : lines) {
        width = std::max(width, fm.horizontalAdvance(l));
    }
    return {width, fm.height() * lines.size()};
}

QRectF TextPlate::rect() const
{
    if (text_.isEmpty()) {
        return {};
    }
    const QSizeF inner = content_size();
    const QSizeF size(inner.width() + 2 * PLATE_PAD_X, inner.height() + 2 * PLATE_PAD_Y);
    const QPointF at = plot_->map_from_chart(pos_);
    // With a plate of 40 by 20, anchor (0.5, 1) and the point at pixel (100, 50), the top left is
    // (80, 30), so the bottom centre sits on the point.
    return {QPointF(at.x() - ax_ * size.width(), at.y() - ay_ * size.height()), size};
}

void TextPlate::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    applyAntialiasingHint(painter, mAntialiased, QCP::aeItems);
}

void TextPlate::draw(QCPPainter* painter)
{
    const QRectF r = rect();
    if (r.isEmpty() || !std::isfinite(r.left()) || !std::isfinite(r.top())) {
        return;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill_);
    painter->drawRoundedRect(r, 2, 2);
    const QRectF inner = r.adjusted(PLATE_PAD_X, PLATE_PAD_Y, -PLATE_PAD_X, -PLATE_PAD_Y);
    if (html_) {
        QTextDocument doc;
        doc.setDefaultFont(font_);
        doc.setDocumentMargin(0);
        doc.setHtml(text_);
        // drawContents paints from the origin, hence the shift; save and restore keep it from
        // moving what is painted afterwards. text_color_ plays no part here, as colours come from
        // the document.
        painter->save();
        painter->translate(inner.topLeft());
        doc.drawContents(painter);
        painter->restore();
        return;
    }
    painter->setFont(font_);
    painter->setPen(text_color_);
    painter->drawText(inner, Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace qv::plot
