#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QTcpServer;

namespace qv::testkit {

// An HTTP server on 127.0.0.1 that answers every request with bytes written exactly as a
// test scripts them, malformed or endless: for the failures a well-behaved server never shows
// (broken chunk framing, a reply trickling in, a body that never ends). The request itself is
// read up to the end of its head and otherwise ignored.
class HostileHttpServer {
public:
    struct Piece {
        QByteArray bytes;
        int delay_ms = 0;  // pause before these bytes go out
    };
    enum class End {
        Close,   // close the connection after the last piece
        Keep,    // keep it open and silent
        Repeat,  // send the last piece again and again (after its delay) until the client leaves
    };

    HostileHttpServer();
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    // The answer to every later request.
    void script(QList<Piece> pieces, End end = End::Close);
    // The usual head of a chunked 200 reply with a JSON body.
    static QByteArray chunked_head();

    QString base() const;
    int requests() const { return requests_; }
    // Bytes written so far over every connection.
    qint64 bytes_sent() const { return sent_; }

private:
    struct Connection;
    void accept_pending();
    void play(const std::shared_ptr<Connection>& connection, int index);

    QList<Piece> pieces_;
    End end_ = End::Close;
    int requests_ = 0;
    qint64 sent_ = 0;
    QList<std::shared_ptr<Connection>> connections_;
    std::unique_ptr<QTcpServer> server_;
};

}  // namespace qv::testkit
