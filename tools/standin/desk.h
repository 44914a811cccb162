#pragma once

// The account side of the service behind the sign-in base address: account security (summary,
// code challenges, authenticator, e-mail, anti-phishing phrase, freeze, sessions, journal), the
// account (plans, invoices with payment detection, gifts, referral balance, reports, time zone)
// and the commission wallet. Codes sent "by mail" are not checked: any code is taken.

#include "payments_desk.h"
#include "referral_desk.h"
#include "server_http.h"

#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/runtime/account/wallet_records.h"

#include "sim_random.h"

#include <cstdint>
#include <map>
#include <optional>

namespace qv::standin {

class Desk {
public:
    explicit Desk(std::uint64_t seed, std::int64_t pay_after_ms = PaymentsDesk::DEFAULT_PAY_AFTER_MS);

    // Whether the path belongs to the account side ("/account...", "/wallet...").
    static bool serves(const QString& path);
    HttpResponse handle(const HttpRequest& request, std::int64_t now_ms);

private:
    HttpResponse security(const HttpRequest& r, const QStringList& parts, std::int64_t now);
    HttpResponse account(const HttpRequest& r, const QStringList& parts, std::int64_t now);
    HttpResponse wallet(const HttpRequest& r, const QStringList& parts, std::int64_t now);
    AccountBooks books() { return {meta_, referral_, commission_}; }
    void log_event(const char* kind, std::int64_t now);
    void refuse_if_frozen(std::int64_t now) const;
    QString new_id(const char* prefix);

    Rng rng_;
    account_security::SecuritySummary summary_;
    QList<account_security::LiveSession> sessions_;
    QList<account_security::SecurityEvent> events_;  // newest first
    std::map<QString, QString> challenges_;          // id -> purpose
    std::map<QString, QString> email_changes_;       // id -> new address
    std::map<QString, bool> setups_;
    payments::AccountMeta meta_;
    payments::ReferralInfo referral_;
    wallet::CommissionBalance commission_;
    PaymentsDesk payments_;
    ReferralDesk referral_desk_;
    std::int64_t next_id_ = 100;
    std::int64_t timezone_ = 180;
};

}  // namespace qv::standin
