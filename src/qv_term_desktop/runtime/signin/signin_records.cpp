/*
 * Tells mail and code steps apart, picks the name shown for a profile and binds JSON members to
 * the fields of the reply records. Each record keeps its schema in a function-local static, built
 * on first use and shared from then on. Both exceptions derive from ApiError, so a handler for
 * that type catches them too and must come after any more specific one.
 */
#include "qv_term_desktop/runtime/signin/signin_records.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

namespace qv::signin {

using wire::field;
using wire::REQUIRED;
using wire::SECRET;

namespace {

bool is(QStringView kind, std::string_view name)
{
    // The length is passed explicitly because a string_view need not end in a null; the match is
    // exact and case-sensitive.
    return kind == QLatin1String(name.data(), qsizetype(name.size()));
}

}  // namespace

bool is_mail_step(QStringView kind)
{
    return is(kind, STEP_EMAIL_CODE) || is(kind, STEP_LOGIN_CODE);
}

bool is_code_step(QStringView kind)
{
    return is_mail_step(kind) || is(kind, STEP_TOTP);
}

QString ProfileInfo::display_name() const
{
    QStringList parts;
    for (const auto& part : {first_name, last_name}) {
        // Skipping empty parts keeps the join from adding a stray blank: "" and "Lee" give "Lee".
        // A first name of blanks alone passes here, but trimming empties it and the uid is
        // returned.
        if (part && !part->isEmpty()) {
            parts.append(*part);
        }
    }
    const QString joined = parts.join(u' ').trimmed();
    return joined.isEmpty() ? uid : joined;
}

const wire::Schema<ProfileInfo>& ProfileInfo::schema()
{
    static const wire::Schema<ProfileInfo> s(
        "ProfileInfo", field("profile_id", &ProfileInfo::profile_id, REQUIRED),
        field("uid", &ProfileInfo::uid, REQUIRED), field("first_name", &ProfileInfo::first_name),
        field("last_name", &ProfileInfo::last_name), field("avatar_url", &ProfileInfo::avatar_url),
        field("timezone", &ProfileInfo::timezone), field("referral_prompt", &ProfileInfo::referral_prompt));
    return s;
}

const wire::Schema<LoginStep>& LoginStep::schema()
{
    static const wire::Schema<LoginStep> s(
        "LoginStep", field("kind", &LoginStep::kind, REQUIRED), field("ticket", &LoginStep::ticket, REQUIRED | SECRET),
        field("email", &LoginStep::email), field("resend_after_s", &LoginStep::resend_after_s),
        field("ticket_expires_in_s", &LoginStep::ticket_expires_in_s), field("code_sent", &LoginStep::code_sent));
    return s;
}

const wire::Schema<PollResult>& PollResult::schema()
{
    // Only the status is required, so a confirmed reply lacking token or profile still parses;
    // whoever uses the result must check both.
    static const wire::Schema<PollResult> s(
        "PollResult", field("status", &PollResult::status, REQUIRED), field("token", &PollResult::token, SECRET),
        field("profile", &PollResult::profile), field("reason", &PollResult::reason), field("step", &PollResult::step));
    return s;
}

// The base is initialised first and copies the code, so moving it into code_ afterwards is fine;
// params that are not an object become an empty one.
StepRefused::StepRefused(int status, QString code, nlohmann::ordered_json params)
    : api::ApiError(status, code),
      code_(std::move(code)),
      params_(params.is_object() ? std::move(params) : nlohmann::ordered_json::object())
{}

UnexpectedAnswer::UnexpectedAnswer() : api::ApiError(0, qv::t(u"login.err.generic"))
{}

}  // namespace qv::signin
