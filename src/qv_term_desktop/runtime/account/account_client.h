#pragma once

// The REST client of the account service (paths "/account..." under the sign-in base address):
// the account meta, subscription and gift invoices with promo codes, gifts, payment from the
// referral balance, the referral programme, report downloads, the account's time zone and the
// inviter code. Refusals are AccountApiError. Make one client per action and close it after;
// the destructor closes it as well.
//
// Every request carries the interface language as `lang`: in the JSON body when there is one,
// else in the query. Keys whose value is null are left out of both; false, 0 and empty texts go.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/account/account_errors.h"
#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/runtime/account/report_file.h"
#include "qv_term_desktop/runtime/account/rest_session.h"

#include <nlohmann/json.hpp>

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace qv::account {

struct AccountApiOptions {
    QString base_url;
    QString token;
    std::chrono::milliseconds timeout{30000};
    // The interface language ("en" or "ru"); the current one when empty.
    std::function<QString()> lang;
};

// What create_invoice sends; unset optionals are left out of the body.
struct NewInvoice {
    std::int64_t plan_id = 0;
    std::int64_t period_id = 0;
    std::int64_t chain_asset_id = 0;
    std::optional<std::int64_t> currency_id;
    QString purpose = QStringLiteral("subscription");
    std::optional<QString> gift_mode;
    std::optional<QString> recipient_uid;
    bool confirm_replace = false;
};

// The period of a report: a preset (whole days, 0 for all time) or dates, never both.
struct ReportPeriod {
    std::optional<std::int64_t> preset;
    std::optional<QDate> date_from;
    std::optional<QDate> date_to;
};

class AccountApiClient {
public:
    explicit AccountApiClient(AccountApiOptions options);

    async::Task<AccountMeta> meta();
    // The invoice with that id, or the account's current one (which may be paid); none when the
    // answer has no invoice.
    async::Task<std::optional<AccountInvoice>> invoice(std::optional<std::int64_t> id = std::nullopt);
    async::Task<RecipientCheck> recipient(QString uid);
    async::Task<QList<Gift>> gifts();
    // Throws std::invalid_argument before any request when a preset comes with a date, or when
    // the code is empty, "." or "..".
    async::Task<ReportFile> report(QString code, ReportPeriod period = {});
    async::Task<AccountInvoice> create_invoice(NewInvoice request);
    async::Task<PromoResult> apply_promo(QString code, std::optional<std::int64_t> invoice_id = std::nullopt);
    async::Task<CancelResult> cancel_invoice(std::optional<std::int64_t> id = std::nullopt);
    // An empty code is left out.
    async::Task<BalancePayment> pay_from_balance(std::int64_t plan_id, std::int64_t period_id,
                                                 std::optional<QString> code = std::nullopt,
                                                 std::optional<QString> request_id = std::nullopt);
    async::Task<ReferralInfo> referral();
    async::Task<WithdrawalCreated> create_withdrawal(wire::Decimal amount, QString address, QString request_id,
                                                     std::optional<QString> challenge = std::nullopt,
                                                     std::optional<QString> code = std::nullopt);
    async::Task<TransferDone> transfer_to_commission(wire::Decimal amount, QString request_id);
    // The offset (minutes east of UTC) the service accepted.
    async::Task<std::int64_t> set_timezone(std::int64_t minutes);
    // The inviter's uid as the service attached it.
    async::Task<QString> apply_referral_code(QString uid);
    async::Task<> skip_referral();

    void aclose() { session_.close(); }
    bool closed() const { return session_.closed(); }

    // A query key and a value that may be null (then left out).
    using QueryItem = QPair<QString, std::optional<QString>>;

private:
    // One request: the reply when it is 2xx, else AccountApiError.
    async::Task<net::HttpReply> exchange(QByteArray method, QString path, std::optional<nlohmann::ordered_json> body,
                                         QList<QueryItem> query);
    // The same, answering with the JSON text of the body ("{}" for an empty one).
    async::Task<QByteArray> call(QByteArray method, QString path, std::optional<nlohmann::ordered_json> body,
                                 QList<QueryItem> query = {});

    account::Session session_;
    std::function<QString()> lang_;
};

// Makes a client, reads the invoice, and closes the client whatever happens.
async::Task<std::optional<AccountInvoice>> ask_account_invoice(QString base_url, QString token,
                                                               std::optional<std::int64_t> id);

}  // namespace qv::account
