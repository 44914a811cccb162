/*
 * Maps the wallet service's JSON records onto C++ structs, one field table per record. Each table
 * pairs a JSON key with a member pointer and flags; the model codec calls schema() whenever it
 * reads, writes, prints or checks such a record. Records nest through the same codecs, so an
 * answer that holds an invoice goes through the invoice's own table.
 */
#include "qv_term_desktop/wallet/records.h"

namespace qv::wallet {

namespace {

using wire::field;
using wire::REQUIRED;

// Lets an integer arrive as quoted text: "42" reads as 42, while "4.5" fails with rule "int".
// Without the flag, quoted text fails as a wrong type. Only the integer reader looks at it.
constexpr unsigned INT = wire::INT_TEXT;
constexpr unsigned REQUIRED_INT = wire::REQUIRED | wire::INT_TEXT;

}  // namespace

// The exact return type matters: the Model concept accepts a type only if schema() gives a const
// reference to its own Schema.
const wire::Schema<CommissionBalance>& CommissionBalance::schema()
{
    using M = CommissionBalance;
    // Built once, on the first call, and safe if threads race to it; being static keeps the
    // returned reference valid.
    static const wire::Schema<M> s(
        "CommissionBalance", field("currency", &M::currency, REQUIRED), field("balance", &M::balance, REQUIRED),
        field("bonus_balance", &M::bonus_balance, REQUIRED), field("available", &M::available, REQUIRED),
        field("plan_code", &M::plan_code), field("plan_title", &M::plan_title), field("plan_until", &M::plan_until),
        field("rate_base", &M::rate_base), field("rate_effective", &M::rate_effective),
        field("has_referral_discount", &M::has_referral_discount));
    return s;
}

const wire::Schema<TopupMethod>& TopupMethod::schema()
{
    using M = TopupMethod;
    static const wire::Schema<M> s("TopupMethod", field("id", &M::id, REQUIRED_INT), field("code", &M::code, REQUIRED),
                                   field("kind", &M::kind));
    return s;
}

const wire::Schema<TopupNetwork>& TopupNetwork::schema()
{
    using M = TopupNetwork;
    static const wire::Schema<M> s(
        "TopupNetwork", field("chain_asset_id", &M::chain_asset_id, REQUIRED_INT),
        field("currency_id", &M::currency_id, REQUIRED_INT), field("currency_code", &M::currency_code, REQUIRED),
        field("chain_id", &M::chain_id, REQUIRED_INT), field("chain_name", &M::chain_name, REQUIRED),
        field("chain_short_name", &M::chain_short_name), field("contract_address", &M::contract_address),
        field("decimals", &M::decimals, INT));
    return s;
}

const wire::Schema<TopupOptions>& TopupOptions::schema()
{
    using M = TopupOptions;
    // No field is REQUIRED here. List codecs hand their flags to each item, so INT also covers
    // numbers inside a list.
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
    // Only id and status are REQUIRED.
    static const wire::Schema<M> s(
        "TopupInvoice", field("id", &M::id, REQUIRED_INT), field("status", &M::status, REQUIRED),
        field("paid", &M::paid), field("amount", &M::amount), field("received", &M::received),
        field("currency_id", &M::currency_id, INT), field("currency_code", &M::currency_code),
        field("chain_asset_id", &M::chain_asset_id, INT), field("chain_name", &M::chain_name),
        field("chain_short_name", &M::chain_short_name), field("address", &M::address),
        field("contract_address", &M::contract_address), field("expires_at", &M::expires_at));
    return s;
}

const wire::Schema<TopupInvoiceAnswer>& TopupInvoiceAnswer::schema()
{
    using M = TopupInvoiceAnswer;
    // Not REQUIRED here, unlike in CreatedTopupAnswer, where the invoice is the whole point of the
    // answer.
    static const wire::Schema<M> s("TopupInvoiceAnswer", field("invoice", &M::invoice));
    return s;
}

const wire::Schema<CreatedTopupAnswer>& CreatedTopupAnswer::schema()
{
    using M = CreatedTopupAnswer;
    static const wire::Schema<M> s("CreatedTopupAnswer", field("invoice", &M::invoice, REQUIRED));
    return s;
}

}  // namespace qv::wallet
