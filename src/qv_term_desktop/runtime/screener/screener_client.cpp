/*
 * Sends the screener's requests and turns each outcome into JSON text or an exception. One
 * coroutine drops null members, adds the language, waits for the reply and sorts it into
 * cancelled, no reply, refused or success. A refusal is built from the reply's body, with
 * fallbacks for what the body leaves out. The token is fixed when the client is built, while the
 * language is asked for as requests are made.
 */
#include "qv_term_desktop/runtime/screener/screener_client.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/account/account_errors.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/net/http_status.h"

#include <utility>

namespace qv::screener {

namespace {

using Json = qv::account::Json;

const qv::log::Module logger("qv_term_desktop.screener.client");

// Used when a refusal's body names no code. Other statuses give an empty code, so a bare 404 does
// not become CODE_NOT_FOUND.
QString code_for(int status)
{
    switch (status) {
    case 401:
        return QString::fromLatin1(CODE_UNAUTHORIZED);
    case 429:
        return QString::fromLatin1(CODE_RATE_LIMITED);
    case 503:
        return QString::fromLatin1(CODE_UNAVAILABLE);
    default:
        return {};
    }
}

}  // namespace

// The base is built before the members, so the payload copies code and params before they are
// moved from. The payload keeps params as passed; params() gives an empty object if they were,
// say, an array.
ScreenerApiError::ScreenerApiError(int status, QString detail, QString code, nlohmann::ordered_json params,
                                   std::optional<std::int64_t> retry_after)
    : api::ApiError(status, detail, Json{{"code", code.toStdString()}, {"params", params}}),
      code_(std::move(code)),
      params_(params.is_object() ? std::move(params) : Json::object()),
      retry_after_(retry_after)
{}

ScreenerApiError screener_refusal(const net::HttpReply& reply)
{
    const Json payload = qv::account::object_or_empty(reply.body);
    QString detail = qv::account::member_text(payload, "detail").value_or(QString());
    if (detail.isEmpty()) {
        detail = api::body_text(reply.body);
    }
    if (detail.isEmpty()) {
        const std::string_view phrase = net::reason_phrase(reply.status);
        detail = QString::fromLatin1(phrase.data(), qsizetype(phrase.size()));
    }
    QString code = qv::account::member_text(payload, "code").value_or(QString());
    if (code.isEmpty()) {
        code = code_for(reply.status);
    }
    const auto params = payload.find("params");
    return ScreenerApiError(reply.status, detail, code,
                            params != payload.end() && params->is_object() ? *params : Json::object(),
                            qv::account::parse_retry_after(reply.header("Retry-After")));
}

ScreenerApiClient::ScreenerApiClient(ScreenerApiOptions options, std::function<QString()> lang)
    : base_url_(options.base_url), lang_(lang ? std::move(lang) : [] { return i18n::current_language(); })
{
    net::ClientOptions http;
    http.base = QUrl(base_url_);
    http.timeout = options.timeout;
    if (!options.token.isEmpty()) {
        http.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + options.token.toUtf8()});
    }
    http_ = net::async_client(std::move(http));
}

ScreenerApiClient::~ScreenerApiClient()
{
    aclose();
}

void ScreenerApiClient::aclose()
{
    if (http_ && !http_->closed()) {
        http_->close();
    }
}

// Parameters are taken by value so that they outlive the caller's temporaries while the coroutine
// waits.
async::Task<QByteArray> ScreenerApiClient::request(QByteArray method, QString path, QueryItems query,
                                                   std::optional<Json> body)
{
    net::Query sent;
    bool query_has_lang = false;
    for (const auto& [key, value] : query) {
        // A lang passed as none counts as not given, so the current language is still added below.
        if (value) {
            sent.append({key, *value});
            query_has_lang = query_has_lang || key == u"lang";
        }
    }
    std::optional<QByteArray> bytes;
    if (body) {
        // Only top-level nulls are dropped; nested ones are sent. With the language "en", {"name":
        // "a", "note": null} goes out as {"name": "a", "lang": "en"}.
        Json kept = Json::object();
        for (auto it = body->begin(); it != body->end(); ++it) {
            if (!it->is_null()) {
                kept[it.key()] = std::move(it.value());
            }
        }
        if (!kept.contains("lang")) {
            kept["lang"] = qv::account::utf8(lang_());
        }
        bytes = qv::account::body_bytes(kept);
    } else if (!query_has_lang) {
        sent.append({QStringLiteral("lang"), lang_()});
    }
    const net::HttpReply reply = co_await http_->send(method, path, std::move(sent), std::move(bytes));
    // Tested first because cancelled is also not ok and would otherwise be reported as a
    // connection failure.
    if (reply.transport == net::Transport::cancelled) {
        throw async::Cancelled();
    }
    if (reply.transport != net::Transport::ok) {
        // Every screener request is a read or a change the user can see at once, so the text
        // is the plain no-connection one (a reply too large keeps its own).
        throw api::transport_error(reply, api::Effect::reads, method, base_url_, path);
    }
    if (!reply.is_success()) {
        // The log line gets the base address, path and status, but neither query nor body.
        logger()->info("{} {}{}: refused {}", method.toStdString(), net::loggable(QUrl(base_url_)).toStdString(),
                       path.toStdString(), reply.status);
        throw screener_refusal(reply);
    }
    co_return qv::account::success_json(reply);
}

}  // namespace qv::screener
