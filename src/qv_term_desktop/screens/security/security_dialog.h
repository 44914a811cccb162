#pragma once

// The account-security dialog: one non-modal window, at most one in the process. It shows the
// account's security summary (e-mail, anti-phishing phrase, authenticator, pending changes,
// freeze), starts the code wizards and the freeze, hosts the sessions, computer-group and
// journal blocks, and ends with what belongs to this computer: the idle lock, the no-TPM
// warning and the passcode change.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/runtime/state/remote_values.h"
#include "qv_term_desktop/screens/security/code_wizard.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qv::api {
class CoreApiClient;
}
namespace qv::identity {
class PasscodeLock;
}
namespace qv::signing {
class Signer;
}

namespace qv::screens::security {

inline constexpr int SECURITY_W = 460;

// What the computer-group block needs of the window; given whenever a device signer exists.
struct DevicesHooks {
    api::CoreApiClient* api = nullptr;
    signing::Signer* signer = nullptr;
    // Opens the Connections tab with the note pinned on it; may be empty.
    std::function<void(QString)> open_connections;
};

// What the main window gives the dialog.
struct SecurityHooks {
    std::function<int()> idle_minutes;
    std::function<void(int)> on_idle_minutes;
    // A passcode change ended with everything on this computer signed out.
    std::function<void()> on_signed_out;
    std::optional<DevicesHooks> devices;
    // Runs the passcode change over `parent`: "changed", "signed_out" or "closed".
    std::function<async::Task<QString>(QWidget* parent)> change_passcode;
};

using SummarySource = Resource<qv::account::SecuritySummary>;

// A frameless, transparent scroll area as tall as its content, up to a share of the screen.
class FitScroll : public QScrollArea {
    Q_OBJECT

public:
    static constexpr double MAX_SHARE = 0.8;
    explicit FitScroll(QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

class SecurityDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    SecurityDialog(qv::identity::PasscodeLock* lock, SecurityHooks hooks, QWidget* parent = nullptr,
                   ClientFactory api = {}, SummarySource* summary = nullptr);
    ~SecurityDialog() override;

    // A forced refresh of the summary (the Retry button).
    void reload();
    void show_summary(const qv::account::SecuritySummary& summary);

    QWidget* sessions = nullptr;
    QWidget* devices = nullptr;
    QWidget* journal = nullptr;

    QWidget* account_part() const { return account_; }
    QWidget* summary_blocks() const { return summary_blocks_; }
    QLabel* state_line() const { return state_; }
    QPushButton* retry_button() const { return retry_; }
    QLabel* pending_note() const { return pending_; }
    QLabel* email_state() const { return email_state_; }
    QPushButton* email_button() const { return email_change_; }
    QLabel* bind_in_bot() const { return bind_in_bot_; }
    QLabel* phrase_state() const { return phrase_state_; }
    QPushButton* phrase_button() const { return phrase_button_; }
    QLabel* totp_state() const { return totp_state_; }
    QPushButton* totp_button() const { return totp_button_; }
    QWidget* freeze_row() const { return freeze_row_; }
    QComboBox* freeze_hours() const { return freeze_hours_; }
    QPushButton* freeze_button() const { return freeze_button_; }
    QLabel* frozen_line() const { return frozen_; }
    QLabel* action_note() const { return action_note_; }
    QComboBox* idle_box() const { return idle_; }
    QLabel* no_tpm_note() const { return no_tpm_; }
    QPushButton* passcode_button() const { return change_; }
    QLabel* status_line() const { return status_; }
    bool acting() const { return acting_; }
    const std::optional<qv::account::SecuritySummary>& shown() const { return summary_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build_account(QVBoxLayout* column);
    void show_source();
    void apply_freeze();
    void fit();
    void accept_summary(qv::account::SecuritySummary summary);
    // Runs the action as the dialog's one action task; dropped while one runs.
    void act(std::function<async::Task<>()> action);
    template <class Wizard>
    async::Task<> run_wizard(Wizard* wizard);
    void change_email();
    void set_phrase();
    void connect_totp();
    void freeze();
    void change_passcode();
    void check_device();

    qv::identity::PasscodeLock* lock_;
    SecurityHooks hooks_;
    ClientFactory api_;
    std::unique_ptr<SummarySource> own_source_;
    SummarySource* source_ = nullptr;
    std::optional<qv::account::SecuritySummary> summary_;
    bool acting_ = false;
    bool device_checked_ = false;

    FitScroll* scroll_ = nullptr;
    QWidget* account_ = nullptr;
    QLabel* state_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* summary_blocks_ = nullptr;
    QLabel* pending_ = nullptr;
    QLabel* email_state_ = nullptr;
    QPushButton* email_change_ = nullptr;
    QLabel* bind_in_bot_ = nullptr;
    QLabel* phrase_state_ = nullptr;
    QPushButton* phrase_button_ = nullptr;
    QLabel* totp_state_ = nullptr;
    QPushButton* totp_button_ = nullptr;
    QWidget* freeze_row_ = nullptr;
    QComboBox* freeze_hours_ = nullptr;
    QPushButton* freeze_button_ = nullptr;
    QLabel* frozen_ = nullptr;
    QLabel* action_note_ = nullptr;
    QComboBox* idle_ = nullptr;
    QLabel* no_tpm_ = nullptr;
    QPushButton* change_ = nullptr;
    QLabel* status_ = nullptr;
};

// Raises the open dialog, or builds, shows and raises a new one that is deleted when closed.
SecurityDialog* open_security(qv::identity::PasscodeLock* lock, SecurityHooks hooks, QWidget* parent = nullptr,
                              ClientFactory api = {}, SummarySource* summary = nullptr);
// The open dialog of the process, or null.
SecurityDialog* open_security_dialog();

}  // namespace qv::screens::security
