#pragma once

// The sign-in dialog: the Telegram button opens the chat bot with a one-time link and shows the
// login code the bot shows too; then it waits for the confirmation and walks through the further
// steps the service may ask for (an e-mail address, an e-mailed or authenticator code, a new
// code). It resolves with the new session's token, or with nothing when the user closes it.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/signin/login_error.h"
#include "qv_term_desktop/runtime/signin/session_manager.h"
#include "qv_term_desktop/runtime/signin/signin_records.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace qv::screens::common {
class Countdown;
}

namespace qv::screens::identity {

inline constexpr int LOGIN_WIDTH = 380;
inline constexpr int TELEGRAM_MARK = 56;

class LoginDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    explicit LoginDialog(signin::SessionManager& manager, QWidget* parent = nullptr);

    // Shows the dialog, waits for the result and closes the dialog: the new session's token, or
    // nothing when closed.
    async::Task<std::optional<QString>> run();
    int page() const;
    bool busy() const { return task_ != nullptr; }

    QToolButton* telegram_button() const { return telegram_; }
    QLabel* login_code() const { return code_; }
    QLabel* code_hint() const { return code_hint_; }
    QLabel* status() const { return status_; }
    QLineEdit* email_field() const { return email_; }
    QLabel* email_error() const { return email_error_; }
    QPushButton* email_submit() const { return email_submit_; }
    QLabel* code_title() const { return code_title_; }
    QLabel* code_text() const { return code_text_; }
    QLineEdit* code_field() const { return code_field_; }
    QLabel* totp_hint() const { return totp_hint_; }
    QLabel* code_error() const { return code_error_; }
    QPushButton* code_submit() const { return code_submit_; }
    QPushButton* resend_link() const { return resend_; }

    // Closing in any way cancels the running request (the poll loop too) and resolves nothing.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* build_start();
    QWidget* build_email();
    QWidget* build_code();

    // Runs one request as the dialog's task; ignored while one runs.
    void run_request(std::function<async::Task<>()> work);
    void sync_buttons();

    void sign_in();
    void grow_to_fit();
    void send_email();
    void send_code();
    void send_resend();

    void enter_step(const signin::LoginStep& step);
    void back_to_start(const QString& reason, const nlohmann::ordered_json& params = nlohmann::ordered_json::object());
    void refused(const signin::LoginError& error, QLabel* label);
    // Signs in with the session, or enters the next step.
    void proceed(const signin::LoginOutcome& outcome);
    void resolve(const QString& token);
    void set_error(QLabel* label, const QString& text);

    signin::SessionManager& manager_;
    QStackedWidget* pages_;
    QPointer<QObject> task_;
    std::optional<signin::LoginStep> step_;
    std::optional<QString> result_;
    bool settled_ = false;
    async::Event done_;

    QToolButton* telegram_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* code_hint_ = nullptr;
    QLabel* status_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLabel* email_error_ = nullptr;
    QPushButton* email_submit_ = nullptr;
    QLabel* code_title_ = nullptr;
    QLabel* code_text_ = nullptr;
    QLineEdit* code_field_ = nullptr;
    QLabel* totp_hint_ = nullptr;
    QLabel* code_error_ = nullptr;
    QPushButton* code_submit_ = nullptr;
    QPushButton* resend_ = nullptr;
    common::Countdown* countdown_ = nullptr;
};

}  // namespace qv::screens::identity
