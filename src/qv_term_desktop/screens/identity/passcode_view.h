#pragma once

// The four passcode dialogs. Every passcode typed in any of them goes through `attempt` of the
// one passcode lock, so wrong entries count toward the lock-out whichever dialog they were
// typed in. Each dialog settles its result once; `run` shows it, waits for the result and
// closes it. While a check runs every control is disabled and closing is ignored.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/screens/identity/passcode_texts.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qv::screens::identity {

inline constexpr int DIALOG_WIDTH = 380;

// The shared frame: the column of headings, fields, the status line and the primary button, the
// busy state and the once-only result.
class PasscodeDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    explicit PasscodeDialog(qv::identity::PasscodeLock& lock, QWidget* parent = nullptr);

    QLabel* status() const { return status_; }
    QPushButton* primary() const { return primary_; }
    const QList<QLineEdit*>& fields() const { return fields_; }
    // Whether a task (a check, a change, a question) is running.
    bool busy() const { return busy_; }
    bool settled() const { return settled_; }
    // Sets the status line; it grows to the height the text needs, never below two lines.
    void set_status(const QString& text);

protected:
    QLabel* add_heading(const QString& text);
    QLabel* add_muted(const QString& text);
    QLineEdit* add_field(const QString& placeholder);
    void add_status();
    void add_primary(const QString& label);
    // Below the fields of a new passcode: the length hint, the status line and Save; typing
    // clears the status.
    void add_new_passcode_footer();

    // Re-evaluates the enabled state of every control.
    virtual void refresh();
    virtual void submit() = 0;
    // The controls come back on the next loop turn, after the task has ended.
    void finish_later(QLineEdit* focus);
    // Tries the passcode; nothing when the try itself failed (the status line says so).
    async::Task<std::optional<qv::identity::Attempt>> check(QString passcode);
    void start_busy();
    // Marks the result there; later calls do nothing. True the first time.
    bool settle();
    // Shows, raises and focuses the first field; waits for the result, then closes.
    async::Task<> show_and_wait(bool present = true);

    void keyPressEvent(QKeyEvent* event) override;

    qv::identity::PasscodeLock& lock_;
    QVBoxLayout* column_;
    QList<QLineEdit*> fields_;
    QLabel* status_ = nullptr;
    QPushButton* primary_ = nullptr;
    bool busy_ = false;

    // What a lock-out wipes, noted before each check so that its message can still name it.
    struct Noted {
        QList<qv::identity::SavedAccount> accounts;
        bool device = false;
        bool shared = false;
    };
    Noted note() const;

private:
    bool settled_ = false;
    async::Event done_;
};

// The first passcode, typed twice.
class PasscodeCreateDialog : public PasscodeDialog {
    Q_OBJECT

public:
    explicit PasscodeCreateDialog(qv::identity::PasscodeLock& lock, QWidget* parent = nullptr);
    // True when saved, false when closed.
    async::Task<bool> run();

    void reject() override;

protected:
    void submit() override;

private:
    bool result_ = false;
};

// Unlocking, with a sign-out link. With `hide_on_close` closing only hides the dialog while the
// result is pending (the screen lock brings it back with `present`).
class PasscodeLockDialog : public PasscodeDialog {
    Q_OBJECT

public:
    PasscodeLockDialog(qv::identity::PasscodeLock& lock, QWidget* parent = nullptr, bool hide_on_close = false);
    // UNLOCKED, SIGNED_OUT or CLOSED.
    async::Task<QString> run(Show mode = Show::normal);
    void present();

    QPushButton* sign_out_link() const { return sign_out_; }
    // Whether the passcode check itself runs (the sign-out question is a task too, but closing
    // may cancel it).
    bool checking() const { return checking_; }

    void reject() override;

protected:
    void refresh() override;
    void submit() override;

private:
    void ask_sign_out();
    void finish(const QString& result);

    bool hide_on_close_;
    bool checking_ = false;
    QPushButton* sign_out_ = nullptr;
    QPointer<QObject> question_;  // owner of the running sign-out question
    QString result_ = QString::fromLatin1(CLOSED);
};

// The current passcode and the new one twice.
class PasscodeChangeDialog : public PasscodeDialog {
    Q_OBJECT

public:
    explicit PasscodeChangeDialog(qv::identity::PasscodeLock& lock, QWidget* parent = nullptr);
    // CHANGED, SIGNED_OUT or CLOSED.
    async::Task<QString> run();

    void reject() override;

protected:
    void submit() override;

private:
    QString result_ = QString::fromLatin1(CLOSED);
};

// The passcode for one stated purpose, before the device key is used; it returns the passcode
// itself, which opens the key.
class PasscodeConfirmDialog : public PasscodeDialog {
    Q_OBJECT

public:
    PasscodeConfirmDialog(qv::identity::PasscodeLock& lock, QWidget* parent, const QString& purpose);
    // The passcode, or none when closed or after a lock-out.
    async::Task<std::optional<QString>> run();
    // Set when the tenth wrong passcode signed everything out here.
    bool signed_out() const { return signed_out_; }

    void reject() override;

protected:
    void submit() override;

private:
    std::optional<QString> result_;
    bool signed_out_ = false;
};

// Shows the lock-out message and waits until it is closed.
async::Task<> say_locked_out(QWidget* parent, QList<qv::identity::SavedAccount> accounts, bool device = false,
                             bool shared = false);

// What a passcode prompt for a purpose ended with.
struct PasscodePromptResult {
    std::optional<QString> passcode;  // none when closed or after a lock-out
    bool signed_out = false;          // the lock-out signed everything out
};
// Asks the passcode for one purpose over the parent's window. The purpose is its text, or its
// catalogue key ("passcode.confirm.binding", "….archive", "….key", "….delete_key", "….approve",
// "….request", "….remove"), which is translated here. The device signer takes this as its
// passcode source.
using PasscodePrompt = std::function<async::Task<PasscodePromptResult>(QObject* parent, QString purpose)>;
async::Task<PasscodePromptResult> ask_passcode(qv::identity::PasscodeLock& lock, QObject* parent, QString purpose);
PasscodePrompt passcode_prompt(qv::identity::PasscodeLock& lock);

}  // namespace qv::screens::identity
