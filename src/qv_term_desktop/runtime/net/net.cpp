#include "qv_term_desktop/runtime/net/net.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/process/app_icons.h"
#include "qv_term_desktop/runtime/process/crash_guard.h"
#include "qv_term_desktop/wire/model.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace qv::net {

namespace {

const qv::log::Module logger("qv_term_desktop.net");

// Left alive on purpose: the warm-up thread may still hold the lock while the process exits.
std::mutex& context_mutex()
{
    static auto* m = new std::mutex;
    return *m;
}

QSslConfiguration* g_context = nullptr;
QString* g_bundle_override = nullptr;

// Whether a finished reply that carries an HTTP status was still cut short. Qt reports most
// HTTP statuses as errors of its own (400 as a protocol error, 407 as a proxy error, ...): those
// are replies. Only a network failure (below 100) or a broken stream is not.
// Qt 6.4 cannot tell every broken chunked body from a whole one: a chunk-size line that is not
// hexadecimal or does not fit 64 bits reads as the last chunk when more bytes follow it, and a
// connection closed just after a chunk, before the last one, ends the body without an error.
// Such a reply looks complete here; its JSON then has to stand on its own.
bool cut_short(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code > 0 && code < 100) || error == QNetworkReply::ProtocolFailure;
}

// Deletes the reply later unless its manager has deleted it already.
struct ReplyRelease {
    QPointer<QNetworkReply> reply;
    ~ReplyRelease()
    {
        if (reply) {
            reply->deleteLater();
        }
    }
};

// Why the client itself stopped a transfer.
enum class Stop { none, deadline, too_large };

// Aborts the reply once `timeout` has passed since it started or once its body (as announced, or
// as received) goes past `limit` bytes; the returned flag tells which happened. The time-out
// Qt's request carries restarts on every byte, so a reply trickling in would never end without
// a deadline of its own.
// Qt 6.4 reads the body of a 401 or 407 reply whole before it says anything of it (no header,
// no readyRead, no buffer cap): only the deadline bounds such a body.
std::shared_ptr<Stop> watch_limits(QNetworkReply* reply, std::chrono::milliseconds timeout, qint64 limit)
{
    auto stop = std::make_shared<Stop>(Stop::none);
    // Qt reads the socket on a thread of its own: without a cap on its buffer it could take in
    // far more than the limit before the check below sees it. The cap stays above the limit so
    // that a body that is too large still fills the buffer past it.
    const qint64 buffer = limit + std::max<qint64>(limit / 4, 256 * 1024);
    reply->setReadBufferSize(buffer);
    QPointer<QNetworkReply> guard(reply);
    // A request with a body starts its transfer only on the next turn of the event loop, and a
    // buffer size set before then reaches nothing: the reply would be read without a cap for as
    // long as the peer sends. Set it again once the transfer has started (queued after Qt's own
    // start, which sendCustomRequest has already queued).
    QMetaObject::invokeMethod(
        reply,
        [guard, buffer] {
            if (guard && guard->isRunning()) {
                guard->setReadBufferSize(buffer);
            }
        },
        Qt::QueuedConnection);
    auto halt = [guard, stop](Stop why) {
        if (guard && guard->isRunning() && *stop == Stop::none) {
            *stop = why;
            guard->abort();
        }
    };
    QTimer::singleShot(timeout, reply, [halt] { halt(Stop::deadline); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [guard, halt, limit] {
        const QVariant length = guard->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            halt(Stop::too_large);
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [guard, halt, limit] {
        if (guard->bytesAvailable() > limit) {
            halt(Stop::too_large);
        }
    });
    return stop;
}

// Whether the request would carry the bearer token in the clear; such a request is never sent.
bool token_in_clear(const QNetworkRequest& request)
{
    if (!request.hasRawHeader("Authorization") || may_carry_token(request.url())) {
        return false;
    }
    logger()->warn("запрос с токеном на незащищённый адрес {} не отправлен", loggable(request.url()).toStdString());
    return true;
}

}  // namespace

QList<QSslCertificate> read_bundle(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logger()->error("не удалось прочитать файл корневых сертификатов {}: {}", path.toStdString(),
                        file.errorString().toStdString());
        return {};
    }
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

QSslConfiguration make_tls_configuration(const QList<QSslCertificate>& roots)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replacing the list (not adding to it) also stops Qt from loading system roots on demand.
    config.setCaCertificates(roots);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

QString ca_bundle_path()
{
    return QDir(qv::process::assets_dir()).filePath(QStringLiteral("certs/cacert.pem"));
}

void set_ca_bundle_for_tests(const QString& path)
{
    std::lock_guard lock(context_mutex());
    if (g_context) {
        logger()->warn("TLS-контекст уже создан: другой файл сертификатов не применён");
        return;
    }
    if (!g_bundle_override) {
        g_bundle_override = new QString;
    }
    *g_bundle_override = path;
}

const QSslConfiguration& tls_context()
{
    std::lock_guard lock(context_mutex());
    if (!g_context) {
        const QString path = g_bundle_override ? *g_bundle_override : ca_bundle_path();
        const auto roots = read_bundle(path);
        if (roots.isEmpty()) {
            logger()->error("в файле {} нет корневых сертификатов: TLS-соединения будут отклоняться",
                            path.toStdString());
        } else {
            logger()->debug("TLS: {} корневых сертификатов из {}", roots.size(), path.toStdString());
        }
        g_context = new QSslConfiguration(make_tls_configuration(roots));
    }
    return *g_context;
}

void warm_up(std::function<void()> work)
{
    if (!work) {
        work = [] { tls_context(); };
    }
    // Never joined nor waited for: a thread still running at exit ends with the process. What
    // escapes the work is logged naming the thread and ends only the thread.
    QThread* thread = QThread::create([work = std::move(work)] { process::run_guarded(work); });
    thread->setObjectName(QStringLiteral("tls-warm-up"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

QByteArray HttpReply::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

HttpClient::HttpClient(ClientOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), manager_(new QNetworkAccessManager(this))
{
    manager_->setRedirectPolicy(options_.follow_redirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                          : QNetworkRequest::ManualRedirectPolicy);
}

// Requests still in flight end as cancelled: their tasks go on from the event loop later and
// find the client gone.
HttpClient::~HttpClient()
{
    close();
}

QUrl HttpClient::url(const QString& path, const Query& query) const
{
    QByteArray text = options_.base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (text.endsWith('/')) {
        text.chop(1);
    }
    if (!path.isEmpty() && !path.startsWith(u'/')) {
        text += '/';
    }
    text += path.toUtf8();
    if (!query.isEmpty()) {
        QByteArray q;
        for (const auto& [key, value] : query) {
            if (!q.isEmpty()) {
                q += '&';
            }
            q += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        }
        text += '?' + q;
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QNetworkRequest HttpClient::request(const QUrl& url) const
{
    QNetworkRequest req(url);
    // A plain-http request that follows no redirect never speaks TLS: it does not wait for the
    // roots being read (the first request of the start would otherwise wait for all of them).
    if (options_.tls || options_.follow_redirects || url.scheme() != u"http") {
        req.setSslConfiguration(options_.tls ? *options_.tls : tls_context());
    }
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, options_.follow_redirects
                                                                   ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                   : QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(int(options_.timeout.count()));
    for (const auto& [name, value] : options_.headers) {
        req.setRawHeader(name, value);
    }
    return req;
}

QNetworkReply* HttpClient::start(const QNetworkRequest& request, QByteArray method)
{
    if (closed_) {
        return nullptr;
    }
    if (token_in_clear(request)) {
        return nullptr;
    }
    return manager_->sendCustomRequest(request, method);
}

async::Task<HttpReply> HttpClient::send(QByteArray method, QString path, Query query,
                                        std::optional<QByteArray> json_body, Headers headers, async::CancelToken token)
{
    QNetworkRequest req = request(url(path, query));
    for (const auto& [name, value] : headers) {
        req.setRawHeader(name, value);
    }
    auto exchanging = exchange(std::move(req), std::move(method), std::move(json_body), std::move(token));
    co_return co_await exchanging;
}

async::Task<HttpReply> HttpClient::exchange(QNetworkRequest req, QByteArray method, std::optional<QByteArray> json_body,
                                            async::CancelToken token, qint64 max_body)
{
    HttpReply out;
    if (closed_) {
        out.transport = Transport::not_sent;
        out.error_text = QStringLiteral("client closed");
        co_return out;
    }
    if (token_in_clear(req)) {
        out.transport = Transport::insecure;
        out.error_text = QStringLiteral("bearer token over plain http refused");
        co_return out;
    }
    QNetworkReply* raw = nullptr;
    if (json_body) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        raw = manager_->sendCustomRequest(req, method, *json_body);
    } else {
        raw = manager_->sendCustomRequest(req, method);
    }
    const ReplyRelease release{raw};
    auto sent = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [sent] { *sent = true; });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [sent] { *sent = true; });
    const qint64 limit = max_body > 0 ? max_body : options_.max_body;
    const auto timeout = options_.timeout;
    const auto stop = watch_limits(raw, timeout, limit);
    // The client (and with it the reply) may be destroyed while the request is in flight.
    const QPointer<HttpClient> self(this);
    const QPointer<QNetworkReply> alive(raw);

    auto waiting = async::wait_reply(raw, std::move(token));
    co_await waiting;
    if (!self || !alive) {
        out.transport = Transport::cancelled;
        out.error_text = QStringLiteral("client closed");
        co_return out;
    }

    if (*stop == Stop::deadline) {
        out.transport = (*sent || raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                            ? Transport::no_answer
                            : Transport::not_sent;
        out.error_text = QStringLiteral("no whole reply within %1 ms").arg(timeout.count());
        co_return out;
    }
    if (*stop == Stop::too_large) {
        out.transport = Transport::too_large;
        out.error_text = QStringLiteral("reply body above %1 bytes").arg(limit);
        logger()->warn("ответ {} больше {} байт: запрос прерван", loggable(req.url()).toStdString(), limit);
        co_return out;
    }

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = raw->error();
    if (error == QNetworkReply::OperationCanceledError && closed_) {
        out.transport = Transport::cancelled;
        out.error_text = raw->errorString();
        co_return out;
    }
    if (!status.isValid() || cut_short(error)) {
        // A reply cut short counts as none: its status alone says nothing about its body.
        out.transport = (*sent || status.isValid()) ? Transport::no_answer : Transport::not_sent;
        out.error_text = raw->errorString();
        co_return out;
    }
    out.status = status.toInt();
    out.body = read_body(*raw);
    out.headers = raw->rawHeaderPairs();
    co_return out;
}

QByteArray read_body(QIODevice& device)
{
    constexpr auto PADDING = static_cast<qsizetype>(wire::READ_PADDING);
    const qsizetype available = std::max<qint64>(device.bytesAvailable(), 0);
    QByteArray body;
    // Sized with the padding first, so the room past the end is allocated and zeroed; shrinking
    // keeps the allocation.
    body.resize(available + PADDING);
    std::memset(body.data() + available, 0, static_cast<std::size_t>(PADDING));
    const qint64 got = available > 0 ? device.read(body.data(), available) : 0;
    body.resize(std::max<qint64>(got, 0));
    if (!device.atEnd()) {
        // The device held more than it said; the rest is read as it comes.
        body += device.readAll();
    }
    return body;
}

void HttpClient::close()
{
    closed_ = true;
    const auto replies = manager_->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        if (reply->isRunning()) {
            reply->abort();
        }
    }
}

std::unique_ptr<HttpClient> async_client(ClientOptions options)
{
    return std::make_unique<HttpClient>(std::move(options));
}

bool may_carry_token(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https" || scheme == u"wss") {
        return true;
    }
    if (scheme != u"http" && scheme != u"ws") {
        return false;
    }
    const QString host = url.host().toLower();
    if (host == u"localhost") {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString encode_segment(QStringView segment)
{
    // Qt decodes "%2E" back to a dot, so a dot segment cannot be encoded away: refuse it.
    if (segment.isEmpty() || segment == u"." || segment == u"..") {
        throw std::invalid_argument("not a path segment: empty or a dot segment");
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(segment.toString()));
}

QString loggable(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

}  // namespace qv::net
