// The unlock and confirm dialogs: both check one passcode through the lock's `attempt`.

#include "qv_term_desktop/kit/chrome/dialog_run.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/identity/passcode_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::screens::identity {

namespace {

const log::Module logger("qv_term_desktop.screens.identity.passcode");

QPushButton* sign_out_button(const QString& text, QWidget* parent)
{
    const design::Palette& c = design::colors();
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // this one.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }"
                                         "QPushButton:hover { color: %2; }")
                              .arg(c.text_muted, c.text));
    return button;
}

}  // namespace

// ---- unlock ----

PasscodeLockDialog::PasscodeLockDialog(qv::identity::PasscodeLock& lock, QWidget* parent, bool hide_on_close)
    : PasscodeDialog(lock, parent), hide_on_close_(hide_on_close)
{
    add_heading(t(u"passcode.unlock.title"));
    add_field(t(u"passcode.unlock.field"));
    add_status();
    add_primary(t(u"passcode.unlock.submit"));
    sign_out_ = sign_out_button(t(u"passcode.unlock.sign_out"), body());
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(sign_out_);
    row->addStretch(1);
    column_->addLayout(row);
    connect(sign_out_, &QPushButton::clicked, this, [this] { ask_sign_out(); });
    // Waits until sign_out_ exists, because this class's refresh() uses it. A call from the base
    // constructor would reach only the base version.
    refresh();
}

// Returns UNLOCKED, SIGNED_OUT or CLOSED, whichever finish() stored. A minimized start is shown
// here, so show_and_wait is told to show the dialog only in the normal mode.
async::Task<QString> PasscodeLockDialog::run(Show mode)
{
    if (mode == Show::minimized) {
        showMinimized();
    }
    co_await show_and_wait(mode == Show::normal);
    co_return result_;
}

void PasscodeLockDialog::present()
{
    // Clears the minimized bit alone, so a maximized window comes back maximized. It also brings
    // back a dialog that reject() merely hid.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    fields_.first()->setFocus();
}

void PasscodeLockDialog::refresh()
{
    PasscodeDialog::refresh();
    sign_out_->setEnabled(!busy_);
}

void PasscodeLockDialog::finish(const QString& result)
{
    // Set before settle(), since run() returns result_ once its wait is over.
    result_ = result;
    settle();
}

// Checks the passcode in a task of the dialog and ends in one of four ways: no outcome, unlocked,
// signed out after too many tries, or wrong with some tries left. The first and the last give the
// field back for another try.
void PasscodeLockDialog::submit()
{
    QLineEdit* field = fields_.first();
    if (busy_ || settled() || field->text().isEmpty()) {
        return;
    }
    const QString passcode = field->text();
    start_busy();
    // Kept apart from busy_, which is also on during the sign-out question: checking_ is what
    // makes reject() refuse to close. Each way out of the task has to clear it, or the dialog
    // could no longer be closed.
    checking_ = true;
    set_status(t(u"passcode.checking"));
    async::spawn(this, [this, passcode, field]() -> async::Task<> {
        // Taken before the check, because a check that signs out changes what the lockout message
        // has to list.
        const Noted noted = note();
        auto checking = check(passcode);
        const std::optional<qv::identity::Attempt> outcome = co_await std::move(checking);
        // With no outcome there was no verdict on the passcode, so the text stays in the field;
        // any real outcome wipes it below.
        if (!outcome) {
            checking_ = false;
            finish_later(field);
            co_return;
        }
        field->clear();
        if (outcome->ok) {
            set_status(QString());
            checking_ = false;
            finish(QString::fromLatin1(UNLOCKED));
            co_return;
        }
        if (outcome->signed_out) {
            set_status(QString());
            auto telling = say_locked_out(this, noted.accounts, noted.device, noted.shared);
            co_await std::move(telling);
            // Cleared only after the lockout message is dismissed, so the dialog cannot be closed
            // while that message is still up.
            checking_ = false;
            finish(QString::fromLatin1(SIGNED_OUT));
            co_return;
        }
        set_status(wrong_text(outcome->left));
        checking_ = false;
        finish_later(field);
    });
}

// Asks before signing out of everything. busy_ stays on meanwhile, so no passcode can be submitted
// behind the question.
void PasscodeLockDialog::ask_sign_out()
{
    if (busy_ || settled()) {
        return;
    }
    start_busy();
    // The task gets an owner of its own instead of the dialog, so reject() can cancel the question
    // alone by deleting that object.
    auto* owner = new QObject(this);
    question_ = owner;
    async::spawn(owner, [this, owner]() -> async::Task<> {
        const SignoutTexts texts = signout_texts(lock_.accounts(), lock_.guards_device(), lock_.device_shared());
        auto* question =
            new chrome::MessageDialog(texts.title, texts.body, this, texts.confirm, t(u"common.cancel"), DIALOG_WIDTH);
        question->setModal(true);
        question->message()->setMinimumWidth(DIALOG_WIDTH);
        question->adjustSize();
        question->setFixedSize(question->sizeHint());
        auto answering = chrome::run_dialog(question);
        const bool accepted = co_await std::move(answering);
        // Deletion is deferred because this coroutine runs under the owner: deleting it here would
        // cancel the task before it could act on the answer.
        owner->deleteLater();
        if (!accepted) {
            finish_later(fields_.first());
            co_return;
        }
        // No passcode is asked for signing out: it is the way out of a passcode that is lost.
        lock_.sign_out();
        logger()->info("Выход из всех аккаунтов с экрана пароля");
        finish(QString::fromLatin1(SIGNED_OUT));
    });
}

// Closing has three results: it is ignored during a check, it only hides a dialog made with
// hide_on_close_, and otherwise it ends the run with CLOSED. After hiding, run() keeps waiting and
// an open question is left alone.
void PasscodeLockDialog::reject()
{
    if (checking_) {
        return;
    }
    if (hide_on_close_ && !settled()) {
        hide();
        return;
    }
    if (question_) {
        // Cancels the sign-out question (its dialog is rejected).
        delete question_.data();
    }
    finish(QString::fromLatin1(CLOSED));
    chrome::ChromeDialog::reject();
}

// ---- confirm ----

PasscodeConfirmDialog::PasscodeConfirmDialog(qv::identity::PasscodeLock& lock, QWidget* parent, const QString& purpose)
    : PasscodeDialog(lock, parent)
{
    add_heading(t(u"passcode.unlock.title"));
    add_muted(purpose);
    add_field(t(u"passcode.unlock.field"));
    add_status();
    add_primary(t(u"passcode.unlock.submit"));
    refresh();
}

// Gives back the passcode that passed the check, or nothing after a close or a lockout;
// signed_out_ tells those two apart.
async::Task<std::optional<QString>> PasscodeConfirmDialog::run()
{
    co_await show_and_wait();
    co_return result_;
}

// Follows the unlock dialog's submit(), but needs no checking_: here busy_ is turned on only for a
// check.
void PasscodeConfirmDialog::submit()
{
    QLineEdit* field = fields_.first();
    if (busy_ || settled() || field->text().isEmpty()) {
        return;
    }
    const QString passcode = field->text();
    start_busy();
    set_status(t(u"passcode.checking"));
    async::spawn(this, [this, passcode, field]() -> async::Task<> {
        const Noted noted = note();
        auto checking = check(passcode);
        const std::optional<qv::identity::Attempt> outcome = co_await std::move(checking);
        if (!outcome) {
            finish_later(field);
            co_return;
        }
        field->clear();
        if (outcome->ok) {
            set_status(QString());
            // The copy taken before the check is what is returned, as the field has been cleared
            // by now.
            result_ = passcode;
            settle();
            co_return;
        }
        if (outcome->signed_out) {
            // Set before the message is awaited, while result_ stays empty, so a caller that wakes
            // after settle() finds both in their final state.
            signed_out_ = true;
            set_status(QString());
            auto telling = say_locked_out(this, noted.accounts, noted.device, noted.shared);
            co_await std::move(telling);
            settle();
            co_return;
        }
        set_status(wrong_text(outcome->left));
        finish_later(field);
    });
}

void PasscodeConfirmDialog::reject()
{
    // A running check cannot be abandoned: its outcome may be a sign-out that the user has to be
    // told about.
    if (busy_) {
        return;
    }
    settle();
    chrome::ChromeDialog::reject();
}

}  // namespace qv::screens::identity
