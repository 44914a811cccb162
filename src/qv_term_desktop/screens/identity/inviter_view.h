#pragma once

// Once, right after signing in without an inviter, the user may attach the one who invited
// them by that user's public UID, or skip for good. Closing only skips it for this start.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace qv::account {
class AccountApiClient;
}

namespace qv::screens::identity {

inline constexpr int PAGE_FORM = 0;
inline constexpr int PAGE_DONE = 1;

class ReferralCodeDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    using ClientFactory = std::function<std::unique_ptr<qv::account::AccountApiClient>()>;

    explicit ReferralCodeDialog(ClientFactory factory, QWidget* parent = nullptr);
    ~ReferralCodeDialog() override;

    // Shows the dialog and waits; "applied", "skipped" or "closed".
    async::Task<QString> run();
    int page() const;
    bool busy() const { return task_ != nullptr; }
    bool final() const { return final_; }

    QLineEdit* uid_field() const { return field_; }
    QLabel* status() const { return status_; }
    QLabel* done_text() const { return done_text_; }
    QPushButton* skip_link() const { return skip_; }
    QPushButton* primary() const { return primary_; }

    // Closing in any way cancels a running request and ends with the outcome reached so far.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* build_form();
    QWidget* build_done();
    void sync();
    void press_primary();
    void skip();
    void run_request(std::function<async::Task<>()> work);
    void finish();
    qv::account::AccountApiClient& client();

    ClientFactory factory_;
    std::unique_ptr<qv::account::AccountApiClient> client_;
    QStackedWidget* pages_;
    QPointer<QObject> task_;
    QString outcome_;
    bool final_ = false;
    bool settled_ = false;
    async::Event done_;

    QLineEdit* field_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* done_text_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* primary_ = nullptr;
};

}  // namespace qv::screens::identity
