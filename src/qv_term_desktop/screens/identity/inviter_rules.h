#pragma once

// What the inviter-code dialog decides without widgets: the UID as typed and checked, and the
// text of a refused request.

#include <QString>
#include <QStringView>

#include <array>
#include <string_view>

namespace qv::api {
class ApiError;
}

namespace qv::screens::identity {

inline constexpr int INVITER_WIDTH = 440;
inline constexpr int DONE_MARK = 64;
inline constexpr int INPUT_MAX = 14;  // ten digits and the blanks between groups

inline constexpr std::string_view CODE_INVALID_UID = "invalid_uid";
inline constexpr std::string_view CODE_NOT_FOUND = "referrer_not_found";
inline constexpr std::string_view CODE_SELF = "self_referral";
inline constexpr std::string_view CODE_CLOSED = "referral_closed";
inline constexpr std::string_view CODE_FROZEN = "account_frozen";
// Refusals after which the offer is over: only closing is left.
inline constexpr std::array<std::string_view, 1> FINAL_CODES = {CODE_CLOSED};

// Outcomes of the dialog.
inline constexpr char OUTCOME_APPLIED[] = "applied";
inline constexpr char OUTCOME_SKIPPED[] = "skipped";
inline constexpr char OUTCOME_CLOSED[] = "closed";

// The text without any white space.
QString uid_of(QStringView text);
// Ten digits, the first not zero.
bool uid_valid(const QString& uid);
// The account service's refusal code, else empty.
QString refusal_code(const api::ApiError& error);
bool is_final(const QString& code);
// What the dialog shows for a failed request.
QString refusal_text(const api::ApiError& error);

}  // namespace qv::screens::identity
