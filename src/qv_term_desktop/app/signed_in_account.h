#pragma once

// The signed-in accounts of the session manager in the shapes the main window shows them: the
// profile panel's accounts and names, and the time zone of the active account.

#include "qv_term_desktop/screens/main_window/account_timezone.h"
#include "qv_term_desktop/screens/main_window/profile_view.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace qv::signin {
class SessionManager;
}

namespace qv::app {

class SignedInAccount : public screens::main_window::ProfileSession, public screens::main_window::TimezoneSession {
public:
    SignedInAccount(signin::SessionManager& manager, QString bot_username);

    // The profile panel's view.
    std::optional<screens::main_window::ProfileAccount> active() const override;
    QList<screens::main_window::ProfileAccount> sessions() const override;
    QString active_token() const override;
    QString name_text() const override;
    async::Task<std::optional<QString>> refresh_name() override;
    QString bot_referral_link() const override;
    QString site_referral_link() const override;

    // The time zone's view.
    std::optional<int> active_timezone() const override;
    async::Task<> refresh_active_profile() override;
    void remember_timezone(int minutes) override;

private:
    signin::SessionManager& manager_;
    QString bot_username_;
};

// The profile panel's account actions. Switching makes the account active and restarts; a
// sign-out asks the service, removes the account here whatever the answer, then restarts, and a
// second request while one runs is ignored; adding shows the sign-in (`add_account` answers
// whether an account was added) and restarts only after a completed sign-in. `context` bounds
// the background work: nothing runs on after it is gone.
screens::main_window::ProfilePanel::Hooks account_hooks(signin::SessionManager& manager, QObject* context,
                                                        std::function<void()> restart,
                                                        std::function<async::Task<bool>()> add_account);

}  // namespace qv::app
