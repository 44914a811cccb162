// What the profile panel's account buttons open, the watching of the invoices those dialogs make,
// and the announcement of a payment.

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/main_window/profile_rules.h"
#include "qv_term_desktop/screens/main_window/profile_view.h"

#include <QDialog>
#include <QPushButton>
#include <QUrl>

namespace qv::screens::main_window {

// Has to run before a dialog can report an invoice, because the dialog callbacks use watcher_
// without a null check. The slot names registered here are the ones that watch() is called with
// and that announce() tells apart. The token is read once, at this point, whereas each dialog
// opening reads it afresh.
void ProfilePanel::build_watcher()
{
    watcher_ = std::make_unique<qv::account::InvoiceWatcher>(auth_api_url_, session_.active_token());
    watcher_->add_slot(qv::account::SLOT_TOPUP, qv::account::topup_invoice_fetch());
    watcher_->add_slot(qv::account::SLOT_ACCOUNT, qv::account::account_invoice_fetch());
    connect(watcher_.get(), &qv::account::InvoiceWatcher::paid, this, &ProfilePanel::announce);
}

// Call it once, after the buttons and reduce_fee_ exist: a second call would connect the lambdas
// again and open two dialogs per click. A key without a button yields null and is skipped.
void ProfilePanel::wire_actions()
{
    if (QPushButton* top_up = buttons_.value(TOP_UP)) {
        connect(top_up, &QPushButton::clicked, this, &ProfilePanel::open_topup);
    }
    if (QPushButton* buy = buttons_.value(BUY)) {
        // The lambda drops the checked flag of clicked, which doesn't fit the method and plan
        // strings that open_purchase takes.
        connect(buy, &QPushButton::clicked, this, [this] { open_purchase(); });
    }
    if (QPushButton* gift = buttons_.value(GIFT)) {
        connect(gift, &QPushButton::clicked, this, &ProfilePanel::open_gift);
    }
    // Without account meta there is nothing to build a purchase dialog from, so the click falls
    // back to the upgrade link, and does nothing if that is empty.
    connect(reduce_fee_, &QPushButton::clicked, this, [this] {
        if (hub_->meta.value()) {
            open_purchase();
        } else if (!dialogs.upgrade_link.isEmpty()) {
            widgets::open_link(QUrl(dialogs.upgrade_link));
        }
    });
}

void ProfilePanel::reload_balance()
{
    hub_->balance.refresh(true);
}

// Reloads the balance once whenever a dialog finishes, whatever its result. Factories may return
// null, or a dialog that is already followed; the second case must not connect again, or one close
// would trigger several reloads.
void ProfilePanel::follow_dialog(QDialog* dialog)
{
    if (!dialog) return;
    // Entries of destroyed dialogs have turned null by themselves and are dropped here, so the
    // list doesn't grow with each opening.
    followed_.removeAll(nullptr);
    for (const QPointer<QDialog>& held : followed_) {
        if (held == dialog) return;
    }
    followed_.append(dialog);
    connect(dialog, &QDialog::finished, this, &ProfilePanel::reload_balance);
}

void ProfilePanel::open_purchase(const QString& method, const QString& plan)
{
    const auto& meta = hub_->meta.value();
    if (!meta || !dialogs.purchase) return;
    if (on_dialog_open) on_dialog_open();
    // The callbacks may run after the panel is gone, so they hold a guarded pointer and test it
    // instead of capturing this alone.
    const QPointer<ProfilePanel> alive(this);
    follow_dialog(dialogs.purchase(
        auth_api_url_, session_.active_token(), *meta, this,
        [alive](const qv::account::AccountInvoice& invoice) {
            if (alive) alive->watcher_->watch(qv::account::SLOT_ACCOUNT, invoice);
        },
        [alive] {
            if (alive) alive->subscription_paid();
        },
        method, plan));
}

// Same fallback as the fee button, but the purchase dialog is given the premium plan and an empty
// method.
void ProfilePanel::open_premium()
{
    if (hub_->meta.value()) {
        open_purchase(QString(), qv::account::PREMIUM_PLAN_CODE);
    } else if (!dialogs.upgrade_link.isEmpty()) {
        widgets::open_link(QUrl(dialogs.upgrade_link));
    }
}

void ProfilePanel::open_gift()
{
    const auto& meta = hub_->meta.value();
    if (!meta || !dialogs.gift) return;
    if (on_dialog_open) on_dialog_open();
    const QPointer<ProfilePanel> alive(this);
    follow_dialog(dialogs.gift(auth_api_url_, session_.active_token(), *meta, this,
                               [alive](const qv::account::AccountInvoice& invoice) {
                                   if (alive) alive->watcher_->watch(qv::account::SLOT_ACCOUNT, invoice);
                               }));
}

// Unlike purchase and gift, a top-up doesn't need the account meta, so it opens even before that
// has loaded.
void ProfilePanel::open_topup()
{
    if (!dialogs.topup) return;
    if (on_dialog_open) on_dialog_open();
    const QPointer<ProfilePanel> alive(this);
    follow_dialog(
        dialogs.topup(auth_api_url_, session_.active_token(), this, [alive](const qv::account::TopupInvoice& invoice) {
            if (alive) alive->watcher_->watch(qv::account::SLOT_TOPUP, invoice);
        }));
}

// The slot says which invoice type to expect; get_if returns null for another type, and such a
// call is ignored.
void ProfilePanel::announce(const QString& slot, const qv::account::WatchedInvoice& invoice)
{
    if (slot == qv::account::SLOT_TOPUP) {
        const auto* topup = std::get_if<qv::account::TopupInvoice>(&invoice);
        if (!topup) return;
        reload_balance();
        show_paid({t(u"topup.title"), t(u"topup.paid.title"),
                   QStringLiteral("+") + widgets::fmt_amount(topup->received), topup->currency_code.value_or(QString()),
                   t(u"topup.ok")});
        return;
    }
    if (slot != qv::account::SLOT_ACCOUNT) return;
    const auto* account = std::get_if<qv::account::AccountInvoice>(&invoice);
    if (!account) return;
    // The purpose is checked first, so an invoice for a subscription never reaches the gift
    // branch. A gift without a gift_ready handler passes without a notice.
    if (account->purpose == u"subscription") {
        subscription_paid();
    } else if (account->gift && dialogs.gift_ready) {
        gift_ready_ = dialogs.gift_ready(*account->gift, this);
    }
}

// Reached both from the watcher and from the purchase dialog's own callback.
void ProfilePanel::subscription_paid()
{
    reload_balance();
    // The notice quotes the plan title and its paid-until text, so it waits for this forced
    // refresh and then reads the meta again. If no load starts, or no meta is held afterwards, no
    // notice appears.
    const state::LoadHandle load = hub_->meta.refresh(true);
    if (!load) return;
    const QPointer<ProfilePanel> alive(this);
    load->on_done([alive] {
        if (!alive) return;
        const auto& meta = alive->hub_->meta.value();
        if (!meta) return;
        alive->show_paid({t(u"account.pay.plan"), t(u"account.paid.title"),
                          meta->current.plan_title.value_or(QString()), qv::account::paid_until_text(meta->current),
                          t(u"account.ok")});
    });
}

void ProfilePanel::show_paid(const PaidNotice& notice)
{
    if (dialogs.paid) paid_notice_ = dialogs.paid(notice, this);
}

}  // namespace qv::screens::main_window
