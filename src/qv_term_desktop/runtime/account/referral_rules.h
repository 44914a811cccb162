#pragma once

// The rules behind the referral balance: whether a withdrawal, a transfer to the commission
// balance or a subscription paid from the balance can start (and the sentence that says why not),
// typed amounts and Solana addresses, the idempotency id of a money request, and the texts of
// balances, amount presets and withdrawal requests. Pure functions of their arguments, the
// interface language, the account's time zone and the process-wide freeze state.

#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace qv::account {

// Withdrawal refusals after which the same challenge takes another code.
inline constexpr std::array<std::string_view, 2> CODE_RETRY = {"code_invalid", "code_reused"};
// Withdrawal refusals after which the challenge is dead and a new one must be asked for.
inline constexpr std::array<std::string_view, 5> CODE_RESTART = {"wrong_step", "code_expired", "challenge_expired",
                                                                 "attempts_exhausted", "challenge_required"};
inline constexpr const char* SOL_ADDRESS_RE = "^[1-9A-HJ-NP-Za-km-z]{32,44}$";
// Amounts carry this many decimal places.
inline constexpr int AMOUNT_PLACES = 6;

inline const QString STATUS_PENDING = QStringLiteral("pending");
inline const QString STATUS_COMPLETED = QStringLiteral("completed");
inline const QString STATUS_REJECTED = QStringLiteral("rejected");

bool is_code_retry(QStringView code);
bool is_code_restart(QStringView code);

// Why each action cannot start; empty when it can.
QString withdraw_block(const ReferralInfo& info);
QString transfer_block(const ReferralInfo& info);
QString pay_block(const ReferralInfo& info, const AccountMeta& meta);

// The lowest price of any purchasable plan in that currency, or none.
std::optional<Decimal> subscription_min(const AccountMeta& meta, const QString& currency);

// A typed amount at six places (half to even), or none when it is no number or not above zero
// once rounded.
std::optional<Decimal> parse_amount(const QString& text);
// The first failed check of an amount, empty when it passes.
QString amount_error(const std::optional<Decimal>& amount, const Decimal& balance,
                     const std::optional<Decimal>& minimum = std::nullopt, const QString& code = {});

bool is_sol_address(const QString& text);
// A fresh random version-4 UUID in its canonical 36-character form.
QString new_request_id();

// Two decimals (half to even, none as 0), a blank and the trimmed code.
QString balance_text(const std::optional<Decimal>& value, const QString& code);
// A whole value without decimals, any other at two decimals without trailing zeros.
QString plain_text(const Decimal& value);
// Every significant decimal of the value, without trailing zeros: what a money request sends.
QString exact_text(const Decimal& value);
QString preset_label(const AmountPreset& preset, const QString& code);
QString short_address(const std::optional<QString>& text, int head = 6, int tail = 6);

QString status_text(const Withdrawal& withdrawal);
QString withdrawal_note(const Withdrawal& withdrawal);
QString withdrawal_full(const Withdrawal& withdrawal);

}  // namespace qv::account
