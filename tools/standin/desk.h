#pragma once

// The account side of the service behind the sign-in base address: account security (summary,
// code challenges, authenticator, e-mail, anti-phishing phrase, freeze, sessions, journal), the
// account (plans, invoices with payment detection, gifts, referral balance, reports, time zone)
// and the commission wallet. The account security is the security desk's.

#include "payments_desk.h"
#include "referral_desk.h"
#include "security_desk.h"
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
    HttpResponse account(const HttpRequest& r, const QStringList& parts, std::int64_t now);
    HttpResponse wallet(const HttpRequest& r, const QStringList& parts, std::int64_t now);
    AccountBooks books() { return {meta_, referral_, commission_}; }

    SecurityDesk security_;
    qv::account::AccountMeta meta_;
    qv::account::ReferralInfo referral_;
    qv::account::CommissionBalance commission_;
    PaymentsDesk payments_;
    ReferralDesk referral_desk_;
    std::int64_t next_id_ = 100;
    std::int64_t timezone_ = 180;
};

}  // namespace qv::standin
