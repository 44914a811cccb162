/*
 * Adds a second code page to the shared code wizard by overriding the base's steps. The base holds
 * the challenge for the first page, while this class holds the change record that takes its place,
 * and together they decide which fields are open.
 */
#pragma once

// The e-mail change wizard: a code sent to the current address (and the authenticator code when
// the service asks for it) with the new address, then a code sent to the new address.

#include "qv_term_desktop/screens/security/code_wizard.h"

class QWidget;

namespace qv::screens::security {

class EmailChangeWizard : public CodeWizard {
    Q_OBJECT

public:
    // These follow the order in which the constructor adds the pages, so the two have to change
    // together.
    static constexpr int PAGE_OLD = 0;
    static constexpr int PAGE_NEW = 1;
    static constexpr int PAGE_DONE = 2;

    explicit EmailChangeWizard(ClientFactory api, QWidget* parent = nullptr);

    QLabel* old_text() const { return code_text(); }
    QLabel* new_text() const { return new_text_; }
    QLineEdit* old_code() const { return old_code_; }
    QWidget* totp_box() const { return totp_box_; }
    QLineEdit* totp_code() const { return totp_code_; }
    QLineEdit* address() const { return address_; }
    QLineEdit* new_code() const { return new_code_; }
    const std::optional<qv::account::EmailChange>& change() const { return change_; }

protected:
    async::Task<> start_step() override;
    void evaluate() override;
    void press() override;
    void forget() override;
    void clear_codes() override;
    void focus_code() override;
    bool resend_allowed() const override;
    async::Task<> resend_step() override;
    QString explain(const qv::account::Challenge& challenge) const override;

private:
    bool totp_asked() const { return challenge_ && challenge_->totp_required; }
    bool first_ready() const;
    QString change_text(const qv::account::EmailChange& change) const;
    // The coroutines take their strings by value, so the text lives in the coroutine frame across
    // every wait.
    async::Task<> submit_step(QString challenge, QString code, std::optional<QString> totp, QString email);
    async::Task<> confirm_step(QString change, QString code);

    // Empty until the service accepts the first page, and emptied again by forget().
    std::optional<qv::account::EmailChange> change_;
    QLineEdit* old_code_;
    QWidget* totp_box_;
    QLineEdit* totp_code_;
    QLineEdit* address_;
    QLabel* new_text_;
    QLineEdit* new_code_;
};

}  // namespace qv::screens::security
