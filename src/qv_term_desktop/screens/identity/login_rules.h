#pragma once

// What the sign-in dialog computes without widgets: its pages, the refusals that restart it,
// the texts of a code step and the shape of an e-mail address. The code texts it shares with
// the other code dialogs are in code_texts.h.

#include "qv_term_desktop/runtime/signin/signin_records.h"
#include "qv_term_desktop/screens/common/code_texts.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringView>

#include <array>
#include <string_view>

namespace qv::screens::identity {

// The pages of the login dialog.
inline constexpr int PAGE_START = 0;
inline constexpr int PAGE_EMAIL = 1;
inline constexpr int PAGE_CODE = 2;

// Refusals after which the sign-in can only start over.
inline constexpr std::array<std::string_view, 3> RESTART_REASONS = {"wrong_step", "ticket_expired", "unsupported_step"};
bool restarts(QStringView reason);

// The heading of a code step: the authenticator's or the e-mailed code's.
QString step_title_text(const signin::LoginStep& step);
// What a code step says under its heading: nothing for the authenticator, else where the code
// went or that it could not be sent.
QString step_body_text(const signin::LoginStep& step);
// Something, an at-sign, something, a dot and something, with no blank or second at-sign.
bool email_looks_valid(QStringView text);

}  // namespace qv::screens::identity
