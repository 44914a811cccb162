/*
 * Builds the labels through one helper, so they share wrapping and plain text and differ only in
 * style sheet. The error label starts with a two-line minimum height, and set_error_text
 * recomputes that minimum for each message.
 */
#include "qv_term_desktop/screens/identity/identity_labels.h"

#include "qv_term_desktop/kit/design/tokens.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace qv::screens::identity {

namespace {

// Plain text format makes any markup in a message appear literally.
QLabel* wrapped(const QString& text, const QString& sheet, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(sheet);
    return label;
}

// With a line spacing of 16 px this gives 34 px.
int two_lines(const QLabel* label)
{
    return 2 * label->fontMetrics().lineSpacing() + 2;
}

}  // namespace

QLabel* heading_label(const QString& text, QWidget* parent)
{
    return wrapped(text,
                   QStringLiteral("QLabel { color: %1; font-family: %2; font-size: %3px; font-weight: %4; }")
                       .arg(design::colors().text, design::TYPE.brand_stack())
                       .arg(design::TYPE.size_xl)
                       .arg(design::TYPE.weight_semibold),
                   parent);
}

QLabel* muted_label(const QString& text, QWidget* parent)
{
    return wrapped(text, QStringLiteral("QLabel { color: %1; }").arg(design::colors().text_muted), parent);
}

QLabel* error_label(QWidget* parent)
{
    QLabel* label = wrapped(QString(), QStringLiteral("QLabel { color: %1; }").arg(design::colors().loss), parent);
    label->setMinimumHeight(two_lines(label));
    return label;
}

void set_error_text(QLabel* label, const QString& text)
{
    label->setText(text);
    const int floor = two_lines(label);
    // Clearing the message drops the extra height a longer one had claimed.
    if (text.isEmpty()) {
        label->setMinimumHeight(floor);
        return;
    }
    // Before the label is shown its width may not come from a layout yet, so the preferred width
    // stands in. The text must already be set, as both measurements depend on it.
    const int width = label->isVisible() ? label->width() : label->sizeHint().width();
    label->setMinimumHeight(std::max(floor, label->heightForWidth(width)));
}

}  // namespace qv::screens::identity
