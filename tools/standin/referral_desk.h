#pragma once

// The referral side of the stand-in's account desk: withdrawals confirmed by a code challenge
// (the code is always 123456), transfers to the commission balance, both idempotent by their
// request id, and account reports served as CSV files named by the service.

#include "server_http.h"

#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/runtime/account/wallet_records.h"

#include <QString>

#include <cstdint>
#include <map>

namespace qv::standin {

class ReferralDesk {
public:
    static constexpr const char* CODE = "123456";
    static constexpr int ATTEMPTS = 5;

    // POST "/account/referral/withdrawal"; `challenges` maps challenge ids to their purpose and
    // loses the one a withdrawal uses up.
    HttpResponse withdraw(const HttpRequest& r, std::map<QString, QString>& challenges,
                          qv::account::ReferralInfo& referral, std::int64_t now);
    // POST "/account/referral/transfer".
    HttpResponse transfer(const HttpRequest& r, qv::account::ReferralInfo& referral,
                          qv::account::CommissionBalance& commission);
    // GET "/account/reports/{code}" with `preset` (days, 0 for all time) or `from` and `to`.
    static HttpResponse report(const HttpRequest& r, const QString& code, const qv::account::AccountMeta& meta,
                               std::int64_t now);

private:
    // What a request id was first used for, and the answer it got.
    struct Done {
        QString what;
        HttpResponse answer;
    };
    std::map<QString, Done> done_;
    std::map<QString, int> attempts_;  // challenge id -> wrong codes so far
    std::int64_t next_id_ = 500;
};

}  // namespace qv::standin
