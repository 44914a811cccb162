#pragma once

// What the sign-in and code dialogs compute without widgets: the digits of a typed code, the
// minutes-and-seconds form of a wait and the label of the resend button.

#include "qv_term_desktop/runtime/signin/signin_records.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringView>

#include <array>
#include <string_view>

namespace qv::login {

// Every confirmation code has this many digits.
inline constexpr int CODE_LENGTH = 6;

// Only the ASCII digits of the text, in order.
QString code_digits(QStringView text);
// Whole minutes, a colon and two digits of seconds; a negative count shows as 0:00.
QString wait_text(int seconds);
// "Send again in {time}" while seconds are left, else "Send again".
QString resend_label(int seconds_left);

// The pages of the login dialog.
inline constexpr int PAGE_START = 0;
inline constexpr int PAGE_EMAIL = 1;
inline constexpr int PAGE_CODE = 2;

// Refusals after which the sign-in can only start over.
inline constexpr std::array<std::string_view, 3> RESTART_REASONS = {"wrong_step", "ticket_expired", "unsupported_step"};
bool restarts(QStringView reason);

// The text of a sign-in failure's reason, with its parameters where the text takes them; the
// account's code wizards use it for their code refusals too.
QString login_error_text(QStringView reason, const nlohmann::ordered_json& params = nlohmann::ordered_json::object());
// The heading of a code step: the authenticator's or the e-mailed code's.
QString step_title_text(const signin::LoginStep& step);
// What a code step says under its heading: nothing for the authenticator, else where the code
// went or that it could not be sent.
QString step_body_text(const signin::LoginStep& step);
// Something, an at-sign, something, a dot and something, with no blank or second at-sign.
bool email_looks_valid(QStringView text);

}  // namespace qv::login
