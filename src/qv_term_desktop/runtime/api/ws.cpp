#include "qv_term_desktop/runtime/api/ws.h"

#include "qv_term_desktop/async/worker.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/process/heap_release.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>

#include <deque>
#include <memory>
#include <utility>

namespace qv::api {

namespace {

// Form encoding of one key or value: unreserved characters as they are, a blank as "+",
// everything else percent-encoded byte by byte.
QString form_encoded(const QString& text)
{
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral(" "));
    return QString::fromLatin1(encoded.replace(' ', '+'));
}

QString form_query(const net::Query& pairs)
{
    QStringList parts;
    for (const auto& [key, value] : pairs) {
        parts << form_encoded(key) + u'=' + form_encoded(value);
    }
    return parts.join(u'&');
}

QString with_query(const QString& base, const QString& path, const net::Query& query)
{
    return ws_url(base) + path + u'?' + form_query(query);
}

}  // namespace

QString ws_url(const QString& base)
{
    QString root = base;
    while (root.endsWith(u'/')) {
        root.chop(1);
    }
    if (root.startsWith(u"https://")) {
        root = QStringLiteral("wss://") + root.mid(8);
    } else if (root.startsWith(u"http://")) {
        root = QStringLiteral("ws://") + root.mid(7);
    }
    return root + QStringLiteral("/ws");
}

QString strategy_ws_url(const QString& base, const QString& binding_id)
{
    return with_query(base, QStringLiteral("/strategy"), {{QStringLiteral("strategy_id"), binding_id}});
}

QString chart_ws_url(const QString& base, const QString& binding_id, const QString& lot, const QString& period,
                     const QString& axis, const QString& tf)
{
    net::Query query{{QStringLiteral("strategy_id"), binding_id}};
    const std::pair<const char*, const QString*> optional[] = {
        {"lot_base", &lot}, {"period", &period}, {"axis", &axis}, {"tf", &tf}};
    for (const auto& [key, value] : optional) {
        if (!value->isEmpty()) {
            query.append({QString::fromLatin1(key), *value});
        }
    }
    return with_query(base, QStringLiteral("/chart"), query);
}

namespace {

std::chrono::milliseconds g_handshake_timeout = HANDSHAKE_TIMEOUT;

}  // namespace

void set_handshake_timeout_for_tests(std::chrono::milliseconds timeout)
{
    g_handshake_timeout = timeout;
}

ConnectOptions connect_options(const QString& address, const QString& token)
{
    ConnectOptions options;
    options.handshake_timeout = g_handshake_timeout;
    options.url = QUrl(address);
    if (options.url.scheme() == u"wss") {
        options.tls = net::tls_context();
    }
    if (!token.isEmpty() && net::may_carry_token(options.url)) {
        options.handshake.setSubprotocols({WS_AUTH_SUBPROTOCOL.toString(), token});
    }
    return options;
}

int handshake_status_from_text(QStringView error_text)
{
    // The socket's error text for a refused handshake, "%1" being the status and "%2" the reason
    // the server gave. It goes through Qt's translation of its own module, so the text is matched
    // in the form it takes now, whatever language that is; the original form is tried as well.
    static constexpr const char* CONTEXT = "QWebSocket";
    static constexpr const char* REFUSED = "QWebSocketPrivate::processHandshake: Unhandled http status code: %1 (%2).";
    const QString text = error_text.toString();
    for (const QString& form : {QCoreApplication::translate(CONTEXT, REFUSED), QString::fromLatin1(REFUSED)}) {
        if (!form.contains(QLatin1String("%1"))) {
            continue;
        }
        QString pattern;
        for (qsizetype i = 0; i < form.size(); ++i) {
            if (form.mid(i, 2) == u"%1") {
                pattern += QStringLiteral("(\\d{3})");
                ++i;
            } else if (form.mid(i, 2) == u"%2") {
                pattern += QStringLiteral(".*");
                ++i;
            } else {
                pattern += QRegularExpression::escape(form.mid(i, 1));
            }
        }
        const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern),
                                            QRegularExpression::DotMatchesEverythingOption);
        const auto match = expression.match(text);
        if (match.hasMatch()) {
            return match.capturedView(1).toInt();
        }
    }
    return 0;
}

int handshake_status(const QWebSocket& socket)
{
    return handshake_status_from_text(socket.errorString());
}

WsFailure::WsFailure(QAbstractSocket::SocketError error, int handshake_status, std::optional<int> close_code,
                     const QString& text)
    : std::runtime_error(text.toStdString()),
      error_(error),
      handshake_status_(handshake_status),
      close_code_(close_code)
{}

namespace {

const qv::log::Module logger("qv_term_desktop.api.ws");

struct Message {
    QString text;
    QByteArray bytes;
    bool binary = false;

    qint64 size() const { return binary ? bytes.size() : text.size() * qint64(sizeof(QChar)); }
};

// What the socket's signals leave for the reading task.
struct Inbox {
    std::deque<Message> queue;
    qint64 queued_bytes = 0;
    bool ended = false;
    bool close_frame = false;        // the service sent a close frame
    bool handshake_expired = false;  // the opening handshake ran past HANDSHAKE_TIMEOUT
    bool dropped = false;            // unread messages were dropped (logged once)
    std::shared_ptr<async::Event> wake;

    // A reader slower than the service must not let unread messages pile up without bound:
    // past the limit only the newest message is kept.
    void push(Message message)
    {
        queued_bytes += message.size();
        queue.push_back(std::move(message));
        if (queue.size() > MAX_UNREAD_MESSAGES || queued_bytes > MAX_MESSAGE_BYTES) {
            const std::size_t dropping = queue.size() - 1;
            queue.erase(queue.begin(), queue.end() - 1);
            queued_bytes = queue.back().size();
            if (!dropped) {
                dropped = true;
                logger()->warn("кадры потока приходят быстрее, чем читаются: {} непрочитанных пропущено, "
                               "читается новейший",
                               dropping);
            }
        }
        notify();
    }

    Message pop()
    {
        Message message = std::move(queue.front());
        queue.pop_front();
        queued_bytes -= message.size();
        return message;
    }

    void notify()
    {
        if (wake) {
            wake->set();
        }
    }
};

// Qt keeps the close code in an enum whose range has no room for the service's own codes (4000
// and above): the value is taken as a number at once and never held in the enum.
int close_code_of(const QWebSocket& socket)
{
    return socket.closeCode();
}

// The socket is deleted from the event loop, never inside one of its own signals, and tells
// nobody anything once the task that read it has ended.
struct SocketDeleter {
    void operator()(QWebSocket* socket) const
    {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            socket->abort();
        }
        socket->deleteLater();
    }
};
using SocketPtr = std::unique_ptr<QWebSocket, SocketDeleter>;

WsFailure failure_of(const QWebSocket& socket, const Inbox& inbox)
{
    if (inbox.handshake_expired) {
        return WsFailure(QAbstractSocket::SocketTimeoutError, 0, std::nullopt,
                         QStringLiteral("opening handshake not finished in time"));
    }
    const std::optional<int> close_code = inbox.close_frame ? std::optional<int>(close_code_of(socket)) : std::nullopt;
    const QString text = close_code ? QStringLiteral("closed with code %1").arg(*close_code) : socket.errorString();
    return WsFailure(socket.error(), handshake_status(socket), close_code, text);
}

// Takes one message to its sink; awaited, so messages reach the sink one after the other.
using MessageHandler = std::function<async::Task<>(Message, async::CancelToken)>;

// One connection: every message to `handle`, in order, until the service closes normally.
async::Task<> run_connection(ConnectOptions options, MessageHandler handle, async::CancelToken token)
{
    auto inbox = std::make_shared<Inbox>();
    SocketPtr socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest));
    if (options.tls) {
        socket->setSslConfiguration(*options.tls);
    }
    QWebSocket* raw = socket.get();
    // Larger messages and frames end the connection (Qt closes it as "too much data").
    raw->setMaxAllowedIncomingMessageSize(quint64(MAX_MESSAGE_BYTES));
    raw->setMaxAllowedIncomingFrameSize(quint64(MAX_MESSAGE_BYTES));
    QObject::connect(raw, &QWebSocket::textMessageReceived, raw, [inbox](const QString& text) {
        inbox->push(Message{text, {}, false});
    });
    QObject::connect(raw, &QWebSocket::binaryMessageReceived, raw, [inbox](const QByteArray& bytes) {
        inbox->push(Message{{}, bytes, true});
    });
    // Only the service closes while this task reads: a close of our own comes on the way out.
    QObject::connect(raw, &QWebSocket::aboutToClose, raw, [inbox] { inbox->close_frame = true; });
    QObject::connect(raw, &QWebSocket::disconnected, raw, [inbox] {
        inbox->ended = true;
        inbox->notify();
    });

    raw->open(QNetworkRequest(options.url), options.handshake);
    // A handshake that never completes would leave the stream connecting for ever, unseen by
    // the reconnect rules: past the limit it is a failed connection like any other.
    QTimer::singleShot(options.handshake_timeout, raw, [raw, inbox] {
        if (raw->state() != QAbstractSocket::ConnectedState && !inbox->ended) {
            inbox->handshake_expired = true;
            raw->abort();
        }
    });
    const bool connected = co_await async::wait_connected(raw, token);
    if (!connected) {
        throw failure_of(*raw, *inbox);
    }
    for (;;) {
        while (!inbox->queue.empty()) {
            Message message = inbox->pop();
            auto step = handle(std::move(message), token);
            co_await step;
            // The sink may have cancelled the reader: nothing more is delivered then.
            token.throw_if_cancelled();
            async::throw_if_cancelled();
        }
        if (inbox->ended) {
            if (inbox->close_frame && close_code_of(*raw) == QWebSocketProtocol::CloseCodeNormal) {
                co_return;
            }
            throw failure_of(*raw, *inbox);
        }
        auto wake = std::make_shared<async::Event>();
        inbox->wake = wake;
        co_await wake->wait(token);
        inbox->wake.reset();
    }
}

// Parses the message on a worker thread: a full state frame of a large account takes tens of
// milliseconds to read, which would stall the window if done on the GUI thread. The frame comes
// back to the reading task, which alone merges it and hands it on, so the order is kept.
template <class Parse>
async::Task<std::invoke_result_t<Parse, const QString&>> parse_message(Message message, Parse parse,
                                                                       async::CancelToken token)
{
    auto work = [message = std::move(message), parse] {
        auto frame = message.binary ? parse(message.bytes) : parse(message.text);
        process::trim_heap_after_frame(message.size());
        return frame;
    };
    co_return co_await async::run_on_worker(std::move(work), token);
}

// One stream: every message read by `parse` on a worker thread, then handed to `deliver` here.
template <class Parse, class Deliver>
async::Task<> run_stream(QString address, QString bearer, Parse parse, Deliver deliver, async::CancelToken cancel)
{
    MessageHandler handle = [parse, deliver = std::move(deliver)](Message message,
                                                                  async::CancelToken token) -> async::Task<> {
        auto frame = co_await parse_message(std::move(message), parse, token);
        deliver(std::move(frame));
    };
    auto options = connect_options(address, bearer);
    co_await run_connection(std::move(options), std::move(handle), std::move(cancel));
}

}  // namespace

async::Task<> state_stream(QString base, QString token, StateSink sink, async::CancelToken cancel)
{
    // One reader per connection: it remembers that connection's records and nothing crosses.
    auto reader = std::make_shared<contracts::StateMessageReader>();
    auto parse = [reader](const auto& m) { return reader->read(m); };
    auto deliver = [merger = std::make_shared<StateMerger>(state_merger()),
                    sink = std::move(sink)](contracts::StateSnapshot frame) { sink(merger->merge(std::move(frame))); };
    return run_stream(ws_url(base), std::move(token), parse, std::move(deliver), std::move(cancel));
}

async::Task<> strategy_stream(QString base, QString binding_id, QString token, BindingSink sink,
                              async::CancelToken cancel)
{
    auto reader = std::make_shared<contracts::StrategyMessageReader>();
    auto parse = [reader](const auto& m) { return reader->read(m); };
    auto deliver = [merger = std::make_shared<BindingMerger>(binding_merger()), sink = std::move(sink)](
                       contracts::BindingDetailSnapshot frame) { sink(merger->merge(std::move(frame))); };
    return run_stream(strategy_ws_url(base, binding_id), std::move(token), parse, std::move(deliver),
                      std::move(cancel));
}

async::Task<> chart_stream(QString base, QString binding_id, QString token, ChartChoice choice, ChartSink sink,
                           async::CancelToken cancel)
{
    auto parse = [](const auto& m) { return contracts::parse_chart_message(m); };
    const QString address = chart_ws_url(base, binding_id, choice.lot, choice.period, choice.axis, choice.tf);
    return run_stream(address, std::move(token), parse, std::move(sink), std::move(cancel));
}

}  // namespace qv::api
