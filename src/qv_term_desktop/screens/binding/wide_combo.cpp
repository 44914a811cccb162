/*
 * Sizes and paints the closed combo from short texts, and sizes its popup from the full ones. The
 * closed width is the widest of the reserved texts and all item faces, so choosing another item
 * does not change it; changing those texts asks the layout to read the size hints again. Painting
 * swaps only the label text and leaves the drawing to the style.
 */
#include "qv_term_desktop/screens/binding/wide_combo.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace qv::screens::binding {

WideCombo::WideCombo(QWidget* parent) : QComboBox(parent)
{}

void WideCombo::reserve_width_for(const QStringList& texts)
{
    reserved_ = texts;
    updateGeometry();
}

void WideCombo::setItemShortText(int index, const QString& text)
{
    setItemData(index, text, SHORT_ROLE);
    updateGeometry();
    update();
}

QString WideCombo::face_text() const
{
    const int index = currentIndex();
    if (index < 0) {
        return {};
    }
    const QVariant short_text = itemData(index, SHORT_ROLE);
    // An item without a short text shows its full text, but an empty short text counts as set and
    // paints an empty face.
    return short_text.isValid() ? short_text.toString() : itemText(index);
}

int WideCombo::face_width() const
{
    QStringList texts = reserved_;
    for (int i = 0; i < count(); ++i) {
        const QVariant short_text = itemData(i, SHORT_ROLE);
        texts << (short_text.isValid() ? short_text.toString() : itemText(i));
    }
    int widest = 0;
    for (const QString& text : texts) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(text));
    }
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QSize combo =
        style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, fontMetrics().height()), this);
    // Leaves at least 34 pixels beside the text: a widest text of 100 gives 134 or more, whatever
    // the style answers.
    return std::max(combo.width(), widest + 34);
}

QSize WideCombo::sizeHint() const
{
    return {face_width(), QComboBox::sizeHint().height()};
}

QSize WideCombo::minimumSizeHint() const
{
    return {face_width(), QComboBox::minimumSizeHint().height()};
}

void WideCombo::showPopup()
{
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(i)));
    }
    // Set before the popup opens, so the list can be wider than the closed combo.
    view()->setMinimumWidth(widest + 36);
    QComboBox::showPopup();
}

void WideCombo::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = face_text();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace qv::screens::binding
