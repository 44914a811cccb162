#pragma once

// Small building blocks of toolbars and forms: the palette-tinted icon button, a push button with
// tight multi-line text, a square text button, tab-corner rows, transparent holders, captioned
// fields and the rich-text pop-up that explains a field.

#include <QList>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <initializer_list>
#include <optional>

class QFrame;

namespace qv::widgets {

// A square button showing a named glyph tinted with a palette role; the tint follows the
// palette, the checked state (`accent_text` on the accent) and the enabled state (`text_faint`).
class IconButton : public QPushButton {
    Q_OBJECT

public:
    explicit IconButton(const QString& name, const QString& tooltip = {}, int size = 32, int px = 16,
                        const QString& role = QStringLiteral("text"), bool flat = false, QWidget* parent = nullptr);

    void set_icon_name(const QString& name);
    void set_role(const QString& role);

    QString icon_name() const { return name_; }
    QString role() const { return role_; }
    // The palette role and colour of the current tint.
    QString tint_role() const { return tint_role_; }
    QString tint_color() const { return tint_color_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void nextCheckState() override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tint();

    QString name_;
    QString role_;
    int side_;
    int px_;
    QString tint_role_;
    QString tint_color_;
};

IconButton* icon_button(const QString& name, const QString& tooltip = {}, int size = 32, int px = 16,
                        const QString& role = QStringLiteral("text"), bool flat = false, QWidget* parent = nullptr);

// The standard "reload the whole screen" button.
IconButton* refresh_button(QWidget* parent = nullptr);

// A push button that draws the lines of its text (split at "\n") with a reduced line step.
class TightButton : public QPushButton {
    Q_OBJECT

public:
    explicit TightButton(const QString& text, double ratio = 0.8, int hpad = 18, int height = 0,
                         QWidget* parent = nullptr);

    // One box per text line, in widget coordinates.
    QList<QRect> line_boxes() const;
    double line_step() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList lines() const;

    double ratio_;
    int hpad_;
    int fixed_height_;
};

QPushButton* square_button(const QString& text, const QString& tooltip = {}, int size = 32, int font_px = 0,
                           QWidget* parent = nullptr);

// A row of widgets for a tab widget's corner, each vertically centred.
QWidget* tab_corner(std::initializer_list<QWidget*> widgets);
QWidget* tab_corner(const QList<QWidget*>& widgets);

// A plain container with a transparent ground (its children keep their own look).
QWidget* clear_box(QWidget* parent = nullptr);

// The caption (a small muted label) above the field. Unless wide, a long caption is clipped
// rather than widening the holder beyond the field.
QWidget* captioned(QWidget* field, const QString& caption, Qt::Alignment align = Qt::AlignLeft, bool wide = false);

// Where a pop-up of `size` goes under an anchor occupying `anchor` (global coordinates): 4 px
// below its bottom-left corner, kept inside the available `area` across, and above the anchor
// when it would reach below the area.
QPoint popup_position(const QRect& anchor, const QSize& size, const std::optional<QRect>& area);

// Shows the rich text in a pop-up under the anchor (it closes on a click elsewhere and is deleted
// when closed) and returns it.
QFrame* info_popup(QWidget* anchor, const QString& html, int width = 460);

}  // namespace qv::widgets
