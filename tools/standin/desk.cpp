/*
 * Answers account and wallet requests from state kept in memory, which the constructor fills with
 * two plans, two networks and sample balances. A request enters through handle, which tries the
 * payments desk first, then settles payments and passes the rest to the wallet, security or
 * account branch by path segment. The payments desk works on the same account, referral and
 * commission records through books(), so its changes show up in later replies. Refusals are thrown
 * as HttpResponse from any depth and turned into the reply in handle.
 */
#include "desk.h"

#include "desk_replies.h"

#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QDateTime>
#include <QStringList>

namespace qv::standin {

using namespace qv::account;
using namespace qv::standin::desk_replies;

Desk::Desk(std::uint64_t seed, std::int64_t pay_after_ms)
    : security_(seed, QDateTime::currentMSecsSinceEpoch()), payments_(seed, pay_after_ms)
{
    // Dates are relative to the start of the process: the plan began 10 days ago and ends in 20.
    // The days_left value is written separately and has to match the end date.
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    meta_.current.plan_code = QStringLiteral("trader");
    meta_.current.plan_title = QStringLiteral("Trader");
    meta_.current.started_at = at(now - 10 * 86400000LL);
    meta_.current.expires_at = at(now + 20 * 86400000LL);
    meta_.current.days_left = 20;
    for (int p = 0; p < 2; ++p) {
        Plan plan;
        plan.id = p + 1;
        plan.code = p == 0 ? QStringLiteral("trader") : QStringLiteral("pro");
        plan.title = p == 0 ? QStringLiteral("Trader") : QStringLiteral("Pro");
        plan.purchasable = true;
        plan.sort_order = p;
        plan.permissions = {{QStringLiteral("bindings"), QStringLiteral("Bindings"),
                             p == 0 ? QStringLiteral("20") : QStringLiteral("200"),
                             p == 0 ? QStringLiteral("limited") : QStringLiteral("full")},
                            {QStringLiteral("screener"), QStringLiteral("Screener"),
                             p == 0 ? QStringLiteral("—") : QStringLiteral("yes"),
                             p == 0 ? QStringLiteral("denied") : QStringLiteral("full")}};
        const int monthly = p == 0 ? 49 : 129;
        for (int months : {1, 3, 12}) {
            PlanPeriod period;
            // Ids come out as 11, 13 and 22 for the first plan and 21, 23 and 32 for the second.
            // They are unique for these month counts only: a 2-month period would give the second
            // plan 22 as well.
            period.period_id = plan.id * 10 + months;
            period.months = months;
            period.months_label = QStringLiteral("%1 mo").arg(months);
            // For the first plan, 3 months cost 49 * 3 * 90 / 100 = 132.30, or 44.10 a month, and
            // 12 months cost 49 * 12 * 75 / 100 = 441.00, or 36.75 a month.
            const int discount = months == 1 ? 0 : months == 3 ? 10 : 25;
            const Decimal total =
                (Decimal(monthly * months * (100 - discount)) / Decimal(100)).quantize(-2, wire::Rounding::half_even);
            period.total = total;
            // Starts from the rounded total, so the monthly figure matches the price shown. The
            // division needs an explicit scale because a quotient by 3 or 12 may not terminate.
            period.per_month =
                total.divide(Decimal(months), 6, wire::Rounding::half_even).quantize(-2, wire::Rounding::half_even);
            period.discount_percent = discount;
            period.is_best = months == 12;
            period.prices = {PeriodPrice{1, QStringLiteral("USDT"), total}};
            plan.periods.append(period);
        }
        meta_.plans.append(plan);
    }
    meta_.methods = {PaymentMethod{1, QStringLiteral("crypto"),
                                   QString::fromLatin1(KIND_CRYPTO.data(), qsizetype(KIND_CRYPTO.size()))},
                     PaymentMethod{2, QStringLiteral("balance"),
                                   QString::fromLatin1(KIND_BALANCE.data(), qsizetype(KIND_BALANCE.size()))}};
    AccountNetwork tron;
    tron.chain_asset_id = 1;
    tron.currency_id = 1;
    tron.currency_code = QStringLiteral("USDT");
    tron.chain_id = 1;
    tron.chain_name = QStringLiteral("Tron");
    tron.chain_short_name = QStringLiteral("TRC20");
    tron.decimals = 6;
    // Copied once the first network is complete, so currency and decimals carry over and just the
    // chain fields are replaced.
    AccountNetwork sol = tron;
    sol.chain_asset_id = 2;
    sol.chain_id = 2;
    sol.chain_name = QStringLiteral("Solana");
    sol.chain_short_name = QStringLiteral("SOL");
    meta_.networks = {tron, sol};
    meta_.display_currency_code = QStringLiteral("USDT");
    meta_.default_chain_short_name = QStringLiteral("TRC20");
    meta_.referral.balance = Decimal::from_string("142.50");
    meta_.referral.currency_code = QStringLiteral("USDT");
    meta_.referral.terms_text = QStringLiteral("You receive 20% of what the users you invite pay.");
    meta_.reports = {ReportEntry{QStringLiteral("account_payments"), QStringLiteral("Payments")},
                     ReportEntry{QStringLiteral("account_wallet_tx"), QStringLiteral("Referral balance")},
                     ReportEntry{QStringLiteral("account_commission_tx"), QStringLiteral("Commission balance")},
                     ReportEntry{QStringLiteral("account_gifts"), QStringLiteral("Gifts")}};
    meta_.accounting_start = QDate(2024, 3, 10);
    meta_.report_presets = {7, 30, 90, 0};
    meta_.support_url = QStringLiteral("https://example.com/support");

    referral_.wallet.balance = Decimal::from_string("142.50");
    referral_.wallet.total_earned = Decimal::from_string("120.00");
    referral_.wallet.total_withdrawn = Decimal::from_string("77.50");
    referral_.commission_balance = Decimal::from_string("15.00");
    referral_.withdrawal.enabled = true;
    referral_.withdrawal.min_amount = Decimal(10);
    for (int pct : {25, 50, 100}) {
        // Rounded down so that a preset cannot exceed its share of the balance: 25% of 142.50 is
        // 35.625 and becomes 35.62, while 100% stays 142.50.
        const Decimal amount =
            (referral_.wallet.balance * Decimal(pct) / Decimal(100)).quantize(-2, wire::Rounding::down);
        referral_.withdrawal.presets.append(AmountPreset{pct, amount});
        referral_.transfer.presets.append(AmountPreset{pct, amount});
    }

    commission_.currency = QStringLiteral("USDT");
    commission_.balance = Decimal::from_string("15.00");
    commission_.bonus_balance = Decimal::from_string("2.00");
    // The sum of the 15.00 balance and the 2.00 bonus. The 15.00 also stands in the referral
    // record's commission_balance, so the sample figures have to be edited together.
    commission_.available = Decimal::from_string("17.00");
    // Copied from the current plan, which therefore has to be filled before this point.
    commission_.plan_code = meta_.current.plan_code;
    commission_.plan_title = meta_.current.plan_title;
    commission_.plan_until = meta_.current.expires_at;
    commission_.rate_base = Decimal::from_string("0.0002");
    commission_.rate_effective = Decimal::from_string("0.00018");
    commission_.has_referral_discount = true;
}

// Matches the bare word or the word followed by a slash, so "/account/meta" belongs here and
// "/accounts" does not.
bool Desk::serves(const QString& path)
{
    return path == u"/account" || path.startsWith(u"/account/") || path == u"/wallet" || path.startsWith(u"/wallet/");
}

HttpResponse Desk::handle(const HttpRequest& request, std::int64_t now)
{
    try {
        if (PaymentsDesk::serves(request.path)) {
            // A freeze is checked for POST alone, so payment data can still be read while the
            // account is frozen.
            if (request.method == "POST") {
                security_.refuse_if_frozen(now);
            }
            return payments_.handle(request, now, books());
        }
        // Runs before any reply below is built, so those replies read the books after settlement
        // at this request's time.
        payments_.settle(now, books());
        // "/account/security/a/b" becomes four parts and the security desk gets "a/b". Reading
        // through value() yields an empty string for a missing part, where at() would fail on a
        // short path.
        const QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);
        if (parts.value(0) == u"wallet") {
            return wallet(request, parts, now);
        }
        if (parts.value(1) == u"security") {
            return security_.handle(request, parts.mid(2).join(u'/'), now);
        }
        return account(request, parts, now);
    } catch (const HttpResponse& refusal) {
        return refusal;
    }
}

HttpResponse Desk::account(const HttpRequest& r, const QStringList& parts, std::int64_t now)
{
    const QString tail = parts.mid(1).join(u'/');
    const QByteArray& m = r.method;
    if (m == "GET" && tail == u"meta") {
        // These fields are copies of state held elsewhere, so they are refreshed on each read;
        // without this the reply would show the balance from construction.
        meta_.has_pending_invoice.account = payments_.account_pending();
        meta_.has_pending_invoice.topup = payments_.topup_pending();
        meta_.referral.balance = referral_.wallet.balance;
        return ok(meta_);
    }
    if (m == "GET" && tail == u"referral") {
        return ok(referral_);
    }
    // Needs exactly three parts, so "/account/reports" alone or with a deeper tail falls through
    // to the 404.
    if (m == "GET" && parts.value(1) == u"reports" && parts.size() == 3) {
        return ReferralDesk::report(r, parts.at(2), meta_, now);
    }
    // The GET routes end here. not_found throws, so everything below can rely on the method being
    // POST.
    if (m != "POST") {
        not_found();
    }
    const Json body = body_of(r);
    if (tail == u"timezone") {
        // A missing or non-integer value counts as 0, which is UTC. Both bounds are accepted and
        // correspond to -12 and +14 hours.
        const std::int64_t minutes = int_of(body, "timezone").value_or(0);
        if (minutes < -720 || minutes > 840) {
            throw HttpResponse{422, refusal_body("the offset lies outside -720..840")};
        }
        timezone_ = minutes;
        return ok_json(Json{{"timezone", timezone_}});
    }
    if (tail == u"referral/code") {
        const QString uid = text_of(body, "uid");
        if (uid.isEmpty()) {
            throw HttpResponse{422, refusal_body("uid is required")};
        }
        return ok_json(Json{{"referrer_uid", uid.toStdString()}});
    }
    if (tail == u"referral/skip") {
        return ok_json(Json::object());
    }
    // Stands after the time zone and referrer routes, which therefore work during a freeze, and
    // before both money routes. An unknown POST path also passes this check before it reaches the
    // 404.
    security_.refuse_if_frozen(now);
    if (tail == u"referral/withdrawal") {
        // The challenges belong to the security desk, which lends its map to the callback by
        // reference, so the withdrawal works on the same set of codes as the security operations.
        return security_.confirm_with([&](std::map<QString, QString>& challenges) {
            return referral_desk_.withdraw(r, challenges, referral_, now);
        });
    }
    if (tail == u"referral/transfer") {
        // Changes the referral and commission records in one call, as a transfer concerns both.
        return referral_desk_.transfer(r, referral_, commission_);
    }
    not_found();
}

HttpResponse Desk::wallet(const HttpRequest& r, const QStringList& parts, std::int64_t)
{
    const QString tail = parts.mid(1).join(u'/');
    const QByteArray& m = r.method;
    if (m == "GET" && tail == u"commission") {
        return ok(commission_);
    }
    not_found();
}

}  // namespace qv::standin
