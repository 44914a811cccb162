/*
 * Turns typed text into Decimal amounts and keeps the shared number fields steady while a form
 * scrolls. DecSpin and VolumeCombo both read their text through read_decimal, which takes commas
 * as points before parsing. VolumeCombo also keeps a unit label inside its line edit: a change of
 * text, size, unit or palette has to end in place_unit, which reserves room for the label or hides
 * it. The fields pass through install_no_wheel, so a wheel turn changes them only while they have
 * focus.
 */
#include "qv_term_desktop/kit/widgets/fields.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/runtime.h"
#include "qv_term_desktop/kit/design/stylesheet.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/text/numfmt.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QWheelEvent>

namespace qv::widgets {

namespace {

// Sends wheel turns over an unfocused widget to the enclosing scroll area.
class WheelGuard : public QObject {
public:
    explicit WheelGuard(QWidget* owner) : QObject(owner), owner_(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != owner_ || event->type() != QEvent::Wheel || owner_->hasFocus()) return false;
        for (QWidget* up = owner_->parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
                QCoreApplication::sendEvent(area->viewport(), event);
                break;
            }
        }
        // Eaten even when no scroll area was found; passing it on would let the unfocused field
        // change its value.
        return true;
    }

private:
    QWidget* owner_;
};

QString with_points(QString text)
{
    return text.replace(u',', u'.');
}

}  // namespace

void install_no_wheel(QWidget* widget)
{
    if (!widget) return;
    // StrongFocus leaves out focus by wheel. With WheelFocus the turn itself could focus the
    // field, and eventFilter lets a focused field handle the wheel.
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->installEventFilter(new WheelGuard(widget));
}

void paint_check_box(QPainter& painter, const QRect& box, bool checked, qreal ratio)
{
    const design::Palette& c = design::colors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // One pixel less on the right and bottom keeps the outline within the box: 14 px wide gives a
    // 13 px frame.
    const QRectF frame = QRectF(box).adjusted(0, 0, -1, -1);
    if (checked) {
        painter.setPen(QColor(c.accent));
        painter.setBrush(QColor(c.accent));
    } else {
        painter.setPen(QColor(c.text_muted));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawRoundedRect(frame, 3, 3);
    if (checked) {
        const int glyph = box.width() - 4;
        painter.drawPixmap(QRect(box.x() + 2, box.y() + 2, glyph, glyph),
                           design::pixmap(QStringLiteral("check"), c.accent_text, glyph, ratio));
    }
    painter.restore();
}

QString fmt_amount(const Decimal& value)
{
    const QString text = text::num(value);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

std::optional<Decimal> read_decimal(QStringView text)
{
    // A grouping comma becomes a point too: " 1,5 " reads as 1.5 and "1,000" as 1.000, not as a
    // thousand.
    const QString plain = with_points(text.trimmed().toString());
    if (plain.isEmpty()) return std::nullopt;
    return Decimal::parse(QStringView(plain));
}

// ---- DecSpin ----

DecSpin::DecSpin(int decimals, double lo, double hi, QWidget* parent) : QDoubleSpinBox(parent)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    setLocale(c);
    setRange(lo, hi);
    setDecimals(decimals);
    setValue(0.0);
    no_wheel(this);
}

QValidator::State DecSpin::validate(QString& input, int& pos) const
{
    QString plain = with_points(input);
    // Only the copy gets the point, so the user's comma stays in the field. The swap is one
    // character for one, which keeps pos valid.
    return QDoubleSpinBox::validate(plain, pos);
}

double DecSpin::valueFromText(const QString& text) const
{
    return QDoubleSpinBox::valueFromText(with_points(text));
}

void DecSpin::fixup(QString& input) const
{
    // The base removes group separators, and in the C locale that is the comma: without the swap
    // "1,5" would turn into "15".
    input = with_points(input);
    QDoubleSpinBox::fixup(input);
}

// Accepted text is parsed directly, so "1,5" at 2 decimals gives exactly 1.50. If the user empties
// a field that held 2.50, the text is not Acceptable, and the value is formatted to "2.50" and
// read from that.
Decimal DecSpin::decimal_value() const
{
    const auto exponent = -static_cast<std::int64_t>(decimals());
    const QString typed = cleanText();
    QString copy = typed;
    int pos = 0;
    if (validate(copy, pos) == QValidator::Acceptable) {
        if (const auto parsed = read_decimal(typed)) {
            return parsed->quantize(exponent, wire::Rounding::half_even);
        }
    }
    // The text is mid-edit: the value Qt last accepted, as the field formats it.
    return read_decimal(textFromValue(value())).value_or(Decimal(0)).quantize(exponent, wire::Rounding::half_even);
}

void DecSpin::set_decimal(const Decimal& value)
{
    // The double serves only to set the text: setValue clamps to the range and rounds to the
    // field's decimals, so 1.234 at 2 decimals reads back as 1.23.
    setValue(value.to_double());
}

// ---- VolumeCombo ----

VolumeCombo::VolumeCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMinimumContentsLength(4);
    no_wheel(this);
    lineEdit()->setPlaceholderText(QStringLiteral("0"));
    connect(this, &QComboBox::editTextChanged, this, [this] { place_unit(); });
}

void VolumeCombo::set_unit(const QString& text)
{
    if (!unit_label_) {
        unit_label_ = new QLabel(lineEdit());
        unit_label_->setTextFormat(Qt::PlainText);
        unit_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    unit_label_->setText(text);
    restyle_unit();
    place_unit();
}

QString VolumeCombo::unit() const
{
    return unit_label_ ? unit_label_->text() : QString();
}

void VolumeCombo::restyle_unit()
{
    if (!unit_label_) return;
    const QString sheet = QStringLiteral("QLabel { color: %1; font-size: 11px; background: transparent; }")
                              .arg(design::colors().text_muted);
    if (unit_label_->styleSheet() != sheet) unit_label_->setStyleSheet(sheet);
    unit_label_->adjustSize();
}

// With contents 80 px wide and a unit of 30, 46 px remain for the number: an advance of 42 plus 4
// still fits, 43 hides the unit. A shown unit makes the right text margin 34, so digits stop
// before the label; a hidden one gives that room back.
void VolumeCombo::place_unit()
{
    if (!unit_label_) return;
    QLineEdit* edit = lineEdit();
    int width = unit_label_->text().isEmpty() ? 0 : unit_label_->sizeHint().width();
    const QString shown = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    const int needed = edit->fontMetrics().horizontalAdvance(shown) + 4;
    // The unit hides rather than cover the number.
    if (width > 0 && edit->contentsRect().width() - width - 4 < needed) width = 0;
    const QMargins margins = edit->textMargins();
    edit->setTextMargins(margins.left(), margins.top(), width > 0 ? width + 4 : 0, margins.bottom());
    const int height = unit_label_->sizeHint().height();
    unit_label_->setGeometry(edit->width() - width - 2, (edit->height() - height) / 2, width, height);
    unit_label_->setVisible(width > 0);
}

Decimal VolumeCombo::value() const
{
    const auto parsed = read_decimal(currentText());
    if (!parsed || parsed->sign() <= 0) return Decimal(0);
    return *parsed;
}

void VolumeCombo::set_value(const Decimal& value)
{
    setEditText(fmt_amount(value));
}

void VolumeCombo::set_lots(const QList<Decimal>& lots, bool fill_default)
{
    const bool was_blocked = blockSignals(true);
    // Read first, because clear() empties the edit and filling an empty combo can make its first
    // item current; setEditText puts the text back at the end.
    QString text = currentText();
    QComboBox::clear();
    for (const Decimal& lot : lots) addItem(fmt_amount(lot), QVariant::fromValue(lot));
    if (text.isEmpty() && fill_default && !lots.isEmpty()) text = fmt_amount(lots.front());
    setEditText(text);
    blockSignals(was_blocked);
    // The signals were blocked, so place the unit for the text by hand.
    place_unit();
}

void VolumeCombo::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    place_unit();
}

void VolumeCombo::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The label's colour is written into its own style sheet, so a new palette does not reach
        // it by itself.
        restyle_unit();
        place_unit();
    }
}

// ---- row counts ----

QSpinBox* rows_spin(int maximum, int value, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    // Range before value: a spin box starts out with 0..99 and would clamp a value of 200 to 99.
    spin->setRange(1, maximum);
    spin->setValue(value);
    spin->setMinimumWidth(84);
    return no_wheel(spin);
}

QSize RowsField::sizeHint() const
{
    return {CONTROL_H, CONTROL_H};
}

QSize RowsField::minimumSizeHint() const
{
    return {CONTROL_H, CONTROL_H};
}

bool RowsField::event(QEvent* event)
{
    const bool handled = QSpinBox::event(event);
    // Polishing with a style sheet can replace the size limits, so the fixed square is set again
    // after the base has handled the event.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) setFixedSize(CONTROL_H, CONTROL_H);
    return handled;
}

RowsField* rows_field(int maximum, int value, QWidget* parent)
{
    auto* field = new RowsField(parent);
    field->setObjectName(QString::fromLatin1(design::COMPACT_FIELD));
    field->setRange(1, maximum);
    field->setValue(value);
    field->setAlignment(Qt::AlignCenter);
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setProperty(design::NO_SPIN_ARROWS, true);
    field->setFixedSize(CONTROL_H, CONTROL_H);
    return no_wheel(field);
}

}  // namespace qv::widgets
