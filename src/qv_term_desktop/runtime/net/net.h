#pragma once

// The HTTP layer of every network client: one TLS trust for the whole process (only the roots of
// the certificate file the program carries, never the system's store) and the HTTP clients made
// over it, each with a connection pool of its own.

#include "qv_term_desktop/async/async.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace qv::net {

using Headers = QList<QPair<QByteArray, QByteArray>>;
using Query = QList<QPair<QString, QString>>;

// The process-wide TLS configuration: the default configuration with its CA list replaced by the
// roots of the program's bundle, peers verified. Created once, under a lock, on first use; any
// thread may ask. A bundle that cannot be read gives an empty list: nothing is trusted then.
const QSslConfiguration& tls_context();
// Builds the context ahead of time on a detached thread named "tls-warm-up", run under the crash
// guard. `work` replaces the building (tests).
void warm_up(std::function<void()> work = {});
// assets/certs/cacert.pem beside the program, else in the source tree.
QString ca_bundle_path();
// Tests: read this bundle instead; only before the first tls_context() call.
void set_ca_bundle_for_tests(const QString& path);
// The certificates of a PEM file (empty when it cannot be read).
QList<QSslCertificate> read_bundle(const QString& path);
// A copy of the default configuration trusting exactly `roots`, with peer verification on.
QSslConfiguration make_tls_configuration(const QList<QSslCertificate>& roots);

// The largest reply body a client takes unless told otherwise (64 MiB).
inline constexpr qint64 DEFAULT_MAX_BODY = 64LL * 1024 * 1024;

struct ClientOptions {
    QUrl base;        // e.g. https://gateway/
    Headers headers;  // sent with every request
    // The deadline of a whole exchange, from sending to the last byte of the reply; then no
    // answer. A reply that trickles in does not extend it.
    std::chrono::milliseconds timeout{10000};
    qint64 max_body = DEFAULT_MAX_BODY;    // a longer reply body aborts the request
    bool follow_redirects = false;         // never asked for by this program's clients
    std::optional<QSslConfiguration> tls;  // instead of tls_context()
};

// How a request ended on the wire.
//   ok         a reply with a status came (any status)
//   not_sent   it failed before the request had left (refused, name, TLS, closed client)
//   no_answer  it had been sent, then timed out or the connection broke before the whole reply
//   cancelled  the client was closed while it was in flight
//   insecure   not sent: it would have carried an Authorization header over plain http to an
//              address that is not loopback (see may_carry_token)
//   too_large  the reply's body went past the client's limit; the request was aborted
enum class Transport { ok, not_sent, no_answer, cancelled, insecure, too_large };

struct HttpReply {
    int status = 0;  // 0 when no reply came
    QByteArray body;
    Headers headers;
    Transport transport = Transport::ok;
    QString error_text;  // Qt's own text, for the log only

    // The first header of that name, case ignored; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool is_success() const { return transport == Transport::ok && status >= 200 && status < 300; }
};

// What is left to read of a device, with wire::READ_PADDING zero bytes allocated past its end:
// the JSON reader then reads a reply body where it stands instead of copying it first.
QByteArray read_body(QIODevice& device);

// One connection pool with its defaults. GUI thread only.
class HttpClient : public QObject {
    Q_OBJECT

public:
    explicit HttpClient(ClientOptions options, QObject* parent = nullptr);
    ~HttpClient() override;

    const ClientOptions& options() const { return options_; }

    // base + path + query. Segments of `path` that come from data must already be encoded with
    // encode_segment; every query key and value is percent-encoded here ("+" as %2B), in order.
    QUrl url(const QString& path, const Query& query = {}) const;
    // A request with the TLS configuration, the redirect policy, the time-out (as the longest
    // silence of a transfer) and the default headers.
    QNetworkRequest request(const QUrl& url) const;

    // Sends one request and waits for its whole reply. Never throws for a transport failure (see
    // HttpReply::transport); throws async::Cancelled when `token` or the running task's ambient
    // token fires (the request is aborted). A JSON body gets "Content-Type: application/json";
    // without one no body is sent.
    async::Task<HttpReply> send(QByteArray method, QString path, Query query = {},
                                std::optional<QByteArray> json_body = std::nullopt, Headers headers = {},
                                async::CancelToken token = {});
    // The same for a request made with request(), to any address; `max_body` (when above 0)
    // takes the place of the client's limit.
    async::Task<HttpReply> exchange(QNetworkRequest request, QByteArray method,
                                    std::optional<QByteArray> json_body = std::nullopt, async::CancelToken token = {},
                                    qint64 max_body = 0);

    // Starts a raw request (for streaming downloads); the caller owns the reply. Null when closed
    // or when it would carry an Authorization header insecurely.
    QNetworkReply* start(const QNetworkRequest& request, QByteArray method = "GET");

    // Aborts every request in flight; later sends end as not_sent and start() returns null.
    void close();
    bool closed() const { return closed_; }

private:
    ClientOptions options_;
    QNetworkAccessManager* manager_ = nullptr;
    bool closed_ = false;
};

std::unique_ptr<HttpClient> async_client(ClientOptions options);

// Whether a bearer token may travel to this address: https / wss, or a loopback host
// (127.0.0.0/8, ::1, "localhost"), the local end of the optional tunnel.
bool may_carry_token(const QUrl& url);

// One path segment percent-encoded: everything but unreserved characters, so it never adds "/",
// "?" or "#". An empty segment, "." and ".." would change the path itself: they throw
// std::invalid_argument.
QString encode_segment(QStringView segment);

// The URL without user info, query or fragment, for logs.
QString loggable(const QUrl& url);

}  // namespace qv::net
