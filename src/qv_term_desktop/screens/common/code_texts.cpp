/*
 * Turns typed codes, waiting times and refusal reasons into the text a code dialog shows.
 * login_error_text tries the plain list first, then the two reasons that may carry a number, and
 * ends with a text that quotes the unknown reason itself. Parameters come from JSON, so their type
 * is tested before use, and a missing or unsuitable one selects wording without a number.
 */
#include "qv_term_desktop/screens/common/code_texts.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QVariantMap>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::screens::common {

QString code_digits(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        // The explicit range drops digits of other scripts, which QChar::isDigit would accept: "12
        // 3-4a" gives "1234". The length is not limited here.
        if (c >= u'0' && c <= u'9') {
            digits.append(c);
        }
    }
    return digits;
}

QString wait_text(int seconds)
{
    const int total = std::max(seconds, 0);
    // There is no hours part, so 75 gives 1:15 and 3605 gives 60:05.
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString resend_label(int seconds_left)
{
    if (seconds_left > 0) {
        return qv::t(u"login.code.resend_in", QVariantMap{{QStringLiteral("time"), wait_text(seconds_left)}});
    }
    return qv::t(u"login.code.resend");
}

namespace {

using Json = nlohmann::ordered_json;

// The reasons whose text takes no parameter.
constexpr std::string_view PLAIN_REASONS[] = {
    "expired",          "rejected",         "timeout",     "network",      "slots_full",
    "generic",          "email_invalid",    "email_taken", "code_expired", "attempts_exhausted",
    "ticket_expired",   "mail_unavailable", "bad_request", "wrong_step",   "service_unavailable",
    "unsupported_step", "code_reused",
};

bool is(QStringView text, std::string_view name)
{
    return text == QLatin1String(name.data(), qsizetype(name.size()));
}

// A parameter that is a whole number (a boolean is none).
std::optional<qint64> integer_param(const Json& params, const char* key)
{
    if (!params.is_object()) {
        return std::nullopt;
    }
    const auto it = params.find(key);
    if (it == params.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    // Capping happens while the value is still unsigned, because one above the qint64 maximum
    // would turn negative in the cast. Signed values pass through as they are.
    return it->is_number_unsigned() ? qint64(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT32_MAX))
                                    : qint64(it->get<std::int64_t>());
}

}  // namespace

QString login_error_text(QStringView reason, const Json& params)
{
    for (const std::string_view name : PLAIN_REASONS) {
        if (is(reason, name)) {
            return qv::t(QStringLiteral("login.err.") + reason.toString());
        }
    }
    if (is(reason, "code_invalid")) {
        if (const auto left = integer_param(params, "attempts_left")) {
            return qv::t(u"login.err.code_invalid", QVariantMap{{QStringLiteral("n"), *left}});
        }
        return qv::t(u"login.err.code_invalid_plain");
    }
    if (is(reason, "rate_limited")) {
        if (const auto after = integer_param(params, "retry_after_s")) {
            // A signed parameter can still be negative or too wide for int here; -5 becomes 0 and
            // shows as 0:00.
            const int seconds = int(std::clamp<qint64>(*after, 0, INT32_MAX));
            return qv::t(u"login.err.rate_limited", QVariantMap{{QStringLiteral("time"), wait_text(seconds)}});
        }
        return qv::t(u"login.err.rate_limited_plain");
    }
    return qv::t(u"login.err.unknown_code", QVariantMap{{QStringLiteral("code"), reason.toString()}});
}

}  // namespace qv::screens::common
