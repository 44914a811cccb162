#pragma once

// What the sign-in service answers with: the signed-in profile, a further step of a sign-in and
// the state of a pending sign-in; and the refusal of a step. Tickets and tokens are secrets: the
// printed (log) form never shows them.

#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/wire/model.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::signin {

// Kinds of a further sign-in step. Any other kind may arrive: it is simply not supported.
inline constexpr std::string_view STEP_EMAIL_BIND = "email_bind";  // add an e-mail to the account
inline constexpr std::string_view STEP_EMAIL_CODE = "email_code";  // a code went to that e-mail
inline constexpr std::string_view STEP_LOGIN_CODE = "login_code";  // a sign-in code went by e-mail
inline constexpr std::string_view STEP_TOTP = "totp";              // a code of the authenticator app

// The steps whose code comes by mail, and every step that asks for a code.
bool is_mail_step(QStringView kind);
bool is_code_step(QStringView kind);

struct ProfileInfo {
    std::int64_t profile_id = 0;
    QString uid;
    std::optional<QString> first_name;
    std::optional<QString> last_name;
    std::optional<QString> avatar_url;  // read, not used
    std::optional<int> timezone;        // minutes east of UTC
    bool referral_prompt = false;       // the service wants the inviter-code dialog offered

    // First and last name that are present, joined by a blank and trimmed; else the uid.
    QString display_name() const;
    static const wire::Schema<ProfileInfo>& schema();
};

struct LoginStep {
    QString kind;
    QString ticket;  // names the sign-in in every later step request; secret
    std::optional<QString> email;
    std::optional<std::int64_t> resend_after_s;
    std::optional<std::int64_t> ticket_expires_in_s;  // read, not used
    std::optional<bool> code_sent;

    bool wants_code() const { return is_code_step(kind); }
    bool by_mail() const { return is_mail_step(kind); }
    // The mail of a mail step could not be sent (an unknown outcome does not count).
    bool mail_failed() const { return by_mail() && code_sent == false; }
    static const wire::Schema<LoginStep>& schema();
};

enum class PollStatus { pending, confirmed, expired };
QV_WIRE_ENUM(PollStatus, {PollStatus::pending, "pending"}, {PollStatus::confirmed, "confirmed"},
             {PollStatus::expired, "expired"})

struct PollResult {
    PollStatus status = PollStatus::pending;
    std::optional<QString> token;  // the new session's bearer token; secret
    std::optional<ProfileInfo> profile;
    std::optional<QString> reason;  // "rejected" when the user cancelled in the bot
    std::optional<LoginStep> step;  // a further step is required
    static const wire::Schema<PollResult>& schema();
};

// A step request refused with a code of the service: the detail is the bare code.
class StepRefused : public api::ApiError {
public:
    StepRefused(int status, QString code, nlohmann::ordered_json params);

    const QString& refusal_code() const noexcept { return code_; }
    const nlohmann::ordered_json& refusal_params() const noexcept { return params_; }

private:
    QString code_;
    nlohmann::ordered_json params_;
};

// A reply of a kind the request cannot be answered with (an outcome where only a further step
// may come): status 0 like no reply, but a fault of the service, not of the connection.
class UnexpectedAnswer : public api::ApiError {
public:
    UnexpectedAnswer();
};

}  // namespace qv::signin
