/*
 * Turns failed HTTP exchanges into ApiError values that carry a status, a text for the user and
 * the service's JSON payload. A request with no reply goes through transport_error and gets status
 * 0. A reply that refuses goes through refused_error, which parses the body, picks the text and
 * reports the code and params to the freeze state before returning. Accessors then read the code
 * and params back from the kept payload.
 */
#include "qv_term_desktop/api/errors.h"

#include "qv_term_desktop/account_security/freeze.h"
#include "qv_term_desktop/api/refusals.h"
#include "qv_term_desktop/i18n/texts.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/net.h"

namespace qv::api {

namespace {

using Json = nlohmann::ordered_json;

auto logger()
{
    static const auto log = qv::log::get("qv_term_desktop.api.errors");
    return log;
}

QString from_utf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string or_unknown(QByteArrayView text)
{
    return text.isEmpty() ? std::string("?") : text.toByteArray().toStdString();
}

}  // namespace

// A payload that is not an object is replaced by an empty one, so code() and params() can search
// it without checking its type. what_ is built from the member detail_, not from the moved-from
// parameter, so detail_ must be declared before it.
ApiError::ApiError(int status, QString detail, Json payload)
    : status_(status), detail_(std::move(detail)), payload_(payload.is_object() ? std::move(payload) : Json::object()),
      what_(detail_.toUtf8())
{
}

QString ApiError::code() const
{
    const auto it = payload_.find("code");
    if (it != payload_.end() && it->is_string()) {
        return from_utf8(it->get_ref<const std::string&>());
    }
    return {};
}

// Returns a copy, and an empty object when the field is absent or is not an object, so callers can
// look up keys directly.
Json ApiError::params() const
{
    const auto it = payload_.find("params");
    if (it != payload_.end() && it->is_object()) {
        return *it;
    }
    return Json::object();
}

// The text depends on whether the request may have taken effect. With no_answer and
// Effect::changes the user is told it may have been done, since a lost reply does not prove the
// action failed; the same loss with another effect reads as no connection.
ApiError transport_error(const net::HttpReply& reply, Effect effect, QByteArrayView method, const QString& base,
                         const QString& path)
{
    QString text;
    if (reply.transport == net::Transport::insecure) {
        text = qv::t(u"common.insecure_address");
    } else if (reply.transport == net::Transport::no_answer && effect == Effect::changes) {
        text = qv::t(u"common.no_answer_maybe_done");
    } else {
        text = qv::t(u"common.no_connection");
    }
    if (reply.transport != net::Transport::insecure) {  // the HTTP layer has said why already
        logger()->warn("нет ответа на {} {}{}: {}", or_unknown(method), net::loggable(QUrl(base)).toStdString(),
                       path.toStdString(), reply.error_text.toStdString());
    }
    return ApiError(0, text);
}

ApiError refused_error(int status, const QByteArray& body, QByteArrayView method, const QString& path)
{
    // The last argument turns parse exceptions off: a malformed body gives a discarded value,
    // which the next line tests, and the raw text is then used as the detail.
    const Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
    const bool is_json = !parsed.is_discarded() && !body.trimmed().isEmpty();
    const QString body_text = QString::fromUtf8(body);
    Json payload = Json::object();
    QString detail = body_text;
    if (is_json && parsed.is_object()) {
        payload = parsed;
        if (const auto it = parsed.find("detail"); it != parsed.end() && !it->is_null()) {
            // A body {"detail":"x"} gives x, while {"detail":[1]} gives the dumped text [1]. A
            // missing or null detail leaves the whole body as the detail.
            detail = it->is_string() ? from_utf8(it->get_ref<const std::string&>()) : from_utf8(it->dump());
        }
    }
    QString code;
    Json params = Json::object();
    if (const auto it = payload.find("code"); it != payload.end() && it->is_string()) {
        code = from_utf8(it->get_ref<const std::string&>());
    }
    if (const auto it = payload.find("params"); it != payload.end()) {
        params = *it;
    }

    QString text;
    // Only a server failure without a code gets the general text. A 503 with an empty body lands
    // here, while a 503 that carries a code is worded by humanize like a 4xx. The log keeps at
    // most 200 characters of the detail.
    if (status >= 500 && code.isEmpty()) {
        logger()->warn("сервер ответил {} на {} {}: {}", status, or_unknown(method),
                          path.isEmpty() ? std::string("?") : path.toStdString(),
                          detail.isEmpty() ? std::string("—") : detail.left(200).toStdString());
        text = detail.trimmed() == u"auth backend unavailable" ? qv::t(u"api.err.auth_unavailable")
                                                                : qv::t(u"api.err.server_unavailable");
    } else {
        text = humanize(code, params, detail);
    }
    // The freeze state learns of a freeze before any screen sees the failure.
    account_security::note_frozen(code, params);
    return ApiError(status, text, std::move(payload));
}

}  // namespace qv::api
