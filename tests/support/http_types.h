#pragma once

#include "support/gtest_printers.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace qv::testkit {

// Header fields in the order they were sent; names are looked up without regard to case.
class HttpHeaders {
public:
    void add(const QByteArray& name, const QByteArray& value);
    // Replaces every field of that name by one.
    void set(const QByteArray& name, const QByteArray& value);
    void remove(const QByteArray& name);

    bool contains(const QByteArray& name) const;
    // The first field of that name, or an empty array.
    QByteArray value(const QByteArray& name) const;
    QList<QByteArray> values(const QByteArray& name) const;
    // The comma-separated items of every field of that name, trimmed, in order.
    QList<QByteArray> list_values(const QByteArray& name) const;

    const QList<QPair<QByteArray, QByteArray>>& fields() const { return fields_; }
    bool empty() const { return fields_.isEmpty(); }

private:
    QList<QPair<QByteArray, QByteArray>> fields_;
};

using QueryItems = QList<QPair<QString, QString>>;

// One request as the server read it off the socket.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;     // the request target exactly as sent, e.g. "/a%20b?x=1"
    QByteArray raw_path;   // the target before '?', still percent-encoded
    QString path;          // raw_path percent-decoded
    QByteArray raw_query;  // the target after '?', without it, as sent
    // raw_query split on '&' and '=', percent-decoded; '+' reads as a blank, the way the
    // hosted service reads form-style queries, so a client that leaves '+' unencoded shows it.
    QueryItems query;
    QByteArray version;  // "HTTP/1.1"
    HttpHeaders headers;
    QByteArray body;        // after any chunked transfer coding was removed
    int connection_id = 0;  // which accepted connection carried it, counted from 1

    bool has_query(const QString& key) const;
    // The first value of that key, or an empty text.
    QString query_value(const QString& key) const;
};

// What the server answers to one request. Build with the static helpers and the with_ methods.
struct HttpResponse {
    enum class Mode {
        Normal,        // status line, headers, Content-Length, body
        Chunked,       // body sent as the chunks in `chunks` with Transfer-Encoding: chunked
        CloseMidBody,  // headers with the full Content-Length, then `sent_bytes` of the body, close
        NoAnswer,      // read the request, never reply, keep the connection open
    };

    Mode mode = Mode::Normal;
    int status = 200;
    QByteArray reason;  // empty: the usual phrase for the status
    HttpHeaders headers;
    QByteArray body;
    QList<QByteArray> chunks;              // Chunked only
    int chunk_interval_ms = 0;             // Chunked only: pause between chunks
    int sent_bytes = 0;                    // CloseMidBody only
    int delay_ms = 0;                      // wait this long before the first byte of the reply
    std::optional<qint64> content_length;  // declared length when it must differ from the body
    bool close_after = false;              // close the connection once the reply is out

    static HttpResponse ok(const QByteArray& body = {}, const QByteArray& content_type = "text/plain");
    static HttpResponse json(const QByteArray& body, int status = 200);
    static HttpResponse with_status(int status, const QByteArray& body = {});
    static HttpResponse redirect(int status, const QByteArray& location);
    static HttpResponse chunked(const QList<QByteArray>& chunks,
                                const QByteArray& content_type = "application/octet-stream");
    static HttpResponse close_mid_body(const QByteArray& body, int sent_bytes);
    static HttpResponse no_answer();
    static HttpResponse not_found();

    HttpResponse& header(const QByteArray& name, const QByteArray& value);
    HttpResponse& delayed(int ms);
    HttpResponse& phrase(const QByteArray& text);
    HttpResponse& declared_length(qint64 length);
    HttpResponse& closing();
    HttpResponse& every(int chunk_interval);
};

// The usual reason phrase of a status code ("Unknown" for codes outside the table).
QByteArray reason_phrase(int status);

// Splits a raw query into decoded key/value pairs (see RecordedRequest::query).
QueryItems parse_query(const QByteArray& raw_query);

}  // namespace qv::testkit
