/*
 * Calls the commission wallet over one shared session and parses the replies into records. Each
 * request hands refusal to the session as the maker of its error; refusal logs the status and
 * leaves the wording to wallet_refusal. The request methods are coroutines that use session_
 * through the client, so the client must outlive a running task.
 */
#include "qv_term_desktop/runtime/account/wallet_client.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/account/account_errors.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/api/refusals.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/wire/model.h"

#include <exception>
#include <utility>

namespace qv::account {

namespace {

using Json = account::Json;

const qv::log::Module logger("qv_term_desktop.wallet.client");

// Returns the error as an exception_ptr instead of throwing it, the form that session_.call is
// given. The log line leaves out the reply's body.
std::exception_ptr refusal(const QByteArray& method, const QString& base_url, const QString& path,
                           const net::HttpReply& reply)
{
    logger()->info("{} {}{}: отказ {}", method.toStdString(), base_url.toStdString(), path.toStdString(), reply.status);
    return std::make_exception_ptr(wallet_refusal(reply));
}

}  // namespace

api::ApiError wallet_refusal(const net::HttpReply& reply)
{
    // The detail is picked in steps: the "detail" member, else the body's text, else the status
    // text. With status 503, {"detail": null} and a detail of blanks both end as the text for 503.
    const Json payload = account::object_or_empty(reply.body);
    QString detail;
    if (payload.contains("detail")) {
        // A null detail shows the status text, like an empty body.
        detail = account::member_text(payload, "detail").value_or(QString());
    } else {
        detail = api::body_text(reply.body);
    }
    if (detail.trimmed().isEmpty()) {
        detail = account::status_text(reply.status);
    }
    const QString code = account::member_text(payload, "code").value_or(QString());
    const auto params_it = payload.find("params");
    const Json params = params_it != payload.end() ? *params_it : Json(nullptr);
    // note_frozen runs for every refusal, as it both records a freeze and tells whether there was
    // one. The chosen detail is passed to humanize before being replaced, so this must come after
    // the steps above.
    if (state::note_frozen(code, params)) {
        detail = api::humanize(code, params, detail);
    }
    return api::ApiError(reply.status, detail);
}

WalletApiClient::WalletApiClient(WalletApiOptions options) : session_(std::move(options))
{}

async::Task<CommissionBalance> WalletApiClient::get_balance()
{
    const QByteArray bytes =
        co_await session_.call(&refusal, "GET", QStringLiteral("/wallet/commission"), std::nullopt);
    co_return wire::parse<CommissionBalance>(bytes);
}

async::Task<TopupOptions> WalletApiClient::get_topup_options()
{
    const QByteArray bytes =
        co_await session_.call(&refusal, "GET", QStringLiteral("/wallet/topup/options"), std::nullopt);
    co_return wire::parse<TopupOptions>(bytes);
}

async::Task<std::optional<TopupInvoice>> WalletApiClient::get_topup_invoice(std::optional<std::int64_t> id)
{
    net::Query query;
    // With id 7 the query holds id=7; with no id the parameter is left out, which asks for the
    // current invoice.
    if (id) {
        query.append({QStringLiteral("id"), QString::number(*id)});
    }
    const QByteArray bytes = co_await session_.call(&refusal, "GET", QStringLiteral("/wallet/topup/invoice"),
                                                    std::nullopt, std::move(query));
    co_return wire::parse<TopupInvoiceAnswer>(bytes).invoice;
}

async::Task<TopupInvoice> WalletApiClient::create_topup_invoice(std::int64_t currency_id, std::int64_t chain_asset_id,
                                                                wire::Decimal amount)
{
    // The amount travels as text, so its decimal digits do not pass through a binary
    // floating-point number.
    Json body = {{"currency_id", currency_id}, {"chain_asset_id", chain_asset_id}, {"amount", amount.to_sci_string()}};
    const QByteArray bytes =
        co_await session_.call(&refusal, "POST", QStringLiteral("/wallet/topup/invoice"), std::move(body));
    // This answer type requires the invoice, so the result is a plain value, unlike the optional
    // one of get_topup_invoice.
    co_return wire::parse<CreatedTopupAnswer>(bytes).invoice;
}

}  // namespace qv::account
