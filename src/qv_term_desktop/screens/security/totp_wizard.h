#pragma once

// The authenticator wizard: after a confirmation code it receives a new key from the service,
// shows it once as a QR image and as text, and enables it with the first code the app makes.
// Connects an authenticator, or moves a connected one to a new phone.

#include "qv_term_desktop/screens/security/code_wizard.h"

class QWidget;

namespace qv::screens::security {

class TotpWizard : public CodeWizard {
    Q_OBJECT

public:
    static constexpr int PAGE_CODE = 0;
    static constexpr int PAGE_KEY = 1;
    static constexpr int PAGE_FIRST = 2;
    static constexpr int PAGE_DONE = 3;
    static constexpr int QR_SIDE = 168;

    TotpWizard(ClientFactory api, bool rekey, QWidget* parent = nullptr);

    QLabel* explanation() const { return code_text(); }
    QLineEdit* code() const { return code_; }
    QLabel* qr() const { return qr_; }
    QLabel* key_text() const { return key_; }
    QPushButton* copy_button() const { return copy_; }
    QLineEdit* first_code() const { return first_code_; }
    QPushButton* back_link() const { return back_; }
    bool holds_setup() const { return setup_.has_value(); }

protected:
    async::Task<> start_step() override;
    void evaluate() override;
    void press() override;
    void forget() override;
    void clear_codes() override;
    void focus_code() override;
    bool resend_allowed() const override;
    QString explain(const qv::account::Challenge& challenge) const override;

private:
    void open_page(int index);
    void copy_key();
    async::Task<> confirm_step(QString challenge, QString code);
    async::Task<> enable_step(QString setup, QString code);

    bool rekey_;
    std::optional<qv::account::TotpSetup> setup_;
    QLineEdit* code_;
    QLabel* qr_;
    QLabel* key_;
    QPushButton* copy_;
    QLineEdit* first_code_;
    QPushButton* back_;
};

}  // namespace qv::screens::security
