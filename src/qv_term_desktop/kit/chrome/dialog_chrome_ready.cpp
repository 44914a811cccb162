// The two ready dialogs and the accent button.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace qv::chrome {

namespace {

// The layout installs itself on `body`, which must not have a layout yet.
QVBoxLayout* padded_column(QWidget* body)
{
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(BODY_PAD, BODY_PAD, BODY_PAD, BODY_PAD);
    column->setSpacing(BODY_PAD);
    return column;
}

// The right-aligned row of an optional reject button and the accept button.
QHBoxLayout* button_row(QPushButton* reject, QPushButton* accept)
{
    // The row starts without a parent; the dialog's addLayout call takes ownership of it.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    if (reject != nullptr) row->addWidget(reject);
    row->addWidget(accept);
    return row;
}

// Counts through UCS-4, where a surrogate pair is one element: a letter followed by an emoji is 3
// UTF-16 units but 2 code points.
qsizetype code_points(QStringView text)
{
    return text.toUcs4().size();
}

// The first `limit` code points of a text, never cutting a surrogate pair.
QString first_code_points(const QString& text, qsizetype limit)
{
    const QList<uint> points = text.toUcs4();
    if (points.size() <= limit) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), limit);
}

// Limits a field to a number of characters counted as code points (QLineEdit's own limit counts
// UTF-16 units, so an emoji would count twice).
class CodePointLimit : public QValidator {
public:
    CodePointLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}

    // Invalid makes the field refuse the edit that would pass the limit. An empty text is
    // Acceptable; refusing it is left to try_accept.
    State validate(QString& input, int&) const override { return code_points(input) <= limit_ ? Acceptable : Invalid; }

    void fixup(QString& input) const override { input = first_code_points(input, limit_); }

private:
    int limit_;
};

}  // namespace

QPushButton* primary_button(const QString& label, QWidget* parent)
{
    const design::Palette& c = design::colors();
    auto* button = new QPushButton(label, parent);
    button->setDefault(true);
    // The colours are written into the style text here, so a later palette change does not reach a
    // button that already exists.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold; border: none;"
                       " border-radius: %3px; padding: 5px 16px; }"
                       "QPushButton:disabled { background: %4; color: %5; }")
            .arg(c.accent, c.accent_text, QString::number(design::METRICS.radius_md), c.surface_3, c.text_faint));
    return button;
}

// ---- MessageDialog ----

MessageDialog::MessageDialog(const QString& title, const QString& text, QWidget* parent,
                             const std::optional<QString>& accept_label, const std::optional<QString>& reject_label,
                             int width)
    : ChromeDialog(title, parent)
{
    setMinimumWidth(width);
    layout_ = padded_column(body());
    message_ = new QLabel(text, body());
    // Left to itself a label guesses whether its text is markup; plain text shows tags in a
    // message literally.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    layout_->addWidget(message_);

    if (reject_label) {
        reject_ = new QPushButton(*reject_label, body());
        // A focused auto-default button would take over the Return key; with this off, Return
        // stays with the accept button.
        reject_->setAutoDefault(false);
        connect(reject_, &QPushButton::clicked, this, &QDialog::reject);
    }
    accept_ = primary_button(accept_label.value_or(t(u"common.close")), body());
    connect(accept_, &QPushButton::clicked, this, &QDialog::accept);
    layout_->addLayout(button_row(reject_, accept_));
}

// ---- InputDialog ----

InputDialog::InputDialog(const QString& title, const QString& label, QWidget* parent, const QString& initial,
                         int max_length, const std::optional<QString>& accept_label, int width)
    : ChromeDialog(title, parent)
{
    setMinimumWidth(width);
    layout_ = padded_column(body());
    caption_ = new QLabel(label, body());
    caption_->setTextFormat(Qt::PlainText);
    layout_->addWidget(caption_);

    field_ = new QLineEdit(body());
    // The field owns the validator, so both go together.
    field_->setValidator(new CodePointLimit(max_length, field_));
    // The initial text is cut to the limit first, so the field starts with a text its validator
    // accepts.
    field_->setText(first_code_points(initial, max_length));
    field_->selectAll();
    layout_->addWidget(field_);

    reject_ = new QPushButton(t(u"common.cancel"), body());
    reject_->setAutoDefault(false);
    connect(reject_, &QPushButton::clicked, this, &QDialog::reject);
    accept_ = primary_button(accept_label.value_or(t(u"common.save")), body());
    connect(accept_, &QPushButton::clicked, this, &InputDialog::try_accept);
    // Return in the field takes the same path as the button, so the check for a blank text covers
    // both.
    connect(field_, &QLineEdit::returnPressed, this, &InputDialog::try_accept);
    connect(field_, &QLineEdit::textChanged, this, [this] { accept_->setEnabled(!value().isEmpty()); });
    // The initial text was set before textChanged was connected, so the button's first state is
    // set by hand. A blank initial text starts with the button disabled.
    accept_->setEnabled(!value().isEmpty());
    layout_->addLayout(button_row(reject_, accept_));
}

// The trimmed text, so "  ab " gives "ab" and spaces alone count as empty. The length limit
// applies to the untrimmed field, so this is never longer than the limit.
QString InputDialog::value() const
{
    return field_->text().trimmed();
}

// Return can arrive here while the accept button is disabled, so the blank check is repeated
// before the dialog is accepted.
void InputDialog::try_accept()
{
    if (!value().isEmpty()) accept();
}

}  // namespace qv::chrome
