#pragma once

// Choosing a swatch: the colour dot that shows one or two swatches, the colour picker (presets,
// a saturation and value field, a hue bar, a hex code field and an opacity slider), the slot
// picker that edits several named swatches with one shared picker, and the small pop-up frame
// the pickers are shown in.

#include "qv_term_desktop/kit/widgets/swatch.h"

#include <QList>
#include <QPair>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QSlider;

namespace qv::dialogs {

using widgets::Swatch;

// One entry of a slot picker: a key unique within the picker and its swatch.
struct Slot {
    QString key;
    Swatch swatch;
};

// A round button showing one swatch, or two as half discs ("lr": left and right, "tb": top and
// bottom).
class ColorDot : public QPushButton {
    Q_OBJECT

public:
    explicit ColorDot(int side = 14, const QString& split = QStringLiteral("lr"), QWidget* parent = nullptr);

    void set_style(const Swatch& swatch);
    // Shows the first two; an empty list shows the palette's info colour.
    void set_swatches(const QList<Swatch>& swatches);
    void set_selected(bool selected);
    bool selected() const { return selected_; }
    QList<Swatch> swatches() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString split_;
    QList<Swatch> swatches_;  // empty: the palette's info colour
    bool selected_ = false;
};

// One preset colour of the picker's grid.
class PresetCell : public QPushButton {
    Q_OBJECT

public:
    explicit PresetCell(const QString& color, QWidget* parent = nullptr);
    QString color() const { return color_; }
    void set_current(bool current);
    bool current() const { return current_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString color_;
    bool current_ = false;
};

// The current swatch over a checkerboard.
class ColorChip : public QWidget {
    Q_OBJECT

public:
    explicit ColorChip(QWidget* parent = nullptr);
    void set_swatch(const Swatch& swatch);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Swatch swatch_{QStringLiteral("#000000"), 100};
};

// A surface dragged with the left button: every press and move reports the pointer's place,
// and the release that ends a drag emits `released`.
class DragSurface : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

signals:
    void released();

protected:
    virtual void report(const QPointF& at) = 0;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool dragging_ = false;
};

// Saturation across, value up and down, for the current hue.
class SvField : public DragSurface {
    Q_OBJECT

public:
    explicit SvField(QWidget* parent = nullptr);
    void set_hsv(double h, double s, double v);

signals:
    void moved(double s, double v);

protected:
    void paintEvent(QPaintEvent* event) override;
    void report(const QPointF& at) override;

private:
    double h_ = 0, s_ = 0, v_ = 0;
};

class HueBar : public DragSurface {
    Q_OBJECT

public:
    explicit HueBar(QWidget* parent = nullptr);
    void set_hue(double h);

signals:
    void moved(double h);

protected:
    void paintEvent(QPaintEvent* event) override;
    void report(const QPointF& at) override;

private:
    double h_ = 0;
};

// Edits one swatch; `on_pick` hears every choice the user completes (a preset click, the end of a
// drag, a new hex code, a new opacity), never a programmatic change.
class ColorPicker : public QWidget {
    Q_OBJECT

public:
    ColorPicker(const Swatch& current, std::function<void(const Swatch&)> on_pick, QWidget* parent = nullptr);

    Swatch swatch() const { return {color_, alpha_}; }
    void set_swatch(const Swatch& swatch);
    double hue() const { return h_; }

    const QList<PresetCell*>& presets() const { return cells_; }
    SvField* field() const { return field_; }
    HueBar* hue_bar() const { return hue_bar_; }
    QLineEdit* hex_field() const { return hex_; }
    QSlider* opacity_slider() const { return slider_; }
    QLabel* opacity_label() const { return alpha_label_; }

private:
    void set_color(const QString& color);
    void sync();
    void pick();
    void hex_edited(const QString& text);
    void hex_finished();
    void take_alpha(int value);

    std::function<void(const Swatch&)> on_pick_;
    QString color_;
    int alpha_;
    double h_ = 0, s_ = 0, v_ = 0;
    QList<PresetCell*> cells_;
    SvField* field_;
    HueBar* hue_bar_;
    ColorChip* chip_;
    QLineEdit* hex_;
    QLabel* alpha_label_;
    QSlider* slider_;
};

// Several named swatches as dots in a grid; the selected one is edited by the shared picker.
class SlotPicker : public QWidget {
    Q_OBJECT

public:
    using Row = QPair<QString, QList<Slot>>;

    SlotPicker(const QList<Row>& rows, const QStringList& columns,
               std::function<void(const QString&, const Swatch&)> on_pick, QWidget* parent = nullptr);

    QString current() const { return current_; }
    ColorDot* dot(const QString& key) const;
    ColorPicker* picker() const { return picker_; }
    void select(const QString& key);
    Swatch swatch_of(const QString& key) const;

private:
    std::function<void(const QString&, const Swatch&)> on_pick_;
    QList<Slot> slots_;
    QList<ColorDot*> dots_;
    ColorPicker* picker_;
    QString current_;
};

// Shows the body in a pop-up frame 4 px under the anchor (above it when there is no room below,
// shifted left near the right edge) and returns the frame, which deletes itself once closed.
QFrame* popup(QWidget* anchor, QWidget* body);

}  // namespace qv::dialogs
