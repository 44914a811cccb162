/*
 * Turns a refused reply of the account service into an AccountApiError and answers questions about
 * it. account_refusal takes detail, code and params from the JSON body; a missing detail falls
 * back to the body's text and then the status text, a missing code to the one its status stands
 * for. The error's predicates look only at the stored code and params, not at the status.
 */
#include "qv_term_desktop/runtime/account/account_errors.h"

#include "qv_term_desktop/runtime/account/rest_session.h"
#include "qv_term_desktop/runtime/api/refusals.h"
#include "qv_term_desktop/runtime/net/http_status.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/state/freeze.h"

#include <algorithm>
#include <utility>

namespace qv::account {

namespace {

using Json = nlohmann::ordered_json;

QString text_of(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

QString status_text(int status)
{
    const std::string_view phrase = net::reason_phrase(status);
    return phrase.empty() ? QStringLiteral("HTTP %1").arg(status) : text_of(phrase);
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
    // 500 and 502, for example, end here with an empty code, for which promo_error and
    // needs_replace_confirm are both false.
    default:
        return {};
    }
}

// The base is initialised first and copies code and params; the moves into the members come after
// that and must stay there. Params that are not an object, null included, become {} in both
// places.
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
        return account::from_utf8(it->get_ref<const std::string&>());
    }
    return {};
}

bool AccountApiError::promo_error() const
{
    return code_.startsWith(text_of(PROMO_CODE_PREFIX));
}

bool AccountApiError::needs_replace_confirm() const
{
    // The code alone is not enough: a 409 with an empty body gets "conflict" from its status but
    // has no reason, so the answer is still false.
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
    // " 120 " gives 120, while "-5", "1.5" and an HTTP date give none. The digit check is needed
    // because toLongLong would accept a sign.
    if (trimmed.isEmpty() ||
        !std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong seconds = trimmed.toLongLong(&ok);
    // Digits alone can still exceed 64 bits: 9223372036854775808 ends here.
    if (!ok) {
        return std::nullopt;
    }
    return std::int64_t(seconds);
}

AccountApiError account_refusal(const net::HttpReply& reply)
{
    const Json payload = account::object_or_empty(reply.body);
    QString detail = account::member_text(payload, "detail").value_or(QString());
    if (detail.isEmpty()) {
        detail = api::body_text(reply.body);
    }
    if (detail.isEmpty()) {
        detail = status_text(reply.status);
    }
    QString code = account::member_text(payload, "code").value_or(QString());
    if (code.isEmpty()) {
        code = code_for_status(reply.status);
    }
    const auto params_it = payload.find("params");
    Json params = params_it != payload.end() ? *params_it : Json(nullptr);
    // This runs before the error is built, because the frozen text has to replace the detail that
    // the error will carry.
    if (state::note_frozen(code, params)) {
        // humanize keeps the detail when it cannot build the text.
        detail = api::humanize(code, params, detail);
    }
    return AccountApiError(reply.status, detail, code, std::move(params),
                           parse_retry_after(reply.header("Retry-After")));
}

}  // namespace qv::account
