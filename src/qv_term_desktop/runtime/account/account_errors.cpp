#include "qv_term_desktop/runtime/account/account_errors.h"

#include "qv_term_desktop/runtime/account/rest_session.h"
#include "qv_term_desktop/runtime/api/refusals.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/state/freeze.h"

#include <algorithm>
#include <utility>

namespace qv::payments {

namespace {

using Json = nlohmann::ordered_json;

QString text_of(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

QString status_text(int status)
{
    struct Entry {
        int status;
        const char* text;
    };
    static constexpr Entry TABLE[] = {
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Request Entity Too Large"},
        {414, "Request-URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Requested Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a Teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& entry : TABLE) {
        if (entry.status == status) {
            return QString::fromLatin1(entry.text);
        }
    }
    return QStringLiteral("HTTP %1").arg(status);
}

QString code_for_status(int status)
{
    switch (status) {
    case 400:
        return text_of(CODE_BAD_REQUEST);
    case 401:
        return text_of(CODE_UNAUTHORIZED);
    case 403:
        return text_of(CODE_NOT_ALLOWED);
    case 404:
        return text_of(CODE_NOT_FOUND);
    case 409:
        return text_of(CODE_CONFLICT);
    case 429:
        return text_of(CODE_RATE_LIMITED);
    case 503:
        return text_of(CODE_UNAVAILABLE);
    default:
        return {};
    }
}

AccountApiError::AccountApiError(int status, QString detail, QString code, Json params,
                                 std::optional<std::int64_t> retry_after)
    : api::ApiError(status, std::move(detail),
                    Json{{"code", code.toStdString()}, {"params", params.is_object() ? params : Json::object()}}),
      code_(std::move(code)),
      params_(params.is_object() ? std::move(params) : Json::object()),
      retry_after_(retry_after)
{}

QString AccountApiError::reason() const
{
    const auto it = params_.find("reason");
    if (it != params_.end() && it->is_string()) {
        return rest_session::from_utf8(it->get_ref<const std::string&>());
    }
    return {};
}

bool AccountApiError::promo_error() const
{
    return code_.startsWith(text_of(PROMO_CODE_PREFIX));
}

bool AccountApiError::needs_replace_confirm() const
{
    if (code_ != text_of(CODE_CONFLICT)) {
        return false;
    }
    const QString why = reason();
    return std::any_of(INTENT_CONFLICTS.begin(), INTENT_CONFLICTS.end(),
                       [&](std::string_view r) { return why == text_of(r); });
}

std::optional<std::int64_t> parse_retry_after(const QByteArray& value)
{
    const QByteArray trimmed = value.trimmed();
    if (trimmed.isEmpty() ||
        !std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong seconds = trimmed.toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return std::int64_t(seconds);
}

AccountApiError account_refusal(const net::HttpReply& reply)
{
    const Json payload = rest_session::object_or_empty(reply.body);
    QString detail = rest_session::member_text(payload, "detail").value_or(QString());
    if (detail.isEmpty()) {
        detail = QString::fromUtf8(reply.body);
    }
    if (detail.isEmpty()) {
        detail = status_text(reply.status);
    }
    QString code = rest_session::member_text(payload, "code").value_or(QString());
    if (code.isEmpty()) {
        code = code_for_status(reply.status);
    }
    const auto params_it = payload.find("params");
    Json params = params_it != payload.end() ? *params_it : Json(nullptr);
    if (account_security::note_frozen(code, params)) {
        // humanize keeps the detail when it cannot build the text.
        detail = api::humanize(code, params, detail);
    }
    return AccountApiError(reply.status, detail, code, std::move(params),
                           parse_retry_after(reply.header("Retry-After")));
}

}  // namespace qv::payments
