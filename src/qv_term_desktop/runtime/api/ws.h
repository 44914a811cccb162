#pragma once

// The core service's three WebSocket streams: the account state ("/ws"), one binding
// ("/ws/strategy") and one binding's chart ("/ws/chart"). A stream is one connection: a task that
// hands every validated frame to its sink, in order, and ends when the service closes the
// connection normally or fails with the reason. resilient_stream (ws_resilient.h) turns it into
// an endless sequence of connections.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/api/ws_merge.h"

#include "qv_term_contracts/chart.h"

#include <QAbstractSocket>
#include <QSslConfiguration>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QWebSocketHandshakeOptions>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>

class QWebSocket;

namespace qv::api {

// The first subprotocol a client offers when it sends its token; the token is the second.
inline constexpr QStringView WS_AUTH_SUBPROTOCOL = u"qv-term.auth.bearer";

// What a stream accepts from the service: the largest message and frame (a full state frame of
// a large account is a few MB), the time the opening handshake may take, and how many messages
// may wait unread while the previous one is read; past that only the newest is kept, since each
// frame carries the whole state.
inline constexpr qint64 MAX_MESSAGE_BYTES = 64LL * 1024 * 1024;
inline constexpr std::chrono::milliseconds HANDSHAKE_TIMEOUT{15'000};
inline constexpr std::size_t MAX_UNREAD_MESSAGES = 8;

// The base address without trailing "/", its scheme turned into the WebSocket one ("https" into
// "wss", "http" into "ws"), then "/ws".
QString ws_url(const QString& base);
// .../ws/strategy?strategy_id=<id>, form-encoded.
QString strategy_ws_url(const QString& base, const QString& binding_id);
// .../ws/chart?strategy_id=<id>, then lot_base, period, axis and tf, each only when not empty.
QString chart_ws_url(const QString& base, const QString& binding_id, const QString& lot = {},
                     const QString& period = {}, const QString& axis = {}, const QString& tf = {});

// What one connection is opened with.
struct ConnectOptions {
    QUrl url;
    // Offers WS_AUTH_SUBPROTOCOL and the token when a token may travel to `url`.
    QWebSocketHandshakeOptions handshake;
    // The program's own trust for a "wss" address; none otherwise.
    std::optional<QSslConfiguration> tls;
    // How long the opening handshake may take.
    std::chrono::milliseconds handshake_timeout = HANDSHAKE_TIMEOUT;
};

// Tests: the handshake time-out that connect_options gives from now on (HANDSHAKE_TIMEOUT when
// not set).
void set_handshake_timeout_for_tests(std::chrono::milliseconds timeout);

// The token is offered only where a bearer token may travel (wss, or a loopback host, see
// net::may_carry_token); elsewhere the connection is opened without it (and is then refused by
// the service). The token travels in no other header and never in the address.
ConnectOptions connect_options(const QString& address, const QString& token);

// The HTTP status with which the service refused the opening handshake; 0 when the failure was
// not such a refusal. The socket tells the status only inside its error text; it is read in
// the language Qt's own texts are shown in at the time, as well as in the original English.
int handshake_status(const QWebSocket& socket);
int handshake_status_from_text(QStringView error_text);

// A connection that failed: it could not be opened (refused, name, TLS, a refused handshake), it
// broke, or the service closed it with a code other than normal.
class WsFailure : public std::runtime_error {
public:
    WsFailure(QAbstractSocket::SocketError error, int handshake_status, std::optional<int> close_code,
              const QString& text);

    QAbstractSocket::SocketError error() const noexcept { return error_; }
    // See handshake_status(); 0 when the handshake was not refused with a status.
    int handshake_status() const noexcept { return handshake_status_; }
    // The code of the service's close frame, when the failure was such a close. Codes of the
    // service's own (4000 and above) are kept as numbers: Qt's enum of close codes has no room.
    std::optional<int> close_code() const noexcept { return close_code_; }
    // The service refused the token (401 or 403 to the opening handshake).
    bool token_refused() const noexcept { return handshake_status_ == 401 || handshake_status_ == 403; }

private:
    QAbstractSocket::SocketError error_;
    int handshake_status_;
    std::optional<int> close_code_;
};

using StateSink = std::function<void(const MergedState&)>;
using BindingSink = std::function<void(const MergedBinding&)>;
using ChartSink = std::function<void(const contracts::ChartTick&)>;

// The chart's choices; each is sent only when not empty.
struct ChartChoice {
    QString lot;
    QString period;
    QString axis;
    QString tf;
};

// One connection each. A frame that does not validate (also one of another `type`) ends the
// stream with wire::ValidationError; a connection that fails ends it with WsFailure; cancelling
// `cancel` (or the running task's token) ends it with async::Cancelled, also while the sink is
// being called: no later frame is delivered. The connection is closed on the way out. Frames
// are read on a worker thread; merging and the sink run on the task's own (GUI) thread, in the
// order the frames arrived.
async::Task<> state_stream(QString base, QString token, StateSink sink, async::CancelToken cancel = {});
async::Task<> strategy_stream(QString base, QString binding_id, QString token, BindingSink sink,
                              async::CancelToken cancel = {});
async::Task<> chart_stream(QString base, QString binding_id, QString token, ChartChoice choice, ChartSink sink,
                           async::CancelToken cancel = {});

}  // namespace qv::api
