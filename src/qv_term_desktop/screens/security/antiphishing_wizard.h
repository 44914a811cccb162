#pragma once

// The anti-phishing wizard: a confirmation code and the phrase the service puts into every
// e-mail it sends, so that the user can tell its mails from forged ones.

#include "qv_term_desktop/screens/security/code_wizard.h"

namespace qv::screens::security {

class AntiphishingWizard : public CodeWizard {
    Q_OBJECT

public:
    static constexpr int PAGE_FORM = 0;
    static constexpr int PAGE_DONE = 1;
    static constexpr int PHRASE_LIMIT = 40;

    AntiphishingWizard(ClientFactory api, const std::optional<QString>& current, QWidget* parent = nullptr);

    QLineEdit* code() const { return code_; }
    QLineEdit* phrase() const { return phrase_; }

protected:
    async::Task<> start_step() override;
    void evaluate() override;
    void press() override;
    void clear_codes() override;
    void focus_code() override;
    QString explain(const qv::account::Challenge& challenge) const override;

private:
    bool ready() const;
    void save();
    async::Task<> save_step(QString challenge, QString code, QString phrase);

    QLineEdit* code_;
    QLineEdit* phrase_;
};

}  // namespace qv::screens::security
