#pragma once

// The little HTTP/1.1 the stand-in needs: reading one request head (bounded), its body by
// Content-Length, and writing a reply with a length, so keep-alive connections of the
// terminal's pool work as with the real service.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace qv::standin {

inline constexpr qsizetype MAX_HEAD_BYTES = 16 * 1024;
inline constexpr qsizetype MAX_BODY_BYTES = 2 * 1024 * 1024;

struct HttpRequest {
    QByteArray method;
    QString path;  // decoded, without the query
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray body;
    qsizetype head_size = 0;  // bytes of the head, the blank line included
    qsizetype body_size = 0;  // from Content-Length

    QByteArray header(const QByteArray& lower_name) const;
    bool wants_upgrade() const;
    bool keep_alive() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray content_type = QByteArrayLiteral("application/json");
    QList<QPair<QByteArray, QByteArray>> headers;  // beside the length and type
};

// Where a head ends (the index after its blank line) in `bytes`; none while incomplete.
std::optional<qsizetype> head_end(const QByteArray& bytes);

// Parses a complete head; none when it is not a request line and headers this server reads
// (also a chunked body, which no client of the service sends).
std::optional<HttpRequest> parse_head(const QByteArray& head);

QByteArray reply_bytes(const HttpResponse& response, bool keep_alive);

// A refusal body as the service writes it: {"detail": ...}, with "code" and "params" when coded.
QByteArray refusal_body(const std::string& detail, const QString& code = {}, const QByteArray& params_json = {});

// Two secrets compared in time that does not depend on where they differ.
bool same_secret(const QByteArray& a, const QByteArray& b);

}  // namespace qv::standin
