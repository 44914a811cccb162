#pragma once

// What every dialog that takes a confirmation code computes without widgets: the digits of a
// typed code, the minutes-and-seconds form of a wait, the label of the resend button and the
// text of a refused code (sign-in, account security and the referral withdrawal share them).

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringView>

namespace qv::screens::common {

// Every confirmation code has this many digits.
inline constexpr int CODE_LENGTH = 6;

// Only the ASCII digits of the text, in order.
QString code_digits(QStringView text);
// Whole minutes, a colon and two digits of seconds; a negative count shows as 0:00.
QString wait_text(int seconds);
// "Send again in {time}" while seconds are left, else "Send again".
QString resend_label(int seconds_left);

// The text of a sign-in failure's reason, with its parameters where the text takes them; the
// account's code wizards use it for their code refusals too.
QString login_error_text(QStringView reason, const nlohmann::ordered_json& params = nlohmann::ordered_json::object());

}  // namespace qv::screens::common
