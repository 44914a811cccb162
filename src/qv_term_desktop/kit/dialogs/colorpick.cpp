/*
 * Builds the widgets that edit a colour and its opacity, plus the pop-up frame that holds them.
 * ColorPicker owns the state: the colour code, the opacity in percent, and the hue, saturation and
 * value kept beside the code. Input handlers change that state and call sync(), which pushes it to
 * the field, hue bar, chip, code field and preset cells; pick() reports to the caller once a
 * choice is complete. SlotPicker puts one shared ColorPicker under a grid of dots: select() loads
 * a slot's swatch into it, and completed choices are written back to that slot.
 */
#include "qv_term_desktop/kit/dialogs/colorpick.h"

#include "qv_term_desktop/kit/design/motion.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::dialogs {

namespace {

constexpr int CELL = 20;
constexpr int CELL_GAP = 4;
// Eight cells and the seven gaps between them. The field and the hue bar take the same width, so
// their edges line up with the preset grid.
constexpr int GRID_W = 8 * CELL + 7 * CELL_GAP;  // 188
constexpr int FIELD_H = 120;
constexpr int HUE_H = 14;
constexpr int HEX_LENGTH = 7;

QColor with_alpha(const Swatch& s)
{
    QColor color(s.color);
    color.setAlpha(s.alpha255());
    return color;
}

QColor pure_hue(double h)
{
    return QColor(widgets::from_hsv(h, 1.0, 1.0));
}

// Position along a span as 0..1. A drag may leave the widget, so the result is clamped: -5 of 187
// gives 0, 93.5 gives 0.5, 300 gives 1. The lower bound of 1 on the span prevents a division by
// zero.
double fraction(double at, double span)
{
    return std::clamp(at / std::max(span, 1.0), 0.0, 1.0);
}

void glow_free(QWidget* widget)
{
    widget->setProperty(design::NO_MOTION, true);
    widget->setCursor(Qt::PointingHandCursor);
}

QLabel* muted_caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps a caption that contains "<" or "&" from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 11px; background: transparent; }")
                             .arg(design::colors().text_muted));
    return label;
}

// Antialiased painting clipped to the rounded card (4 px corners) until the painter is restored.
void clip_rounded(QPainter& painter, const QRect& rect)
{
    // Set before save(), so antialiasing survives the caller's restore() and only the clip is
    // dropped; the outlines drawn afterwards rely on that.
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), 4, 4);
    painter.save();
    painter.setClipPath(shape);
}

}  // namespace

// ---- ColorDot ----

ColorDot::ColorDot(int side, const QString& split, QWidget* parent) : QPushButton(parent), split_(split)
{
    setFixedSize(side, side);
    setFlat(true);
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    glow_free(this);
}

void ColorDot::set_style(const Swatch& swatch)
{
    set_swatches({swatch});
}

void ColorDot::set_swatches(const QList<Swatch>& swatches)
{
    // paintEvent can draw one disc or two halves, so further swatches are dropped here.
    swatches_ = swatches.mid(0, 2);
    update();
}

void ColorDot::set_selected(bool selected)
{
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

// Never empty: without swatches of its own the dot reports the info colour, looked up at each call
// so that it follows the active palette. paintEvent relies on having at least one entry.
QList<Swatch> ColorDot::swatches() const
{
    if (swatches_.isEmpty()) return {Swatch{design::colors().info, 100}};
    return swatches_;
}

void ColorDot::paintEvent(QPaintEvent*)
{
    const design::Palette& c = design::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A selected dot shrinks its disc to leave room for the outer ring: at side 18 the disc is 12
    // px wide instead of 16.
    const double inset = selected_ ? 3.0 : 1.0;
    const QRectF disc = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const QList<Swatch> shown = swatches();
    painter.setPen(Qt::NoPen);
    if (shown.size() == 1) {
        painter.setBrush(with_alpha(shown[0]));
        painter.drawEllipse(disc);
    } else {
        // Qt angles: 0 at three o'clock, counter-clockwise, in 1/16 degree.
        const bool across = split_ != u"tb";
        // Both halves sweep 180 degrees counter-clockwise. Starting at 90 (twelve o'clock) puts
        // the first swatch on the left and the second, from 270, on the right; starting at 0 puts
        // the first on top. Any split other than "tb" counts as left and right.
        const int first_start = across ? 90 * 16 : 0;
        painter.setBrush(with_alpha(shown[0]));
        painter.drawPie(disc, first_start, 180 * 16);
        painter.setBrush(with_alpha(shown[1]));
        painter.drawPie(disc, first_start + 180 * 16, 180 * 16);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(c.text), 1.2));
    painter.drawEllipse(disc);
    if (selected_) {
        painter.setPen(QPen(QColor(c.text), 1.4));
        painter.drawEllipse(QRectF(rect()).adjusted(0.8, 0.8, -0.8, -0.8));
    }
}

// ---- PresetCell ----

PresetCell::PresetCell(const QString& color, QWidget* parent) : QPushButton(parent), color_(color)
{
    setFixedSize(CELL, CELL);
    setFlat(true);
    glow_free(this);
}

void PresetCell::set_current(bool current)
{
    // sync() calls this on all cells at each step of a drag; the early return limits repaints to
    // the cells whose state changes.
    if (current_ == current) return;
    current_ = current;
    update();
}

void PresetCell::paintEvent(QPaintEvent*)
{
    const design::Palette& c = design::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double pen = current_ ? 2.0 : 1.0;
    // A stroke is centred on its path, so the outline moves in by half the pen width; otherwise
    // its outer half would be cut off at the widget's edge.
    const double half = pen / 2.0;
    painter.setPen(QPen(QColor(current_ ? c.text : c.border_strong), pen));
    painter.setBrush(QColor(color_));
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 4, 4);
}

// ---- ColorChip ----

ColorChip::ColorChip(QWidget* parent) : QWidget(parent)
{
    setFixedSize(CELL, CELL);
}

void ColorChip::set_swatch(const Swatch& swatch)
{
    if (swatch_ == swatch) return;
    swatch_ = swatch;
    update();
}

void ColorChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    clip_rounded(painter, rect());
    // The 20 px chip holds 5 by 5 squares. They are painted before the swatch so that they show
    // through it in proportion to its transparency.
    constexpr int square = 4;
    for (int row = 0; row * square < height(); ++row) {
        for (int col = 0; col * square < width(); ++col) {
            const bool light = (row + col) % 2 == 0;
            painter.fillRect(col * square, row * square, square, square,
                             light ? QColor(Qt::white) : QColor(QStringLiteral("#c8c8c8")));
        }
    }
    painter.fillRect(rect(), with_alpha(swatch_));
    // Lifts the clip before the border is drawn, so the border's antialiased corners are not cut
    // by it.
    painter.restore();
    painter.setPen(QPen(QColor(design::colors().border_strong), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// ---- DragSurface ----

void DragSurface::mousePressEvent(QMouseEvent* event)
{
    // A press reports at once, so a plain click without any movement already sets a value, and its
    // release completes the choice.
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    report(event->position());
}

void DragSurface::mouseMoveEvent(QMouseEvent* event)
{
    // Qt keeps sending moves to the pressed widget while the button is held, even outside its
    // area; the report() overrides clamp such positions.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) report(event->position());
}

void DragSurface::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    emit released();
}

// ---- SvField ----

SvField::SvField(QWidget* parent) : DragSurface(parent)
{
    setFixedSize(GRID_W, FIELD_H);
    setCursor(Qt::CrossCursor);
}

// Display only: it emits no `moved`, so ColorPicker::sync() can call it from the handler of that
// very signal without a loop.
void SvField::set_hsv(double h, double s, double v)
{
    h_ = h;
    s_ = s;
    v_ = v;
    update();
}

void SvField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    clip_rounded(painter, rect());
    // Three layers give the HSV square: the pure hue, white fading out to the right (saturation),
    // then black growing downwards (value). A pixel ends up as (hue * s + white * (1 - s)) * v, so
    // the order matters: black must come last to darken the white as well.
    painter.fillRect(rect(), pure_hue(h_));
    QLinearGradient white(0, 0, width(), 0);
    white.setColorAt(0, QColor(255, 255, 255, 255));
    white.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(rect(), white);
    QLinearGradient black(0, 0, 0, height());
    black.setColorAt(0, QColor(0, 0, 0, 0));
    black.setColorAt(1, QColor(0, 0, 0, 255));
    painter.fillRect(rect(), black);
    painter.restore();
    // Inverse of report(): both use width - 1 and height - 1, so the ring sits where the pointer
    // was. In the 188 px wide field s = 0.5 lies at x = 93.5, and v = 1 is the top row.
    const QPointF at(s_ * (width() - 1), (1.0 - v_) * (height() - 1));
    painter.setBrush(Qt::NoBrush);
    // A dark ring around a white one keeps the marker visible on light and dark colours alike.
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
    painter.drawEllipse(at, 6.5, 6.5);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(at, 5, 5);
}

void SvField::report(const QPointF& at)
{
    emit moved(fraction(at.x(), width() - 1), 1.0 - fraction(at.y(), height() - 1));
}

// ---- HueBar ----

HueBar::HueBar(QWidget* parent) : DragSurface(parent)
{
    setFixedSize(GRID_W, HUE_H);
    setCursor(Qt::PointingHandCursor);
}

void HueBar::set_hue(double h)
{
    h_ = h;
    update();
}

void HueBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF track = QRectF(rect()).adjusted(0, 2, 0, -2);
    QLinearGradient hues(track.left(), 0, track.right(), 0);
    // Seven stops, a sixth of the circle apart. The last one uses hue 0 because the circle closes
    // there, so both ends of the bar are the same red.
    for (int i = 0; i <= 6; ++i) hues.setColorAt(i / 6.0, pure_hue(i == 6 ? 0.0 : i / 6.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(hues);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double r = height() / 2.0;
    // The knob's centre travels from r to width - r, so the knob is never cut off at the ends.
    // With a width of 188 and r = 7, hue 0.5 lies at 7 + 0.5 * 174 = 94; report() maps 94 back to
    // 87 / 174 = 0.5.
    const QPointF at(r + h_ * (width() - 2 * r), r);
    painter.setBrush(pure_hue(h_));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(at, r - 1.5, r - 1.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
    painter.drawEllipse(at, r - 0.5, r - 0.5);
}

void HueBar::report(const QPointF& at)
{
    const double r = height() / 2.0;
    emit moved(fraction(at.x() - r, width() - 2 * r));
}

// ---- ColorPicker ----

ColorPicker::ColorPicker(const Swatch& current, std::function<void(const Swatch&)> on_pick, QWidget* parent)
    : QWidget(parent),
      on_pick_(std::move(on_pick)),
      color_(widgets::parse_hex(current.color).value_or(QStringLiteral("#000000"))),
      alpha_(widgets::clamp_alpha(current.alpha))
{
    setAttribute(Qt::WA_StyledBackground);
    // The 188 px grid plus the 10 px margins on both sides.
    setMinimumWidth(208);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);

    auto* grid = new QGridLayout;
    grid->setSpacing(CELL_GAP);
    for (int i = 0; i < int(widgets::PRESETS.size()); ++i) {
        auto* cell = new PresetCell(QString::fromLatin1(widgets::PRESETS[i]), this);
        connect(cell, &QPushButton::clicked, this, [this, cell] {
            set_color(cell->color());
            pick();
        });
        cells_.append(cell);
        grid->addWidget(cell, i / 8, i % 8);
    }
    column->addLayout(grid);

    field_ = new SvField(this);
    // Stores s and v as dragged and derives the code from them, not the reverse. Going through
    // set_color() would read them back from the rounded code and lose the place: at v = 0 all hues
    // and saturations give the same black. The caller hears nothing until `released`.
    connect(field_, &SvField::moved, this, [this](double s, double v) {
        s_ = s;
        v_ = v;
        color_ = widgets::from_hsv(h_, s_, v_);
        sync();
    });
    connect(field_, &SvField::released, this, [this] { pick(); });
    column->addWidget(field_);

    hue_bar_ = new HueBar(this);
    connect(hue_bar_, &HueBar::moved, this, [this](double h) {
        h_ = h;
        color_ = widgets::from_hsv(h_, s_, v_);
        sync();
    });
    connect(hue_bar_, &HueBar::released, this, [this] { pick(); });
    column->addWidget(hue_bar_);

    auto* code_row = new QHBoxLayout;
    code_row->setSpacing(6);
    chip_ = new ColorChip(this);
    hex_ = new QLineEdit(this);
    hex_->setPlaceholderText(QStringLiteral("#rrggbb"));
    hex_->setToolTip(t(u"color.hex_tip"));
    // The length limit is applied after trimming (see hex_edited), so a code pasted with blanks
    // around it is not cut short.
    connect(hex_, &QLineEdit::textEdited, this, [this](const QString& text) { hex_edited(text); });
    connect(hex_, &QLineEdit::editingFinished, this, [this] { hex_finished(); });
    code_row->addWidget(chip_);
    code_row->addWidget(hex_, 1);
    column->addLayout(code_row);

    column->addWidget(dialogs::divider(this));

    auto* caption_row = new QHBoxLayout;
    caption_row->addWidget(muted_caption(t(u"levels.color.alpha"), this));
    caption_row->addStretch();
    alpha_label_ = muted_caption(QString(), this);
    caption_row->addWidget(alpha_label_);
    column->addLayout(caption_row);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(widgets::ALPHA_MIN, widgets::ALPHA_MAX);
    slider_->setSingleStep(widgets::ALPHA_STEP);
    slider_->setPageStep(widgets::ALPHA_STEP);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setTickInterval(25);
    // Set before valueChanged is connected, so construction reports no choice; the label therefore
    // gets its first text by hand below.
    slider_->setValue(alpha_);
    widgets::no_wheel(slider_);
    // While the handle is dragged only the label follows; the opacity is taken once, on release.
    // Key and page steps do not hold the handle down, so they are taken at once.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        alpha_label_->setText(QString::number(value) + u'%');
        if (!slider_->isSliderDown()) take_alpha(value);
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] { take_alpha(slider_->value()); });
    column->addWidget(slider_);
    alpha_label_->setText(QString::number(alpha_) + u'%');

    const widgets::Hsv hsv = widgets::to_hsv(color_);
    h_ = hsv.h;
    s_ = hsv.s;
    v_ = hsv.v;
    // Must come after all the child widgets are created, since sync() writes to them through
    // pointers that are unset until then.
    sync();
}

// Replaces the colour and derives hue, saturation and value from it. It does not call pick():
// callers that act for the user do that themselves, which keeps set_swatch() silent.
void ColorPicker::set_color(const QString& color)
{
    color_ = color;
    const widgets::Hsv hsv = widgets::to_hsv(color);
    s_ = hsv.s;
    v_ = hsv.v;
    // A grey carries no hue: keep the one the user had, so the bar and field stay put.
    if (hsv.s > 0) h_ = hsv.h;
    sync();
}

void ColorPicker::sync()
{
    field_->set_hsv(h_, s_, v_);
    hue_bar_->set_hue(h_);
    chip_->set_swatch(swatch());
    // Text is not replaced while the user is typing in the field; hex_finished() writes the code
    // back afterwards.
    if (!hex_->hasFocus()) hex_->setText(color_);
    // Compares texts, so a cell is marked only if its preset is spelled exactly like the current
    // code.
    for (PresetCell* cell : cells_) cell->set_current(cell->color() == color_);
}

void ColorPicker::pick()
{
    if (on_pick_) on_pick_(swatch());
}

void ColorPicker::hex_edited(const QString& text)
{
    if (text.size() <= HEX_LENGTH) return;
    // Blanks go first, then the excess: " #1a2b3c " becomes "#1a2b3c", and so does "#1a2b3cff".
    // setText() does not emit textEdited, so this does not call itself.
    QString kept = text.trimmed();
    kept.truncate(HEX_LENGTH);
    hex_->setText(kept);
}

void ColorPicker::hex_finished()
{
    // The field always ends up showing the current code: an unreadable one is put back.
    const auto parsed = widgets::parse_hex(hex_->text());
    // editingFinished can come for Return and again when the field loses focus; the second time
    // the code equals color_, so the choice is reported once.
    const bool changed = parsed && *parsed != color_;
    if (changed) set_color(*parsed);
    // Needed even after set_color(), because sync() skips the field while it has the focus.
    hex_->setText(color_);
    if (changed) pick();
}

void ColorPicker::take_alpha(int value)
{
    // A handle released where it started reports no choice.
    if (value == alpha_) return;
    alpha_ = value;
    sync();
    pick();
}

void ColorPicker::set_swatch(const Swatch& s)
{
    alpha_ = widgets::clamp_alpha(s.alpha);
    {
        // Keeps valueChanged from being emitted for a programmatic change. Its handler also writes
        // the label, so that is done by hand below.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(alpha_);
    }
    alpha_label_->setText(QString::number(alpha_) + u'%');
    set_color(widgets::parse_hex(s.color).value_or(QStringLiteral("#000000")));
}

// ---- SlotPicker ----

SlotPicker::SlotPicker(const QList<Row>& rows, const QStringList& columns,
                       std::function<void(const QString&, const Swatch&)> on_pick, QWidget* parent)
    : QWidget(parent), on_pick_(std::move(on_pick))
{
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(10, 0, 10, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);
    // Row 0 holds the column titles and column 0 the row captions, so entry i of row r goes to
    // cell (r + 1, i + 1).
    for (int i = 0; i < columns.size(); ++i)
        grid->addWidget(muted_caption(columns[i], this), 0, i + 1, Qt::AlignCenter);
    int widest = int(columns.size());
    for (int r = 0; r < rows.size(); ++r) {
        const auto& [caption, entries] = rows[r];
        if (!caption.isEmpty()) grid->addWidget(muted_caption(caption, this), r + 1, 0);
        for (int i = 0; i < entries.size(); ++i) {
            auto* dot = new ColorDot(18, QStringLiteral("lr"), this);
            dot->set_style(entries[i].swatch);
            // A copy for the click handler, which outlives the `rows` argument.
            const QString key = entries[i].key;
            connect(dot, &QPushButton::clicked, this, [this, key] { select(key); });
            grid->addWidget(dot, r + 1, i + 1, Qt::AlignCenter);
            // slots_ and dots_ grow together: the same index means the same slot in both, and the
            // lookups below depend on it.
            slots_.append(entries[i]);
            dots_.append(dot);
        }
        widest = std::max(widest, int(entries.size()));
    }
    // The first column past the widest row takes the spare width and keeps the dots together on
    // the left: with 2 titles and a row of 3 entries, dots fill columns 1 to 3 and column 4
    // stretches.
    grid->setColumnStretch(widest + 1, 1);
    column->addLayout(grid);
    const Swatch first = slots_.isEmpty() ? Swatch{QStringLiteral("#000000"), 100} : slots_[0].swatch;
    picker_ = new ColorPicker(
        first,
        [this](const Swatch& chosen) {
            for (int i = 0; i < slots_.size(); ++i) {
                if (slots_[i].key != current_) continue;
                // Stored before the callback runs, so a caller that asks swatch_of() from within
                // it gets the new swatch. Without slots nothing matches and nothing is reported.
                slots_[i].swatch = chosen;
                dots_[i]->set_style(chosen);
                if (on_pick_) on_pick_(current_, chosen);
                return;
            }
        },
        this);
    column->addWidget(picker_);
    // Needs picker_, which select() loads. It goes through set_swatch(), so the first selection
    // does not reach on_pick.
    if (!slots_.isEmpty()) select(slots_[0].key);
}

ColorDot* SlotPicker::dot(const QString& key) const
{
    for (int i = 0; i < slots_.size(); ++i) {
        if (slots_[i].key == key) return dots_[i];
    }
    return nullptr;
}

// An unknown key gives a default-constructed swatch; use dot() to tell whether a key exists.
Swatch SlotPicker::swatch_of(const QString& key) const
{
    for (const Slot& slot : slots_) {
        if (slot.key == key) return slot.swatch;
    }
    return {};
}

void SlotPicker::select(const QString& key)
{
    // An unknown key leaves the current selection as it is.
    if (!dot(key)) return;
    current_ = key;
    for (int i = 0; i < slots_.size(); ++i) {
        const bool chosen = slots_[i].key == key;
        dots_[i]->set_selected(chosen);
        if (chosen) picker_->set_swatch(slots_[i].swatch);
    }
}

// ---- popup ----

QFrame* popup(QWidget* anchor, QWidget* body)
{
    const design::Palette& c = design::colors();
    // The anchor is the parent, so the frame is also deleted if the anchor goes first. The layout
    // below makes the frame the body's parent, so the body is deleted with it.
    auto* frame = new QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint);
    frame->setObjectName(QStringLiteral("colorPopup"));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    // The object name in the selector keeps the border off frames inside the body; a QLabel is a
    // QFrame too.
    frame->setStyleSheet(QStringLiteral("QFrame#colorPopup { background: %1; border-radius: 6px; "
                                        "border: 1px solid %2; }")
                             .arg(c.surface, c.border_strong));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);
    // The position depends on the final size, so the frame is sized before popup_position() reads
    // it.
    frame->adjustSize();
    std::optional<QRect> area;
    QRect anchor_rect;
    if (anchor) {
        anchor_rect = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        if (const QScreen* screen = anchor->screen()) area = screen->availableGeometry();
    }
    frame->move(widgets::popup_position(anchor_rect, frame->size(), area));
    // Returns without waiting for the pop-up to close; choices arrive through the body's own
    // callbacks.
    frame->show();
    return frame;
}

}  // namespace qv::dialogs
