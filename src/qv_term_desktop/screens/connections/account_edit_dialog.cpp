/*
 * Builds a form from one connection, locks it while the app is frozen, and on Save turns the texts
 * into an update input. The dialog sends nothing itself: a valid input is stored in result_ and
 * the dialog is accepted, after which the opener reads the result. Fees are held as fractions but
 * edited as percent texts, and the maker fees go through the same text form without having a
 * field.
 */
#include "qv_term_desktop/screens/connections/account_edit_dialog.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/screens/connections/connection_inputs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::screens::connections {

using i18n::t;

namespace {

constexpr int MARK = 20;

// A missing fee gives an empty field that shows the placeholder, and a field left empty is read
// back as no fee, not as zero.
QLineEdit* fee_edit(const std::optional<wire::Decimal>& fee, QWidget* parent)
{
    auto* edit = new QLineEdit(fraction_to_pct(fee), parent);
    edit->setPlaceholderText(t(u"accounts.taker_ph"));
    edit->setMinimumWidth(AccountEditDialog::FIELD_MIN_W);
    return edit;
}

}  // namespace

// The base is initialised first, so the title reads the label before the parameter is moved from.
// The maker texts then read account_, which is declared ahead of them, and not the emptied
// parameter.
AccountEditDialog::AccountEditDialog(contracts::AccountView account, QWidget* parent)
    : chrome::ChromeDialog(t(u"accounts.edit_title", {{QStringLiteral("label"), account.label}}), parent),
      account_(std::move(account)),
      maker_perp_(fraction_to_pct(account_.maker_fee_perp)),
      maker_spot_(fraction_to_pct(account_.maker_fee_spot))
{
    setMinimumWidth(MIN_W);
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(chrome::BODY_PAD, chrome::BODY_PAD, chrome::BODY_PAD, chrome::BODY_PAD);
    column->setSpacing(chrome::BODY_PAD);

    auto* head = new QHBoxLayout();
    head->setSpacing(design::METRICS.gap_sm);
    const QPixmap mark = design::brand_pixmap(account_.exchange, design::colors().dark, MARK, devicePixelRatioF());
    // Without a mark the heading holds the name alone and the window icon is left as it was.
    if (!mark.isNull()) {
        auto* logo = new QLabel(body());
        logo->setPixmap(mark);
        head->addWidget(logo);
        setWindowIcon(QIcon(mark));
    }
    auto* name_label = new QLabel(account_.label, body());
    // The label is free text; Qt's automatic format could render markup found in it.
    name_label->setTextFormat(Qt::PlainText);
    QFont bold = name_label->font();
    bold.setPixelSize(design::TYPE.size_lg);
    bold.setBold(true);
    name_label->setFont(bold);
    head->addWidget(name_label);
    head->addStretch(1);
    column->addLayout(head);

    auto* form = new QFormLayout();
    auto* exchange = new QLabel(t(u"accounts.uid_inline", {{QStringLiteral("ex"), account_.exchange.toUpper()},
                                                           {QStringLiteral("uid"), account_.uid}}),
                                body());
    exchange->setTextFormat(Qt::PlainText);
    form->addRow(t(u"common.exchange"), exchange);
    name_ = new QLineEdit(account_.label, body());
    form->addRow(t(u"accounts.name"), name_);
    taker_perp_ = fee_edit(account_.taker_fee_perp, body());
    form->addRow(QStringLiteral("Taker (perp), %"), taker_perp_);
    taker_spot_ = fee_edit(account_.taker_fee_spot, body());
    form->addRow(QStringLiteral("Taker (spot), %"), taker_spot_);
    column->addLayout(form);

    error_ = new QLabel(body());
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    error_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(design::colors().loss));
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    save_ = chrome::primary_button(t(u"common.save"), body());
    auto* cancel = new QPushButton(t(u"common.cancel"), body());
    buttons->addWidget(save_);
    buttons->addWidget(cancel);
    column->addLayout(buttons);

    connect(save_, &QPushButton::clicked, this, &AccountEditDialog::save);
    connect(cancel, &QPushButton::clicked, this, &AccountEditDialog::reject);
    state::watch_freeze(this, [this] { apply_freeze(); });
}

// The fields turn read-only instead of disabled, so their text can still be selected and copied.
// The constructor sets no tooltips: the usual fee hints come from here too, and return when the
// freeze ends.
void AccountEditDialog::apply_freeze()
{
    const std::optional<QString> hint = state::frozen_hint();
    const bool frozen = hint.has_value();
    for (QLineEdit* edit : {name_, taker_perp_, taker_spot_}) {
        edit->setReadOnly(frozen);
    }
    name_->setToolTip(frozen ? *hint : QString());
    taker_perp_->setToolTip(frozen ? *hint : t(u"accounts.fee_hint"));
    taker_spot_->setToolTip(frozen ? *hint : t(u"accounts.fee_hint"));
    save_->setEnabled(!frozen);
    save_->setToolTip(frozen ? *hint : QString());
}

void AccountEditDialog::save()
{
    // The disabled button does not cover direct calls, as save() is public.
    if (state::frozen_hint()) {
        return;
    }
    try {
        // A stored maker fee of 0.0002 was turned into "0.02" by the constructor and divides back
        // to 0.0002 here. If a text is refused, the throw comes before the assignment, so result_
        // keeps its earlier value and the dialog stays open with what was typed.
        result_ = build_update_input(name_->text(), maker_perp_, taker_perp_->text(), maker_spot_, taker_spot_->text());
    } catch (const InputError& e) {
        error_->setText(t(u"common.form_error", {{QStringLiteral("exc"), e.text()}}));
        return;
    }
    accept();
}

}  // namespace qv::screens::connections
