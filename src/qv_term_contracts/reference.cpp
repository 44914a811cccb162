/*
 * Defines what is accepted as an exchange connection, a key test, an instrument lookup and their
 * results, each as a schema built on first use and shared afterwards. Rules for a single field,
 * such as length limits, sit in the field lists. The one rule that spans several fields, that a
 * key comes in exactly one form, is check_key_form, which the schemas for creating and for testing
 * a connection both run as an after hook.
 */
#include "qv_term_contracts/reference.h"

namespace qv::contracts {

namespace {

// Shared by the create and test inputs, so an envelope that passes the length limit in a key test
// also passes it when the connection is created.
constexpr int MAX_ENVELOPE = 16384;
// Limits the order text of a removal; it is separate from MAX_ENVELOPE, so either can change
// without the other.
constexpr int MAX_ORDER = 16384;

// Treats a missing text and an empty one alike. Nothing is trimmed, so a single space counts as
// set.
bool is_set(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

}  // namespace

// The presence of an envelope picks the branch. With one, no other key field may be filled;
// without one, both api_key and api_secret must be. A key "k" with secret "s" passes, with or
// without a passphrase; "k" alone ends in "key_form_missing".
void check_key_form(const std::optional<QString>& api_key, const std::optional<QString>& api_secret,
                    const std::optional<QString>& passphrase, const std::optional<QString>& envelope)
{
    // Tests presence only, so an empty envelope also takes this branch. The schemas refuse that
    // case themselves with min_len(1); a direct caller has to rule it out beforehand.
    if (envelope) {
        // A passphrase alone is enough to clash with the envelope. Empty texts do not clash, so a
        // form may send "" for an unused passphrase.
        if (is_set(api_key) || is_set(api_secret) || is_set(passphrase)) {
            wire::fail("key_form_both", "the exchange key comes either as an envelope or as fields, not both");
        }
    } else if (!is_set(api_key) || !is_set(api_secret)) {
        // The passphrase plays no part in this branch: sent alone, it also ends here.
        wire::fail("key_form_missing", "an exchange key is needed, as an envelope or as api_key and api_secret");
    }
}

const wire::Schema<AccountView>& AccountView::schema()
{
    using A = AccountView;
    static const wire::Schema<A> s(
        "AccountView", wire::field("id", &A::id, wire::REQUIRED), wire::field("exchange", &A::exchange, wire::REQUIRED),
        wire::field("uid", &A::uid, wire::REQUIRED), wire::field("label", &A::label, wire::REQUIRED),
        wire::field("has_credential", &A::has_credential, wire::REQUIRED), wire::field("key_ref", &A::key_ref),
        wire::field("signer", &A::signer), wire::field("maker_fee_perp", &A::maker_fee_perp),
        wire::field("taker_fee_perp", &A::taker_fee_perp), wire::field("maker_fee_spot", &A::maker_fee_spot),
        wire::field("taker_fee_spot", &A::taker_fee_spot));
    return s;
}

// `secret` is required although the struct starts it at false: a descriptor without the flag is
// refused instead of passing for a field that needs no masking.
const wire::Schema<AccountFieldDescriptor>& AccountFieldDescriptor::schema()
{
    using A = AccountFieldDescriptor;
    static const wire::Schema<A> s("AccountFieldDescriptor", wire::field("name", &A::name, wire::REQUIRED),
                                   wire::field("label", &A::label, wire::REQUIRED),
                                   wire::field("secret", &A::secret, wire::REQUIRED));
    return s;
}

// `account_fields` must be sent even when the list is empty, while `perp_quotes` may be left out.
// The fees here cover perp only; AccountView has spot fees as well.
const wire::Schema<ExchangeView>& ExchangeView::schema()
{
    using E = ExchangeView;
    static const wire::Schema<E> s(
        "ExchangeView", wire::field("code", &E::code, wire::REQUIRED), wire::field("name", &E::name, wire::REQUIRED),
        wire::field("enabled", &E::enabled, wire::REQUIRED), wire::field("perp", &E::perp, wire::REQUIRED),
        wire::field("spot", &E::spot, wire::REQUIRED), wire::field("maker_fee_perp", &E::maker_fee_perp),
        wire::field("taker_fee_perp", &E::taker_fee_perp),
        wire::field("account_fields", &E::account_fields, wire::REQUIRED),
        wire::field("requires_unified_account", &E::requires_unified_account),
        wire::field("perp_quotes", &E::perp_quotes));
    return s;
}

const wire::Schema<AccountCreateInput>& AccountCreateInput::schema()
{
    using A = AccountCreateInput;
    // The lambda runs at once, as part of the static's one-time initialisation. It is needed
    // because after() has to be called on a schema that is still mutable, before it becomes the
    // const static.
    static const wire::Schema<A> s = [] {
        // SECRET keeps a value out of the printed form, so a new field with key material needs it
        // too. The passphrase has no minimum length, so "" is accepted there but refused for
        // api_key, api_secret and envelope.
        wire::Schema<A> schema(
            "AccountCreateInput", wire::field("exchange", &A::exchange, wire::REQUIRED, wire::min_len(1)),
            wire::field("label", &A::label, wire::REQUIRED, wire::min_len(1)),
            wire::field("api_key", &A::api_key, wire::SECRET, wire::min_len(1)),
            wire::field("api_secret", &A::api_secret, wire::SECRET, wire::min_len(1)),
            wire::field("passphrase", &A::passphrase, wire::SECRET),
            wire::field("envelope", &A::envelope, wire::SECRET, wire::min_len(1), wire::max_len(MAX_ENVELOPE)),
            wire::field("maker_fee_perp", &A::maker_fee_perp), wire::field("taker_fee_perp", &A::taker_fee_perp),
            wire::field("maker_fee_spot", &A::maker_fee_spot), wire::field("taker_fee_spot", &A::taker_fee_spot),
            wire::field("no_withdraw_confirmed", &A::no_withdraw_confirmed),
            wire::field("terms_accepted", &A::terms_accepted), wire::field("terms_version", &A::terms_version),
            wire::field("terms_locale", &A::terms_locale));
        // Field rules see one field at a time. An input with an api_key but no api_secret
        // satisfies each of them, and only this hook refuses it.
        schema.after([](const A& m) { check_key_form(m.api_key, m.api_secret, m.passphrase, m.envelope); });
        return schema;
    }();
    return s;
}

// The key fields repeat the rules of AccountCreateInput. Change both together, or a key could pass
// the test and then be refused when the connection is created.
const wire::Schema<AccountTestInput>& AccountTestInput::schema()
{
    using A = AccountTestInput;
    static const wire::Schema<A> s = [] {
        wire::Schema<A> schema(
            "AccountTestInput", wire::field("exchange", &A::exchange, wire::REQUIRED, wire::min_len(1)),
            wire::field("api_key", &A::api_key, wire::SECRET, wire::min_len(1)),
            wire::field("api_secret", &A::api_secret, wire::SECRET, wire::min_len(1)),
            wire::field("passphrase", &A::passphrase, wire::SECRET),
            wire::field("envelope", &A::envelope, wire::SECRET, wire::min_len(1), wire::max_len(MAX_ENVELOPE)));
        schema.after([](const A& m) { check_key_form(m.api_key, m.api_secret, m.passphrase, m.envelope); });
        return schema;
    }();
    return s;
}

// The label is required, so an edit that changes only a fee must send it as well. There are no key
// fields, so the key cannot be replaced through this input.
const wire::Schema<AccountUpdateInput>& AccountUpdateInput::schema()
{
    using A = AccountUpdateInput;
    static const wire::Schema<A> s(
        "AccountUpdateInput", wire::field("label", &A::label, wire::REQUIRED, wire::min_len(1)),
        wire::field("maker_fee_perp", &A::maker_fee_perp), wire::field("taker_fee_perp", &A::taker_fee_perp),
        wire::field("maker_fee_spot", &A::maker_fee_spot), wire::field("taker_fee_spot", &A::taker_fee_spot));
    return s;
}

// The order may be left out, but when it is sent it must not be empty or longer than MAX_ORDER.
const wire::Schema<AccountDeleteInput>& AccountDeleteInput::schema()
{
    static const wire::Schema<AccountDeleteInput> s(
        "AccountDeleteInput",
        wire::field("order", &AccountDeleteInput::order, wire::OPTIONAL, wire::min_len(1), wire::max_len(MAX_ORDER)));
    return s;
}

// No right is required, and the struct starts all three at `unknown`. Code that reads them must
// not take `unknown` for `denied`.
const wire::Schema<KeyPermissions>& KeyPermissions::schema()
{
    using K = KeyPermissions;
    static const wire::Schema<K> s("KeyPermissions", wire::field("perp_trade", &K::perp_trade),
                                   wire::field("spot_trade", &K::spot_trade), wire::field("withdraw", &K::withdraw));
    return s;
}

// A failed test is a valid record with `ok` false, not a parse error, so callers must look at
// `ok`. `code` is a plain text here, with empty meaning none, whereas InstrumentResolveResult has
// an optional one.
const wire::Schema<AccountTestResult>& AccountTestResult::schema()
{
    using A = AccountTestResult;
    static const wire::Schema<A> s(
        "AccountTestResult", wire::field("ok", &A::ok, wire::REQUIRED),
        wire::field("detail", &A::detail, wire::REQUIRED), wire::field("permissions", &A::permissions),
        wire::field("hedge_required", &A::hedge_required), wire::field("position_mode", &A::position_mode),
        wire::field("code", &A::code), wire::field("params", &A::params));
    return s;
}

// `hedge_supported` has three states: yes, no and not stated. Test that it has a value before
// reading it.
const wire::Schema<AccountPositionMode>& AccountPositionMode::schema()
{
    using A = AccountPositionMode;
    static const wire::Schema<A> s("AccountPositionMode", wire::field("ok", &A::ok, wire::REQUIRED),
                                   wire::field("detail", &A::detail, wire::REQUIRED),
                                   wire::field("required", &A::required), wire::field("mode", &A::mode),
                                   wire::field("hedge_supported", &A::hedge_supported));
    return s;
}

const wire::Schema<EgressIps>& EgressIps::schema()
{
    static const wire::Schema<EgressIps> s("EgressIps", wire::field("ips", &EgressIps::ips));
    return s;
}

// Only `ok` is required. The amounts are optional, so a missing balance stays distinct from a
// balance of zero; check each for a value before using it.
const wire::Schema<AccountBalance>& AccountBalance::schema()
{
    using A = AccountBalance;
    static const wire::Schema<A> s("AccountBalance", wire::field("ok", &A::ok, wire::REQUIRED),
                                   wire::field("available", &A::available), wire::field("total", &A::total),
                                   wire::field("currency", &A::currency), wire::field("detail", &A::detail));
    return s;
}

const wire::Schema<InstrumentView>& InstrumentView::schema()
{
    using I = InstrumentView;
    static const wire::Schema<I> s(
        "InstrumentView", wire::field("id", &I::id, wire::REQUIRED),
        wire::field("exchange", &I::exchange, wire::REQUIRED), wire::field("symbol", &I::symbol, wire::REQUIRED),
        wire::field("market", &I::market, wire::REQUIRED), wire::field("base", &I::base, wire::REQUIRED),
        wire::field("quote", &I::quote, wire::REQUIRED), wire::field("base_multiplier", &I::base_multiplier));
    return s;
}

// The struct starts `market` at perp, so a spot lookup has to name its market.
const wire::Schema<InstrumentResolveInput>& InstrumentResolveInput::schema()
{
    using I = InstrumentResolveInput;
    static const wire::Schema<I> s(
        "InstrumentResolveInput", wire::field("exchange", &I::exchange, wire::REQUIRED, wire::min_len(1)),
        wire::field("symbol", &I::symbol, wire::REQUIRED, wire::min_len(1)), wire::field("market", &I::market));
    return s;
}

// The schema does not tie `ok` to `instrument`: a record with `ok` true and no instrument is
// valid, so check both. An instrument that is present must meet the required fields of
// InstrumentView. `api_tradable` starts as true in the struct, so a refusal to trade has to be
// stated explicitly.
const wire::Schema<InstrumentResolveResult>& InstrumentResolveResult::schema()
{
    using I = InstrumentResolveResult;
    static const wire::Schema<I> s(
        "InstrumentResolveResult", wire::field("ok", &I::ok, wire::REQUIRED),
        wire::field("detail", &I::detail, wire::REQUIRED), wire::field("code", &I::code),
        wire::field("params", &I::params), wire::field("canonical", &I::canonical),
        wire::field("instrument", &I::instrument), wire::field("suggested_min_base", &I::suggested_min_base),
        wire::field("step_base", &I::step_base), wire::field("last_price", &I::last_price),
        wire::field("account_kind", &I::account_kind), wire::field("base_multiplier", &I::base_multiplier),
        wire::field("api_tradable", &I::api_tradable));
    return s;
}

}  // namespace qv::contracts
