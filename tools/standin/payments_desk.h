#pragma once

// The payments of the account side: subscription and gift invoices on the account's networks
// (found paid a while after they were made), one valid promo code, gift recipients (one known
// user), the gifts bought, payment from the referral balance with request ids, and the
// commission wallet's top-up options and invoices.

#include "server_http.h"

#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/runtime/account/wallet_records.h"

#include "sim_random.h"

#include <cstdint>
#include <map>
#include <optional>

namespace qv::standin {

// The account's state the payments read and change, held by the account desk.
struct AccountBooks {
    qv::account::AccountMeta& meta;
    qv::account::ReferralInfo& referral;
    qv::account::CommissionBalance& commission;
};

class PaymentsDesk {
public:
    // Invoices are found paid this long after they were made, unless said otherwise.
    static constexpr std::int64_t DEFAULT_PAY_AFTER_MS = 20000;
    // The one promo code that works, for 10 % off.
    static constexpr const char* PROMO_CODE = "WELCOME10";
    // The one user a gift can be sent to by id, and the account's own id.
    static constexpr const char* KNOWN_UID = "1234567890";
    static constexpr const char* OWN_UID = "1000000001";

    PaymentsDesk(std::uint64_t seed, std::int64_t pay_after_ms);

    static bool serves(const QString& path);
    HttpResponse handle(const HttpRequest& request, std::int64_t now_ms, AccountBooks books);
    // Turns the invoices whose time has come paid, with what that buys.
    void settle(std::int64_t now_ms, AccountBooks books);

    bool account_pending() const;
    bool topup_pending() const;

private:
    HttpResponse account(const HttpRequest& r, const QString& tail, std::int64_t now, AccountBooks books);
    HttpResponse topup(const HttpRequest& r, const QString& tail, std::int64_t now, AccountBooks books);
    HttpResponse create_invoice(const HttpRequest& r, std::int64_t now, AccountBooks books);
    HttpResponse pay_from_balance(const HttpRequest& r, std::int64_t now, AccountBooks books);
    void extend_subscription(const qv::account::Plan& plan, std::int64_t months, std::int64_t now, AccountBooks books);
    QString new_address(const QString& chain);

    struct BalanceRequest {
        std::int64_t plan_id = 0;
        std::int64_t period_id = 0;
        qv::account::BalancePayment payment;
    };

    Rng rng_;
    std::int64_t pay_after_ms_;
    std::int64_t next_id_ = 500;
    std::map<std::int64_t, qv::account::AccountInvoice> invoices_;
    std::optional<std::int64_t> current_;  // the latest account invoice
    std::map<std::int64_t, std::int64_t> paid_at_ms_;
    std::map<std::int64_t, qv::account::TopupInvoice> topups_;
    std::optional<std::int64_t> current_topup_;
    QList<qv::account::Gift> gifts_;
    std::map<QString, BalanceRequest> balance_requests_;
};

}  // namespace qv::standin
