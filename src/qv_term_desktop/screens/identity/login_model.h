#pragma once

// What the sign-in and code dialogs compute without widgets: the digits of a typed code, the
// minutes-and-seconds form of a wait and the label of the resend button.

#include <QString>
#include <QStringView>

namespace qv::login {

// Every confirmation code has this many digits.
inline constexpr int CODE_LENGTH = 6;

// Only the ASCII digits of the text, in order.
QString code_digits(QStringView text);
// Whole minutes, a colon and two digits of seconds; a negative count shows as 0:00.
QString wait_text(int seconds);
// "Send again in {time}" while seconds are left, else "Send again".
QString resend_label(int seconds_left);

}  // namespace qv::login
