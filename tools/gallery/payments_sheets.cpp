/*
 * Builds purchase, gift and top-up dialogs filled with fixed sample data and returns each as a
 * widget the caller owns. The sample builders make account data, invoices and top-up options, and
 * each sheet function hands them to a dialog and then drives it with calls such as next() or
 * show_invoice() until the wanted page is up. Ids tie the samples together, so a plan, period or
 * asset id has to change wherever it is used. Expiry times count from the clock at build time.
 */
#include "payments_sheets.h"

#include "qv_term_desktop/screens/payments/gift_view.h"
#include "qv_term_desktop/screens/payments/purchase_view.h"
#include "qv_term_desktop/screens/wallet/topup_view.h"

#include <QDateTime>
#include <QLineEdit>

namespace qv::gallery {

namespace {

using wire::Decimal;

// Amounts come in as text, so a fraction such as "120.5" never passes through a binary
// floating-point value. The pointer must not be null, because string_view reads up to the
// terminator.
Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// Total and monthly price are passed separately and not checked against each other, so the caller
// keeps them in step. A discount of 0 leaves both promotional texts null.
qv::account::PlanPeriod period(std::int64_t id, std::int64_t months, const char* total, const char* per_month,
                               std::int64_t discount, bool best)
{
    qv::account::PlanPeriod p;
    p.period_id = id;
    p.months = months;
    p.months_label = months == 1 ? QStringLiteral("1 month") : QStringLiteral("%1 months").arg(months);
    p.total = dec(total);
    p.per_month = dec(per_month);
    p.discount_percent = discount;
    // Worked out from the percentage alone, not from the prices: 10 gives "You save $30".
    p.economy_text = discount ? QStringLiteral("You save $%1").arg(discount * 3) : QString();
    p.free_days_text = discount ? QStringLiteral("+%1 days free").arg(discount) : QString();
    p.is_best = best;
    for (const char* code : {"USDT", "USDC"}) {
        qv::account::PeriodPrice price;
        price.currency_code = QString::fromLatin1(code);
        price.total = dec(total);
        p.prices.append(price);
    }
    return p;
}

// The label fills the first two fields. Only the value is read as UTF-8, because one caller passes
// a long dash, which Latin-1 would split into several wrong characters.
qv::account::PlanPermission permission(const char* label, const char* value, const char* status)
{
    return {QString::fromLatin1(label), QString::fromLatin1(label), QString::fromUtf8(value),
            QString::fromLatin1(status)};
}

// One id fills both the asset and the currency field, so USDT on Tron and USDT on Solana carry
// currency ids 11 and 12 despite sharing a code.
qv::account::AccountNetwork network(std::int64_t asset, const char* code, std::int64_t chain, const char* name,
                                    const char* short_name)
{
    qv::account::AccountNetwork n;
    n.chain_asset_id = asset;
    n.currency_id = asset;
    n.currency_code = QString::fromLatin1(code);
    n.chain_id = chain;
    n.chain_name = QString::fromLatin1(name);
    n.chain_short_name = QString::fromLatin1(short_name);
    return n;
}

qv::account::AccountMeta sample_meta()
{
    qv::account::AccountMeta m;
    m.current.plan_code = QStringLiteral("free");
    m.current.plan_title = QStringLiteral("Free");
    qv::account::Plan free;
    free.id = 1;
    free.code = QStringLiteral("free");
    free.title = QStringLiteral("Free");
    free.permissions = {permission("Screener", "Basic", "partial"), permission("Alerts", "—", "denied")};
    qv::account::Plan premium;
    premium.id = 2;
    premium.code = QStringLiteral("premium");
    premium.title = QStringLiteral("Premium");
    premium.purchasable = true;
    premium.permissions = {permission("Screener", "Full", "full"), permission("Alerts", "50", "full")};
    // Monthly price is total over months, 150 / 6 = 25, and the discount compares it with the
    // single-month 30: 25 is 16.7 percent lower, rounded to 17.
    premium.periods = {period(21, 1, "30", "30", 0, false), period(23, 3, "81", "27", 10, true),
                       period(26, 6, "150", "25", 17, false), period(212, 12, "276", "23", 23, false)};
    m.plans = {free, premium};
    m.methods = {{1, QStringLiteral("crypto_wallet"), QStringLiteral("crypto_wallet")},
                 {2, QStringLiteral("referral_balance"), QStringLiteral("internal_balance")}};
    // Chain 200 appears twice, as asset 12 for USDT and 21 for USDC, so only the asset id tells
    // all the entries apart.
    m.networks = {network(11, "USDT", 100, "Tron", "TRX"), network(12, "USDT", 200, "Solana", "SOL"),
                  network(13, "USDT", 300, "BNB Chain", "BSC"), network(21, "USDC", 200, "Solana", "SOL")};
    m.display_currency_code = QStringLiteral("USDT");
    m.default_chain_short_name = QStringLiteral("SOL");
    m.support_url = QStringLiteral("https://support.example");
    m.referral.balance = dec("120.5");
    m.referral.currency_code = QStringLiteral("USDT");
    return m;
}

qv::account::AccountInvoice sample_invoice()
{
    qv::account::AccountInvoice invoice;
    invoice.id = 7;
    invoice.status = QStringLiteral("pending");
    invoice.plan_id = 2;
    invoice.period_id = 23;
    // Three months at 30 make 90, and 10 percent off is 9, which leaves 81, the total of period 23
    // in sample_meta().
    invoice.base_amount = dec("90");
    invoice.discount_amount = dec("9");
    invoice.final_amount = dec("81");
    invoice.currency_code = QStringLiteral("USDT");
    invoice.chain_asset_id = 12;
    invoice.chain_name = QStringLiteral("Solana");
    invoice.address = QStringLiteral("7Gk2VbqZt9sNw1Rm4YpLc8HdXe3JfQaUo5Ti6Bn0WzKs");
    invoice.contract_address = QStringLiteral("Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB");
    // 29 * 60 + 41 is 1781 seconds, so the invoice is still open whenever the sheet is built.
    invoice.expires_at = QDateTime::currentDateTimeUtc().addSecs(29 * 60 + 41);
    return invoice;
}

// Each dialog gets its own fresh sample data and empty callbacks, so no invoice arrives from
// outside; purchase_pay_sheet() has to supply one itself.
std::unique_ptr<screens::payments::PurchaseDialog> purchase(const QString& method = {})
{
    return std::make_unique<screens::payments::PurchaseDialog>(
        QString(), QString(), sample_meta(), nullptr, screens::payments::InvoiceFn{}, std::function<void()>{}, method);
}

qv::account::TopupOptions sample_options()
{
    qv::account::TopupOptions o;
    o.methods = {{1, QStringLiteral("crypto_wallet"), QStringLiteral("crypto_wallet")}};
    // The loop binds directly to a data member of the returned temporary, which keeps the whole
    // temporary alive until the loop ends. An accessor returning a reference would not extend it
    // this way before C++23.
    for (const auto& n : sample_meta().networks) {
        qv::account::TopupNetwork t;
        t.chain_asset_id = n.chain_asset_id;
        t.currency_id = n.currency_id;
        t.currency_code = n.currency_code;
        t.chain_id = n.chain_id;
        t.chain_name = n.chain_name;
        t.chain_short_name = n.chain_short_name;
        o.networks.append(t);
    }
    o.presets = {50, 100, 500, 1000};
    o.min_amount = dec("10");
    o.max_amount = dec("50000");
    o.support_url = QStringLiteral("https://support.example");
    // Differs from the SOL default in sample_meta(); TRX is asset 11, the one topup_pay_sheet()
    // puts in its invoice.
    o.default_chain_short_name = QStringLiteral("TRX");
    return o;
}

std::unique_ptr<screens::wallet::TopupDialog> topup()
{
    auto dialog = std::make_unique<screens::wallet::TopupDialog>(QString(), QString(), nullptr,
                                                                 screens::wallet::TopupInvoiceFn{});
    dialog->apply_options(sample_options());
    return dialog;
}

}  // namespace

std::unique_ptr<QWidget> purchase_plan_sheet()
{
    return purchase();
}

std::unique_ptr<QWidget> purchase_method_sheet()
{
    auto dialog = purchase(qv::account::METHOD_BALANCE);
    dialog->next();
    // The dialog moves into a QWidget pointer here; deleting it through that base works because
    // QObject has a virtual destructor.
    return dialog;
}

std::unique_ptr<QWidget> purchase_setup_sheet()
{
    auto dialog = purchase();
    dialog->next();
    dialog->next();
    // The code is only typed into the field after both steps; nothing here submits it.
    dialog->promo_edit()->setText(QStringLiteral("WELCOME10"));
    return dialog;
}

std::unique_ptr<QWidget> purchase_pay_sheet()
{
    auto dialog = purchase();
    dialog->show_invoice(sample_invoice());
    return dialog;
}

// Takes the same two steps as purchase_setup_sheet(), but starts with the balance method and
// leaves the promo field alone.
std::unique_ptr<QWidget> purchase_confirm_sheet()
{
    auto dialog = purchase(qv::account::METHOD_BALANCE);
    dialog->next();
    dialog->next();
    return dialog;
}

std::unique_ptr<QWidget> gift_recipient_sheet()
{
    auto dialog = std::make_unique<screens::payments::GiftDialog>(QString(), QString(), sample_meta(), nullptr,
                                                                  screens::payments::InvoiceFn{});
    dialog->choose_mode(QStringLiteral("to_specific"));
    return dialog;
}

std::unique_ptr<QWidget> gift_ready_sheet()
{
    qv::account::InvoiceGift gift;
    gift.mode = QStringLiteral("to_any");
    gift.code = QStringLiteral("GIFT-7Q2K-91XD");
    // The link carries the code without its dashes and with a lower-case prefix: GIFT-7Q2K-91XD
    // becomes gift_7Q2K91XD.
    gift.link = QStringLiteral("https://t.me/QuenvaleVelthornBot?start=gift_7Q2K91XD");
    gift.expires_at = QDateTime::currentDateTimeUtc().addDays(30);
    return std::make_unique<screens::payments::GiftReadyDialog>(gift);
}

std::unique_ptr<QWidget> topup_setup_sheet()
{
    return topup();
}

std::unique_ptr<QWidget> topup_pay_sheet()
{
    // The options are already applied when topup() returns, so the invoice lands on a dialog that
    // knows its networks. The amount 250.5 lies between their limits of 10 and 50000.
    auto dialog = topup();
    qv::account::TopupInvoice invoice;
    invoice.id = 9;
    invoice.status = QStringLiteral("pending");
    invoice.amount = dec("250.5");
    invoice.currency_code = QStringLiteral("USDT");
    invoice.chain_asset_id = 11;
    invoice.chain_name = QStringLiteral("Tron");
    invoice.address = QStringLiteral("TXk2VbqZt9sNw1Rm4YpLc8HdXe3JfQaUo5");
    invoice.contract_address = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
    invoice.expires_at = QDateTime::currentDateTimeUtc().addSecs(14 * 60 + 5);
    dialog->show_invoice(invoice);
    return dialog;
}

}  // namespace qv::gallery
