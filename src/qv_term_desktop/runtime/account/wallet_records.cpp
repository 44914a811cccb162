/*
 * Maps the wallet's answers to records, using the shared flags so that integers may come as text.
 * Decimal members take no INT flag.
 */
#include "qv_term_desktop/runtime/account/wallet_records.h"

namespace qv::account {

using namespace account::schema_terms;

const wire::Schema<CommissionBalance>& CommissionBalance::schema()
{
    using M = CommissionBalance;
    // The currency and the three amounts are required, so a missing balance is not taken for zero.
    // Plan and rates may be absent, and their optionals then stay empty.
    static const wire::Schema<M> s(
        "CommissionBalance", field("currency", &M::currency, REQUIRED), field("balance", &M::balance, REQUIRED),
        field("bonus_balance", &M::bonus_balance, REQUIRED), field("available", &M::available, REQUIRED),
        field("plan_code", &M::plan_code), field("plan_title", &M::plan_title), field("plan_until", &M::plan_until),
        field("rate_base", &M::rate_base), field("rate_effective", &M::rate_effective),
        field("has_referral_discount", &M::has_referral_discount));
    return s;
}

const wire::Schema<TopupOptions>& TopupOptions::schema()
{
    using M = TopupOptions;
    // No field is required. An answer without limits leaves the minimum at 1 and the maximum at 0,
    // a range that admits no amount. INT on presets concerns the numbers in the list.
    static const wire::Schema<M> s(
        "TopupOptions", field("methods", &M::methods), field("networks", &M::networks),
        field("presets", &M::presets, INT), field("min_amount", &M::min_amount), field("max_amount", &M::max_amount),
        field("invoice_timeout_minutes", &M::invoice_timeout_minutes, INT), field("support_url", &M::support_url),
        field("default_chain_short_name", &M::default_chain_short_name));
    return s;
}

const wire::Schema<TopupInvoice>& TopupInvoice::schema()
{
    using M = TopupInvoice;
    // The payment fields lie beside id and status in the same JSON object, not in a nested one;
    // inherit adds them from the base record's schema.
    static const wire::Schema<M> s("TopupInvoice", field("id", &M::id, REQUIRED_INT),
                                   field("status", &M::status, REQUIRED), field("paid", &M::paid),
                                   field("amount", &M::amount), field("received", &M::received),
                                   wire::inherit(account::InvoicePayment::schema()));
    return s;
}

}  // namespace qv::account
