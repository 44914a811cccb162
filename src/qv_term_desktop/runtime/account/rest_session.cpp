/*
 * Carries a client's requests over one HTTP client and sorts out how they end. Control runs from
 * call through send_json to send: send turns transport failures into exceptions, and call does the
 * same for replies outside 2xx through the client's own refusal function. The free functions
 * convert bodies and members between bytes, JSON and Qt text.
 */
#include "qv_term_desktop/runtime/account/rest_session.h"

#include "qv_term_desktop/wire/tree.h"

namespace qv::account {

Session::Session(QString base_url, const QString& token, std::chrono::milliseconds timeout)
    : base_url_(std::move(base_url))
{
    net::ClientOptions options;
    options.base = QUrl(base_url_);
    options.timeout = timeout;
    // The header is fixed in the client's options, so a changed token needs a new session.
    if (!token.isEmpty()) {
        options.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    }
    http_ = net::async_client(std::move(options));
}

Session::~Session()
{
    close();
}

async::Task<net::HttpReply> Session::send(QByteArray method, QString path, net::Query query,
                                          std::optional<QByteArray> json_body)
{
    // Method and path are not moved, because the error below still names them after the wait.
    auto reply = co_await http_->send(method, path, std::move(query), std::move(json_body));
    // Cancellation is tested first; otherwise the next branch would report it as a transport
    // failure.
    if (reply.transport == net::Transport::cancelled) {
        throw async::Cancelled();
    }
    if (reply.transport != net::Transport::ok) {
        // A change whose reply never came may still have been carried out: the text says so.
        const auto effect = method == "GET" ? api::Effect::reads : api::Effect::changes;
        throw api::transport_error(reply, effect, method, base_url_, path);
    }
    co_return reply;
}

async::Task<net::HttpReply> Session::send_json(QByteArray method, QString path, std::optional<Json> body,
                                               net::Query query)
{
    std::optional<QByteArray> bytes;
    if (body) {
        bytes = body_bytes(*body);
    }
    co_return co_await send(std::move(method), std::move(path), std::move(query), std::move(bytes));
}

async::Task<QByteArray> Session::call(Refusal refusal, QByteArray method, QString path, std::optional<Json> body,
                                      net::Query query)
{
    const net::HttpReply reply = co_await send_json(method, path, std::move(body), std::move(query));
    if (!reply.is_success()) {
        // The refusal function returns an exception pointer, so the client's concrete exception
        // type survives the rethrow.
        std::rethrow_exception(refusal(method, base_url_, path, reply));
    }
    co_return success_json(reply);
}

// Repeated calls do nothing, which lets the destructor run after an explicit close.
void Session::close()
{
    if (http_ && !http_->closed()) {
        http_->close();
    }
}

bool Session::closed() const
{
    return !http_ || http_->closed();
}

// A body that is not blank is passed on unchecked; the reader has to cope with invalid JSON.
QByteArray success_json(const net::HttpReply& reply)
{
    if (reply.body.trimmed().isEmpty()) {
        return QByteArrayLiteral("{}");
    }
    return reply.body;
}

// Unreadable text, arrays and bare values all give an empty object, so callers can look up members
// without testing the type.
Json object_or_empty(const QByteArray& body)
{
    Json parsed = wire::bounded_tree(std::string_view(body.constData(), std::size_t(body.size())));
    if (parsed.is_discarded() || !parsed.is_object()) {
        return Json::object();
    }
    return parsed;
}

QByteArray body_bytes(const Json& body)
{
    // dump throws on strings that are not valid UTF-8, so Qt text should enter the tree through
    // utf8().
    const std::string text = body.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The string "a" gives a without quotes, the number 5 gives "5", and an empty string stays present
// but empty.
std::optional<QString> member_text(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return from_utf8(it->get_ref<const std::string&>());
    }
    return from_utf8(it->dump());
}

QString from_utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace qv::account
