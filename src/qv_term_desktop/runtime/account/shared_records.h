#pragma once

// Records that the account service and the commission wallet answer with alike: the ways to pay,
// the payable currencies on their chains, and the answers that wrap one invoice.

#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::account {

// Payment-method kinds: a transfer to an invoice address, or payment from the referral balance.
inline constexpr std::string_view KIND_CRYPTO = "crypto_wallet";
inline constexpr std::string_view KIND_BALANCE = "internal_balance";

// What both services' schemas are written with: their integers may also come as integral text.
namespace schema_terms {
using wire::field;
using wire::REQUIRED;
inline constexpr unsigned INT = wire::INT_TEXT;
inline constexpr unsigned REQUIRED_INT = wire::REQUIRED | wire::INT_TEXT;
}  // namespace schema_terms

struct PaymentMethod {
    std::int64_t id = 0;
    QString code;
    QString kind;  // KIND_CRYPTO or KIND_BALANCE
    static const wire::Schema<PaymentMethod>& schema();
};

// Whether a network must name its currency and chain: the wallet insists, the account service
// may leave them out.
enum class ChainNames { optional, required };

// A payable currency on one chain.
template <ChainNames NAMES>
struct ChainNetwork {
    std::int64_t chain_asset_id = 0;
    std::int64_t currency_id = 0;
    QString currency_code;
    std::int64_t chain_id = 0;
    QString chain_name;
    QString chain_short_name;
    std::optional<QString> contract_address;
    std::optional<std::int64_t> decimals;
    static const wire::Schema<ChainNetwork>& schema();
};

extern template struct ChainNetwork<ChainNames::optional>;
extern template struct ChainNetwork<ChainNames::required>;

// Where and how an invoice is paid: the part that subscription, gift and top-up invoices share.
struct InvoicePayment {
    std::optional<std::int64_t> currency_id;
    std::optional<QString> currency_code;
    std::optional<std::int64_t> chain_asset_id;
    std::optional<QString> chain_name;
    std::optional<QString> chain_short_name;
    std::optional<QString> address;
    std::optional<QString> contract_address;
    std::optional<QDateTime> expires_at;
    static const wire::Schema<InvoicePayment>& schema();
};

// An answer that wraps one invoice which may be null or missing, where the account may have none.
template <class Invoice>
struct InvoiceAnswerOf {
    std::optional<Invoice> invoice;
    static const wire::Schema<InvoiceAnswerOf>& schema()
    {
        static const wire::Schema<InvoiceAnswerOf> s("InvoiceAnswer",
                                                     wire::field("invoice", &InvoiceAnswerOf::invoice));
        return s;
    }
};

// The answer to creating an invoice: the invoice must be there.
template <class Invoice>
struct CreatedInvoiceAnswerOf {
    Invoice invoice;
    static const wire::Schema<CreatedInvoiceAnswerOf>& schema()
    {
        static const wire::Schema<CreatedInvoiceAnswerOf> s(
            "CreatedInvoiceAnswer", wire::field("invoice", &CreatedInvoiceAnswerOf::invoice, wire::REQUIRED));
        return s;
    }
};

}  // namespace qv::account
