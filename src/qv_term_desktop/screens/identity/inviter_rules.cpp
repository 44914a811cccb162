/*
 * Cleans and checks the typed UID and picks the text for a failed request. The dialog strips
 * blanks with uid_of before uid_valid, and uses refusal_code with is_final to learn whether
 * another try makes sense.
 */
#include "qv_term_desktop/screens/identity/inviter_rules.h"

#include "qv_term_desktop/runtime/account/account_errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/signin/referral_code.h"

#include <algorithm>

namespace qv::screens::identity {

namespace {

bool is(const QString& code, std::string_view name)
{
    return code == QLatin1String(name.data(), qsizetype(name.size()));
}

}  // namespace

// "12 345 678 90" becomes "1234567890"; other characters stay for uid_valid to judge.
QString uid_of(QStringView text)
{
    QString out;
    for (const QChar c : text) {
        if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

bool uid_valid(const QString& uid)
{
    return signin::is_referral_uid(uid);
}

// Errors of another type than AccountApiError carry no code and give an empty string, which
// matches none of the known codes.
QString refusal_code(const api::ApiError& error)
{
    if (const auto* refused = dynamic_cast<const qv::account::AccountApiError*>(&error)) {
        return refused->code();
    }
    return {};
}

bool is_final(const QString& code)
{
    return std::any_of(FINAL_CODES.begin(), FINAL_CODES.end(), [&](std::string_view name) { return is(code, name); });
}

// The order matters: status 0 counts as no connection, then known codes get their own translated
// text, and only then does the service's detail count. A frozen account's detail is shown even
// with a status of 500 or above, where other details give way to the general text.
QString refusal_text(const api::ApiError& error)
{
    if (error.status() == 0) {
        return error.detail().isEmpty() ? t(u"common.no_connection") : error.detail();
    }
    const QString code = refusal_code(error);
    for (const std::string_view known : {CODE_INVALID_UID, CODE_NOT_FOUND, CODE_SELF, CODE_CLOSED}) {
        if (is(code, known)) {
            return t(QStringLiteral("referral_code.err.") + code);
        }
    }
    if (is(code, CODE_FROZEN) && !error.detail().isEmpty()) {
        return error.detail();
    }
    if (error.status() >= 500 || error.detail().isEmpty()) {
        return t(u"referral_code.err.no_answer");
    }
    return error.detail();
}

}  // namespace qv::screens::identity
