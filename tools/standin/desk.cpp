#include "desk.h"

#include "desk_replies.h"

#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QDateTime>
#include <QStringList>

namespace qv::standin {

using namespace qv::account_security;
using namespace qv::payments;
using namespace qv::standin::desk_replies;

Desk::Desk(std::uint64_t seed, std::int64_t pay_after_ms) : rng_(hash_of(seed, 0xde5c)), payments_(seed, pay_after_ms)
{
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    summary_.email = QStringLiteral("trader@example.com");
    LiveSession current;
    current.id = "1";
    current.current = true;
    current.app = "qv-term";
    current.os = "Linux";
    current.host = "this computer";
    current.created_at = at(now - 3 * 86400000LL);
    current.last_seen_at = at(now);
    current.ip = "127.0.0.1";
    LiveSession other = current;
    other.id = "2";
    other.current = false;
    other.os = "Windows 11";
    other.host = "office";
    other.ip = "198.51.100.23";
    other.country = "DE";
    other.last_seen_at = at(now - 7200000);
    sessions_ = {current, other};
    log_event("login", now - 3 * 86400000LL);
    log_event("login", now - 7200000);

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
            period.period_id = plan.id * 10 + months;
            period.months = months;
            period.months_label = QStringLiteral("%1 mo").arg(months);
            const int discount = months == 1 ? 0 : months == 3 ? 10 : 25;
            const Decimal total =
                (Decimal(monthly * months * (100 - discount)) / Decimal(100)).quantize(-2, wire::Rounding::half_even);
            period.total = total;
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
        const Decimal amount =
            (referral_.wallet.balance * Decimal(pct) / Decimal(100)).quantize(-2, wire::Rounding::down);
        referral_.withdrawal.presets.append(AmountPreset{pct, amount});
        referral_.transfer.presets.append(AmountPreset{pct, amount});
    }

    commission_.currency = QStringLiteral("USDT");
    commission_.balance = Decimal::from_string("15.00");
    commission_.bonus_balance = Decimal::from_string("2.00");
    commission_.available = Decimal::from_string("17.00");
    commission_.plan_code = meta_.current.plan_code;
    commission_.plan_title = meta_.current.plan_title;
    commission_.plan_until = meta_.current.expires_at;
    commission_.rate_base = Decimal::from_string("0.0002");
    commission_.rate_effective = Decimal::from_string("0.00018");
    commission_.has_referral_discount = true;
}

bool Desk::serves(const QString& path)
{
    return path == u"/account" || path.startsWith(u"/account/") || path == u"/wallet" || path.startsWith(u"/wallet/");
}

QString Desk::new_id(const char* prefix)
{
    return QString::fromLatin1(prefix) + QString::number(rng_.next() % 1000000000000ULL, 36);
}

void Desk::log_event(const char* kind, std::int64_t now)
{
    SecurityEvent event;
    event.id = QString::number(++next_id_);
    event.event = kind;
    event.at = at(now);
    event.ip = "127.0.0.1";
    events_.prepend(event);
}

void Desk::refuse_if_frozen(std::int64_t now) const
{
    if (summary_.frozen_until && summary_.frozen_until->toMSecsSinceEpoch() > now) {
        coded(403, "account_frozen", "the account is frozen",
              Json{{"until", summary_.frozen_until->toString(Qt::ISODate).toStdString()}});
    }
}

HttpResponse Desk::handle(const HttpRequest& request, std::int64_t now)
{
    try {
        if (PaymentsDesk::serves(request.path)) {
            if (request.method == "POST") {
                refuse_if_frozen(now);
            }
            return payments_.handle(request, now, books());
        }
        payments_.settle(now, books());
        const QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);
        if (parts.value(0) == u"wallet") {
            return wallet(request, parts, now);
        }
        if (parts.value(1) == u"security") {
            return security(request, parts, now);
        }
        return account(request, parts, now);
    } catch (const HttpResponse& refusal) {
        return refusal;
    }
}

HttpResponse Desk::security(const HttpRequest& r, const QStringList& parts, std::int64_t now)
{
    const QString tail = parts.mid(2).join(u'/');
    const QByteArray& m = r.method;
    if (m == "GET" && tail.isEmpty()) {
        return ok(summary_);
    }
    if (m == "GET" && tail == u"sessions") {
        return ok(SessionList{sessions_});
    }
    if (m == "GET" && tail == u"events") {
        // Pages of ten, newest first; the cursor is the id to start below.
        const QString before = r.query.queryItemValue(QStringLiteral("before"));
        EventsPage page;
        bool started = before.isEmpty();
        for (const SecurityEvent& e : events_) {
            if (!started) {
                started = e.id == before;
                continue;
            }
            if (page.events.size() == 10) {
                page.next_before = page.events.back().id;
                break;
            }
            page.events.append(e);
        }
        return ok(page);
    }
    if (m != "POST") {
        not_found();
    }
    const Json body = body_of(r);
    if (tail == u"challenge" || tail == u"challenge/resend") {
        QString id = text_of(body, "challenge");
        QString purpose = text_of(body, "purpose");
        if (tail == u"challenge") {
            if (purpose.isEmpty()) {
                throw HttpResponse{422, refusal_body("purpose is required")};
            }
            id = new_id("ch-");
            challenges_[id] = purpose;
        } else if (!challenges_.count(id)) {
            coded(404, "challenge_not_found", "no such challenge");
        } else {
            purpose = challenges_[id];
        }
        Challenge challenge;
        challenge.challenge = id;
        challenge.purpose = purpose;
        const bool totp = summary_.totp.enabled;
        challenge.method = QString::fromLatin1(totp ? METHOD_TOTP.data() : METHOD_EMAIL.data());
        if (!totp) {
            challenge.email = summary_.email;
            challenge.code_sent = true;
        }
        challenge.resend_after_s = 60;
        challenge.expires_in_s = 600;
        return ok(challenge);
    }
    if (tail == u"freeze") {
        const std::int64_t hours = std::clamp<std::int64_t>(int_of(body, "hours").value_or(6), 1, 720);
        const std::int64_t until = std::max<std::int64_t>(
            summary_.frozen_until ? summary_.frozen_until->toMSecsSinceEpoch() : 0, now + hours * 3600000);
        summary_.frozen_until = at(until);
        log_event("freeze", now);
        return ok(summary_);
    }
    if (tail == u"sessions/revoke" || tail == u"sessions/revoke_others") {
        const QString id = text_of(body, "session_id");
        sessions_.removeIf(
            [&](const LiveSession& s) { return !s.current && (tail.endsWith(u"others") || s.id == id); });
        log_event("session_revoked", now);
        return ok(SessionList{sessions_});
    }
    refuse_if_frozen(now);
    if (tail == u"totp/secret") {
        if (!challenges_.count(text_of(body, "challenge"))) {
            coded(404, "challenge_not_found", "no such challenge");
        }
        TotpSetup setup;
        setup.setup = new_id("ts-");
        static const char* base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
        for (int i = 0; i < 32; ++i) {
            setup.secret += QChar::fromLatin1(base32[rng_.between(0, 31)]);
        }
        setup.otpauth_uri =
            QStringLiteral("otpauth://totp/Quenvale:trader?secret=%1&issuer=Quenvale").arg(setup.secret);
        setup.expires_in_s = 600;
        setups_[setup.setup] = true;
        return ok(setup);
    }
    if (tail == u"totp/enable") {
        if (!setups_.count(text_of(body, "setup"))) {
            coded(404, "setup_not_found", "no such set-up");
        }
        summary_.totp.enabled = true;
        summary_.totp.since = at(now);
        log_event("totp_enabled", now);
        return ok(summary_);
    }
    if (tail == u"email/change" || tail == u"email/change/resend") {
        EmailChange change;
        if (tail == u"email/change") {
            change.change = new_id("ec-");
            email_changes_[change.change] = text_of(body, "email");
        } else {
            change.change = text_of(body, "change");
            if (!email_changes_.count(change.change)) {
                coded(404, "change_not_found", "no such change");
            }
        }
        change.email = email_changes_[change.change];
        change.code_sent = true;
        change.resend_after_s = 60;
        change.expires_in_s = 900;
        return ok(change);
    }
    if (tail == u"email/change/confirm") {
        const auto it = email_changes_.find(text_of(body, "change"));
        if (it == email_changes_.end()) {
            coded(404, "change_not_found", "no such change");
        }
        summary_.email = it->second;
        email_changes_.erase(it);
        log_event("email_changed", now);
        return ok(summary_);
    }
    if (tail == u"antiphishing") {
        summary_.antiphishing = text_of(body, "phrase");
        log_event("antiphishing_set", now);
        return ok(summary_);
    }
    not_found();
}

HttpResponse Desk::account(const HttpRequest& r, const QStringList& parts, std::int64_t now)
{
    const QString tail = parts.mid(1).join(u'/');
    const QByteArray& m = r.method;
    if (m == "GET" && tail == u"meta") {
        meta_.has_pending_invoice.account = payments_.account_pending();
        meta_.has_pending_invoice.topup = payments_.topup_pending();
        meta_.referral.balance = referral_.wallet.balance;
        return ok(meta_);
    }
    if (m == "GET" && tail == u"referral") {
        return ok(referral_);
    }
    if (m == "GET" && parts.value(1) == u"reports" && parts.size() == 3) {
        return ReferralDesk::report(r, parts.at(2), meta_, now);
    }
    if (m != "POST") {
        not_found();
    }
    const Json body = body_of(r);
    if (tail == u"timezone") {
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
    refuse_if_frozen(now);
    if (tail == u"referral/withdrawal") {
        return referral_desk_.withdraw(r, challenges_, referral_, now);
    }
    if (tail == u"referral/transfer") {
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
