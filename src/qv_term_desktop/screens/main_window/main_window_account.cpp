/*
 * Sets up what the main window gains from an attached account: the time zone object, the profile
 * panel in the sidebar and the alert for failed codes. The panel has to exist before the alert,
 * which listens to the events of the panel's hub and hands the panel to the freeze action. The
 * alert also needs an active profile, since its remembered marks are kept per account. The idle
 * limit of the screen lock is set here too, saved with the other preferences.
 */
#include "qv_term_desktop/runtime/account/security_marks.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/screener/screener_session.h"
#include "qv_term_desktop/screens/main_window/account_timezone.h"
#include "qv_term_desktop/screens/main_window/banners_view.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"
#include "qv_term_desktop/screens/main_window/profile_rules.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::screens::main_window {

void MainWindow::attach_account(AccountParts account)
{
    // A repeated call changes nothing: the first panel, its connections and its alert stay.
    if (profile_) {
        return;
    }
    timezone_ = std::make_unique<AccountTimezone>(account.timezone, account.auth_api_url);

    const bool security = bool(account.open_security);
    profile_ = new ProfilePanel(account.profile, std::move(account.hooks), account.auth_api_url, account.bot_username,
                                security, nullptr, sidebar_);
    profile_->on_dialog_open = [this] { close_sidebar(); };
    profile_->dialogs = std::move(account.dialogs);
    if (QPushButton* button = profile_->button(SECURITY); button && security) {
        // The handler keeps its own copy of open_security, because `account` ends with this call.
        connect(button, &QPushButton::clicked, profile_, [this, open = account.open_security] {
            if (profile_->on_dialog_open) {
                profile_->on_dialog_open();
            }
            open(*profile_);
        });
    }
    // A new plan changes what the screener allows: every screener tab reloads its plan state.
    connect(profile_, &ProfilePanel::plan_changed, this, [this] {
        // The session is looked up when the plan changes, so one set after this call is reloaded
        // as well.
        if (auto* session = qobject_cast<screener::ScreenerSession*>(screener_.data())) {
            async::spawn(session, [session]() -> async::Task<> { co_await session->reload_meta(); });
        }
    });
    if (sidebar_note_) {
        sidebar_note_->hide();
    }
    auto* layout = static_cast<QVBoxLayout*>(sidebar_->layout());
    layout->insertWidget(0, profile_, 1);

    const std::optional<ProfileAccount> active = account.profile.active();
    // Without an active profile the marks have no account to belong to, so the panel stays and no
    // alert is built.
    if (!active) {
        return;
    }
    // Acknowledged failed-code events are remembered per service address and account, so another
    // account or a test service on another port never silences this one's alert.
    namespace marks_of = qv::account;
    marks_of::Marks marks(config::JsonStore(marks_of::marks_path()), marks_of::host_key(account.auth_api_url),
                          QString::number(active->profile_id));
    code_alert_ = new CodeFailuresAlert(
        profile_->hub().events, std::move(marks), banners_,
        [this, freeze = account.freeze_account] {
            if (freeze) {
                freeze(*profile_);
            }
        },
        {}, this);
}

void MainWindow::set_idle_minutes(int minutes)
{
    // The limit is stored and saved even while there is no lock to take it.
    prefs_.lock_idle_minutes = minutes;
    save_prefs_logged();
    if (screen_lock_) {
        screen_lock_->set_idle_minutes(minutes);
    }
}

}  // namespace qv::screens::main_window
