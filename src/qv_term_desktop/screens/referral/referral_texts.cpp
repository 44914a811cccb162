/*
 * Turns refused or failed requests into the texts that the referral dialog shows. Control runs
 * from the special to the general: challenge_refusal_text picks the texts of a withdrawal and
 * hands the rest to code_refusal_text, which tries its own cases, the sign-in texts and a table
 * before the "unknown code" text. refusal_text starts from an error object, passes a coded refusal
 * on to the same function and otherwise goes by status. The functions keep no state, and missing
 * or mistyped params lead to a plainer text.
 */
#include "qv_term_desktop/screens/referral/referral_texts.h"

#include "qv_term_desktop/runtime/account/payment_rules.h"
#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/runtime/api/refusals.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/code_texts.h"

#include <array>
#include <optional>
#include <utility>

namespace qv::screens::referral {

namespace {

using Json = nlohmann::ordered_json;

// Accepts an integer or a float with a whole value, since JSON may carry a count either way: 3 and
// 3.0 give 3, while 2.5 and "3" give nothing.
std::optional<qint64> whole(const Json& params, const char* name)
{
    if (!params.is_object() || !params.contains(name)) return std::nullopt;
    const Json& v = params.at(name);
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (d == double(qint64(d))) return qint64(d);
    }
    return std::nullopt;
}

QString text_param(const Json& params, const char* name)
{
    if (!params.is_object() || !params.contains(name) || !params.at(name).is_string()) return {};
    return QString::fromStdString(params.at(name).get<std::string>());
}

bool is(QStringView code, const char* name)
{
    return code == QLatin1String(name);
}

// The codes that are the sign-in's texts.
constexpr std::array<const char*, 8> LOGIN_CODES = {"bad_request",   "code_reused",     "email_taken",
                                                    "code_expired",  "code_invalid",    "rate_limited",
                                                    "email_invalid", "mail_unavailable"};

// The codes with a text of their own.
constexpr std::array<std::pair<const char*, const char*>, 11> OWN_TEXTS = {{
    {"attempts_exhausted", "totp.err.attempts_exhausted"},
    {"challenge_expired", "totp.err.challenge_expired"},
    {"totp_already_enabled", "totp.err.totp_already_enabled"},
    {"totp_not_enabled", "totp.err.totp_not_enabled"},
    {"wrong_step", "totp.err.wrong_step"},
    {"freeze_hours_invalid", "freeze.err.freeze_hours_invalid"},
    {"session_not_found", "security.err.session_not_found"},
    {"email_not_bound", "security.err.email_not_bound"},
    {"email_same", "security.err.email_same"},
    {"totp_required", "security.err.totp_required"},
    {"challenge_required", "security.err.challenge_required"},
}};

QString unknown(const QString& code)
{
    return qv::t(u"totp.err.unknown_code", {{QStringLiteral("code"), code}});
}

}  // namespace

// The order of the checks matters. "code_invalid" is also one of the sign-in codes, so the fields
// "totp_code" and "code" are handled first. With field "code" and attempts_left 2 the text names
// the 2; without a count the plain variant is used. Another field, or none, falls through to the
// sign-in text.
QString code_refusal_text(QStringView code, const Json& raw)
{
    const Json params = raw.is_object() ? raw : Json::object();
    if (is(code, "code_invalid")) {
        const QString field = text_param(params, "field");
        const std::optional<qint64> left = whole(params, "attempts_left");
        if (field == QLatin1String("totp_code")) {
            return left ? qv::t(u"security.err.totp_code_invalid", {{QStringLiteral("n"), *left}})
                        : qv::t(u"security.err.totp_code_invalid_plain");
        }
        if (field == QLatin1String("code")) {
            return left ? qv::t(u"security.err.mail_code_invalid", {{QStringLiteral("n"), *left}})
                        : qv::t(u"security.err.mail_code_invalid_plain");
        }
    }
    for (const char* name : LOGIN_CODES) {
        if (is(code, name)) return common::login_error_text(code, params);
    }
    for (const auto& [name, key] : OWN_TEXTS) {
        if (is(code, name)) return qv::t(QString::fromLatin1(key));
    }
    if (is(code, "account_frozen")) {
        // An empty result means there is no text for these params, and the code then ends as
        // unknown.
        if (QString text = api::humanize(code, params, QString()); !text.isEmpty()) return text;
    }
    return unknown(code.toString());
}

QString refusal_text(const api::ApiError& error)
{
    if (const auto* refused = dynamic_cast<const qv::account::SecurityRefused*>(&error)) {
        return code_refusal_text(refused->code(), refused->params());
    }
    // Status 0 stands for a request that got no HTTP answer. The error's own detail is preferred
    // when there is one.
    if (error.status() == 0) {
        return error.detail().isEmpty() ? qv::t(u"common.no_connection") : error.detail();
    }
    if (error.status() >= 500) return qv::t(u"api.err.server_unavailable");
    return unknown(QString::number(error.status()));
}

QString challenge_refusal_text(QStringView code, const Json& params, const qv::account::ReferralInfo& info)
{
    // Only known pairs of code and reason end here. A "bad_request" with another reason goes on to
    // the sign-in texts, and a "conflict" with another reason ends as an unknown code.
    const QString reason = text_param(params, "reason");
    if (is(code, "bad_request")) {
        if (reason == QLatin1String("invalid_address")) return qv::t(u"referral.address.invalid");
        if (reason == QLatin1String("below_min")) {
            return qv::t(
                u"referral.withdraw.below_min",
                {{QStringLiteral("amount"), qv::account::amount_text(info.withdrawal.min_amount, info.currency_code)}});
        }
        if (reason == QLatin1String("invalid_amount")) return qv::t(u"referral.amount.invalid");
    }
    if (is(code, "insufficient_funds")) return qv::t(u"referral.amount.too_high");
    if (is(code, "conflict") && reason == QLatin1String("withdrawal_pending")) return qv::t(u"referral.err.pending");
    if (is(code, "not_allowed")) return qv::t(u"referral.withdraw.disabled");
    return code_refusal_text(code, params);
}

}  // namespace qv::screens::referral
