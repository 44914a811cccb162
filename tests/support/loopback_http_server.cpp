/*
 * Serves scripted replies on a loopback port and records each request it parses. Incoming bytes go
 * through the connection's parser to process(), which records the request, picks a reply with
 * answer_for() and hands it to the response writer. A connection handles one request at a time:
 * `busy` holds back later ones until the writer reports that the reply is out. Everything runs
 * from socket signals and timers, so the event loop must run for requests to be served.
 */
#include "support/loopback_http_server.h"

#include "support/event_pump.h"
#include "support/http_request_parser.h"
#include "support/http_response_writer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

namespace qv::testkit {

// Owned by connections_; the signal handlers hold weak pointers, so erasing the map entry can free
// it. The socket is not owned here.
struct LoopbackHttpServer::Connection {
    int id = 0;
    QTcpSocket* socket = nullptr;
    HttpRequestParser parser;
    bool busy = false;  // a reply is being written; later requests wait their turn
    bool closed = false;
};

namespace {

// HTTP/1.1 keeps the connection unless told otherwise; HTTP/1.0 only when asked.
bool wants_close(const RecordedRequest& request)
{
    const QByteArray connection = request.headers.value("Connection").toLower();
    if (request.version == "HTTP/1.0") return !connection.contains("keep-alive");
    return connection.contains("close");
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer()
    : default_response_(HttpResponse::not_found()), server_(std::make_unique<QTcpServer>())
{
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("loopback HTTP server cannot listen: " + server_->errorString().toStdString());
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { accept_pending(); });
}

// Signal handlers are removed before abort(), because the disconnected handler would erase from
// connections_ while this loop walks over it.
LoopbackHttpServer::~LoopbackHttpServer()
{
    for (auto& [id, connection] : connections_) {
        connection->closed = true;
        connection->socket->disconnect();
        connection->socket->abort();
    }
    // The sockets are children of the listening server and go with it, taking pending timers along.
    server_.reset();
}

quint16 LoopbackHttpServer::port() const
{
    return server_->serverPort();
}

QString LoopbackHttpServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// The text is appended directly to the port number, so it must begin with '/'.
QUrl LoopbackHttpServer::url(const QString& path_and_query) const
{
    return QUrl(base() + path_and_query);
}

void LoopbackHttpServer::route(const QByteArray& method, const QString& path, const HttpResponse& response)
{
    route(method, path, QList<HttpResponse>{response});
}

// A route with the same method and path is replaced together with its unused responses, so at most
// one route exists per pair.
void LoopbackHttpServer::route(const QByteArray& method, const QString& path, const QList<HttpResponse>& responses)
{
    routes_.removeIf([&](const Route& r) { return r.method == method && r.path == path; });
    routes_.append(Route{method, path, responses, {}});
}

void LoopbackHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    routes_.removeIf([&](const Route& r) { return r.method == method && r.path == path; });
    routes_.append(Route{method, path, {}, std::move(handler)});
}

void LoopbackHttpServer::set_default(const HttpResponse& response)
{
    default_response_ = response;
}

// Recorded requests stay; only the replies are reset.
void LoopbackHttpServer::clear_routes()
{
    routes_.clear();
    default_response_ = HttpResponse::not_found();
}

RecordedRequest LoopbackHttpServer::last_request() const
{
    return requests_.isEmpty() ? RecordedRequest{} : requests_.last();
}

// Compares the decoded path without the query: "/a%20b?x=1" is found as "/a b".
QList<RecordedRequest> LoopbackHttpServer::requests_to(const QString& path) const
{
    QList<RecordedRequest> out;
    for (const auto& request : requests_) {
        if (request.path == path) out.append(request);
    }
    return out;
}

// `count` is compared with the whole list of recorded requests, so it is a total, not a number of
// new requests.
bool LoopbackHttpServer::wait_for_requests(int count, int timeout_ms)
{
    return wait_until([&] { return requests_.size() >= count; }, timeout_ms);
}

void LoopbackHttpServer::abort_all_connections()
{
    // Works on a copy, since abort() triggers the disconnected handler, which erases from
    // connections_. The copy also keeps each Connection alive through the loop.
    const auto open = connections_;
    for (const auto& [id, connection] : open) connection->socket->abort();
}

HttpResponse LoopbackHttpServer::answer_for(const RecordedRequest& request)
{
    Route* best = nullptr;
    int best_score = -1;
    for (auto& r : routes_) {
        const bool method_ok = r.method == ANY || r.method == request.method;
        const bool path_ok = r.path == QString::fromLatin1(ANY) || r.path == request.path;
        if (!method_ok || !path_ok) continue;
        // An exact path outweighs an exact method. For GET /a, a route for GET /a scores 3, any
        // method on /a 2, GET on any path 1, and the catch-all 0.
        const int score = (r.path == request.path ? 2 : 0) + (r.method == request.method ? 1 : 0);
        if (score > best_score) {
            best = &r;
            best_score = score;
        }
    }
    if (!best) return default_response_;
    if (best->handler) return best->handler(request);
    if (best->responses.isEmpty()) return default_response_;
    // Responses are used up in order, but the last one stays: a list of A and B answers A, B, B
    // and so on.
    return best->responses.size() > 1 ? best->responses.takeFirst() : best->responses.first();
}

void LoopbackHttpServer::accept_pending()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->id = ++accepted_;
        connection->socket = socket;
        connections_[connection->id] = connection;
        std::weak_ptr<Connection> weak = connection;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, weak] {
            if (auto c = weak.lock()) {
                c->parser.feed(c->socket->readAll());
                process(c);
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, weak, socket] {
            if (auto c = weak.lock()) {
                // Set before the erase, so that a process() loop still running for this connection
                // stops.
                c->closed = true;
                connections_.erase(c->id);
            }
            // The socket is emitting this signal, so it may only be deleted later, from the event
            // loop.
            socket->deleteLater();
        });
    }
}

// Runs when bytes arrive and again when a reply is finished, and takes requests until the parser
// needs more or a reply is pending.
void LoopbackHttpServer::process(const std::shared_ptr<Connection>& connection)
{
    while (!connection->busy && !connection->closed) {
        RecordedRequest request;
        switch (connection->parser.next(request)) {
        case HttpRequestParser::Result::NeedMore:
            // The client may be holding its body back until it sees this interim answer.
            if (connection->parser.take_continue_request()) connection->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            return;
        case HttpRequestParser::Result::Error:
            // `busy` is not cleared again: the 400 reply closes the connection, and nothing after
            // a malformed request is parsed.
            connection->busy = true;
            send_response(connection->socket, HttpResponse::with_status(400, connection->parser.error()), true, false,
                          {});
            return;
        case HttpRequestParser::Result::Complete:
            break;
        }
        request.connection_id = connection->id;
        // Recorded before the reply is chosen, so a request that gets no answer is listed too.
        requests_.append(request);
        const HttpResponse response = answer_for(request);
        // Must come before send_response(), which may call the callback at once; set afterwards,
        // it would block the connection for good.
        connection->busy = true;
        std::weak_ptr<Connection> weak = connection;
        send_response(connection->socket, response, wants_close(request), request.method == "HEAD", [this, weak] {
            if (auto c = weak.lock()) {
                c->busy = false;
                // Requests already in the parser's buffer bring no further readyRead, so they have
                // to be picked up here.
                process(c);
            }
        });
    }
}

}  // namespace qv::testkit
