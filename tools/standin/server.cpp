/*
 * Runs the loop from an accepted socket to a written reply. Bytes are peeked until a whole request
 * is there; then either the request is answered as plain HTTP, or the untouched socket is passed
 * to the WebSocket server, which returns it as a stream. Token checks come before stalls and
 * injected faults, and the desks and the simulated world are reached last. The world is shared by
 * replies and streams and follows the wall clock, moved on by a timer and again before an answer
 * or a new stream. The timer and the signals start with listen(), so nothing is served before that
 * call.
 */
#include "server.h"

#include "desk.h"
#include "server_http.h"
#include "server_rest.h"
#include "server_screener.h"
#include "server_streams.h"
#include "signer_desk.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>

namespace qv::standin {

namespace {

constexpr int IDLE_MS = 60000;  // a connection that sends nothing for this long is closed
const QString AUTH_SUBPROTOCOL = QStringLiteral("qv-term.auth.bearer");

// Turns 24 random bytes into 48 hexadecimal digits, a text that fits unchanged into a header and
// into a subprotocol list.
QString new_token()
{
    // The token guards the stand-in's account on this computer: drawn from the system's source
    // of randomness, never from the market's seed.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

}  // namespace

// What one socket's signal handlers share. The guarded pointer turns null once the socket is
// destroyed, which lets a delayed reply notice that its client is gone.
struct StandinServer::Connection {
    QPointer<QTcpSocket> socket;
    bool busy = false;  // a reply is held back (a slow or stalled reply)
    QTimer idle;
};

StandinServer::StandinServer(ServerOptions options, QObject* parent)
    : QObject(parent),
      options_(options),
      token_(options.token.isEmpty() ? new_token() : options.token),
      faults_(options.fault_rate, options.seed)
{
    WorldOptions world;
    world.seed = options.seed;
    world.scale = options.scale;
    world.start_ms = QDateTime::currentMSecsSinceEpoch();
    world_ = std::make_unique<World>(world);
    // Seconds become milliseconds, so the default 20 gives 20000; the value is widened first so
    // the product is not computed in int.
    desk_ = std::make_unique<Desk>(options.seed, std::int64_t(options.pay_after_s) * 1000);
    sign_in_ = std::make_unique<SignInDesk>(token_, options.sign_in);
    screener_ = std::make_unique<ScreenerDesk>(*world_, options.scale);
    const QString keys = options.signer_keys.isEmpty() ? default_signer_keys_path() : options.signer_keys;
    // Key files that cannot be read or used end up in the handler below: signer_ stays null, the
    // server still starts, and REST requests are routed without a signer.
    try {
        signer_ = std::make_unique<SignerDesk>(SimSigner(read_signer_keys(keys)), *world_, options.group, options.seed);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qv-standin: no signer is played: %s\n", error.what());
    }
    // The clock is only prepared here. It starts in listen(), after the port has been obtained.
    clock_ = new QTimer(this);
    clock_->setInterval(int(Market::STEP_MS));
    connect(clock_, &QTimer::timeout, this, &StandinServer::tick);
}

StandinServer::~StandinServer()
{
    // The streams were built over the world, the faults and the sockets of the WebSocket server,
    // so they go first, while those still exist.
    streams_.clear();
}

bool StandinServer::listen()
{
    tcp_ = std::make_unique<QTcpServer>();
    // With port 0 the system picks a free port, which port() then reports. On failure the clock
    // stays stopped and no WebSocket server is made.
    if (!tcp_->listen(QHostAddress::LocalHost, options_.port)) {
        return false;
    }
    connect(tcp_.get(), &QTcpServer::newConnection, this, &StandinServer::accept);
    // This server never listens on a port of its own: upgrade() feeds it sockets that tcp_
    // accepted, which is how REST and streams share one port.
    ws_ = std::make_unique<QWebSocketServer>(QStringLiteral("qv-standin"), QWebSocketServer::NonSecureMode);
    // Only the marker is listed as supported, so the handshake selects it and not the token
    // offered beside it.
    ws_->setSupportedSubprotocols({AUTH_SUBPROTOCOL});
    connect(ws_.get(), &QWebSocketServer::newConnection, this, &StandinServer::on_stream_open);
    clock_->start();
    return true;
}

quint16 StandinServer::port() const
{
    return tcp_ ? tcp_->serverPort() : 0;
}

QString StandinServer::base_url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void StandinServer::tick()
{
    world_->advance_to(QDateTime::currentMSecsSinceEpoch());
    // An ended stream stays in the list until the next tick and is destroyed here.
    std::erase_if(streams_, [](const auto& stream) { return stream->ended(); });
}

void StandinServer::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->idle.setSingleShot(true);
        connection->idle.setInterval(IDLE_MS);
        // The socket is the context object, so this handler is dropped with it and cannot reach a
        // deleted socket. The abort leads to the disconnected signal and from there to deletion.
        connect(&connection->idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { on_ready(connection); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The connection record lives as long as the socket's signals hold it.
        connect(socket, &QObject::destroyed, this, [connection] { connection->idle.stop(); });
        // Started before any byte arrives, so a client that connects and stays silent is closed
        // too.
        connection->idle.start();
    }
}

// Takes as many complete requests as the socket holds. It returns without consuming anything while
// a head or body is incomplete, and the next readyRead starts again from the same first byte.
// While the connection is busy it reads nothing, which keeps replies in the order of their
// requests.
void StandinServer::on_ready(const std::shared_ptr<Connection>& connection)
{
    QTcpSocket* socket = connection->socket;
    while (socket && !connection->busy && socket->bytesAvailable() > 0) {
        connection->idle.start();
        // Peeking leaves the bytes in place, both for a later retry and for the WebSocket
        // handshake. The 4 extra bytes make room for the blank line: 16384 bytes of head text end
        // at 16388.
        const QByteArray peeked = socket->peek(MAX_HEAD_BYTES + 4);
        const auto end = head_end(peeked);
        if (!end) {
            if (peeked.size() > MAX_HEAD_BYTES) {
                socket->write(reply_bytes({431, refusal_body("request head too large")}, false));
                socket->disconnectFromHost();
            }
            return;
        }
        auto request = parse_head(peeked.left(*end));
        if (!request) {
            socket->write(reply_bytes({400, refusal_body("malformed request")}, false));
            socket->disconnectFromHost();
            return;
        }
        if (request->wants_upgrade()) {
            // From here the WebSocket server owns the socket and its end.
            disconnect(socket, nullptr, this, nullptr);
            disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connection->idle.stop();
            upgrade(connection, *request);
            return;
        }
        // Judged by the announced length, before waiting for the body, so an oversized upload is
        // refused as soon as its head is complete.
        if (request->body_size > MAX_BODY_BYTES) {
            socket->write(reply_bytes({413, refusal_body("request body too large")}, false));
            socket->disconnectFromHost();
            return;
        }
        // A head of 120 bytes with a Content-Length of 30 waits here until 150 bytes are
        // available.
        if (socket->bytesAvailable() < *end + request->body_size) {
            return;  // the rest of the body is on its way
        }
        // Exactly the head and then the body are taken, so the next read begins at the following
        // request on a kept connection.
        socket->read(*end);
        request->body = socket->read(request->body_size);
        serve_http(connection, *request);
    }
}

bool StandinServer::authorised_rest(const HttpRequest& request) const
{
    const QByteArray value = request.header("authorization");
    if (!value.startsWith("Bearer ")) {
        return false;
    }
    // The 7 skipped characters are the scheme name and its space. A missing or empty token fails,
    // because same_secret refuses an empty first argument.
    return same_secret(value.mid(7).trimmed(), token_.toUtf8());
}

bool StandinServer::authorised_stream(const HttpRequest& request) const
{
    // The client offers the auth subprotocol first and its token second.
    const QList<QByteArray> offered = request.header("sec-websocket-protocol").split(',');
    // The loop stops one short of the end because the token is the entry after the marker; a
    // marker in last place has no token and is refused. The first marker found decides.
    for (qsizetype i = 0; i + 1 < offered.size(); ++i) {
        if (offered[i].trimmed() == AUTH_SUBPROTOCOL.toLatin1()) {
            return same_secret(offered[i + 1].trimmed(), token_.toUtf8());
        }
    }
    return false;
}

// The order matters: a request without the token gets its 401 before a stall or a fault can hide
// it, and a stalled request draws no fault. Faults also apply to the paths open without a token.
void StandinServer::serve_http(const std::shared_ptr<Connection>& connection, const HttpRequest& request)
{
    QTcpSocket* socket = connection->socket;
    const bool keep = request.keep_alive();
    auto write = [socket, keep](const HttpResponse& response) {
        socket->write(reply_bytes(response, keep));
        if (!keep) {
            socket->disconnectFromHost();
        }
    };
    if (!SignInDesk::open_path(request.path) && !authorised_rest(request)) {
        write({401, refusal_body("not authenticated")});
        return;
    }
    if (options_.stall && options_.stall(request.method, request.path)) {
        // Nothing more is read from this connection: the client waits until it gives up.
        connection->busy = true;
        // The idle timer is still running and is no longer restarted, so a client that does not
        // give up is cut off after IDLE_MS.
        ++stalled_;
        return;
    }
    switch (faults_.for_request()) {
    case Fault::drop:
        socket->abort();
        return;
    case Fault::unavailable:
        write({503, refusal_body("service unavailable")});
        return;
    case Fault::empty:
        // A success status with no body at all, so the client has to cope with a reply that holds
        // no JSON.
        write({200, {}});
        return;
    case Fault::slow: {
        connection->busy = true;
        // The caller's request is a local variable of on_ready and is gone when the timer fires,
        // so the delayed reply keeps its own copy.
        auto held = std::make_shared<HttpRequest>(request);
        QTimer::singleShot(faults_.slow_ms(), this, [this, connection, held, keep] {
            connection->busy = false;
            QTcpSocket* s = connection->socket;
            if (!s || s->state() != QAbstractSocket::ConnectedState) {
                return;
            }
            // The answer is worked out now, not when the request came in, so it shows the world as
            // it is after the delay.
            s->write(reply_bytes(answer(*held), keep));
            if (!keep) {
                s->disconnectFromHost();
                return;
            }
            // Bytes that arrived during the delay had their readyRead ignored because of the busy
            // flag. Without this call, a request already waiting in the socket would stay there
            // until more data came.
            on_ready(connection);
        });
        return;
    }
    case Fault::none:
        break;
    }
    write(answer(request));
}

HttpResponse StandinServer::answer(const HttpRequest& request)
{
    // A fault of the stand-in's own answers as the service's would, and the stand-in goes on.
    try {
        // Moves the world to the present, so a reply between two ticks is not behind. The first
        // desk that claims the path gets the request, and what none claims goes to the REST table.
        world_->advance_to(QDateTime::currentMSecsSinceEpoch());
        if (SignInDesk::serves(request.path)) {
            return sign_in_->handle(request, world_->now_ms());
        }
        if (ScreenerDesk::serves(request.path)) {
            return screener_->handle(request, world_->now_ms());
        }
        if (Desk::serves(request.path)) {
            return desk_->handle(request, world_->now_ms());
        }
        return handle_rest(*world_, request, signer_.get());
    } catch (const std::exception& error) {
        return HttpResponse{500, refusal_body(std::string("internal error: ") + error.what())};
    }
}

void StandinServer::refuse_upgrade(QTcpSocket* socket, int status, const std::string& detail)
{
    socket->write(reply_bytes({status, refusal_body(detail)}, false));
    socket->disconnectFromHost();
}

// Refuses with a plain HTTP reply while that is still possible: token first, then path, binding
// and chart query. The injected refusal comes last, so a request that is wrong in itself gets its
// own status.
void StandinServer::upgrade(const std::shared_ptr<Connection>& connection, const HttpRequest& request)
{
    QTcpSocket* socket = connection->socket;
    if (!authorised_stream(request)) {
        refuse_upgrade(socket, 401, "not authenticated");
        return;
    }
    if (request.path != u"/ws" && request.path != u"/ws/strategy" && request.path != u"/ws/chart") {
        refuse_upgrade(socket, 404, "unknown stream");
        return;
    }
    if (request.path != u"/ws") {
        const QUuid id =
            QUuid::fromString(request.query.queryItemValue(QStringLiteral("strategy_id"), QUrl::FullyDecoded));
        // A missing or malformed strategy_id parses to the null id and is refused like an unknown
        // binding.
        if (id.isNull() || !world_->has_binding(id)) {
            refuse_upgrade(socket, 404, "binding not found");
            return;
        }
        if (request.path == u"/ws/chart") {
            // Parsed here only to find out whether it is valid. on_stream_open() parses it again
            // after the handshake, when a 400 can no longer be sent.
            try {
                (void)chart_query_of(request.query);
            } catch (const Refused& refused) {
                refuse_upgrade(socket, 400, refused.detail);
                return;
            }
        }
    }
    if (faults_.refuse_handshake()) {
        refuse_upgrade(socket, 503, "service unavailable");
        return;
    }
    // The head is still unread in the socket: the WebSocket server reads the handshake itself.
    ws_->handleConnection(socket);
    // The handshake bytes have already arrived and may not be signalled again, so the signal is
    // raised by hand to make the WebSocket server read them.
    emit socket->readyRead();
}

void StandinServer::on_stream_open()
{
    while (QWebSocket* raw = ws_->nextPendingConnection()) {
        std::unique_ptr<QWebSocket> socket(raw);
        const QUrl url = socket->requestUrl();
        const QUrlQuery query(url.query(QUrl::FullyEncoded));
        const QString path = url.path();
        const QUuid id = QUuid::fromString(query.queryItemValue(QStringLiteral("strategy_id"), QUrl::FullyDecoded));
        // Done before the stream is built, so it starts from the present state.
        world_->advance_to(QDateTime::currentMSecsSinceEpoch());
        if (path == u"/ws") {
            // The state stream covers no single binding, hence the null id and the default chart
            // query. The last branch needs no path test, because upgrade() lets through just the
            // three known paths.
            streams_.push_back(std::make_unique<Stream>(*world_, faults_, std::move(socket), Stream::Kind::state,
                                                        QUuid(), ChartQuery{}, options_.state_period_ms));
        } else if (path == u"/ws/strategy") {
            streams_.push_back(std::make_unique<Stream>(*world_, faults_, std::move(socket), Stream::Kind::binding, id,
                                                        ChartQuery{}, options_.binding_period_ms));
        } else {
            streams_.push_back(std::make_unique<Stream>(*world_, faults_, std::move(socket), Stream::Kind::chart, id,
                                                        chart_query_of(query), options_.chart_period_ms));
        }
    }
}

}  // namespace qv::standin
