/*
 * Builds a modal form with two framed sections, entry at index 0 and exit at index 1, each holding
 * a verification field and a restore field. The constructor fills the fields from the received
 * values first and connects the change signals afterwards, so the edited flags start out clear. On
 * reading, `values` copies the received settings and overlays the fields whose flag is set, and
 * `changed` compares that result with what was received. The per-side arrays share the same index,
 * so a field, its note and its flag must stay in step.
 */
#include "qv_term_desktop/screens/levels/level_settings_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::screens::levels {

using i18n::t;

namespace {

// Both limits serve as the field's upper bound and as the test for showing the note, so a field
// and its note cannot disagree about the range.
constexpr int VERIFY_MAX = 60;
constexpr int RESTORE_MAX = 600;
constexpr int BODY_PAD = 14;

// Takes the value as received, not as clamped; the caller decides whether the label shows.
QLabel* note_label(const QString& value, QWidget* parent)
{
    auto* note = new QLabel(t(u"levels.settings.clamped", {{"value", value}}), parent);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(design::colors().warn));
    return note;
}

}  // namespace

LevelSettingsDialog::LevelSettingsDialog(const LevelSettingsValues& values, QWidget* parent)
    : chrome::ChromeDialog(t(u"levels.settings.title"), parent), given_(values)
{
    setModal(true);
    const auto& p = design::colors();
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(BODY_PAD, BODY_PAD, BODY_PAD, BODY_PAD);
    for (int i = 0; i < 2; ++i) {
        const bool entry = i == 0;
        const QString accent = entry ? p.profit : p.loss;
        auto* section = new QFrame(body());
        section->setObjectName(QStringLiteral("settingsSection"));
        section->setStyleSheet(
            QStringLiteral("QFrame#settingsSection { border: 1px solid %1; border-radius: 6px; }").arg(accent));
        auto* box = new QVBoxLayout(section);
        box->setContentsMargins(8, 6, 8, 8);
        auto* title = new QLabel(t(entry ? u"common.entry" : u"common.exit"), section);
        title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 13px;").arg(accent));
        box->addWidget(title);
        auto* form = new QFormLayout();

        const Decimal verify = entry ? values.entry_verify : values.exit_verify;
        auto* verify_field = widgets::no_wheel(new widgets::DecSpin(2, 0.0, VERIFY_MAX, section));
        verify_field->setSingleStep(0.1);
        verify_field->setToolTip(t(u"levels.settings.verify_tip"));
        // The bounds themselves count as inside: 60 shows without a note, while 75 shows as 60
        // with a note naming 75, and −1 shows as 0.
        const bool verify_out = verify.sign() < 0 || verify > Decimal(VERIFY_MAX);
        verify_field->set_decimal(verify_out ? (verify.sign() < 0 ? Decimal(0) : Decimal(VERIFY_MAX)) : verify);
        verify_[i] = verify_field;
        auto* verify_cell = new QWidget(section);
        auto* verify_stack = new QVBoxLayout(verify_cell);
        verify_stack->setContentsMargins(0, 0, 0, 0);
        verify_stack->addWidget(verify_field);
        verify_note_[i] = note_label(text::num(verify), verify_cell);
        verify_note_[i]->setVisible(verify_out);
        verify_stack->addWidget(verify_note_[i]);
        form->addRow(t(u"levels.settings.verify_label"), verify_cell);

        const std::int64_t restore = entry ? values.entry_restore : values.exit_restore;
        auto* restore_field = widgets::no_wheel(new QSpinBox(section));
        restore_field->setRange(0, RESTORE_MAX);
        restore_field->setToolTip(t(u"levels.settings.requote_tip"));
        const bool restore_out = restore < 0 || restore > RESTORE_MAX;
        // Clamped while still 64 bits wide, so the narrowing to int cannot wrap: 700 becomes 600,
        // and the note below still prints 700.
        restore_field->setValue(int(std::clamp<std::int64_t>(restore, 0, RESTORE_MAX)));
        restore_[i] = restore_field;
        auto* restore_cell = new QWidget(section);
        auto* restore_stack = new QVBoxLayout(restore_cell);
        restore_stack->setContentsMargins(0, 0, 0, 0);
        restore_stack->addWidget(restore_field);
        restore_note_[i] = note_label(QString::number(restore), restore_cell);
        restore_note_[i]->setVisible(restore_out);
        restore_stack->addWidget(restore_note_[i]);
        form->addRow(t(u"levels.settings.requote_label"), restore_cell);
        box->addLayout(form);
        column->addWidget(section);

        // Only a change the user makes counts; the programmatic fill above came before these.
        connect(verify_field, &QDoubleSpinBox::valueChanged, this, [this, i] {
            // A set flag stays set for the life of the dialog. The note goes too, since the
            // received value it names is no longer what `values` returns for this field.
            verify_edited_[std::size_t(i)] = true;
            verify_note_[std::size_t(i)]->hide();
        });
        connect(restore_field, &QSpinBox::valueChanged, this, [this, i] {
            restore_edited_[std::size_t(i)] = true;
            restore_note_[std::size_t(i)]->hide();
        });
    }
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(t(u"common.cancel"), body());
    auto* save = dialogs::primary_button(t(u"common.save"), 32, body());
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
}

LevelSettingsValues LevelSettingsDialog::values() const
{
    // Starting from the received values keeps what a field cannot show: an untouched 0.125 goes
    // back as 0.125, though its field has two decimals.
    LevelSettingsValues out = given_;
    if (verify_edited_[0]) {
        out.entry_verify = verify_[0]->decimal_value();
    }
    if (verify_edited_[1]) {
        out.exit_verify = verify_[1]->decimal_value();
    }
    if (restore_edited_[0]) {
        out.entry_restore = restore_[0]->value();
    }
    if (restore_edited_[1]) {
        out.exit_restore = restore_[1]->value();
    }
    return out;
}

bool LevelSettingsDialog::changed() const
{
    // Compares values, not flags, so a restore pause moved from 3 to 5 and back to 3 counts as
    // unchanged.
    return values() != given_;
}

}  // namespace qv::screens::levels
