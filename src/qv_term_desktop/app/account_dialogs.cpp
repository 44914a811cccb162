/*
 * Fills a table of callbacks through which the main window opens its account dialogs, so the
 * window code needs none of the dialog headers. Most entries only pass their arguments on to the
 * matching open function; the paid announcement is built here. The reports entry also reaches back
 * to the window for its folder, through a guarded pointer because the table may outlive the
 * window. The caller gets the finished table by value.
 */
#include "qv_term_desktop/app/account_dialogs.h"

#include "qv_term_desktop/runtime/signin/login_links.h"
#include "qv_term_desktop/screens/account/account_parts.h"
#include "qv_term_desktop/screens/account/dialog_rows.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"
#include "qv_term_desktop/screens/payments/gift_view.h"
#include "qv_term_desktop/screens/payments/purchase_view.h"
#include "qv_term_desktop/screens/referral/referral_view.h"
#include "qv_term_desktop/screens/referral/terms_view.h"
#include "qv_term_desktop/screens/reports/reports_view.h"
#include "qv_term_desktop/screens/wallet/topup_view.h"

#include <QPointer>

namespace qv::app {

using screens::main_window::AccountDialogArgs;
using screens::main_window::MainWindow;

namespace {

// Adds the referral, reports and terms entries to a table that account_dialogs has already begun.
// The window is needed for the reports folder alone.
void add_referral_dialogs(screens::main_window::AccountDialogs& out, MainWindow& window)
{
    // The arguments arrive by const reference and are copied into a separate struct, so the dialog
    // does not depend on the caller's object after this call returns.
    out.referral = [](const AccountDialogArgs& args) {
        screens::referral::ReferralArgs referral;
        referral.base_url = args.base_url;
        referral.token = args.token;
        referral.meta = args.meta;
        referral.parent = args.parent;
        referral.on_changed = args.on_changed;
        referral.on_pay = args.on_pay;
        screens::referral::open_referral(std::move(referral));
    };
    // QPointer turns null when the window is destroyed. The callbacks below hold copies of it and
    // test it on use, where a plain reference would dangle.
    QPointer<MainWindow> owner(&window);
    out.reports = [owner](const AccountDialogArgs& args) {
        screens::reports::ReportsArgs reports;
        reports.base_url = args.base_url;
        reports.token = args.token;
        reports.meta = args.meta;
        reports.parent = args.parent;
        // Asked anew at every save, so a folder changed in the settings is used by the next one.
        reports.folder = [owner] { return owner ? owner->reports_dir() : QString(); };
        // Writes the chosen folder back to the window, where the folder callback above finds it at
        // the next save. If the window is gone the choice is dropped, just as reading then gives
        // an empty string.
        reports.on_folder = [owner](const QString& folder) {
            if (owner) owner->set_reports_dir(folder);
        };
        screens::reports::open_reports(std::move(reports));
    };
    out.terms = [](const QString& terms, QWidget* parent) { screens::referral::open_terms(terms, parent); };
}

}  // namespace

screens::main_window::AccountDialogs account_dialogs(const QString& bot_username, MainWindow& window)
{
    namespace pay = screens::payments;
    screens::main_window::AccountDialogs out;
    // The two callbacks are taken by value and moved onward, so the dialog can hold them after
    // this call has returned. method and plan are passed through unchanged.
    out.purchase = [](const QString& base, const QString& token, const qv::account::AccountMeta& meta, QWidget* parent,
                      pay::InvoiceFn on_invoice, std::function<void()> on_paid, const QString& method,
                      const QString& plan) -> QDialog* {
        return pay::open_purchase(base, token, meta, parent, std::move(on_invoice), std::move(on_paid), method, plan);
    };
    out.gift = [](const QString& base, const QString& token, const qv::account::AccountMeta& meta, QWidget* parent,
                  pay::InvoiceFn on_invoice) -> QDialog* {
        return pay::open_gift(base, token, meta, parent, std::move(on_invoice));
    };
    out.topup = [](const QString& base, const QString& token, QWidget* parent,
                   screens::wallet::TopupInvoiceFn on_invoice) -> QDialog* {
        return screens::wallet::open_topup(base, token, parent, std::move(on_invoice));
    };
    out.gift_ready = [](const qv::account::InvoiceGift& gift, QWidget* parent) -> QDialog* {
        return pay::open_gift_ready(gift, parent);
    };
    out.paid = [](const screens::main_window::PaidNotice& notice, QWidget* parent) -> QDialog* {
        // The braces fill the dialog's argument by position, so title, headline, big, sub and ok
        // must keep the order of the fields they initialize. Swapping two strings would still
        // compile and show them in the wrong places.
        auto* dialog = new screens::account::PaidDialog(
            {notice.title, notice.headline, notice.big, notice.sub, notice.ok}, parent);
        // The dialog deletes itself when it is closed, so the returned pointer is good only until
        // then. A caller that keeps it longer needs a guarded pointer.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        screens::account::raise_dialog(dialog);
        return dialog;
    };
    // Worked out once, while the table is built, so a later change of the bot name needs a new
    // table.
    out.upgrade_link = signin::upgrade_link(bot_username);
    add_referral_dialogs(out, window);
    return out;
}

}  // namespace qv::app
