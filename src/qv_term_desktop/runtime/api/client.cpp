#include "qv_term_desktop/runtime/api/client.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/refusals.h"
#include "qv_term_desktop/runtime/api/reply.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/runtime/i18n/catalog.h"
#include "qv_term_desktop/wire/tree.h"

#include "qv_term_contracts/errors.h"

#include <algorithm>
#include <cmath>

namespace qv::api {

namespace {

const qv::log::Module logger("qv_term_desktop.api.client");

std::chrono::milliseconds to_ms(double seconds)
{
    // A setting is above 0; anything else falls back to the usual 10 s.
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        seconds = 10.0;
    }
    return std::chrono::milliseconds(std::max<qint64>(1, qint64(std::llround(seconds * 1000.0))));
}

// The service's request to reopen the binding window: the words after the dash of the Russian
// text of "refusal.session_gone", the text its detail carries.
const QString& session_marker()
{
    static const QString marker = [] {
        const QString text = i18n::catalog().translate(u"ru", u"refusal.session_gone", std::nullopt, {});
        const qsizetype dash = text.indexOf(u'—');
        return dash < 0 ? QString() : text.mid(dash + 1).trimmed();
    }();
    return marker;
}

}  // namespace

std::optional<wire::Json> read_tree(const QByteArray& body)
{
    if (is_blank(body)) {
        return std::nullopt;
    }
    // Any JSON value, scalars included, nested no deeper than the tree limit.
    return wire::bounded_tree_or_throw(std::string_view(body.constData(), std::size_t(body.size())));
}

void read_nothing(const QByteArray& body)
{
    (void)read_tree(body);
}

QByteArray body_of_json(const wire::Json& tree)
{
    const std::string text = tree.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

namespace {

QString id_path(QStringView collection, QUuid id, QStringView rest)
{
    QString path = collection.toString();
    path += u'/';
    path += net::encode_segment(id.toString(QUuid::WithoutBraces));
    path += rest;
    return path;
}

}  // namespace

QString strategy_path(QUuid strategy_id, QStringView rest)
{
    return id_path(u"/strategies", strategy_id, rest);
}

QString account_path(QUuid account_id, QStringView rest)
{
    return id_path(u"/accounts", account_id, rest);
}

bool is_session_gone(const ApiError& error)
{
    if (error.status() != 400) {
        return false;
    }
    if (error.code() == QLatin1String(contracts::SESSION_GONE.data(), qsizetype(contracts::SESSION_GONE.size()))) {
        return true;
    }
    const auto it = error.payload().find("detail");
    if (it == error.payload().end() || !it->is_string() || session_marker().isEmpty()) {
        return false;
    }
    return QString::fromStdString(it->get<std::string>()).contains(session_marker());
}

CoreApiClient::CoreApiClient(QString base_url, QString token, std::optional<double> timeout_s)
    : base_url_(std::move(base_url)), token_(std::move(token))
{
    net::ClientOptions options;
    options.base = QUrl(base_url_);
    options.timeout = to_ms(timeout_s ? *timeout_s : config::get_settings().request_timeout_s);
    if (!token_.isEmpty()) {
        // The HTTP layer refuses to send it anywhere but over TLS or to this computer.
        options.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token_.toUtf8()});
    }
    http_ = net::async_client(std::move(options));
}

std::unique_ptr<CoreApiClient> CoreApiClient::from_settings()
{
    const auto& s = config::get_settings();
    return std::make_unique<CoreApiClient>(s.api_url, s.api_token, s.request_timeout_s);
}

CoreApiClient::~CoreApiClient()
{
    *alive_ = false;
    aclose();
}

std::chrono::milliseconds CoreApiClient::timeout() const
{
    return http_->options().timeout;
}

void CoreApiClient::aclose()
{
    if (http_) {
        http_->close();
    }
}

bool CoreApiClient::closed() const
{
    return http_->closed();
}

async::Task<QByteArray> CoreApiClient::send(Call call)
{
    // Nothing of the client is used after the reply: the client may be gone by then.
    const QString base = base_url_;
    auto sending = http_->send(call.method, call.path, call.query, call.body);
    const net::HttpReply reply = co_await sending;
    if (reply.transport != net::Transport::ok) {
        throw transport_error(reply, call.effect, call.method, base, call.path);
    }
    if (reply.status < 200 || reply.status >= 300) {
        throw refused_error(reply.status, reply.body, call.method, call.path);
    }
    co_return reply.body;
}

async::Task<QByteArray> CoreApiClient::send_in_session(QUuid strategy_id, Call call)
{
    // co_await is not allowed inside a handler: the handler only decides.
    const std::shared_ptr<const bool> alive = alive_;
    const QString base = base_url_;
    try {
        auto first = send(call);
        co_return co_await first;
    } catch (const ApiError& error) {
        if (!is_session_gone(error)) {
            throw;
        }
    }
    if (!*alive) {
        // The client was destroyed while the first answer was on its way: nothing is repeated.
        net::HttpReply closed;
        closed.transport = net::Transport::cancelled;
        throw transport_error(closed, call.effect, call.method, base, call.path);
    }
    logger()->info("сессия связки {} закрыта: открываем её и повторяем {} {}",
                   strategy_id.toString(QUuid::WithoutBraces).toStdString(), call.method.toStdString(),
                   call.path.toStdString());
    auto engage = engage_session(strategy_id);
    co_await engage;
    auto repeat = send(std::move(call));
    co_return co_await repeat;
}

}  // namespace qv::api
