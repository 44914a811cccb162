/*
 * Accepts loopback connections and, once a request head is complete, writes the scripted bytes
 * piece by piece through timers on the Qt event loop. play() handles one piece and then calls
 * itself with the next index. Connections share one script, which is read again at each step, so
 * script() belongs before the client's request.
 */
#include "support/hostile_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace qv::testkit {

// The QPointer turns null when the socket is destroyed, which play() checks before use.
// `answering` is never set back, so a connection gets a single answer.
struct HostileHttpServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray head;
    bool answering = false;
};

HostileHttpServer::HostileHttpServer() : server_(std::make_unique<QTcpServer>())
{
    // Port 0 lets the system pick a free port, which base() then reports.
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("hostile HTTP server cannot listen: " + server_->errorString().toStdString());
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { accept_pending(); });
}

HostileHttpServer::~HostileHttpServer()
{
    for (const auto& connection : connections_) {
        if (connection->socket) {
            // Handlers go first, so that abort() cannot run them during teardown.
            connection->socket->disconnect();
            connection->socket->abort();
        }
    }
    server_.reset();
}

void HostileHttpServer::script(QList<Piece> pieces, End end)
{
    pieces_ = std::move(pieces);
    end_ = end;
}

QByteArray HostileHttpServer::chunked_head()
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
}

QString HostileHttpServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort());
}

void HostileHttpServer::accept_pending()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connections_.append(connection);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] {
            if (!connection->socket || connection->answering) return;
            connection->head += connection->socket->readAll();
            if (!connection->head.contains("\r\n\r\n")) return;
            connection->answering = true;
            ++requests_;
            play(connection, 0);
        });
    }
}

void HostileHttpServer::play(const std::shared_ptr<Connection>& connection, int index)
{
    QTcpSocket* socket = connection->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    // Past the end of a three-piece script, Repeat goes back to index 2. Keep, or Repeat with an
    // empty script, leaves the socket open and silent.
    if (index >= pieces_.size()) {
        if (end_ == End::Close)
            socket->disconnectFromHost();
        else if (end_ == End::Repeat && !pieces_.isEmpty())
            play(connection, int(pieces_.size()) - 1);
        return;
    }
    const Piece piece = pieces_.at(index);
    // With the socket as the timer's context, a waiting piece is dropped when the socket is
    // destroyed.
    QTimer::singleShot(piece.delay_ms, socket, [this, connection, index, piece] {
        QTcpSocket* s = connection->socket;
        if (!s || s->state() != QAbstractSocket::ConnectedState) return;
        // An endless body is written no faster than the client reads it.
        if (s->bytesToWrite() > 4 * 1024 * 1024) {
            // The same index is tried again, so no piece is skipped.
            QTimer::singleShot(5, s, [this, connection, index] { play(connection, index); });
            return;
        }
        sent_ += s->write(piece.bytes);
        play(connection, index + 1);
    });
}

}  // namespace qv::testkit
