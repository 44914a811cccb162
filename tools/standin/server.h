#pragma once

// The stand-in of the hosted service: one port on 127.0.0.1 that answers the REST operations
// and opens the three streams, over the simulated account. It serves both base addresses of
// the service (the core's and the sign-in one's account, security and wallet paths). A request must carry the one
// accepted token ("Authorization: Bearer <token>"; on a stream, the subprotocols
// "qv-term.auth.bearer" and the token), except the sign-in's own requests and the bot link,
// through which a terminal gets that token.

#include "faults.h"
#include "group_desk.h"
#include "signin_desk.h"
#include "sim_world.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace qv::standin {

struct HttpRequest;
struct HttpResponse;
class Desk;
class ScreenerDesk;
class SignerDesk;
class Stream;

struct ServerOptions {
    quint16 port = 0;  // 0: a free one
    QString token;     // empty: a new random one
    std::uint64_t seed = 1;
    int scale = 1;
    double fault_rate = 0;
    int state_period_ms = 1000;
    int binding_period_ms = 1000;
    int chart_period_ms = 250;
    SignInOptions sign_in;
    // How long after it was made an invoice is found paid.
    int pay_after_s = 20;
    // The key file of the signer the stand-in plays (empty: its own development keys); a file
    // that cannot be read leaves it without a signer.
    QString signer_keys;
    // The device group its signers keep: how many signers, the flaky ones, a second computer.
    GroupOptions group;
    // Requests (by method and path) that are held unanswered until their connection closes, as
    // a service that stalls would hold them.
    std::function<bool(const QByteArray& method, const QString& path)> stall;
};

class StandinServer : public QObject {
    Q_OBJECT
public:
    explicit StandinServer(ServerOptions options, QObject* parent = nullptr);
    ~StandinServer() override;

    // Listens on 127.0.0.1; false when the port cannot be had.
    bool listen();
    quint16 port() const;
    QString base_url() const;  // "http://127.0.0.1:<port>"
    const QString& token() const { return token_; }
    World& world() { return *world_; }
    // The signer played, or null.
    const SignerDesk* signer() const { return signer_.get(); }
    SignerDesk* signer() { return signer_.get(); }
    // How many requests have been held unanswered so far.
    int stalled() const { return stalled_; }

private:
    struct Connection;

    void accept();
    void on_ready(const std::shared_ptr<Connection>& connection);
    void serve_http(const std::shared_ptr<Connection>& connection, const HttpRequest& request);
    void upgrade(const std::shared_ptr<Connection>& connection, const HttpRequest& request);
    void refuse_upgrade(QTcpSocket* socket, int status, const std::string& detail);
    void on_stream_open();
    void tick();
    HttpResponse answer(const HttpRequest& request);
    bool authorised_rest(const HttpRequest& request) const;
    bool authorised_stream(const HttpRequest& request) const;

    ServerOptions options_;
    QString token_;
    std::unique_ptr<World> world_;
    std::unique_ptr<Desk> desk_;
    std::unique_ptr<SignInDesk> sign_in_;
    std::unique_ptr<ScreenerDesk> screener_;
    std::unique_ptr<SignerDesk> signer_;  // null: no signer played
    Faults faults_;
    std::unique_ptr<QTcpServer> tcp_;
    std::unique_ptr<QWebSocketServer> ws_;
    QTimer* clock_ = nullptr;
    std::vector<std::unique_ptr<Stream>> streams_;
    int stalled_ = 0;
};

}  // namespace qv::standin
