/*
 * Plays the server side of WebSocket connections for tests, all on one thread's event loop. Each
 * accepted socket gets a Connection in a map, and its bytes go first through an HTTP parser until
 * the handshake is answered, then, once upgraded, through the frame decoder. Handshakes, finished
 * messages and counters pile up in members that the wait functions poll while the loop turns.
 * Sending and closing look connections up by id and see upgraded ones only. A socket's
 * disconnected signal removes its entry, so any abort can free a Connection.
 */
#include "support/loopback_ws_server.h"

#include "support/event_pump.h"
#include "support/http_request_parser.h"
#include "support/http_response_writer.h"
#include "support/ws_frames.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace qv::testkit {

namespace {

// How long a close we started waits for the client's answer before the socket is cut.
constexpr int CLOSE_ANSWER_MS = 1000;

bool is_upgrade_request(const RecordedRequest& request)
{
    // Connection may be a list such as "keep-alive, Upgrade", so it is searched for the word,
    // while Upgrade must match as a whole.
    return request.method == "GET" && request.headers.value("Upgrade").toLower() == "websocket" &&
           request.headers.value("Connection").toLower().contains("upgrade") &&
           request.headers.contains("Sec-WebSocket-Key");
}

}  // namespace

// Moves one way: unanswered, answered, then perhaps upgraded, then close_sent. A refused or held
// handshake stays answered without being upgraded, which keeps it out of find() and the open and
// disconnected counts.
struct LoopbackWsServer::Connection {
    int id = 0;
    QTcpSocket* socket = nullptr;
    HttpRequestParser parser;
    bool answered = false;  // the handshake got its answer (or is held)
    bool upgraded = false;
    bool close_sent = false;
    QByteArray frames;
    quint8 message_opcode = 0;  // of a fragmented message being put together
    QByteArray message;
};

LoopbackWsServer::LoopbackWsServer() : server_(std::make_unique<QTcpServer>())
{
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("loopback WebSocket server cannot listen: " + server_->errorString().toStdString());
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { accept_pending(); });
}

LoopbackWsServer::~LoopbackWsServer()
{
    // Signals are cut before the abort: otherwise disconnected would run on_disconnected(), which
    // erases from the map this loop is walking.
    for (auto& [id, connection] : connections_) {
        connection->socket->disconnect();
        connection->socket->abort();
    }
    server_.reset();
}

quint16 LoopbackWsServer::port() const
{
    return server_->serverPort();
}

QUrl LoopbackWsServer::url(const QString& path_and_query) const
{
    // The text is joined as it stands, so path_and_query must bring its leading slash; "chat"
    // after port 5000 would read as 5000chat.
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port()) + path_and_query);
}

QString LoopbackWsServer::http_base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackWsServer::set_supported_subprotocols(const QStringList& supported)
{
    // The client's order decides: offered b, a with a, b supported gives b. This fills the same
    // slot as set_subprotocol_chooser(), so the later of the two calls wins.
    chooser_ = [supported](const QStringList& offered) {
        for (const auto& protocol : offered) {
            if (supported.contains(protocol)) return protocol;
        }
        return QString();
    };
}

void LoopbackWsServer::set_subprotocol_chooser(SubprotocolChooser chooser)
{
    chooser_ = std::move(chooser);
}

void LoopbackWsServer::refuse_handshakes(int status, const QByteArray& body)
{
    standing_refusal_ = status;
    refusal_body_ = body;
}

void LoopbackWsServer::refuse_next_handshakes(const QList<int>& statuses)
{
    // Statuses queue up behind those not yet used. A 0 lets its handshake through even under a
    // standing refusal: with 503 standing and 401, 0 queued, three upgrade requests get 401, 101
    // and 503.
    next_refusals_.append(statuses);
}

void LoopbackWsServer::accept_handshakes()
{
    standing_refusal_ = 0;
    next_refusals_.clear();
}

void LoopbackWsServer::hold_handshakes(bool hold)
{
    // Letting go of the hold affects later handshakes only; those already held are marked answered
    // and stay without a reply.
    hold_ = hold;
}

QStringList LoopbackWsServer::received_texts() const
{
    QStringList out;
    for (const auto& message : received_) {
        if (message.text) out.append(QString::fromUtf8(message.data));
    }
    return out;
}

int LoopbackWsServer::connected_count() const
{
    return int(open_connections().size());
}

QList<int> LoopbackWsServer::open_connections() const
{
    QList<int> ids;
    for (const auto& [id, connection] : connections_) {
        if (connection->upgraded) ids.append(id);
    }
    return ids;
}

LoopbackWsServer::Connection* LoopbackWsServer::find(int connection) const
{
    if (connection == LATEST) {
        const QList<int> ids = open_connections();
        if (ids.isEmpty()) return nullptr;
        // The map is sorted by id and ids only grow, so the last one belongs to the newest socket
        // among the upgraded ones.
        connection = ids.last();
    }
    const auto it = connections_.find(connection);
    return it == connections_.end() || !it->second->upgraded ? nullptr : it->second.get();
}

bool LoopbackWsServer::send_frame(quint8 opcode, const QByteArray& payload, int connection)
{
    return send_raw(encode_ws_frame(opcode, payload), connection);
}

bool LoopbackWsServer::send_raw(const QByteArray& bytes, int connection)
{
    Connection* c = find(connection);
    // Nothing may follow a close frame, so sending fails from then on, though the connection still
    // counts as open until its socket ends.
    if (!c || c->close_sent) return false;
    c->socket->write(bytes);
    c->socket->flush();
    return true;
}

bool LoopbackWsServer::send_text(const QString& text, int connection)
{
    return send_frame(ws_opcode::TEXT, text.toUtf8(), connection);
}

bool LoopbackWsServer::send_binary(const QByteArray& data, int connection)
{
    return send_frame(ws_opcode::BINARY, data, connection);
}

int LoopbackWsServer::send_text_to_all(const QString& text)
{
    int sent = 0;
    for (int id : open_connections()) sent += send_text(text, id) ? 1 : 0;
    return sent;
}

bool LoopbackWsServer::close(quint16 code, const QByteArray& reason, int connection)
{
    Connection* c = find(connection);
    if (!c || c->close_sent) return false;
    c->socket->write(encode_ws_frame(ws_opcode::CLOSE, ws_close_payload(code, reason)));
    c->socket->flush();
    c->close_sent = true;
    // The socket is the timer's context, so the callback is dropped if the socket is deleted
    // before the time is up.
    QTimer::singleShot(CLOSE_ANSWER_MS, c->socket, [socket = c->socket] { socket->abort(); });
    return true;
}

bool LoopbackWsServer::drop(int connection)
{
    Connection* c = find(connection);
    if (!c) return false;
    // The abort emits disconnected at once, which erases the entry; c must not be used after it.
    c->socket->abort();
    return true;
}

void LoopbackWsServer::drop_all()
{
    // Walks a copy of the ids, since each drop() removes an entry from the map.
    for (int id : open_connections()) drop(id);
}

bool LoopbackWsServer::wait_for_connections(int accepted, int timeout_ms)
{
    return wait_until([&] { return accepted_ >= accepted; }, timeout_ms);
}

bool LoopbackWsServer::wait_for_handshakes(int count, int timeout_ms)
{
    // Counts refused and held handshakes too, but not requests the parser rejected, which are
    // never recorded.
    return wait_until([&] { return handshakes_.size() >= count; }, timeout_ms);
}

bool LoopbackWsServer::wait_for_disconnections(int count, int timeout_ms)
{
    return wait_until([&] { return disconnected_ >= count; }, timeout_ms);
}

bool LoopbackWsServer::wait_for_messages(int count, int timeout_ms)
{
    return wait_until([&] { return received_.size() >= count; }, timeout_ms);
}

void LoopbackWsServer::accept_pending()
{
    // One signal may stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->id = ++sockets_;
        connection->socket = socket;
        connections_[connection->id] = connection;
        std::weak_ptr<Connection> weak = connection;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, weak] {
            if (auto c = weak.lock()) on_ready_read(c);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, id = connection->id, socket] {
            on_disconnected(id);
            // Deletion waits for the event loop because the socket is still emitting its signal
            // here.
            socket->deleteLater();
        });
    }
}

void LoopbackWsServer::on_disconnected(int id)
{
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    if (it->second->upgraded) ++disconnected_;
    connections_.erase(it);
}

void LoopbackWsServer::on_ready_read(const std::shared_ptr<Connection>& connection)
{
    const QByteArray bytes = connection->socket->readAll();
    // Tested before answered, which is also set on an upgraded connection and would discard its
    // frames.
    if (connection->upgraded) {
        connection->frames.append(bytes);
        handle_frames(connection);
        return;
    }
    if (connection->answered) return;  // a held or refused handshake: whatever follows is ignored
    connection->parser.feed(bytes);
    RecordedRequest request;
    switch (connection->parser.next(request)) {
    case HttpRequestParser::Result::NeedMore:
        return;
    case HttpRequestParser::Result::Error:
        connection->answered = true;
        send_response(connection->socket, HttpResponse::with_status(400, connection->parser.error()), true, false, {});
        return;
    case HttpRequestParser::Result::Complete:
        handle_handshake(connection, std::move(request));
        return;
    }
}

void LoopbackWsServer::handle_handshake(const std::shared_ptr<Connection>& connection, RecordedRequest request)
{
    connection->answered = true;
    request.connection_id = connection->id;
    WsHandshake handshake;
    for (const auto& item : request.headers.list_values("Sec-WebSocket-Protocol"))
        handshake.requested_subprotocols.append(QString::fromUtf8(item));
    handshake.request = request;

    int refusal = standing_refusal_;
    // Taken before the hold is looked at, so a held handshake uses up a queued status as well.
    if (!next_refusals_.isEmpty()) refusal = next_refusals_.takeFirst();
    if (refusal == 0 && !is_upgrade_request(request)) refusal = 400;

    if (hold_) {
        handshakes_.append(handshake);
        return;
    }
    if (refusal != 0) {
        handshake.status = refusal;
        handshakes_.append(handshake);
        send_response(connection->socket, HttpResponse::with_status(refusal, refusal_body_), true, false, {});
        return;
    }

    handshake.status = 101;
    if (chooser_) handshake.accepted_subprotocol = chooser_(handshake.requested_subprotocols);
    HttpResponse reply;
    reply.status = 101;
    reply.headers.add("Upgrade", "websocket");
    reply.headers.add("Connection", "Upgrade");
    reply.headers.add("Sec-WebSocket-Accept", ws_accept_key(request.headers.value("Sec-WebSocket-Key")));
    if (!handshake.accepted_subprotocol.isEmpty())
        reply.headers.add("Sec-WebSocket-Protocol", handshake.accepted_subprotocol.toUtf8());
    connection->socket->write(response_head(reply, false));
    connection->socket->flush();
    // Set after the 101 reply is written, so no frame from send_raw() can go out ahead of it.
    connection->upgraded = true;
    ++accepted_;
    handshakes_.append(handshake);

    // Frames that arrived along with the request are still in the parser, and no new readyRead
    // need come for them.
    connection->frames = connection->parser.take_rest();
    if (!connection->frames.isEmpty()) handle_frames(connection);
}

void LoopbackWsServer::handle_frames(const std::shared_ptr<Connection>& connection)
{
    // The caller's shared pointer keeps this alive when an abort below erases the map entry.
    Connection& c = *connection;
    for (;;) {
        WsFrame frame;
        const WsFrameResult result = take_ws_frame(c.frames, frame);
        if (result == WsFrameResult::NeedMore) return;
        if (result == WsFrameResult::Error) {
            c.socket->abort();
            return;
        }
        switch (frame.opcode) {
        case ws_opcode::PING:
            c.socket->write(encode_ws_frame(ws_opcode::PONG, frame.payload));
            break;
        case ws_opcode::PONG:
            break;
        case ws_opcode::CLOSE:
            // If our close went out first, this frame is its answer and gets no second one.
            // Otherwise the first two bytes go back: 03 E8 "bye" is answered with 03 E8, code
            // 1000.
            if (!c.close_sent) {
                // Echo the code, as the closing handshake asks, then end the connection.
                c.socket->write(encode_ws_frame(ws_opcode::CLOSE, frame.payload.left(2)));
                c.close_sent = true;
            }
            c.socket->disconnectFromHost();
            return;
        case ws_opcode::TEXT:
        case ws_opcode::BINARY:
        case ws_opcode::CONTINUATION:
            // A continuation keeps the first frame's opcode: text "Hel" without fin, then
            // continuation "lo" with fin, is recorded as one text message "Hello". A ping in
            // between leaves the partial message alone.
            if (frame.opcode != ws_opcode::CONTINUATION) {
                c.message_opcode = frame.opcode;
                c.message.clear();
            }
            c.message.append(frame.payload);
            if (frame.fin) received_.append(WsMessage{c.id, c.message_opcode == ws_opcode::TEXT, c.message});
            break;
        default:
            c.socket->abort();
            return;
        }
    }
}

}  // namespace qv::testkit
