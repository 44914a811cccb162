#pragma once

#include "support/http_types.h"

#include <QByteArray>

namespace qv::testkit {

// Reads HTTP/1.1 requests off a byte stream as they arrive: the head, then a body by
// Content-Length or by chunked transfer coding. Several requests may follow one another.
class HttpRequestParser {
public:
    enum class Result { NeedMore, Complete, Error };

    void feed(const QByteArray& bytes) { buffer_.append(bytes); }

    // Takes the next complete request off the buffer into `out`.
    Result next(RecordedRequest& out);

    // True once for a request whose head asked "Expect: 100-continue" and whose body is
    // still to come; the server then sends the interim answer.
    bool take_continue_request();

    // The bytes after the last complete request (an upgraded connection's first frames).
    QByteArray take_rest();

    QByteArray error() const { return error_; }

private:
    Result fail(const QByteArray& why);
    bool parse_head(const QByteArray& head, RecordedRequest& out);
    // Length of the chunked body at the start of the buffer (-1: incomplete), decoded into out.
    qsizetype read_chunked(QByteArray& out);

    QByteArray buffer_;
    QByteArray error_;
    RecordedRequest pending_;
    bool have_head_ = false;
    bool chunked_ = false;
    qint64 length_ = 0;
    bool continue_due_ = false;
};

}  // namespace qv::testkit
