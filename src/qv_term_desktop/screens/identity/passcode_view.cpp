/*
 * Builds the passcode dialogs on one frame and ties their modal windows to coroutines. A
 * constructor stacks the rows, submit() checks the typed text and then starts a task that asks the
 * lock, and run() stays suspended in show_and_wait() until settle() sets the event. The task
 * stores result_ before it settles, so run() reads it once the wait is over. busy_ covers the time
 * of the task: a task that ends without a result gives the form back through finish_later(). The
 * free functions at the end show the lock-out message and turn the confirm dialog into a callable
 * prompt.
 */
#include "qv_term_desktop/screens/identity/passcode_view.h"

#include "qv_term_desktop/kit/chrome/dialog_run.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/identity/identity_labels.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::screens::identity {

namespace {

const log::Module logger("qv_term_desktop.screens.identity.passcode");

}  // namespace

// ---- the shared frame ----

PasscodeDialog::PasscodeDialog(qv::identity::PasscodeLock& lock, QWidget* parent)
    : chrome::ChromeDialog(t(u"passcode.window_title"), parent), lock_(lock), column_(new QVBoxLayout(body()))
{
    setModal(true);
    setMinimumWidth(DIALOG_WIDTH);
    column_->setContentsMargins(28, 24, 28, 24);
    column_->setSpacing(12);
}

// Each add_ method appends to column_, so the order of the calls is the order of the rows on
// screen.
QLabel* PasscodeDialog::add_heading(const QString& text)
{
    QLabel* label = heading_label(text, body());
    column_->addWidget(label);
    return label;
}

QLabel* PasscodeDialog::add_muted(const QString& text)
{
    QLabel* label = muted_label(text, body());
    column_->addWidget(label);
    return label;
}

QLineEdit* PasscodeDialog::add_field(const QString& placeholder)
{
    auto* field = new QLineEdit(body());
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    column_->addWidget(field);
    fields_ << field;
    connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    // The position is looked up when Enter is pressed, because later fields are added after this
    // connection is made. With two fields, Enter in the first finds at = 0 and 1 < 2, so the
    // second gets the focus; in the second, 2 < 2 fails and the form is submitted.
    connect(field, &QLineEdit::returnPressed, this, [this, field] {
        const qsizetype at = fields_.indexOf(field);
        if (at + 1 < fields_.size()) {
            fields_[at + 1]->setFocus();
        } else {
            submit();
        }
    });
    return field;
}

void PasscodeDialog::add_status()
{
    status_ = error_label(body());
    column_->addWidget(status_);
}

void PasscodeDialog::add_primary(const QString& label)
{
    primary_ = chrome::primary_button(label, body());
    column_->addWidget(primary_);
    connect(primary_, &QPushButton::clicked, this, [this] { submit(); });
}

void PasscodeDialog::set_status(const QString& text)
{
    set_error_text(status_, text);
}

// Uses primary_ without a check, so the button must exist before the first call; the constructors
// here call it after the footer has added the button.
void PasscodeDialog::refresh()
{
    bool filled = true;
    for (QLineEdit* field : fields_) {
        field->setEnabled(!busy_);
        filled = filled && !field->text().isEmpty();
    }
    primary_->setEnabled(!busy_ && filled);
}

// Runs before the task is spawned, so a second Enter or click already finds busy_ set and submit()
// returns.
void PasscodeDialog::start_busy()
{
    busy_ = true;
    refresh();
}

async::Task<std::optional<qv::identity::Attempt>> PasscodeDialog::check(QString passcode)
{
    std::optional<qv::identity::Attempt> outcome;
    try {
        auto checking = lock_.attempt(passcode);
        outcome = co_await std::move(checking);
    } catch (const async::Cancelled&) {
        // Cancellation has to end the whole task, so it is passed on instead of becoming a status
        // text and an empty outcome.
        throw;
    } catch (const std::exception& error) {
        logger()->error("Пароль не проверен: {}", error.what());
        set_status(t(u"passcode.err.failed"));
    }
    co_return outcome;
}

void PasscodeDialog::finish_later(QLineEdit* focus)
{
    // The dialog is the timer's context, so nothing fires once it is destroyed, and the QPointer
    // covers the field. busy_ is cleared and the controls refreshed before setFocus(), because a
    // disabled field cannot take the focus.
    QTimer::singleShot(0, this, [this, focus = QPointer<QLineEdit>(focus)] {
        busy_ = false;
        refresh();
        if (focus) {
            focus->setFocus();
        }
    });
}

bool PasscodeDialog::settle()
{
    if (settled_) {
        return false;
    }
    // The flag goes up before the event, so whoever the event wakes already sees settled() as
    // true.
    settled_ = true;
    done_.set();
    return true;
}

PasscodeDialog::Noted PasscodeDialog::note() const
{
    return {lock_.accounts(), lock_.guards_device(), lock_.device_shared()};
}

async::Task<> PasscodeDialog::show_and_wait(bool present)
{
    // Without `present` the window is left as it is and only the wait begins; the result can still
    // be settled while nothing is shown.
    if (present) {
        show();
        raise();
        activateWindow();
        if (!fields_.isEmpty()) {
            fields_.first()->setFocus();
        }
    }
    co_await done_.wait();
    // Past the result: close without the closing rules of reject().
    QDialog::done(QDialog::Accepted);
}

void PasscodeDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter is the fields' own (next field, or submit in the last one): the dialog must not also
    // press its default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    chrome::ChromeDialog::keyPressEvent(event);
}

// Call it after the last add_field(), since the loop below connects just the fields that exist by
// then.
void PasscodeDialog::add_new_passcode_footer()
{
    add_muted(t(u"passcode.create.hint", qv::identity::MIN_LENGTH,
                QVariantMap{{QStringLiteral("n"), qv::identity::MIN_LENGTH}}));
    add_status();
    add_primary(t(u"common.save"));
    for (QLineEdit* field : fields_) {
        // textEdited reports typing only, not clear() or setText(), so code that empties a field
        // does not wipe the message meant for the user.
        connect(field, &QLineEdit::textEdited, this, [this] { set_status(QString()); });
    }
}

// ---- create ----

PasscodeCreateDialog::PasscodeCreateDialog(qv::identity::PasscodeLock& lock, QWidget* parent)
    : PasscodeDialog(lock, parent)
{
    add_heading(t(u"passcode.create.title"));
    add_muted(t(u"passcode.create.subtitle"));
    // The order fixes the indexes submit() relies on: 0 is the passcode, 1 its repetition.
    add_field(t(u"passcode.create.field"));
    add_field(t(u"passcode.create.repeat"));
    add_new_passcode_footer();
    refresh();
}

async::Task<bool> PasscodeCreateDialog::run()
{
    co_await show_and_wait();
    co_return result_;
}

void PasscodeCreateDialog::submit()
{
    // Enter in the last field calls submit() directly, past the disabled button, so the conditions
    // of refresh() are tested again here.
    if (busy_ || settled() || fields_[0]->text().isEmpty() || fields_[1]->text().isEmpty()) {
        return;
    }
    const QString passcode = fields_[0]->text();
    // A refused passcode is reported before a mismatch; the repetition is compared only once the
    // passcode itself is acceptable.
    QString problem = qv::identity::passcode_problem(passcode).value_or(QString());
    if (problem.isEmpty() && fields_[1]->text() != passcode) {
        problem = QStringLiteral("mismatch");
    }
    if (!problem.isEmpty()) {
        set_status(problem_text(problem));
        return;
    }
    start_busy();
    async::spawn(this, [this, passcode]() -> async::Task<> {
        // Becomes true only when the creation has finished without throwing. The handled failures
        // fall through to finish_later(), which returns the form with both typed texts kept.
        bool saved = false;
        try {
            auto creating = lock_.create(passcode);
            co_await std::move(creating);
            saved = true;
        } catch (const async::Cancelled&) {
            throw;
        } catch (const qv::identity::PasscodeRejected& refused) {
            set_status(problem_text(refused.reason));
        } catch (const std::exception& error) {
            logger()->error("Пароль не создан: {}", error.what());
            set_status(t(u"passcode.err.failed"));
        }
        if (saved) {
            result_ = true;
            settle();
            co_return;
        }
        finish_later(fields_[0]);
    });
}

void PasscodeCreateDialog::reject()
{
    if (busy_) {
        return;
    }
    // settle() is false when a result already exists, so a close that arrives after a successful
    // save leaves result_ true.
    if (settle()) {
        result_ = false;
    }
    chrome::ChromeDialog::reject();
}

// ---- change ----

PasscodeChangeDialog::PasscodeChangeDialog(qv::identity::PasscodeLock& lock, QWidget* parent)
    : PasscodeDialog(lock, parent)
{
    add_heading(t(u"passcode.change.title"));
    // Index 0 is the current passcode, 1 the new one and 2 its repetition; submit() depends on
    // this order.
    add_field(t(u"passcode.change.current"));
    add_field(t(u"passcode.change.new"));
    add_field(t(u"passcode.change.repeat"));
    add_new_passcode_footer();
    refresh();
}

async::Task<QString> PasscodeChangeDialog::run()
{
    co_await show_and_wait();
    co_return result_;
}

void PasscodeChangeDialog::submit()
{
    if (busy_ || settled() || fields_[0]->text().isEmpty()) {
        return;
    }
    const QString current = fields_[0]->text();
    const QString next = fields_[1]->text();
    // The new passcode is checked before the lock is asked, so a mistyped repetition returns early
    // and uses up no attempt.
    QString problem = qv::identity::passcode_problem(next).value_or(QString());
    if (problem.isEmpty() && fields_[2]->text() != next) {
        problem = QStringLiteral("mismatch");
    }
    if (!problem.isEmpty()) {
        set_status(problem_text(problem));
        return;
    }
    start_busy();
    set_status(t(u"passcode.checking"));
    async::spawn(this, [this, current, next]() -> async::Task<> {
        const Noted noted = note();
        std::optional<qv::identity::Attempt> outcome;
        try {
            auto changing = lock_.change(current, next);
            outcome = co_await std::move(changing);
        } catch (const async::Cancelled&) {
            throw;
        } catch (const qv::identity::PasscodeRejected& refused) {
            set_status(problem_text(refused.reason));
        } catch (const std::exception& error) {
            logger()->error("Пароль не сменён: {}", error.what());
            set_status(t(u"passcode.err.failed"));
        }
        // No outcome means an exception was handled above and its text is already on the status
        // line. The current passcode stays in its field, unlike after a wrong one.
        if (!outcome) {
            finish_later(fields_[0]);
            co_return;
        }
        if (outcome->ok) {
            result_ = QString::fromLatin1(CHANGED);
            settle();
            co_return;
        }
        // busy_ stays set while the lock-out message is open, so this dialog cannot be closed
        // under it. Settling comes last, which makes run() return only after the user has closed
        // the message.
        if (outcome->signed_out) {
            set_status(QString());
            auto telling = say_locked_out(this, noted.accounts, noted.device, noted.shared);
            co_await std::move(telling);
            result_ = QString::fromLatin1(SIGNED_OUT);
            settle();
            co_return;
        }
        // Only the current passcode is emptied; the two new entries stay for the next try. clear()
        // triggers refresh(), but busy_ is still set, so the controls wait for finish_later().
        fields_[0]->clear();
        set_status(wrong_text(outcome->left));
        finish_later(fields_[0]);
    });
}

void PasscodeChangeDialog::reject()
{
    if (busy_) {
        return;
    }
    // result_ starts as CLOSED, so settling is enough here, and an earlier result is left
    // untouched.
    settle();
    chrome::ChromeDialog::reject();
}

// ---- the lock-out message and the prompt of the signer ----

async::Task<> say_locked_out(QWidget* parent, QList<qv::identity::SavedAccount> accounts, bool device, bool shared)
{
    const QString title = t(u"passcode.lockout.title");
    const QString body = lockout_text(accounts, device, shared);
    auto* dialog = new chrome::MessageDialog(title, body, parent, t(u"common.close"), std::nullopt, DIALOG_WIDTH);
    dialog->setModal(true);
    // The text gets its width before the dialog is measured, so the size fixed below fits the
    // message as it wraps at that width.
    dialog->message()->setMinimumWidth(DIALOG_WIDTH);
    dialog->adjustSize();
    dialog->setFixedSize(dialog->sizeHint());
    auto answering = chrome::run_dialog(dialog);
    co_await std::move(answering);
}

async::Task<PasscodePromptResult> ask_passcode(qv::identity::PasscodeLock& lock, QObject* parent, QString purpose)
{
    auto* widget = qobject_cast<QWidget*>(parent);
    // A parent that is not a widget gives a dialog without a parent window.
    QWidget* window = widget ? widget->window() : nullptr;
    const QString text = purpose.startsWith(QLatin1String("passcode.confirm.")) ? t(purpose) : purpose;
    auto* dialog = new PasscodeConfirmDialog(lock, window, text);
    // The parent window may be destroyed during the wait and take the dialog with it. The QPointer
    // then reads null, and the dialog is neither asked nor deleted again.
    const QPointer<PasscodeConfirmDialog> held(dialog);
    PasscodePromptResult result;
    try {
        auto asking = dialog->run();
        result.passcode = co_await std::move(asking);
    } catch (...) {
        if (held) {
            held->deleteLater();
        }
        throw;
    }
    if (held) {
        result.signed_out = held->signed_out();
        held->deleteLater();
    }
    co_return result;
}

PasscodePrompt passcode_prompt(qv::identity::PasscodeLock& lock)
{
    // The lock is captured by reference and must outlive every copy of the returned prompt.
    return [&lock](QObject* parent, QString purpose) { return ask_passcode(lock, parent, std::move(purpose)); };
}

}  // namespace qv::screens::identity
