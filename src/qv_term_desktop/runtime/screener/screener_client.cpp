#include "qv_term_desktop/runtime/screener/screener_client.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/account/account_errors.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/net/http_status.h"
#include "qv_term_desktop/runtime/net/net.h"

#include <exception>
#include <utility>

namespace qv::screener {

namespace {

using Json = rest_session::Json;

const qv::log::Module logger("qv_term_desktop.screener.client");

std::exception_ptr refusal(const QByteArray& method, const QString& base_url, const QString& path,
                           const net::HttpReply& reply)
{
    logger()->info("{} {}{}: refused {}", method.toStdString(), base_url.toStdString(), path.toStdString(),
                   reply.status);
    return std::make_exception_ptr(screener_refusal(reply));
}

QString code_for(int status)
{
    switch (status) {
    case 401:
        return QString::fromLatin1(CODE_UNAUTHORIZED);
    case 429:
        return QString::fromLatin1(CODE_RATE_LIMITED);
    case 503:
        return QString::fromLatin1(CODE_UNAVAILABLE);
    default:
        return {};
    }
}

}  // namespace

ScreenerApiError::ScreenerApiError(int status, QString detail, QString code, nlohmann::ordered_json params,
                                   std::optional<std::int64_t> retry_after)
    : api::ApiError(status, detail, Json{{"code", code.toStdString()}, {"params", params}}),
      code_(std::move(code)),
      params_(params.is_object() ? std::move(params) : Json::object()),
      retry_after_(retry_after)
{}

ScreenerApiError screener_refusal(const net::HttpReply& reply)
{
    const Json payload = rest_session::object_or_empty(reply.body);
    QString detail = rest_session::member_text(payload, "detail").value_or(QString());
    if (detail.isEmpty()) {
        detail = api::body_text(reply.body);
    }
    if (detail.isEmpty()) {
        detail = QString::fromLatin1(net::reason_phrase(reply.status).data(),
                                     qsizetype(net::reason_phrase(reply.status).size()));
    }
    QString code = rest_session::member_text(payload, "code").value_or(QString());
    if (code.isEmpty()) {
        code = code_for(reply.status);
    }
    const auto params = payload.find("params");
    return ScreenerApiError(reply.status, detail, code,
                            params != payload.end() && params->is_object() ? *params : Json::object(),
                            payments::parse_retry_after(reply.header("Retry-After")));
}

ScreenerApiClient::ScreenerApiClient(ScreenerApiOptions options, std::function<QString()> lang)
    : session_(std::move(options)), lang_(lang ? std::move(lang) : [] { return i18n::current_language(); })
{}

async::Task<QList<std::optional<LegInstrument>>> ScreenerApiClient::legs(QList<LegKey> keys)
{
    Json list = Json::array();
    for (const LegKey& k : keys) {
        list.push_back({{"exchange", rest_session::utf8(k.exchange)},
                        {"ticker", rest_session::utf8(k.ticker)},
                        {"market", rest_session::utf8(k.market)}});
    }
    Json body = {{"legs", std::move(list)}, {"lang", rest_session::utf8(lang_())}};
    const QString path = QStringLiteral("/screener/legs");
    async::Task<QByteArray> call = session_.call(&refusal, QByteArray("POST"), path, std::move(body));
    const QByteArray bytes = co_await std::move(call);
    const Json tree = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!tree.is_object() || !tree.contains("legs")) {
        co_return QList<std::optional<LegInstrument>>();
    }
    co_return wire::parse<LegsAnswer>(bytes).legs;
}

async::Task<HistoryResult> ScreenerApiClient::history(std::int64_t exchange_id, QString ticker)
{
    net::Query query = {{QStringLiteral("exchange_id"), QString::number(exchange_id)},
                        {QStringLiteral("ticker"), ticker},
                        {QStringLiteral("lang"), lang_()}};
    const QString path = QStringLiteral("/screener/history");
    async::Task<QByteArray> call = session_.call(&refusal, QByteArray("GET"), path, std::nullopt, std::move(query));
    const QByteArray bytes = co_await std::move(call);
    co_return wire::parse<HistoryResult>(bytes);
}

}  // namespace qv::screener
