#include "qv_term_desktop/app/account_dialogs.h"

#include "qv_term_desktop/screens/main_window/main_window_view.h"
#include "qv_term_desktop/screens/referral/referral_view.h"
#include "qv_term_desktop/screens/referral/terms_view.h"
#include "qv_term_desktop/screens/reports/reports_view.h"

#include <QPointer>

namespace qv::app {

using screens::main_window::AccountDialogArgs;
using screens::main_window::MainWindow;

void attach_account_dialogs(screens::main_window::ProfilePanel::Hooks& hooks, MainWindow& window)
{
    hooks.open_referral = [](const AccountDialogArgs& args) {
        screens::referral::ReferralArgs referral;
        referral.base_url = args.base_url;
        referral.token = args.token;
        referral.meta = args.meta;
        referral.parent = args.parent;
        referral.on_changed = args.on_changed;
        screens::referral::open_referral(std::move(referral));
    };
    QPointer<MainWindow> owner(&window);
    hooks.open_reports = [owner](const AccountDialogArgs& args) {
        screens::reports::ReportsArgs reports;
        reports.base_url = args.base_url;
        reports.token = args.token;
        reports.meta = args.meta;
        reports.parent = args.parent;
        // Asked anew at every save, so a folder changed in the settings is used by the next one.
        reports.folder = [owner] { return owner ? owner->reports_dir() : QString(); };
        reports.on_folder = [owner](const QString& folder) {
            if (owner) owner->set_reports_dir(folder);
        };
        screens::reports::open_reports(std::move(reports));
    };
    hooks.open_terms = [](const QString& terms, QWidget* parent) { screens::referral::open_terms(terms, parent); };
}

}  // namespace qv::app
