/*
 * Holds the values that pass between the request parser, the server and the response writer:
 * header fields, recorded requests and scripted responses. Headers are a plain list searched from
 * the front, so order and repeated names survive. The static builders make a complete response,
 * and the chained methods then change single settings on it. Nothing here touches a socket; the
 * settings take effect when the response is written.
 */
#include "support/http_types.h"

#include "qv_term_desktop/runtime/net/http_status.h"

namespace qv::testkit {

namespace {

bool same_name(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

// Appends even if the name exists, so repeated fields such as Set-Cookie can be built.
void HttpHeaders::add(const QByteArray& name, const QByteArray& value)
{
    fields_.append({name, value});
}

// The new field goes to the end of the list, not to the place of the old one.
void HttpHeaders::set(const QByteArray& name, const QByteArray& value)
{
    remove(name);
    add(name, value);
}

void HttpHeaders::remove(const QByteArray& name)
{
    fields_.removeIf([&](const auto& field) { return same_name(field.first, name); });
}

bool HttpHeaders::contains(const QByteArray& name) const
{
    for (const auto& field : fields_) {
        if (same_name(field.first, name)) return true;
    }
    return false;
}

// A field with an empty value looks the same as a missing one; contains() tells them apart.
QByteArray HttpHeaders::value(const QByteArray& name) const
{
    for (const auto& field : fields_) {
        if (same_name(field.first, name)) return field.second;
    }
    return {};
}

QList<QByteArray> HttpHeaders::values(const QByteArray& name) const
{
    QList<QByteArray> out;
    for (const auto& field : fields_) {
        if (same_name(field.first, name)) out.append(field.second);
    }
    return out;
}

// "a, b" in one field and ",c" in another give a, b, c. Each comma splits, so a value with commas
// of its own, such as a date, comes apart.
QList<QByteArray> HttpHeaders::list_values(const QByteArray& name) const
{
    QList<QByteArray> out;
    for (const auto& value : values(name)) {
        for (const auto& item : value.split(',')) {
            const QByteArray trimmed = item.trimmed();
            if (!trimmed.isEmpty()) out.append(trimmed);
        }
    }
    return out;
}

// Keys are compared decoded and with regard to case, unlike header names.
bool RecordedRequest::has_query(const QString& key) const
{
    for (const auto& item : query) {
        if (item.first == key) return true;
    }
    return false;
}

// The text is also empty for a key sent without a value; has_query() tells the two apart.
QString RecordedRequest::query_value(const QString& key) const
{
    for (const auto& item : query) {
        if (item.first == key) return item.second;
    }
    return {};
}

QueryItems parse_query(const QByteArray& raw_query)
{
    auto decode = [](QByteArray part) {
        // '+' must be replaced before percent-decoding, or an encoded "%2B" would become a blank
        // too: "a=1+2&b=%2B" gives "1 2" and "+".
        part.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    };
    QueryItems items;
    // Splitting an empty array yields one empty part, which would become a pair with an empty key.
    if (raw_query.isEmpty()) return items;
    for (const auto& pair : raw_query.split('&')) {
        // Only the first '=' separates, so "x=1=2" has the value "1=2".
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            items.append({decode(pair), QString()});
        else
            items.append({decode(pair.left(eq)), decode(pair.mid(eq + 1))});
    }
    return items;
}

QByteArray reason_phrase(int status)
{
    const std::string_view phrase = net::reason_phrase(status);
    // A string_view need not end in a zero byte, so the size is passed along.
    return phrase.empty() ? QByteArray("Unknown") : QByteArray(phrase.data(), qsizetype(phrase.size()));
}

HttpResponse HttpResponse::ok(const QByteArray& body, const QByteArray& content_type)
{
    HttpResponse r;
    r.body = body;
    r.headers.set("Content-Type", content_type);
    return r;
}

HttpResponse HttpResponse::json(const QByteArray& body, int status)
{
    HttpResponse r = ok(body, "application/json");
    r.status = status;
    return r;
}

HttpResponse HttpResponse::with_status(int status, const QByteArray& body)
{
    HttpResponse r = ok(body);
    r.status = status;
    return r;
}

HttpResponse HttpResponse::redirect(int status, const QByteArray& location)
{
    HttpResponse r;
    r.status = status;
    r.headers.set("Location", location);
    return r;
}

HttpResponse HttpResponse::chunked(const QList<QByteArray>& chunks, const QByteArray& content_type)
{
    HttpResponse r;
    r.mode = Mode::Chunked;
    r.chunks = chunks;
    r.headers.set("Content-Type", content_type);
    return r;
}

// Meant for a sent_bytes below the body size; the full size is still what the head declares.
HttpResponse HttpResponse::close_mid_body(const QByteArray& body, int sent_bytes)
{
    HttpResponse r = ok(body, "application/octet-stream");
    r.mode = Mode::CloseMidBody;
    r.sent_bytes = sent_bytes;
    return r;
}

HttpResponse HttpResponse::no_answer()
{
    HttpResponse r;
    r.mode = Mode::NoAnswer;
    return r;
}

HttpResponse HttpResponse::not_found()
{
    return with_status(404, "not found");
}

// Adds a field without replacing one: on a response from ok(), a Content-Type given here becomes a
// second one. Like the methods below, it returns the object itself, so a chain begun on a
// temporary must be copied within the same statement.
HttpResponse& HttpResponse::header(const QByteArray& name, const QByteArray& value)
{
    headers.add(name, value);
    return *this;
}

HttpResponse& HttpResponse::delayed(int ms)
{
    delay_ms = ms;
    return *this;
}

HttpResponse& HttpResponse::phrase(const QByteArray& text)
{
    reason = text;
    return *this;
}

// Changes only the announced length; the body is sent as it is.
HttpResponse& HttpResponse::declared_length(qint64 length)
{
    content_length = length;
    return *this;
}

HttpResponse& HttpResponse::closing()
{
    close_after = true;
    return *this;
}

HttpResponse& HttpResponse::every(int chunk_interval)
{
    chunk_interval_ms = chunk_interval;
    return *this;
}

}  // namespace qv::testkit
