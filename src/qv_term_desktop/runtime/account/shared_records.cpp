/*
 * Defines the schemas of payment records used by more than one service. Flags with INT let an
 * integer arrive as integral text, so both 12 and "12" can fill an id.
 */
#include "qv_term_desktop/runtime/account/shared_records.h"

namespace qv::account {

using namespace schema_terms;

const wire::Schema<PaymentMethod>& PaymentMethod::schema()
{
    using M = PaymentMethod;
    static const wire::Schema<M> s("PaymentMethod", field("id", &M::id, REQUIRED_INT),
                                   field("code", &M::code, REQUIRED), field("kind", &M::kind));
    return s;
}

const wire::Schema<InvoicePayment>& InvoicePayment::schema()
{
    using M = InvoicePayment;
    // Nothing is required, so an invoice without an address or expiry still has a place for what
    // it does bring. TopupInvoice inherits this list, and a change here reaches it too.
    static const wire::Schema<M> s(
        "InvoicePayment", field("currency_id", &M::currency_id, INT), field("currency_code", &M::currency_code),
        field("chain_asset_id", &M::chain_asset_id, INT), field("chain_name", &M::chain_name),
        field("chain_short_name", &M::chain_short_name), field("address", &M::address),
        field("contract_address", &M::contract_address), field("expires_at", &M::expires_at));
    return s;
}

template <ChainNames NAMES>
const wire::Schema<ChainNetwork<NAMES>>& ChainNetwork<NAMES>::schema()
{
    using M = ChainNetwork;
    constexpr bool strict = NAMES == ChainNames::required;
    // Chosen at compile time: chain_id below gets REQUIRED with INT for the strict form and
    // OPTIONAL with INT for the other. Each instantiation has its own static schema.
    constexpr unsigned name = strict ? REQUIRED : wire::OPTIONAL;
    static const wire::Schema<M> s(
        strict ? "TopupNetwork" : "AccountNetwork", field("chain_asset_id", &M::chain_asset_id, REQUIRED_INT),
        field("currency_id", &M::currency_id, REQUIRED_INT), field("currency_code", &M::currency_code, name),
        field("chain_id", &M::chain_id, name | INT), field("chain_name", &M::chain_name, name),
        field("chain_short_name", &M::chain_short_name), field("contract_address", &M::contract_address),
        field("decimals", &M::decimals, INT));
    return s;
}

// The body of schema() is visible in this source alone, so both forms are instantiated here, after
// it. Another ChainNames value needs its line here and in the header.
template struct ChainNetwork<ChainNames::optional>;
template struct ChainNetwork<ChainNames::required>;

}  // namespace qv::account
