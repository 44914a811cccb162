/*
 * Builds account windows filled with invented data, so that they can be drawn without a service;
 * each public function returns one widget, owned by the caller. The referral pages share one path:
 * referral_at gives a dialog the sample meta and info, then plays the withdrawal steps in order
 * and stops at the page asked for. The terms and reports windows take their content from the same
 * sample meta. The calendar counts from the current day, so its dates move with the clock.
 */
#include "account_sheets.h"

#include "qv_term_desktop/kit/widgets/calendar_popup.h"
#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/runtime/text/report_period.h"
#include "qv_term_desktop/screens/referral/referral_view.h"
#include "qv_term_desktop/screens/referral/terms_view.h"
#include "qv_term_desktop/screens/reports/reports_view.h"

#include <QLineEdit>

namespace qv::gallery {

namespace {

using screens::referral::ReferralDialog;
using wire::Decimal;

// Amounts are given as text, so a value such as 7.25 never passes through binary floating point.
Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// The same preset amounts go to both withdrawals and transfers, and they are derived from the
// balance, so changing the balance changes them too.
qv::account::ReferralInfo sample_info()
{
    qv::account::ReferralInfo info;
    info.wallet.balance = dec("142.50");
    info.wallet.pending = dec("7.25");
    info.wallet.total_earned = dec("320");
    info.wallet.total_withdrawn = dec("150");
    info.wallet.total_spent = dec("20");
    info.wallet.total_to_commission = dec("7.50");
    info.commission_balance = dec("15");
    info.withdrawal.enabled = true;
    info.withdrawal.min_amount = dec("10");
    for (int pct : {25, 50, 100}) {
        // Rounding down keeps a preset from exceeding its share of the balance: 25% of 142.50 is
        // 35.625, which becomes 35.62 and not 35.63.
        const Decimal amount = (info.wallet.balance * Decimal(pct) / Decimal(100)).quantize(-2, wire::Rounding::down);
        info.withdrawal.presets.append(qv::account::AmountPreset{pct, amount});
        info.transfer.presets.append(qv::account::AmountPreset{pct, amount});
    }
    // The loop below indexes this array up to 5, so its length and the loop's bound must change
    // together.
    const char* statuses[] = {"pending", "completed", "rejected", "completed", "completed", "pending"};
    for (int i = 0; i < 6; ++i) {
        qv::account::Withdrawal w;
        // The ids run from 40 to 45 and also form the order numbers, W-40 to W-45. The finished
        // withdrawal in referral_at is number 47, so it does not clash with them.
        w.id = 40 + i;
        w.order_id = QStringLiteral("W-%1").arg(w.id);
        w.amount = dec("25.5");
        w.status = QString::fromLatin1(statuses[i]);
        w.address = QStringLiteral("7EcDhSYGxXyscszYEp35KHN8vvw3svAuLKTzXwCFLtV");
        // The hash and the rejection reason are set on all six rows, whatever their status, so a
        // row's status is what tells the kinds apart.
        w.tx_hash = QStringLiteral("5N3fK1a2b3c4d5e6f7g8h9j1k2m3n4p5q6r7s8t9");
        w.rejection_reason = QStringLiteral("The address is not on the Solana network");
        // Fixed UTC times, one day apart from 1 to 6 November, keep the sample independent of the
        // day it is drawn.
        w.created_at = QDateTime(QDate(2026, 11, 1 + i), QTime(10, 0), Qt::UTC);
        w.deadline = w.created_at->addDays(1);
        info.withdrawals.append(w);
    }
    return info;
}

// Holds a single payment method and a single plan with one period and one price, enough to fill
// the lists without any reply from a service.
qv::account::AccountMeta sample_meta()
{
    qv::account::AccountMeta meta;
    qv::account::PaymentMethod balance;
    balance.kind = QStringLiteral("internal_balance");
    meta.methods = {balance};
    qv::account::Plan plan;
    plan.purchasable = true;
    qv::account::PlanPeriod period;
    qv::account::PeriodPrice price;
    price.currency_code = QStringLiteral("USDT");
    price.total = dec("29");
    period.prices = {price};
    plan.periods = {period};
    meta.plans = {plan};
    meta.reports = {{QStringLiteral("account_payments"), QStringLiteral("Payments")},
                    {QStringLiteral("account_wallet_tx"), QStringLiteral("Referral balance")},
                    {QStringLiteral("account_commission_tx"), QStringLiteral("Commission balance")},
                    {QStringLiteral("account_gifts"), QStringLiteral("Gifts")}};
    meta.report_presets = {7, 30, 90};
    meta.accounting_start = QDate(2024, 3, 10);
    // The text mixes line breaks, indented lines and inline tags, and referral_terms_sheet passes
    // it on as it stands.
    meta.referral.terms_text =
        QStringLiteral("How the programme works:\n  You receive <b>20%</b> of every payment of the users you invite.\n"
                       "  Earnings arrive after a <i>14-day</i> hold.\nWithdrawals go to a USDT wallet on Solana.");
    return meta;
}

// A dialog on the given page of a withdrawal, drawn without a service.
std::unique_ptr<ReferralDialog> referral_at(const QString& page)
{
    screens::referral::ReferralArgs args;
    args.meta = sample_meta();
    auto dialog = std::make_unique<ReferralDialog>(std::move(args));
    // The info is shown before any page is chosen, so all the pages, the home page included, start
    // from the same balance and presets.
    dialog->show_info(sample_info());
    if (page == screens::referral::PAGE_HOME) return dialog;
    // The final page is reached directly by handing over a made-up result, since the usual way
    // there would need a service to accept the withdrawal.
    if (page == screens::referral::PAGE_DONE) {
        qv::account::WithdrawalCreated created;
        created.withdrawal.id = 47;
        created.withdrawal.order_id = QStringLiteral("W-47");
        created.withdrawal.amount = dec("50");
        dialog->show_done(created);
        return dialog;
    }
    // Emitting the card's signal runs what a user's click would run, so the flow starts through
    // the dialog's own connections. From here on the steps build on each other: a field is filled,
    // the page is returned if it was asked for, and otherwise advance() moves on.
    emit dialog->action_card(screens::referral::FLOW_WITHDRAW)->clicked();
    dialog->address_field()->setText(QStringLiteral("7EcDhSYGxXyscszYEp35KHN8vvw3svAuLKTzXwCFLtV"));
    if (page == screens::referral::PAGE_ADDRESS) return dialog;
    dialog->advance();
    dialog->amount_field()->setText(QStringLiteral("50.125"));
    if (page == screens::referral::PAGE_AMOUNT) return dialog;
    dialog->advance();
    if (page == screens::referral::PAGE_CONFIRM) return dialog;
    // There is no test for the code page: whatever page has not been returned by now ends here,
    // including a name that matches none of the tests. The challenge is supplied by hand in place
    // of a service's answer.
    qv::account::Challenge challenge;
    challenge.challenge = QStringLiteral("ch-1");
    challenge.method = QStringLiteral("email");
    challenge.email = QStringLiteral("ann@example.com");
    challenge.code_sent = true;
    challenge.resend_after_s = 42;
    dialog->show_challenge(challenge);
    dialog->code_field()->setText(QStringLiteral("123 45"));
    return dialog;
}

}  // namespace

std::unique_ptr<QWidget> referral_home_sheet()
{
    return referral_at(screens::referral::PAGE_HOME);
}

std::unique_ptr<QWidget> referral_address_sheet()
{
    return referral_at(screens::referral::PAGE_ADDRESS);
}

std::unique_ptr<QWidget> referral_amount_sheet()
{
    return referral_at(screens::referral::PAGE_AMOUNT);
}

std::unique_ptr<QWidget> referral_confirm_sheet()
{
    return referral_at(screens::referral::PAGE_CONFIRM);
}

// Takes the longest path through referral_at, passing the address, amount and confirmation pages
// first.
std::unique_ptr<QWidget> referral_code_sheet()
{
    return referral_at(screens::referral::PAGE_CODE);
}

std::unique_ptr<QWidget> referral_done_sheet()
{
    return referral_at(screens::referral::PAGE_DONE);
}

std::unique_ptr<QWidget> referral_terms_sheet()
{
    return std::make_unique<screens::referral::TermsDialog>(sample_meta().referral.terms_text);
}

std::unique_ptr<QWidget> reports_sheet()
{
    screens::reports::ReportsArgs args;
    args.meta = sample_meta();
    // The folder is a fixed text and a newly chosen one is discarded, so drawing the window
    // neither reads nor changes a user's setting.
    args.folder = [] { return QStringLiteral("/home/ann/Documents/Quenvale reports"); };
    args.on_folder = [](const QString&) {};
    return std::make_unique<screens::reports::ReportsDialog>(std::move(args));
}

std::unique_ptr<QWidget> calendar_sheet()
{
    auto popup = std::make_unique<widgets::CalendarPopup>();
    // The day is read once, so the range and the shown date agree even if midnight passes in
    // between. The shown date, three days back, lies inside the range of the last 400 days.
    const QDate today = text::local_today();
    popup->set_range(today.addDays(-400), today);
    popup->show_date(today.addDays(-3));
    // Drawn as a plain window: a pop-up would close when the gallery moves on.
    popup->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    popup->adjustSize();
    return popup;
}

}  // namespace qv::gallery
