/*
 * Runs the four pages of the wizard: a confirmation code, the new key, the first code made with
 * that key, and a closing page. confirm_step trades the challenge and its code for a setup record;
 * enable_step trades that record and the first authenticator code for an enabled key. The progress
 * lives in challenge_ and setup_: the first is dropped once the second has arrived, the second
 * once enabling succeeds. press picks the step from the page and this state, and evaluate derives
 * the controls from the same state, so a change of either must be followed by evaluate, as
 * open_page does.
 */
#include "qv_term_desktop/screens/security/totp_wizard.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/code_entry_view.h"
#include "qv_term_desktop/screens/common/code_texts.h"
#include "qv_term_desktop/screens/security/secret_clipboard.h"
#include "qv_term_desktop/screens/security/security_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::screens::security {

namespace {

const qv::log::Module logger("qv_term_desktop.security.totp");

}  // namespace

TotpWizard::TotpWizard(ClientFactory api, bool rekey, QWidget* parent)
    : CodeWizard(std::move(api), t(u"security.totp.title"), parent), rekey_(rekey)
{
    // Pages are added in the order of PAGE_CODE, PAGE_KEY, PAGE_FIRST and PAGE_DONE, because go_to
    // is given those numbers; a page inserted between them means renumbering the constants.
    QVBoxLayout* code_page = add_page(rekey_ ? t(u"totp.rekey.title") : t(u"totp.connect.title"));
    add_code_step(code_page, t(u"login.code.field"));
    code_ = code_field();
    code_page->addStretch(1);

    QVBoxLayout* key_page = add_page(t(u"totp.key.title"));
    QWidget* key_pane = key_page->parentWidget();
    key_page->addWidget(muted(t(u"totp.key.body"), 13, key_pane));
    qr_ = new QLabel(key_pane);
    qr_->setFixedSize(QR_SIDE, QR_SIDE);
    qr_->setStyleSheet(QStringLiteral("background: transparent;"));
    key_page->addWidget(qr_, 0, Qt::AlignHCenter);
    key_page->addWidget(muted(t(u"totp.key.caption"), 12, key_pane));
    key_ = new QLabel(key_pane);
    // Plain text keeps QLabel from guessing at markup, so the key appears exactly as key_groups
    // formats it.
    key_->setTextFormat(Qt::PlainText);
    key_->setWordWrap(true);
    // Only the copy button copies the key: no selection, no keyboard copy.
    key_->setTextInteractionFlags(Qt::NoTextInteraction);
    key_->setAccessibleName(t(u"totp.key.caption"));
    key_->setStyleSheet(QStringLiteral("font-family: %1; font-size: %2px; font-weight: 700; letter-spacing: 1px; "
                                       "color: %3; background: transparent;")
                            .arg(design::TYPE.mono_stack())
                            .arg(design::TYPE.size_lg)
                            .arg(design::colors().text));
    key_page->addWidget(key_);
    copy_ = new QPushButton(t(u"totp.key.copy"), key_pane);
    copy_->setCursor(Qt::PointingHandCursor);
    key_page->addWidget(copy_, 0, Qt::AlignLeft);
    key_page->addWidget(dialogs::label(t(u"totp.key.save"), 12, QStringLiteral("warn"), false, true, key_pane));

    QVBoxLayout* first = add_page(t(u"login.totp.title"));
    QWidget* first_pane = first->parentWidget();
    first_code_ = common::code_field(t(u"login.code.field"), first_pane);
    first->addWidget(first_code_);
    first->addStretch(1);
    add_done_page();

    back_ = common::link(t(u"totp.back"), body());
    foot()->insertWidget(0, back_);
    connect(back_, &QPushButton::clicked, this, [this] {
        // Going back keeps setup_, so the same key is still on its page and no new request is
        // needed.
        if (!busy() && page() == PAGE_FIRST) {
            open_page(PAGE_KEY);
        }
    });
    connect(copy_, &QPushButton::clicked, this, &TotpWizard::copy_key);
    watch_field(code_);
    watch_field(first_code_);
    // Must come after all widgets exist, since it uses back_, code_ and first_code_; with setup_
    // still empty, the first-code field starts disabled.
    evaluate();
}

async::Task<> TotpWizard::start_step()
{
    // The purpose tells connecting from moving here; totp_secret and totp_enable are passed no
    // such flag, and elsewhere rekey_ only picks texts.
    co_await start(rekey_ ? qv::account::PURPOSE_TOTP_REKEY : qv::account::PURPOSE_TOTP_CONNECT);
}

QString TotpWizard::explain(const qv::account::Challenge& challenge) const
{
    if (!challenge.by_mail()) {
        return t(u"totp.rekey.body");
    }
    return sent_text(challenge.mail_failed(), challenge.email, u"login.code.sent");
}

// The wizard holds the key in setup_, in the QR pixmap and in the label; all three are emptied
// together, and any further copy would need the same.
void TotpWizard::forget()
{
    CodeWizard::forget();
    setup_.reset();
    qr_->clear();
    key_->clear();
}

void TotpWizard::clear_codes()
{
    code_->clear();
    first_code_->clear();
}

void TotpWizard::focus_code()
{
    // On the key and closing pages this falls back to code_, so the page check below is what keeps
    // the focus off a field of another page.
    QLineEdit* field = page() == PAGE_FIRST ? first_code_ : code_;
    if (field->isEnabled() && (page() == PAGE_CODE || page() == PAGE_FIRST)) {
        field->setFocus();
    }
}

bool TotpWizard::resend_allowed() const
{
    return page() == PAGE_CODE && CodeWizard::resend_allowed();
}

// go_to runs first because evaluate and focus_code read page(), and evaluate precedes focus_code
// because only an enabled field takes the focus. Clearing the field means that a return to a code
// page starts with no old digits.
void TotpWizard::open_page(int index)
{
    go_to(index);
    if (index == PAGE_CODE) {
        code_->clear();
    } else if (index == PAGE_FIRST) {
        first_code_->clear();
    }
    evaluate();
    focus_code();
}

void TotpWizard::evaluate()
{
    back_->setVisible(page() == PAGE_FIRST && !stuck());
    back_->setEnabled(!busy());
    resend_link()->setVisible(page() == PAGE_CODE && !stuck() && challenge_ && challenge_->by_mail());
    // Each field opens only while the value its request needs is held: a challenge for the first,
    // a setup for the second.
    code_->setEnabled(!stuck() && challenge_.has_value());
    first_code_->setEnabled(!stuck() && setup_.has_value());
    countdown()->sync();
    // Asked before the pages: when it returns true, the page no longer decides the main button.
    if (primary_when_stuck()) {
        // Close or start again.
    } else if (page() == PAGE_CODE) {
        set_primary(t(u"totp.next"), !busy() && code_ready());
    } else if (page() == PAGE_KEY) {
        set_primary(t(u"totp.next"), !busy());
    } else if (page() == PAGE_FIRST) {
        set_primary(t(u"security.totp.connect"), !busy() && setup_ && six_digits(first_code_));
    } else {
        set_primary(t(u"totp.done.button"), true);
    }
}

// The order of the checks matters: a wizard that can only be closed closes even during a step, a
// running step ignores the press, and a pending restart wins over whatever page is open.
void TotpWizard::press()
{
    if (final_) {
        reject();
        return;
    }
    if (busy()) {
        return;
    }
    if (!restart_label_.isEmpty()) {
        spawn_step([this]() -> async::Task<> { co_await start_step(); });
    } else if (page() == PAGE_CODE && code_ready()) {
        // Challenge and digits are copied at the press, so a later edit of the field or reset of
        // challenge_ can't change what is sent.
        spawn_step(
            [this, challenge = challenge_->challenge, code = common::code_digits(code_->text())]() -> async::Task<> {
                co_await confirm_step(challenge, code);
            });
    } else if (page() == PAGE_KEY) {
        open_page(PAGE_FIRST);
    } else if (page() == PAGE_FIRST && setup_ && six_digits(first_code_)) {
        spawn_step([this, setup = setup_->setup, code = common::code_digits(first_code_->text())]() -> async::Task<> {
            co_await enable_step(setup, code);
        });
    } else if (page() == PAGE_DONE) {
        reject();
    }
}

async::Task<> TotpWizard::confirm_step(QString challenge, QString code)
{
    qv::account::SecurityApiClient* api = client();
    if (!api) {
        co_return;
    }
    try {
        qv::account::TotpSetup setup = co_await api->totp_secret(challenge, code);
        setup_ = std::move(setup);
    } catch (const api::ApiError& error) {
        code_refused(error, code_);
        co_return;
    }
    // setup_ is already filled here, which open_page relies on: its evaluate call enables the
    // first-code field by it. A refusal has returned above, so the challenge is given up only
    // after success.
    challenge_.reset();
    countdown()->stop();
    qr_->setPixmap(dialogs::qr_pixmap(setup_->otpauth_uri, QR_SIDE));
    key_->setText(key_groups(setup_->secret));
    open_page(PAGE_KEY);
}

async::Task<> TotpWizard::enable_step(QString setup, QString code)
{
    const auto send = [setup, code](qv::account::SecurityApiClient& api) { return api.totp_enable(setup, code); };
    // On failure setup_ stays as it is on this path, and the refusal is shown against the
    // first-code field.
    if (!co_await change_step(send, [this](const api::ApiError& error) { code_refused(error, first_code_); })) {
        co_return;
    }
    setup_.reset();
    qr_->clear();
    key_->clear();
    logger()->info(rekey_ ? "аутентификатор перенесён на новый телефон" : "аутентификатор подключён");
    set_done_text(rekey_ ? t(u"totp.done.moved") : t(u"totp.done.connected"));
    open_page(PAGE_DONE);
}

void TotpWizard::copy_key()
{
    if (!setup_) {
        return;
    }
    // Copies the secret as received, not the label's text, which key_groups has split by blanks
    // and put in upper case.
    copy_secret(setup_->secret);
    widgets::toast(t(u"totp.key.copied"), copy_);
}

}  // namespace qv::screens::security
