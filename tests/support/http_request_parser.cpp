/*
 * Turns buffered bytes into recorded requests, one per call of next(). The caller feeds bytes and
 * calls next() until it asks for more; a parsed head waits in pending_ between calls until its
 * whole body is buffered. A completed request is cut off the buffer, so the bytes behind it start
 * the next one. After an error the parser stays failed.
 */
#include "support/http_request_parser.h"

namespace qv::testkit {

namespace {

// This many bytes (65,536) may pile up without a blank line before next() gives up.
constexpr qsizetype MAX_HEAD_BYTES = 64 * 1024;

}  // namespace

// A non-empty error_ is also the failed flag that next() tests first, so `why` must not be empty.
HttpRequestParser::Result HttpRequestParser::fail(const QByteArray& why)
{
    error_ = why;
    return Result::Error;
}

bool HttpRequestParser::parse_head(const QByteArray& head, RecordedRequest& out)
{
    // Splitting on '\n' leaves a '\r' at the line ends, which trimmed() takes off.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    if (start.size() != 3 || start[0].isEmpty() || start[1].isEmpty() || !start[2].startsWith("HTTP/")) return false;
    out = RecordedRequest{};
    out.method = start[0];
    out.target = start[1];
    out.version = start[2];

    QByteArray origin_form = out.target;
    if (origin_form.startsWith("http://") || origin_form.startsWith("https://")) {
        const qsizetype slash = origin_form.indexOf('/', origin_form.indexOf("//") + 2);
        origin_form = slash < 0 ? QByteArray("/") : origin_form.mid(slash);
    }
    const qsizetype question = origin_form.indexOf('?');
    out.raw_path = question < 0 ? origin_form : origin_form.left(question);
    out.raw_query = question < 0 ? QByteArray() : origin_form.mid(question + 1);
    out.path = QString::fromUtf8(QByteArray::fromPercentEncoding(out.raw_path));
    out.query = parse_query(out.raw_query);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        // Rejects a line without a colon as well as one with an empty name.
        if (colon <= 0) return false;
        out.headers.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return true;
}

// Returns -2 for a bad size. Nothing is removed from the buffer here, so each call decodes again
// from the start, which is why `out` is cleared. For "3\r\nabc\r\n0\r\n\r\n" the data starts at 3,
// the next size line at 8, and the result is 13.
qsizetype HttpRequestParser::read_chunked(QByteArray& out)
{
    out.clear();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype eol = buffer_.indexOf("\r\n", pos);
        if (eol < 0) return -1;
        QByteArray size_text = buffer_.mid(pos, eol - pos);
        if (const qsizetype semi = size_text.indexOf(';'); semi >= 0)
            size_text.truncate(semi);  // chunk extensions carry nothing we need
        bool ok = false;
        const qint64 size = size_text.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            error_ = "bad chunk size";
            return -2;
        }
        pos = eol + 2;
        if (size == 0) {
            // Trailer fields, if any, end with an empty line.
            const qsizetype end = buffer_.indexOf("\r\n", pos);
            if (end < 0) return -1;
            if (end == pos) return pos + 2;
            const qsizetype trailers_end = buffer_.indexOf("\r\n\r\n", pos);
            return trailers_end < 0 ? -1 : trailers_end + 4;
        }
        if (buffer_.size() < pos + size + 2) return -1;
        out.append(buffer_.mid(pos, size));
        pos += size + 2;
    }
}

HttpRequestParser::Result HttpRequestParser::next(RecordedRequest& out)
{
    if (!error_.isEmpty()) return Result::Error;
    if (!have_head_) {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) return buffer_.size() > MAX_HEAD_BYTES ? fail("request head too long") : Result::NeedMore;
        if (!parse_head(buffer_.left(end), pending_)) return fail("malformed request head");
        buffer_.remove(0, end + 4);
        have_head_ = true;
        // Chunked coding wins over Content-Length. With neither, the length stays 0 and the
        // request is complete with its head.
        chunked_ = pending_.headers.value("Transfer-Encoding").toLower().contains("chunked");
        length_ = 0;
        if (!chunked_ && pending_.headers.contains("Content-Length")) {
            bool ok = false;
            length_ = pending_.headers.value("Content-Length").toLongLong(&ok);
            if (!ok || length_ < 0) return fail("bad Content-Length");
        }
        continue_due_ = pending_.headers.value("Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
    }

    if (chunked_) {
        const qsizetype used = read_chunked(pending_.body);
        if (used == -2) return Result::Error;
        if (used < 0) return Result::NeedMore;
        buffer_.remove(0, used);
    } else {
        if (buffer_.size() < length_) return Result::NeedMore;
        pending_.body = buffer_.left(length_);
        buffer_.remove(0, length_);
    }
    have_head_ = false;
    // A body that came along with its head needs no interim answer any more.
    continue_due_ = false;
    out = std::move(pending_);
    pending_ = RecordedRequest{};
    return Result::Complete;
}

bool HttpRequestParser::take_continue_request()
{
    const bool due = continue_due_;
    continue_due_ = false;
    return due;
}

QByteArray HttpRequestParser::take_rest()
{
    QByteArray rest;
    rest.swap(buffer_);
    return rest;
}

}  // namespace qv::testkit
