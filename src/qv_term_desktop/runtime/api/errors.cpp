/*
 * Turns a failed request into an ApiError whose detail is ready to show. A request without a reply
 * goes through transport_error, which picks a text by the kind of failure and gives status 0. A
 * reply with a refusal goes through refused_error: the body is read as a JSON object, its code,
 * params and detail are taken out, a text is chosen from them, and the installed hook is told
 * before the error is handed back. That hook is the one piece of state kept here between calls.
 */
#include "qv_term_desktop/runtime/api/errors.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/refusals.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/wire/tree.h"

namespace qv::api {

namespace {

using Json = nlohmann::ordered_json;

const qv::log::Module logger("qv_term_desktop.api.errors");

// The payload's `code` when it is a text, else empty.
QString code_of(const Json& payload)
{
    const auto it = payload.find("code");
    if (it != payload.end() && it->is_string()) {
        return QString::fromStdString(it->get_ref<const std::string&>());
    }
    return {};
}

// The payload's `params` when it is an object, else an empty object.
Json params_of(const Json& payload)
{
    const auto it = payload.find("params");
    if (it != payload.end() && it->is_object()) {
        return *it;
    }
    return Json::object();
}

std::string or_unknown(QByteArrayView text)
{
    return text.isEmpty() ? std::string("?") : text.toByteArray().toStdString();
}

}  // namespace

// what_ is built from the member detail_, not from the moved-from argument, so detail_ must stay
// declared before what_ in the class.
ApiError::ApiError(int status, QString detail, Json payload)
    : status_(status),
      detail_(std::move(detail)),
      payload_(payload.is_object() ? std::move(payload) : Json::object()),
      what_(detail_.toUtf8())
{}

QString ApiError::code() const
{
    return code_of(payload_);
}

Json ApiError::params() const
{
    return params_of(payload_);
}

ApiError transport_error(const net::HttpReply& reply, Effect effect, QByteArrayView method, const QString& base,
                         const QString& path)
{
    // A read that got no answer falls through to the plain connection text; only a changing
    // operation warns that it may have been done.
    QString text;
    if (reply.transport == net::Transport::insecure) {
        text = qv::t(u"common.insecure_address");
    } else if (reply.transport == net::Transport::too_large) {
        text = qv::t(u"api.err.reply_too_large");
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

QString body_text(const QByteArray& body)
{
    // Trimming comes first so that leading blank lines don't make the first line empty. Cutting at
    // both line ends handles every style: "a\r\nb" becomes "a\r" at the first cut and "a" at the
    // second.
    QByteArrayView rest = QByteArrayView(body).trimmed();
    if (const qsizetype end = rest.indexOf('\n'); end >= 0) {
        rest = rest.first(end);
    }
    if (const qsizetype end = rest.indexOf('\r'); end >= 0) {
        rest = rest.first(end);
    }
    // Four bytes of UTF-8 at most per character: no more needs decoding.
    QString text = QString::fromUtf8(rest.first(std::min<qsizetype>(rest.size(), BODY_TEXT_MAX * 4))).trimmed();
    if (text.size() > BODY_TEXT_MAX) {
        // Sizes count UTF-16 units. If units 299 and 300 form one surrogate pair, the cut moves
        // from 300 to 299 and the pair is dropped whole.
        qsizetype cut = BODY_TEXT_MAX;
        if (text.at(cut - 1).isHighSurrogate()) {
            --cut;  // never half a character
        }
        text.truncate(cut);
    }
    return text;
}

ApiError refused_error(int status, const QByteArray& body, QByteArrayView method, const QString& path)
{
    // Malformed, empty or too deeply nested JSON reads as discarded, which is no object either.
    Json payload = wire::bounded_tree(std::string_view(body.constData(), std::size_t(body.size())));
    if (!payload.is_object()) {
        payload = Json::object();
    }
    // The raw body's first line stands in when "detail" is missing or null. A detail that is
    // neither text nor null is shown as compact JSON.
    QString detail = body_text(body);
    if (const auto it = payload.find("detail"); it != payload.end() && !it->is_null()) {
        detail = QString::fromStdString(it->is_string() ? it->get_ref<const std::string&>() : it->dump());
    }
    // Both are copies, so they outlive the move of the payload into the error at the end.
    const QString code = code_of(payload);
    const Json params = params_of(payload);

    QString text;
    // A 5xx reply with a code is still treated as a refusal. Without one its detail goes only to
    // the log, cut to 200 characters, and the user gets a generic text.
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
    report_refusal(code, params);
    return ApiError(status, text, std::move(payload));
}

namespace {
RefusalHook& refusal_hook()
{
    // Built on first use, so a hook can be installed whatever the order of static initialisation.
    static RefusalHook hook;
    return hook;
}
}  // namespace

// Replaces the hook installed before; an empty one turns reporting off.
void set_refusal_hook(RefusalHook hook)
{
    refusal_hook() = std::move(hook);
}

// Runs for every refused_error, so the hook must accept an empty code, as from a 5xx page that
// isn't JSON. An exception from it would take the place of the ApiError.
void report_refusal(QStringView code, const nlohmann::ordered_json& params)
{
    if (const auto& hook = refusal_hook()) {
        hook(code, params);
    }
}

}  // namespace qv::api
