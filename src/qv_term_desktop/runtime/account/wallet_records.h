#pragma once

// What the commission wallet answers with: the balance with the account's plan and commission
// rate, the top-up options and top-up invoices. Integers also accept integral text.

#include "qv_term_desktop/runtime/account/shared_records.h"
#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv::account {

using wire::Decimal;

// The answer of "/wallet/commission".
struct CommissionBalance {
    QString currency;
    Decimal balance;
    Decimal bonus_balance;
    Decimal available;
    std::optional<QString> plan_code;
    std::optional<QString> plan_title;
    std::optional<QDateTime> plan_until;
    std::optional<Decimal> rate_base;
    std::optional<Decimal> rate_effective;
    bool has_referral_discount = false;
    static const wire::Schema<CommissionBalance>& schema();
};

using TopupMethod = account::PaymentMethod;
// A payable currency on one chain; the wallet requires its currency and chain names.
using TopupNetwork = account::ChainNetwork<account::ChainNames::required>;

// The answer of "/wallet/topup/options". Amounts from `min_amount` to `max_amount` inclusive are
// accepted, so an answer without `max_amount` (0) admits none.
struct TopupOptions {
    QList<TopupMethod> methods;
    QList<TopupNetwork> networks;
    QList<std::int64_t> presets;
    Decimal min_amount = Decimal(1);
    Decimal max_amount = Decimal(0);
    std::int64_t invoice_timeout_minutes = 30;
    QString support_url;
    QString default_chain_short_name;
    static const wire::Schema<TopupOptions>& schema();
};

struct TopupInvoice : account::InvoicePayment {
    std::int64_t id = 0;
    QString status;
    bool paid = false;
    std::optional<Decimal> amount;
    Decimal received = Decimal(0);
    static const wire::Schema<TopupInvoice>& schema();
};

using TopupInvoiceAnswer = account::InvoiceAnswerOf<TopupInvoice>;
using CreatedTopupAnswer = account::CreatedInvoiceAnswerOf<TopupInvoice>;

}  // namespace qv::account
