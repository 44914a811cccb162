/*
 * Turns request bytes into an HttpRequest and an HttpResponse back into bytes, without touching a
 * socket. The caller finds the end of the head with head_end(), passes exactly that part to
 * parse_head(), and then reads as many body bytes as body_size says. Helpers for refusal bodies
 * and for comparing secrets complete it.
 */
#include "server_http.h"

#include "qv_term_desktop/runtime/net/http_status.h"
#include "qv_term_desktop/wire/json.h"

#include <QUrl>

namespace qv::standin {

// The first match wins when a name is repeated. An absent header and an empty one both give empty
// bytes.
QByteArray HttpRequest::header(const QByteArray& lower_name) const
{
    for (const auto& [name, value] : headers) {
        if (name == lower_name) {
            return value;
        }
    }
    return {};
}

bool HttpRequest::wants_upgrade() const
{
    return header("upgrade").toLower() == "websocket";
}

bool HttpRequest::keep_alive() const
{
    // Without a Connection header the connection is kept, which is the default of HTTP/1.1.
    return header("connection").toLower() != "close";
}

std::optional<qsizetype> head_end(const QByteArray& bytes)
{
    const qsizetype at = bytes.indexOf("\r\n\r\n");
    return at < 0 ? std::nullopt : std::optional<qsizetype>(at + 4);
}

std::optional<HttpRequest> parse_head(const QByteArray& head)
{
    // Expects the closing blank line to be included and cuts off its 4 bytes; the carriage returns
    // left by the split go with the trimming below.
    const QList<QByteArray> lines = head.left(head.size() - 4).split('\n');
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    const QList<QByteArray> first = lines.front().trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        return std::nullopt;
    }
    HttpRequest request;
    request.method = first[0];
    const QUrl target(QString::fromLatin1(first[1]));
    if (!target.isValid() || !first[1].startsWith('/')) {
        return std::nullopt;
    }
    request.path = target.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            return std::nullopt;
        }
        request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    // The body is measured by Content-Length alone, so with another framing the start of the next
    // request could not be found.
    if (request.header("transfer-encoding").size() > 0) {
        return std::nullopt;
    }
    const QByteArray length = request.header("content-length");
    if (!length.isEmpty()) {
        bool ok = false;
        request.body_size = length.toLongLong(&ok);
        if (!ok || request.body_size < 0) {
            return std::nullopt;
        }
    }
    request.head_size = head.size();
    return request;
}

QByteArray reply_bytes(const HttpResponse& response, bool keep_alive)
{
    const std::string_view phrase = net::reason_phrase(response.status);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     QByteArray(phrase.data(), qsizetype(phrase.size())) + "\r\n";
    if (!response.body.isEmpty()) {
        out += "Content-Type: " + response.content_type + "\r\n";
    }
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
    }
    // Written for an empty body too, as 0: on a kept connection the client needs it to know where
    // the reply ends.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

QByteArray refusal_body(const std::string& detail, const QString& code, const QByteArray& params_json)
{
    wire::Json body = wire::Json::object();
    // Params go out only together with a code, and as an empty object when none were given.
    if (!code.isEmpty()) {
        body["code"] = code.toStdString();
        body["params"] =
            params_json.isEmpty() ? wire::Json::object() : wire::Json::parse(params_json.toStdString(), nullptr, false);
    }
    body["detail"] = detail;
    return QByteArray::fromStdString(body.dump());
}

bool same_secret(const QByteArray& a, const QByteArray& b)
{
    // Starts from the difference in length, because the index into b wraps round: "ab" against
    // "abab" matches at both places, yet 2 xor 4 leaves 6 and the result is false.
    unsigned diff = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= unsigned(quint8(a[i]) ^ quint8(b.isEmpty() ? 0 : b[i % b.size()]));
    }
    return diff == 0 && !a.isEmpty();
}

}  // namespace qv::standin
