/*
 * Carries an e-mail change through two exchanges with the account service. The first page trades a
 * challenge, the code from the current address, an authenticator code if asked for and the new
 * address for a change record; the second page confirms that record with the code from the new
 * address. Whether challenge_ or change_ is held decides which fields are open and what can be
 * resent, and evaluate() derives the widgets' state from them. press() starts the network steps as
 * tasks and hands them copies of the field values.
 */
#include "qv_term_desktop/screens/security/email_wizard.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/code_entry_view.h"
#include "qv_term_desktop/screens/common/code_texts.h"
#include "qv_term_desktop/screens/security/security_texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantMap>

namespace qv::screens::security {

namespace {

const qv::log::Module logger("qv_term_desktop.security.email");

bool is(const QString& text, const char* name)
{
    return text == QLatin1String(name);
}

}  // namespace

EmailChangeWizard::EmailChangeWizard(ClientFactory api, QWidget* parent)
    : CodeWizard(std::move(api), t(u"security.email.change_title"), parent)
{
    QVBoxLayout* first = add_page(t(u"security.email.change_title"));
    QWidget* pane = first->parentWidget();
    add_code_step(first, t(u"security.email.old_code"));
    // The base supplies this field, so it is read only after add_code_step().
    old_code_ = code_field();
    totp_box_ = new QWidget(pane);
    auto* totp = new QVBoxLayout(totp_box_);
    totp->setContentsMargins(0, 4, 0, 0);
    totp->setSpacing(4);
    totp->addWidget(muted(t(u"security.email.totp_code"), 12, totp_box_));
    totp_code_ = common::code_field(t(u"login.code.field"), totp_box_);
    totp->addWidget(totp_code_);
    // Hidden until evaluate() finds that the challenge asks for an authenticator code.
    totp_box_->hide();
    first->addWidget(totp_box_);
    first->addSpacing(4);
    first->addWidget(muted(t(u"security.email.new_address"), 12, pane));
    address_ = new QLineEdit(pane);
    address_->setPlaceholderText(t(u"security.email.new_placeholder"));
    address_->setMinimumHeight(30);
    first->addWidget(address_);
    first->addWidget(muted(t(u"security.email.new_hint"), 12, pane));

    QVBoxLayout* second = add_page(t(u"security.email.new_title"));
    QWidget* second_pane = second->parentWidget();
    new_text_ = muted(QString(), 13, second_pane);
    second->addWidget(new_text_);
    second->addWidget(muted(t(u"security.email.new_no_phrase"), 12, second_pane));
    new_code_ = common::code_field(t(u"security.email.old_code"), second_pane);
    second->addWidget(new_code_);
    add_done_page();
    for (QLineEdit* field : {old_code_, totp_code_, address_, new_code_}) {
        watch_field(field);
    }
    // evaluate() touches fields of both pages, so it cannot run before all of them have been
    // created.
    evaluate();
}

async::Task<> EmailChangeWizard::start_step()
{
    co_await start(qv::account::PURPOSE_EMAIL_CHANGE);
}

QString EmailChangeWizard::explain(const qv::account::Challenge& challenge) const
{
    return sent_text(challenge.mail_failed(), challenge.email, u"security.email.old_sent");
}

QString EmailChangeWizard::change_text(const qv::account::EmailChange& change) const
{
    return sent_text(change.mail_failed(), change.email, u"security.email.new_sent");
}

void EmailChangeWizard::forget()
{
    CodeWizard::forget();
    // A change record left behind would keep new_code_ enabled and let the second page resend.
    change_.reset();
}

void EmailChangeWizard::clear_codes()
{
    // The address is left out on purpose: it is not a code and stays valid input when the codes
    // are cleared.
    for (QLineEdit* field : {old_code_, totp_code_, new_code_}) {
        field->clear();
    }
}

void EmailChangeWizard::focus_code()
{
    QLineEdit* field = page() == PAGE_NEW ? new_code_ : old_code_;
    if (field->isEnabled()) {
        field->setFocus();
    }
}

bool EmailChangeWizard::first_ready() const
{
    // The address is trimmed before the test, so one made of spaces counts as empty. Its form is
    // not checked here; the service answers email_invalid for a bad one.
    return code_ready() && (!totp_asked() || six_digits(totp_code_)) && !address_->text().trimmed().isEmpty();
}

bool EmailChangeWizard::resend_allowed() const
{
    if (busy() || stuck()) {
        return false;
    }
    // Each page resends from its own record: the first needs the challenge, the second the change.
    return (page() == PAGE_OLD && challenge_) || (page() == PAGE_NEW && change_);
}

void EmailChangeWizard::evaluate()
{
    totp_box_->setVisible(totp_asked());
    // submit_step() resets the challenge once it has been exchanged, which locks the first page's
    // fields from then on.
    const bool first_open = !stuck() && challenge_.has_value();
    for (QLineEdit* field : {old_code_, totp_code_, address_}) {
        field->setEnabled(first_open);
    }
    new_code_->setEnabled(!stuck() && change_.has_value());
    resend_link()->setVisible(!stuck() && (page() == PAGE_OLD || page() == PAGE_NEW));
    countdown()->sync();
    // When this returns true, the page branches are skipped so that they do not overwrite the
    // primary button.
    if (primary_when_stuck()) {
        // Close or start again.
    } else if (page() == PAGE_OLD) {
        set_primary(t(u"totp.next"), !busy() && first_ready());
    } else if (page() == PAGE_NEW) {
        set_primary(t(u"security.email.confirm"), !busy() && change_ && six_digits(new_code_));
    } else {
        set_primary(t(u"totp.done.button"), true);
    }
    refit();
}

void EmailChangeWizard::press()
{
    // Closing and restarting are tested before the page actions, so a wizard that carries a
    // restart label does not submit the page it stands on.
    if (final_ || (page() == PAGE_DONE && restart_label_.isEmpty())) {
        reject();
    } else if (!restart_label_.isEmpty()) {
        if (!busy()) {
            spawn_step([this]() -> async::Task<> { co_await start_step(); });
        }
    } else if (busy()) {
        return;
    } else if (page() == PAGE_OLD && first_ready()) {
        std::optional<QString> totp;
        if (totp_asked()) {
            totp = common::code_digits(totp_code_->text());
        }
        // The values are captured as copies because the fields and challenge_ can change while the
        // task waits for the service.
        spawn_step([this, challenge = challenge_->challenge, code = common::code_digits(old_code_->text()), totp,
                    email = address_->text().trimmed()]() -> async::Task<> {
            co_await submit_step(challenge, code, totp, email);
        });
    } else if (page() == PAGE_NEW && change_ && six_digits(new_code_)) {
        spawn_step([this, change = change_->change, code = common::code_digits(new_code_->text())]() -> async::Task<> {
            co_await confirm_step(change, code);
        });
    }
}

async::Task<> EmailChangeWizard::submit_step(QString challenge, QString code, std::optional<QString> totp,
                                             QString email)
{
    qv::account::SecurityApiClient* api = client();
    if (!api) {
        co_return;
    }
    try {
        qv::account::EmailChange change = co_await api->email_change(challenge, code, totp, email);
        change_ = std::move(change);
    } catch (const api::ApiError& error) {
        const QString reason = refusal_code(error);
        const auto* refused = dynamic_cast<const qv::account::SecurityRefused*>(&error);
        // The service uses the same reasons for a wrong code of either kind, and the field
        // parameter tells which one it means. The authenticator branch therefore has to come
        // before the general code branch, which would clear the old-address code instead.
        const bool blames_totp = refused && refused->params().value("field", std::string()) == FIELD_TOTP;
        if (is(reason, "email_same") || is(reason, "email_taken") || is(reason, "email_invalid")) {
            address_->setFocus();
            address_->selectAll();
        } else if ((is(reason, "code_invalid") || is(reason, "code_reused")) && blames_totp) {
            totp_code_->clear();
            totp_code_->setFocus();
        } else if (is(reason, "totp_required") && challenge_) {
            // The challenge did not announce an authenticator code, yet the service wants one.
            // Setting the flag here makes totp_asked() true, and evaluate() shows the box before
            // its field takes the focus.
            challenge_->totp_required = true;
            evaluate();
            totp_code_->setFocus();
        } else if (is(reason, "code_invalid") || is(reason, "code_reused")) {
            old_code_->clear();
            old_code_->setFocus();
        }
        fail(error);
        co_return;
    }
    // From here change_ is the only record held, so a resend goes to the new address. The error
    // path has already returned, which is why change_ can be dereferenced below.
    challenge_.reset();
    new_text_->setText(change_text(*change_));
    new_code_->clear();
    go_to(PAGE_NEW);
    start_countdown(change_->resend_after_s);
    focus_code();
}

async::Task<> EmailChangeWizard::confirm_step(QString change, QString code)
{
    const auto send = [change, code](qv::account::SecurityApiClient& api) {
        return api.email_change_confirm(change, code);
    };
    const auto refused = [this](const api::ApiError& error) {
        // Refusals other than email_taken concern the code just typed, so they are handled at its
        // field and the change record stays usable by this class.
        if (!is(refusal_code(error), "email_taken")) {
            code_refused(error, new_code_);
            return;
        }
        // Taken meanwhile: the whole change starts again from the first page.
        new_code_->clear();
        show_error(refusal_text(error));
        restart_with(t(u"totp.restart"));
        // Runs after restart_with() so that the button and the fields reflect the restart.
        evaluate();
    };
    if (!co_await change_step(send, refused)) {
        co_return;
    }
    // Drops change_, so the text for the last page takes the address from result_ instead.
    forget();
    countdown()->stop();
    logger()->info("почта аккаунта изменена");
    set_done_text(
        t(u"security.email.done", QVariantMap{{QStringLiteral("email"), result_->email.value_or(QString())}}));
    go_to(PAGE_DONE);
}

async::Task<> EmailChangeWizard::resend_step()
{
    // The base knows only the challenge of the first page; the second page resends through the
    // change record below.
    if (page() == PAGE_OLD && challenge_) {
        co_await CodeWizard::resend_step();
        co_return;
    }
    qv::account::SecurityApiClient* api = client();
    if (!api || !change_) {
        co_return;
    }
    try {
        qv::account::EmailChange fresh = co_await api->email_change_resend(change_->change);
        // The whole record is replaced, so a later confirmation and the countdown use the values
        // of the latest answer.
        change_ = std::move(fresh);
    } catch (const api::ApiError& error) {
        fail(error);
        co_return;
    }
    new_text_->setText(change_text(*change_));
    start_countdown(change_->resend_after_s);
    // When the mail failed, the text set above already says so, and a note that the code was
    // resent would contradict it.
    if (!change_->mail_failed()) {
        show_note(t(u"login.code.resent"));
    }
}

}  // namespace qv::screens::security
