#pragma once

#include "support/event_pump.h"

#include "support/http_types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

class QTcpServer;

namespace qv::testkit {

// One opening handshake as the server saw it, and what it answered.
struct WsHandshake {
    RecordedRequest request;             // path, query and headers of the upgrade request
    QStringList requested_subprotocols;  // in the client's order
    QString accepted_subprotocol;        // empty when none was chosen or the handshake was refused
    int status = 0;                      // 101, the refusal status, or 0 when never answered
};

// A message the client sent on an open connection.
struct WsMessage {
    int connection_id = 0;
    bool text = true;
    QByteArray data;
};

// A WebSocket server on 127.0.0.1 at a free port that writes its own handshake and frames, so a
// test decides every answer: the subprotocol chosen, a refused handshake with any HTTP status,
// frames on demand, a clean close with a code, or a connection dropped without one.
class LoopbackWsServer {
public:
    using SubprotocolChooser = std::function<QString(const QStringList& offered)>;
    // Addresses the newest open connection in the send and close calls.
    static constexpr int LATEST = -1;

    // Listens at once; throws std::runtime_error when no port can be had.
    LoopbackWsServer();
    ~LoopbackWsServer();
    LoopbackWsServer(const LoopbackWsServer&) = delete;
    LoopbackWsServer& operator=(const LoopbackWsServer&) = delete;

    quint16 port() const;
    // "ws://127.0.0.1:<port>" followed by `path_and_query` as written.
    QUrl url(const QString& path_and_query = QStringLiteral("/")) const;
    // The same address with the http scheme, as the service's base address would be given.
    QString http_base() const;

    // Accepts the first subprotocol the client offers that is in `supported` (none when empty,
    // the default): the usual server rule.
    void set_supported_subprotocols(const QStringList& supported);
    // Lets the test pick the answer itself, even one the client never offered.
    void set_subprotocol_chooser(SubprotocolChooser chooser);

    // Refuses every later handshake with this status (and body), then closes the connection.
    void refuse_handshakes(int status, const QByteArray& body = {});
    // Refuses the next handshakes, one status each, before falling back to the standing rule.
    void refuse_next_handshakes(const QList<int>& statuses);
    // Upgrades again after refuse_handshakes().
    void accept_handshakes();
    // Reads handshakes and never answers them (the client's own time-out is then under test).
    void hold_handshakes(bool hold);

    const QList<WsHandshake>& handshakes() const { return handshakes_; }
    const QList<WsMessage>& received() const { return received_; }
    QStringList received_texts() const;

    // Open connections now, upgrades ever accepted, and upgraded connections that ended.
    int connected_count() const;
    int accepted_count() const { return accepted_; }
    int disconnected_count() const { return disconnected_; }
    // Ids of the open upgraded connections, oldest first (ids count from 1 over all sockets).
    QList<int> open_connections() const;

    bool send_text(const QString& text, int connection = LATEST);
    bool send_binary(const QByteArray& data, int connection = LATEST);
    // Sends bytes as they stand: a broken or fragmented frame, for clients that must cope.
    bool send_raw(const QByteArray& bytes, int connection = LATEST);
    int send_text_to_all(const QString& text);
    // Starts the closing handshake with `code`; the TCP connection ends when the client answers.
    bool close(quint16 code = 1000, const QByteArray& reason = {}, int connection = LATEST);
    // Ends the TCP connection with no closing handshake.
    bool drop(int connection = LATEST);
    void drop_all();

    // Run the event loop until the count is reached; false on time-out.
    bool wait_for_connections(int accepted, int timeout_ms = WAIT_MS);
    bool wait_for_handshakes(int count, int timeout_ms = WAIT_MS);
    bool wait_for_disconnections(int count, int timeout_ms = WAIT_MS);
    bool wait_for_messages(int count, int timeout_ms = WAIT_MS);

private:
    struct Connection;

    void accept_pending();
    void on_ready_read(const std::shared_ptr<Connection>& connection);
    void handle_handshake(const std::shared_ptr<Connection>& connection, RecordedRequest request);
    void handle_frames(const std::shared_ptr<Connection>& connection);
    void on_disconnected(int id);
    Connection* find(int connection) const;
    bool send_frame(quint8 opcode, const QByteArray& payload, int connection);

    SubprotocolChooser chooser_;
    QList<int> next_refusals_;
    int standing_refusal_ = 0;
    QByteArray refusal_body_;
    bool hold_ = false;
    QList<WsHandshake> handshakes_;
    QList<WsMessage> received_;
    std::map<int, std::shared_ptr<Connection>> connections_;
    int sockets_ = 0;
    int accepted_ = 0;
    int disconnected_ = 0;
    std::unique_ptr<QTcpServer> server_;
};

}  // namespace qv::testkit
