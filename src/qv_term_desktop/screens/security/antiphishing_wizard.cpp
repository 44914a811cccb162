/*
 * Sets the anti-phishing phrase after a confirmation code, using the steps and state of
 * CodeWizard. start_step() asks for a challenge, evaluate() draws the controls from the page, the
 * challenge and the failure state, and press() acts on the primary button. evaluate() and press()
 * decide between close, restart and save in the same order and must be changed together. A
 * successful save leads to the done page.
 */
#include "qv_term_desktop/screens/security/antiphishing_wizard.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/code_entry_view.h"
#include "qv_term_desktop/screens/common/code_texts.h"
#include "qv_term_desktop/screens/security/security_texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::screens::security {

namespace {

const qv::log::Module logger("qv_term_desktop.security.antiphishing");

}  // namespace

// The pages are added in the order of PAGE_FORM and PAGE_DONE, since the index is the order of
// adding. The final evaluate() comes last because it uses both fields; they stay disabled until a
// challenge arrives.
AntiphishingWizard::AntiphishingWizard(ClientFactory api, const std::optional<QString>& current, QWidget* parent)
    : CodeWizard(std::move(api), t(u"security.antiphishing.title"), parent)
{
    QVBoxLayout* form = add_page(t(u"security.antiphishing.title"));
    QWidget* pane = form->parentWidget();
    form->addWidget(muted(t(u"security.antiphishing.hint"), 12, pane));
    add_code_step(form, t(u"login.code.field"));
    // The field exists only after add_code_step() has created it.
    code_ = code_field();
    form->addSpacing(4);
    form->addWidget(muted(t(u"security.antiphishing.phrase"), 12, pane));
    phrase_ = new QLineEdit(current.value_or(QString()), pane);
    phrase_->setMaxLength(PHRASE_LIMIT);
    phrase_->setMinimumHeight(30);
    form->addWidget(phrase_);
    form->addWidget(muted(phrase_rules_text(), 12, pane));
    add_done_page();
    // Needs the label that add_done_page() creates.
    set_done_text(t(u"security.antiphishing.done"));
    watch_field(code_);
    watch_field(phrase_);
    evaluate();
}

async::Task<> AntiphishingWizard::start_step()
{
    co_await start(qv::account::PURPOSE_ANTIPHISHING);
}

// With a mailed code the text names the address or says that the mail was not sent; otherwise it
// is the text for a code that does not come by mail.
QString AntiphishingWizard::explain(const qv::account::Challenge& challenge) const
{
    if (!challenge.by_mail()) {
        return t(u"security.antiphishing.code_totp");
    }
    return sent_text(challenge.mail_failed(), challenge.email, u"security.antiphishing.code_mail");
}

// Asks just for a phrase that is not blank. The full rules are tested in save(), so the user is
// told what is wrong instead of facing a disabled button.
bool AntiphishingWizard::ready() const
{
    return code_ready() && !phrase_->text().trimmed().isEmpty();
}

// A final failure outranks the done page, which outranks a restart, which outranks saving. Closing
// stays possible even while a step runs; restart and save do not.
void AntiphishingWizard::evaluate()
{
    const bool form = page() == PAGE_FORM;
    const bool entering = challenge_ && !stuck() && form;
    // Includes the test of challenge_, which the dereference for the resend link below relies on.
    code_->setEnabled(entering);
    phrase_->setEnabled(entering);
    resend_link()->setVisible(entering && challenge_->by_mail());
    countdown()->sync();
    if (final_) {
        primary()->setText(t(u"common.close"));
        primary()->setEnabled(true);
    } else if (page() == PAGE_DONE) {
        primary()->setText(t(u"totp.done.button"));
        primary()->setEnabled(true);
    } else if (!restart_label_.isEmpty()) {
        primary()->setText(restart_label_);
        primary()->setEnabled(!busy());
    } else {
        primary()->setText(t(u"common.save"));
        primary()->setEnabled(!busy() && ready());
    }
    refit();
}

// Reached by the button and by Return in a watched field.
void AntiphishingWizard::press()
{
    if (final_ || page() == PAGE_DONE) {
        // Also the way out after success: reject() hands over the summary that change_step()
        // stored, so the result is not lost.
        reject();
    } else if (!restart_label_.isEmpty()) {
        spawn_step([this]() -> async::Task<> { co_await start_step(); });
    } else if (!busy() && ready()) {
        save();
    }
}

// Needs a challenge; press() ensures it through ready(), which calls code_ready().
void AntiphishingWizard::save()
{
    // The form that passes the rules is the form that is sent.
    const QString phrase = phrase_form(phrase_->text());
    if (!phrase_valid(phrase)) {
        show_error(phrase_rules_text());
        phrase_->setFocus();
        phrase_->selectAll();
        return;
    }
    // The values are copied into the step, so edits made to the fields while it runs do not change
    // what is sent.
    spawn_step([this, challenge = challenge_->challenge, code = common::code_digits(code_->text()),
                phrase]() -> async::Task<> { co_await save_step(challenge, code, phrase); });
}

async::Task<> AntiphishingWizard::save_step(QString challenge, QString code, QString phrase)
{
    const auto send = [challenge, code, phrase](qv::account::SecurityApiClient& api) {
        return api.set_antiphishing(challenge, code, phrase);
    };
    // Called by change_step() on a refusal. It puts the cursor where the correction is needed, and
    // a code that was wrong or already used is cleared so that a new one can be typed.
    const auto refused = [this](const api::ApiError& error) {
        const QString reason = refusal_code(error);
        if (reason == QLatin1String(PHRASE_INVALID.data(), qsizetype(PHRASE_INVALID.size()))) {
            phrase_->setFocus();
            phrase_->selectAll();
        } else if (reason == QLatin1String("code_invalid") || reason == QLatin1String("code_reused")) {
            code_->clear();
            code_->setFocus();
        }
        fail(error);
    };
    if (!co_await change_step(send, refused)) {
        co_return;
    }
    // The challenge is spent. It goes before go_to() redraws the controls, so that neither code
    // entry nor resending is offered again.
    forget();
    countdown()->stop();
    logger()->info("антифишинговый код сохранён");
    go_to(PAGE_DONE);
}

void AntiphishingWizard::clear_codes()
{
    code_->clear();
}

// A disabled field cannot take the focus, which is the case while there is no usable challenge.
void AntiphishingWizard::focus_code()
{
    if (code_->isEnabled()) {
        code_->setFocus();
    }
}

}  // namespace qv::screens::security
