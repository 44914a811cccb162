#pragma once

#include "support/event_pump.h"

#include "support/http_types.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

class QTcpServer;

namespace qv::testkit {

// An HTTP/1.1 server on 127.0.0.1 at a free port, for tests of code that talks HTTP. A test
// scripts the replies by route and reads back every request exactly as it came off the socket.
// Everything runs on the thread's event loop: wait with wait_for_requests() or wait_until().
class LoopbackHttpServer {
public:
    using Handler = std::function<HttpResponse(const RecordedRequest&)>;
    // Matches any method or any path in route().
    static inline const QByteArray ANY = "*";

    // Listens at once; throws std::runtime_error when no port can be had.
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `path_and_query` as written (keep its escapes).
    QUrl url(const QString& path_and_query = QStringLiteral("/")) const;
    QString base() const;

    // Scripts the answer to `method` on the decoded `path` (either may be ANY). A later route
    // with the same method and path replaces the earlier one; an exact method or path beats ANY.
    void route(const QByteArray& method, const QString& path, const HttpResponse& response);
    // Answers repeated requests in turn; the last answer repeats once the others are used.
    void route(const QByteArray& method, const QString& path, const QList<HttpResponse>& responses);
    // Answers with whatever the handler makes of the request.
    void route(const QByteArray& method, const QString& path, Handler handler);
    // What a request that matches no route gets; a plain 404 unless set.
    void set_default(const HttpResponse& response);
    void clear_routes();

    const QList<RecordedRequest>& requests() const { return requests_; }
    // The last request (a default-constructed one when there was none).
    RecordedRequest last_request() const;
    QList<RecordedRequest> requests_to(const QString& path) const;
    void clear_requests() { requests_.clear(); }
    // Runs the event loop until at least `count` requests have arrived; false on time-out.
    bool wait_for_requests(int count, int timeout_ms = WAIT_MS);

    int connection_count() const { return accepted_; }
    int open_connection_count() const { return int(connections_.size()); }
    // Drops every open connection at once, with no reply.
    void abort_all_connections();

private:
    struct Route {
        QByteArray method;
        QString path;
        QList<HttpResponse> responses;
        Handler handler;
    };
    struct Connection;

    void accept_pending();
    void process(const std::shared_ptr<Connection>& connection);
    HttpResponse answer_for(const RecordedRequest& request);

    QList<Route> routes_;
    HttpResponse default_response_;
    QList<RecordedRequest> requests_;
    std::map<int, std::shared_ptr<Connection>> connections_;
    int accepted_ = 0;
    std::unique_ptr<QTcpServer> server_;
};

}  // namespace qv::testkit
