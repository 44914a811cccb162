/*
 * Lets the user pick how long to freeze the account, shows when that would end, and sends the
 * request. FreezeDialog rebuilds its text for each new choice. freeze_account() runs the dialog,
 * reads the duration while the dialog still exists, calls the service, and shows a refusal in a
 * second dialog.
 */
#include "qv_term_desktop/screens/security/freeze_dialog.h"

#include "qv_term_desktop/kit/chrome/dialog_run.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/screens/security/security_texts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantMap>

namespace qv::screens::security {

namespace {

const qv::log::Module logger("qv_term_desktop.security.freeze");

}  // namespace

QString freeze_text(int hours)
{
    // The clock is read on each call, so text rebuilt later shows a later end.
    const QString end = freeze_end_text(hours, QDateTime::currentDateTimeUtc(), state::freeze_state().until());
    return t(u"freeze.dialog.until", QVariantMap{{QStringLiteral("time"), end}}) + QStringLiteral("\n\n") +
           t(u"freeze.dialog.warning");
}

chrome::MessageDialog* fit_to_text(chrome::MessageDialog* dialog)
{
    dialog->body()->setFixedWidth(FREEZE_DIALOG_W);
    // The dialog follows its layout's size hint, so it also resizes when another duration changes
    // the text.
    dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
    return dialog;
}

void fill_hours(QComboBox* box)
{
    for (const int hours : qv::account::FREEZE_HOURS) {
        // The hours travel as item data, which hours() reads back, so the wording is free to
        // change.
        box->addItem(t(u"security.freeze.hours", hours), hours);
    }
}

FreezeDialog::FreezeDialog(QWidget* parent)
    : chrome::MessageDialog(t(u"freeze.dialog.title"), freeze_text(qv::account::FREEZE_HOURS[0]), parent,
                            t(u"freeze.dialog.confirm"), t(u"common.cancel"), FREEZE_DIALOG_W)
{
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(t(u"security.freeze.hours_label"), body()));
    hours_ = new QComboBox(body());
    fill_hours(hours_);
    row->addWidget(hours_);
    row->addStretch(1);
    body_layout()->insertLayout(0, row);
    // Connected after the box is filled, since adding the first entry already changes the current
    // index.
    connect(hours_, &QComboBox::currentIndexChanged, this, [this] { message()->setText(freeze_text(hours())); });
    fit_to_text(this);
}

int FreezeDialog::hours() const
{
    bool whole = false;
    const int value = hours_->currentData().toInt(&whole);
    return whole ? value : qv::account::FREEZE_HOURS[0];
}

async::Task<std::optional<qv::account::SecuritySummary>> freeze_account(QWidget* parent,
                                                                        qv::account::SecurityApiClient& client)
{
    auto* dialog = new FreezeDialog(parent);
    dialog->setWindowModality(Qt::WindowModal);
    int hours = qv::account::FREEZE_HOURS[0];
    bool accepted = false;
    {
        const chrome::DialogRelease release(dialog);
        accepted = co_await chrome::answer(dialog);
        // The dialog may be gone after the wait, for instance with its parent; the first duration
        // then stands.
        if (release.get()) {
            hours = release.get()->hours();
        }
    }
    if (!accepted) {
        co_return std::nullopt;
    }
    // A catch handler cannot contain co_await, so the text is kept here and the message runs after
    // it.
    QString refused;
    try {
        qv::account::SecuritySummary summary = co_await client.freeze(hours);
        logger()->info("аккаунт заморожен на {} ч", hours);
        co_return summary;
    } catch (const api::ApiError& error) {
        refused = refusal_text(error);
    }
    auto* note = new chrome::MessageDialog(t(u"freeze.dialog.title"), refused, parent, t(u"common.close"));
    co_await chrome::run_dialog(note);
    co_return std::nullopt;
}

}  // namespace qv::screens::security
