/*
 * Works out what a binding's mandate has to contain and whether the one already given still holds.
 * The account and instrument lists passed in turn a configuration or a saved binding into mandate
 * legs, and build wraps those legs for signing later. In the other direction, state checks the
 * stored receipts against the keys of each signer behind the keyed legs, and needs_signature
 * combines that verdict with covered_change. Nothing is kept between calls, so a verdict is only
 * as fresh as the lists and keys handed in.
 */
#include "qv_term_desktop/runtime/signing/sign_state.h"

#include "qv_term_desktop/runtime/signing/refusals.h"
#include "qv_term_desktop/wire/enums.h"

namespace qv::signing {

namespace {

// Holds references into the caller's configuration or binding, so it must not outlive the call it
// is built for.
struct LegFields {
    const std::optional<QUuid>& account_id;
    const QUuid& instrument_id;
    const std::optional<wire::Decimal>& leverage;
};

std::optional<identity::MandateLeg> leg_of(const LegFields& leg, const Accounts& accounts,
                                           const Instruments& instruments)
{
    const auto account = keyed_account(leg.account_id, accounts);
    if (!account) {
        return std::nullopt;  // no connection, or one without an exchange credential
    }
    // Position limits stay out of the mandate while the limit form is switched off.
    if (!account->key_ref || account->key_ref->isEmpty()) {
        // A keyed account that lacks its key reference stops the whole build. Skipping it like an
        // unkeyed leg would give a mandate that silently leaves out an account able to trade.
        throw MandateGap(QStringLiteral("no_key"));
    }
    const contracts::InstrumentView* instrument = nullptr;
    for (const auto& candidate : instruments) {
        if (candidate.id == leg.instrument_id) {
            instrument = &candidate;
            break;
        }
    }
    if (!instrument) {
        throw MandateGap(QStringLiteral("no_instrument"));
    }
    return identity::MandateLeg{*account->key_ref,  instrument->exchange, wire::enum_qtext(instrument->market),
                                instrument->symbol, std::nullopt,         leg.leverage};
}

QList<identity::MandateLeg> legs_of(const LegFields& a, const LegFields& b, const Accounts& accounts,
                                    const Instruments& instruments)
{
    QList<identity::MandateLeg> legs;
    for (const LegFields* leg : {&a, &b}) {
        if (auto made = leg_of(*leg, accounts, instruments)) {
            legs.append(std::move(*made));
        }
    }
    return legs;
}

bool same_number(const std::optional<wire::Decimal>& a, const std::optional<wire::Decimal>& b)
{
    // Two absent values count as equal, and an absent one differs from every number: null and null
    // match, null and 5 do not.
    if (!a || !b) {
        return !a && !b;
    }
    return *a == *b;
}

const contracts::AccountView* find_account(const QUuid& id, const Accounts& accounts)
{
    for (const auto& account : accounts) {
        if (account.id == id) {
            return &account;
        }
    }
    return nullptr;
}

}  // namespace

QString sign_state_text(SignState state)
{
    switch (state) {
    case SignState::SIGNED:
        return QStringLiteral("signed");
    case SignState::UNSIGNED:
        return QStringLiteral("unsigned");
    // Leaves the switch for the shared return below, so a value outside the enum also reads as
    // unconfirmed.
    case SignState::UNCONFIRMED:
        break;
    }
    return QStringLiteral("unconfirmed");
}

std::optional<contracts::AccountView> keyed_account(const std::optional<QUuid>& account_id, const Accounts& accounts)
{
    if (!account_id) {
        return std::nullopt;
    }
    const auto* account = find_account(*account_id, accounts);
    if (!account || !account->has_credential) {
        return std::nullopt;
    }
    return *account;
}

QList<identity::MandateLeg> legs_of_config(const contracts::BindingConfigInput& config, const Accounts& accounts,
                                           const Instruments& instruments)
{
    return legs_of({config.account_a_id, config.instrument_a_id, config.leverage_a},
                   {config.account_b_id, config.instrument_b_id, config.leverage_b}, accounts, instruments);
}

QList<identity::MandateLeg> legs_of_detail(const contracts::BindingDetail& detail, const Accounts& accounts,
                                           const Instruments& instruments)
{
    return legs_of({detail.account_a_id, detail.instrument_a_id, detail.leverage_a},
                   {detail.account_b_id, detail.instrument_b_id, detail.leverage_b}, accounts, instruments);
}

bool signable(const std::optional<QUuid>& account_a_id, const std::optional<QUuid>& account_b_id,
              const Accounts& accounts)
{
    // One keyed leg is enough. Key references and instruments are not checked here, so building
    // the legs can still throw MandateGap after this returned true.
    return keyed_account(account_a_id, accounts) || keyed_account(account_b_id, accounts);
}

long long next_version(const contracts::BindingDetail* detail)
{
    if (!detail) {
        return 1;
    }
    // A stored version 4 gives 5; a binding without a version counts as 0 and gives 1.
    return detail->mandate_version.value_or(0) + 1;
}

identity::MandateBuilder build(const QUuid& binding_id, long long version, QList<identity::MandateLeg> legs)
{
    const QString id = binding_id.toString(QUuid::WithoutBraces).toLower();
    // The legs, id and version are captured by value because the builder runs later, once the
    // device key and the signing time are known. The id is in lower case without braces, the same
    // form that state() uses to match receipts.
    return [id, version, legs = std::move(legs)](const QString& device_b64, const identity::Instant& at) {
        return QList<identity::JsonValue>{identity::build(id, version, device_b64, legs, at)};
    };
}

bool covered_change(const contracts::BindingDetail& detail, const contracts::BindingConfigInput& config)
{
    // Accounts are compared side by side, so swapping two different accounts between legs A and B
    // counts as a change.
    return detail.account_a_id != config.account_a_id || detail.account_b_id != config.account_b_id ||
           !same_number(detail.leverage_a, config.leverage_a) || !same_number(detail.leverage_b, config.leverage_b);
}

std::optional<QList<std::optional<QString>>> leg_signers(const contracts::BindingDetail& detail,
                                                         const Accounts& accounts)
{
    QList<std::optional<QString>> signers;
    for (const auto* account_id : {&detail.account_a_id, &detail.account_b_id}) {
        if (!*account_id) {
            continue;
        }
        const auto* account = find_account(**account_id, accounts);
        if (!account) {
            return std::nullopt;  // the state cannot be judged without it
        }
        // A null signer is a value like any other here: two keyed legs on the default signer give
        // a list with one null entry. An empty list therefore means that no leg is keyed.
        if (account->has_credential && !signers.contains(account->signer)) {
            signers.append(account->signer);
        }
    }
    return signers;
}

// Every distinct signer must have accepted the current mandate version for SIGNED. Without a
// version or a keyed leg the result is UNSIGNED, and a leg whose account is not in the list gives
// UNCONFIRMED.
SignState state(const contracts::BindingDetail& detail, const Accounts& accounts, const identity::ReceiptKeys& keys)
{
    if (!detail.mandate_version) {
        return SignState::UNSIGNED;
    }
    const auto signers = leg_signers(detail, accounts);
    if (!signers) {
        return SignState::UNCONFIRMED;
    }
    if (signers->isEmpty()) {
        return SignState::UNSIGNED;
    }
    QList<QString> receipts = detail.mandate_receipts;
    // The single receipt is used only when the list is empty, so the two sources are never mixed.
    if (receipts.isEmpty() && detail.mandate_receipt) {
        receipts.append(*detail.mandate_receipt);
    }
    const QString id = detail.id.toString(QUuid::WithoutBraces).toLower();
    bool missing = false;
    for (const auto& signer : *signers) {
        const QList<identity::SignerKey> signer_keys = keys.of(signer);
        std::optional<long long> count;
        for (const QString& receipt : receipts) {
            count = identity::accepted_legs(receipt, id, detail.mandate_version, signer_keys);
            // Tests that a count is present, not that it is above zero: an accepted mandate with 0
            // legs must also end the search.
            if (count) {
                break;
            }
        }
        if (count && *count == 0) {
            return SignState::UNSIGNED;  // a mandate without legs, such as a revocation, was accepted
        }
        // The loop goes on after a missing receipt because a later signer can still decide the
        // result. If the first of two signers has no receipt and the second accepted 0 legs, the
        // state is UNSIGNED, not UNCONFIRMED.
        missing = missing || !count;
    }
    return missing ? SignState::UNCONFIRMED : SignState::SIGNED;
}

bool needs_signature(const contracts::BindingDetail& detail, const contracts::BindingConfigInput& config,
                     const Accounts& accounts, const identity::ReceiptKeys& keys)
{
    // Judged on the new accounts: when neither is keyed there is nothing to sign, even if the
    // change removed a keyed one.
    if (!signable(config.account_a_id, config.account_b_id, accounts)) {
        return false;
    }
    // UNCONFIRMED asks for a signature just as UNSIGNED does.
    return covered_change(detail, config) || state(detail, accounts, keys) != SignState::SIGNED;
}

std::optional<QString> refusal_reason(const api::ApiError& error)
{
    return reason_of_refusal(error, MANDATE_REFUSED);
}

}  // namespace qv::signing
