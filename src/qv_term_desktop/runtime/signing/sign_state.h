#pragma once

#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/identity/mandate.h"
#include "qv_term_desktop/runtime/identity/receipts.h"
#include "qv_term_desktop/runtime/identity/sealing.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <stdexcept>

// The rules around a binding's mandate: which legs it covers, when a change needs a new
// signature, and the sign state read from the signers' receipts. Pure functions.
namespace qv::signing {

inline constexpr const char* MANDATE_REFUSED = "mandate_refused";
inline constexpr const char* REASON_OLD_VERSION = "old_version";
inline constexpr const char* REASON_NO_MANDATE = "no_mandate";
inline constexpr const char* REASON_LIMIT_REQUIRED = "limit_required";
inline constexpr const char* REASON_NO_OWNER = "no_owner";

// A keyed leg that cannot enter a mandate: `reason` "no_key" (the connection has a credential
// but no key reference) or "no_instrument" (the leg's instrument is unknown).
class MandateGap : public std::invalid_argument {
public:
    explicit MandateGap(QString reason)
        : std::invalid_argument("mandate gap: " + reason.toStdString()), reason(std::move(reason))
    {}
    QString reason;
};

enum class SignState { SIGNED, UNSIGNED, UNCONFIRMED };
// "signed", "unsigned", "unconfirmed".
QString sign_state_text(SignState state);

using Accounts = QList<contracts::AccountView>;
using Instruments = QList<contracts::InstrumentView>;

// The account with that id when it holds an exchange credential.
std::optional<contracts::AccountView> keyed_account(const std::optional<QUuid>& account_id, const Accounts& accounts);

// The mandate legs, leg A first; legs without a keyed account are left out. Throws MandateGap.
QList<identity::MandateLeg> legs_of_config(const contracts::BindingConfigInput& config, const Accounts& accounts,
                                           const Instruments& instruments);
QList<identity::MandateLeg> legs_of_detail(const contracts::BindingDetail& detail, const Accounts& accounts,
                                           const Instruments& instruments);

bool signable(const std::optional<QUuid>& account_a_id, const std::optional<QUuid>& account_b_id,
              const Accounts& accounts);

// The mandate version after the binding's own (1 without a binding or a version).
long long next_version(const contracts::BindingDetail* detail);

// A builder of exactly one mandate for the binding.
identity::MandateBuilder build(const QUuid& binding_id, long long version, QList<identity::MandateLeg> legs);

// Whether the configuration changes what a mandate covers: the accounts or the leverages
// (compared as numbers).
bool covered_change(const contracts::BindingDetail& detail, const contracts::BindingConfigInput& config);

// Distinct signers (null: the service's default one) of the keyed legs, in leg order; null when
// a leg's account is not among the accounts.
std::optional<QList<std::optional<QString>>> leg_signers(const contracts::BindingDetail& detail,
                                                         const Accounts& accounts);

SignState state(const contracts::BindingDetail& detail, const Accounts& accounts, const identity::ReceiptKeys& keys);

bool needs_signature(const contracts::BindingDetail& detail, const contracts::BindingConfigInput& config,
                     const Accounts& accounts, const identity::ReceiptKeys& keys);

// The reason of a "mandate_refused" refusal ("" when it has none that is text); null for any
// other failure.
std::optional<QString> refusal_reason(const api::ApiError& error);

}  // namespace qv::signing
