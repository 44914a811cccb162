#pragma once

// The refusals of the account service: `AccountApiError` with the service's code, params and
// `Retry-After`, and the standard texts of HTTP statuses (replies over HTTP/2 carry no reason
// phrase, so the texts come from our own table).

#include "qv_term_desktop/runtime/api/errors.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::net {
struct HttpReply;
}

namespace qv::account {

// Refusal codes; all but the last are also derived from the status when the body has none.
inline constexpr std::string_view CODE_BAD_REQUEST = "bad_request";
inline constexpr std::string_view CODE_UNAUTHORIZED = "unauthorized";
inline constexpr std::string_view CODE_NOT_ALLOWED = "not_allowed";
inline constexpr std::string_view CODE_NOT_FOUND = "not_found";
inline constexpr std::string_view CODE_CONFLICT = "conflict";
inline constexpr std::string_view CODE_RATE_LIMITED = "rate_limited";
inline constexpr std::string_view CODE_UNAVAILABLE = "unavailable";
inline constexpr std::string_view CODE_INSUFFICIENT_FUNDS = "insufficient_funds";

// Refusal reasons, sent as `reason` in the params.
inline constexpr std::string_view REASON_INFINITY_NO_CHANGE = "infinity_no_change";
inline constexpr std::string_view REASON_CANNOT_SWITCH_TO_FREE = "cannot_switch_to_free";
inline constexpr std::string_view REASON_PLAN_NOT_PURCHASABLE = "plan_not_purchasable";
inline constexpr std::string_view REASON_PURPOSE_CONFLICT = "invoice_purpose_conflict";
inline constexpr std::string_view REASON_GIFT_TARGET_CONFLICT = "invoice_gift_target_conflict";
inline constexpr std::string_view REASON_INVOICE_NOT_PENDING = "invoice_not_pending";
inline constexpr std::string_view REASON_INVOICE_NOT_FOUND = "invoice_not_found";
inline constexpr std::string_view REASON_INVOICE_EXPIRED = "invoice_expired";
inline constexpr std::string_view REASON_ALREADY_PAID = "already_paid";
inline constexpr std::string_view REASON_INSUFFICIENT_BALANCE = "insufficient_balance";
inline constexpr std::string_view REASON_UID_INVALID = "invalid";
inline constexpr std::string_view REASON_UID_UNKNOWN = "unknown";
inline constexpr std::string_view REASON_UID_SELF = "self";
inline constexpr std::string_view REASON_INVALID_AMOUNT = "invalid_amount";
inline constexpr std::string_view REASON_INVALID_ADDRESS = "invalid_address";
inline constexpr std::string_view REASON_BELOW_MIN = "below_min";
inline constexpr std::string_view REASON_WITHDRAWAL_PENDING = "withdrawal_pending";
inline constexpr std::string_view REASON_WITHDRAWALS_DISABLED = "withdrawals_disabled";
inline constexpr std::string_view REASON_REQUEST_MISMATCH = "request_mismatch";

// An unpaid invoice of another purpose, or for another gift target, that the user may replace.
inline constexpr std::array<std::string_view, 2> INTENT_CONFLICTS = {REASON_PURPOSE_CONFLICT,
                                                                     REASON_GIFT_TARGET_CONFLICT};
// The codes of refused promo codes begin with this.
inline constexpr std::string_view PROMO_CODE_PREFIX = "promo_";

// The standard text of an HTTP status ("Conflict" for 409); "HTTP {status}" for one without.
QString status_text(int status);
// The refusal code a status stands for when the body names none (400 "bad_request", ...);
// empty for other statuses.
QString code_for_status(int status);

// A refused answer of the account service; payload = {code, params}.
class AccountApiError : public api::ApiError {
public:
    AccountApiError(int status, QString detail, QString code, nlohmann::ordered_json params,
                    std::optional<std::int64_t> retry_after = std::nullopt);

    const QString& code() const noexcept { return code_; }
    // Always an object.
    const nlohmann::ordered_json& params() const noexcept { return params_; }
    // Whole seconds from a numeric `Retry-After` header; none for a date or no header.
    std::optional<std::int64_t> retry_after() const noexcept { return retry_after_; }
    // The params' `reason` when it is a non-empty text, else empty.
    QString reason() const;
    // A refused promo code.
    bool promo_error() const;
    // Another unpaid invoice stands in the way; the user may replace it (create again with
    // `confirm_replace`).
    bool needs_replace_confirm() const;

private:
    QString code_;
    nlohmann::ordered_json params_;
    std::optional<std::int64_t> retry_after_;
};

// The error of a reply outside 2xx. The freeze state sees the code and params first; for
// "account_frozen" the detail becomes the frozen-until text.
AccountApiError account_refusal(const net::HttpReply& reply);

// `Retry-After` as whole seconds when it is digits only.
std::optional<std::int64_t> parse_retry_after(const QByteArray& value);

}  // namespace qv::account
