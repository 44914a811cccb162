#include "qv_term_desktop/app/account_dialogs.h"

#include "qv_term_desktop/runtime/signin/login_links.h"
#include "qv_term_desktop/screens/account/account_parts.h"
#include "qv_term_desktop/screens/account/dialog_rows.h"
#include "qv_term_desktop/screens/payments/gift_view.h"
#include "qv_term_desktop/screens/payments/purchase_view.h"
#include "qv_term_desktop/screens/wallet/topup_view.h"

namespace qv::app {

screens::main_window::AccountDialogs account_dialogs(const QString& bot_username)
{
    namespace pay = screens::payments;
    screens::main_window::AccountDialogs out;
    out.purchase = [](const QString& base, const QString& token, const payments::AccountMeta& meta, QWidget* parent,
                      pay::InvoiceFn on_invoice, std::function<void()> on_paid, const QString& method,
                      const QString& plan) -> QDialog* {
        return pay::open_purchase(base, token, meta, parent, std::move(on_invoice), std::move(on_paid), method, plan);
    };
    out.gift = [](const QString& base, const QString& token, const payments::AccountMeta& meta, QWidget* parent,
                  pay::InvoiceFn on_invoice) -> QDialog* {
        return pay::open_gift(base, token, meta, parent, std::move(on_invoice));
    };
    out.topup = [](const QString& base, const QString& token, QWidget* parent,
                   screens::wallet::TopupInvoiceFn on_invoice) -> QDialog* {
        return screens::wallet::open_topup(base, token, parent, std::move(on_invoice));
    };
    out.gift_ready = [](const payments::InvoiceGift& gift, QWidget* parent) -> QDialog* {
        return pay::open_gift_ready(gift, parent);
    };
    out.paid = [](const screens::main_window::PaidNotice& notice, QWidget* parent) -> QDialog* {
        auto* dialog = new screens::account::PaidDialog(
            {notice.title, notice.headline, notice.big, notice.sub, notice.ok}, parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        screens::account::raise_dialog(dialog);
        return dialog;
    };
    out.upgrade_link = signin::upgrade_link(bot_username);
    return out;
}

}  // namespace qv::app
