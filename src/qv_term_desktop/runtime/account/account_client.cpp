/*
 * Turns each account operation into one HTTP request and its answer into a typed result. The
 * public methods build a JSON body or query items, and exchange drops the nulls, adds the
 * language, sends through the client's one session and throws AccountApiError for a reply outside
 * 2xx. Methods that read JSON go through call, which reduces the reply to its text for
 * wire::parse; report and skip_referral use exchange directly. No request is retried here.
 */
#include "qv_term_desktop/runtime/account/account_client.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/wire/model.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qv::account {

namespace {

using Json = nlohmann::ordered_json;
using QueryItem = AccountApiClient::QueryItem;

const qv::log::Module logger("qv_term_desktop.payments.account_client");

// Null stands for "not set": exchange removes it through drop_nulls, while an empty text stays ""
// and is sent.
Json nullable(const std::optional<QString>& text)
{
    return text ? Json(utf8(*text)) : Json(nullptr);
}

Json nullable(const std::optional<std::int64_t>& number)
{
    return number ? Json(*number) : Json(nullptr);
}

// The query form of an id: 42 becomes "42" and 0 becomes "0"; only an unset id stays null, and
// exchange then skips it.
std::optional<QString> id_text(const std::optional<std::int64_t>& id)
{
    return id ? std::optional<QString>(QString::number(*id)) : std::nullopt;
}

// Null members are never sent.
void drop_nulls(Json& body)
{
    // erase returns the position after the removed member; the old iterator must not be advanced
    // once its element is gone. Only top-level members are looked at:
    // {"code":"A","invoice_id":null} becomes {"code":"A"}.
    for (auto it = body.begin(); it != body.end();) {
        it = it->is_null() ? body.erase(it) : std::next(it);
    }
}

std::optional<QDate> header_date(const net::HttpReply& reply, QByteArrayView name)
{
    return parse_iso_date(QString::fromUtf8(reply.header(name)));
}

// Reports a 2xx answer without the expected member as the same exception type as a refusal, so
// callers handle one type. The code is given explicitly because code_for_status has none for 502.
[[noreturn]] void unusable_answer()
{
    throw AccountApiError(502, QString(),
                          QString::fromLatin1(CODE_UNAVAILABLE.data(), qsizetype(CODE_UNAVAILABLE.size())),
                          Json::object());
}

}  // namespace

AccountApiClient::AccountApiClient(AccountApiOptions options)
    : session_(std::move(options.base_url), options.token, options.timeout), lang_(std::move(options.lang))
{
    // exchange calls lang_ without checking it, so it must not stay empty. The default asks for
    // the language at each request, so a change of language shows in the next one.
    if (!lang_) {
        lang_ = [] { return i18n::current_language(); };
    }
}

// The parameters are taken by value because the coroutine frame must own them across co_await; a
// reference to a caller's temporary could dangle.
async::Task<net::HttpReply> AccountApiClient::exchange(QByteArray method, QString path, std::optional<Json> body,
                                                       QList<QueryItem> query)
{
    net::Query sent_query;
    for (const auto& [key, value] : std::as_const(query)) {
        // Presence decides, not content: a value that is set but empty is still appended.
        if (value) {
            sent_query.append({key, *value});
        }
    }
    if (body) {
        // Nulls go first, so a null lang counts as absent and gets the default below; a lang the
        // caller did set is kept.
        drop_nulls(*body);
        if (!body->contains("lang")) {
            (*body)["lang"] = utf8(lang_());
        }
    } else {
        const bool has_lang =
            std::any_of(sent_query.begin(), sent_query.end(), [](const auto& item) { return item.first == u"lang"; });
        if (!has_lang) {
            sent_query.append({QStringLiteral("lang"), lang_()});
        }
    }
    // method and path are passed without std::move because the log line after a refusal still
    // reads them.
    net::HttpReply reply = co_await session_.send_json(method, path, std::move(body), std::move(sent_query));
    if (reply.is_success()) {
        co_return reply;
    }
    // account_refusal also shows the code and params to the freeze state, so it has to run for
    // every refusal. The log line names the path, status and code but leaves out the query and the
    // body.
    AccountApiError error = account_refusal(reply);
    logger()->info("{} {}{}: отказ {} с кодом «{}»", method.toStdString(), utf8(session_.base_url()), utf8(path),
                   reply.status, utf8(error.code()));
    throw error;
}

async::Task<QByteArray> AccountApiClient::call(QByteArray method, QString path, std::optional<Json> body,
                                               QList<QueryItem> query)
{
    const net::HttpReply reply =
        co_await exchange(std::move(method), std::move(path), std::move(body), std::move(query));
    co_return account::success_json(reply);
}

async::Task<AccountMeta> AccountApiClient::meta()
{
    const QByteArray bytes = co_await call("GET", QStringLiteral("/account/meta"), std::nullopt);
    co_return wire::parse<AccountMeta>(bytes);
}

async::Task<std::optional<AccountInvoice>> AccountApiClient::invoice(std::optional<std::int64_t> id)
{
    QList<QueryItem> query;
    // Without an id the query holds only lang, which asks for the account's current invoice.
    query.append({QStringLiteral("id"), id_text(id)});
    const QByteArray bytes = co_await call("GET", QStringLiteral("/account/invoice"), std::nullopt, std::move(query));
    co_return wire::parse<InvoiceAnswer>(bytes).invoice;
}

async::Task<RecipientCheck> AccountApiClient::recipient(QString uid)
{
    QList<QueryItem> query;
    query.append({QStringLiteral("uid"), uid});
    const QByteArray bytes = co_await call("GET", QStringLiteral("/account/recipient"), std::nullopt, std::move(query));
    co_return wire::parse<RecipientCheck>(bytes);
}

async::Task<QList<Gift>> AccountApiClient::gifts()
{
    const QByteArray bytes = co_await call("GET", QStringLiteral("/account/gifts"), std::nullopt);
    co_return wire::parse<GiftsResult>(bytes).items;
}

async::Task<ReportFile> AccountApiClient::report(QString code, ReportPeriod period)
{
    // This tests whether a preset is present, not its value: 0 is a real preset, so 0 together
    // with a date is refused too.
    if (period.preset && (period.date_from || period.date_to)) {
        throw std::invalid_argument("a report takes either a preset or dates, not both");
    }
    // Such a code is no segment of its own: the address would resolve to another path.
    if (code.isEmpty() || code == u"." || code == u"..") {
        throw std::invalid_argument("not a report code");
    }
    QList<QueryItem> query;
    query.append({QStringLiteral("preset"), id_text(period.preset)});
    // ISODate does not depend on the locale: 5 March 2024 becomes "2024-03-05". An unset date
    // stays null and is left out of the query.
    const auto date_text = [](const std::optional<QDate>& d) {
        return d ? std::optional<QString>(d->toString(Qt::ISODate)) : std::nullopt;
    };
    query.append({QStringLiteral("from"), date_text(period.date_from)});
    query.append({QStringLiteral("to"), date_text(period.date_to)});
    // The code is one path segment, whatever it holds.
    QString path = QStringLiteral("/account/reports/") + net::encode_segment(code);
    // This needs exchange rather than call: the file name and the period come in headers, which
    // call discards, and the body is the file's content, not JSON.
    const net::HttpReply reply = co_await exchange("GET", std::move(path), std::nullopt, std::move(query));
    ReportFile file;
    file.code = code;
    file.filename =
        safe_report_filename(QString::fromUtf8(reply.header("Content-Disposition")), code + QStringLiteral(".xlsx"));
    file.content = reply.body;
    file.period_from = header_date(reply, "X-Period-From");
    file.period_to = header_date(reply, "X-Period-To");
    co_return file;
}

async::Task<AccountInvoice> AccountApiClient::create_invoice(NewInvoice request)
{
    // A list of pairs that each begin with a string becomes a JSON object. Unset currency_id,
    // gift_mode and recipient_uid turn into null and are dropped before sending; confirm_replace
    // goes even when false.
    Json body = {{"plan_id", request.plan_id},
                 {"period_id", request.period_id},
                 {"chain_asset_id", request.chain_asset_id},
                 {"currency_id", nullable(request.currency_id)},
                 {"purpose", utf8(request.purpose)},
                 {"gift_mode", nullable(request.gift_mode)},
                 {"recipient_uid", nullable(request.recipient_uid)},
                 {"confirm_replace", request.confirm_replace}};
    const QByteArray bytes = co_await call("POST", QStringLiteral("/account/invoice"), std::move(body));
    co_return wire::parse<CreatedInvoiceAnswer>(bytes).invoice;
}

async::Task<PromoResult> AccountApiClient::apply_promo(QString code, std::optional<std::int64_t> invoice_id)
{
    Json body = {{"code", utf8(code)}, {"invoice_id", nullable(invoice_id)}};
    const QByteArray bytes = co_await call("POST", QStringLiteral("/account/invoice/promo"), std::move(body));
    co_return wire::parse<PromoResult>(bytes);
}

async::Task<CancelResult> AccountApiClient::cancel_invoice(std::optional<std::int64_t> id)
{
    QList<QueryItem> query;
    query.append({QStringLiteral("id"), id_text(id)});
    const QByteArray bytes =
        co_await call("DELETE", QStringLiteral("/account/invoice"), std::nullopt, std::move(query));
    co_return wire::parse<CancelResult>(bytes);
}

async::Task<BalancePayment> AccountApiClient::pay_from_balance(std::int64_t plan_id, std::int64_t period_id,
                                                               std::optional<QString> code,
                                                               std::optional<QString> request_id)
{
    // Only nulls are dropped later, so an empty code has to become unset here or it would be sent
    // as "".
    if (code && code->isEmpty()) {
        code.reset();
    }
    Json body = {
        {"plan_id", plan_id}, {"period_id", period_id}, {"code", nullable(code)}, {"request_id", nullable(request_id)}};
    const QByteArray bytes = co_await call("POST", QStringLiteral("/account/pay/balance"), std::move(body));
    co_return wire::parse<BalancePayment>(bytes);
}

async::Task<ReferralInfo> AccountApiClient::referral()
{
    const QByteArray bytes = co_await call("GET", QStringLiteral("/account/referral"), std::nullopt);
    co_return wire::parse<ReferralInfo>(bytes);
}

async::Task<WithdrawalCreated> AccountApiClient::create_withdrawal(wire::Decimal amount, QString address,
                                                                   QString request_id, std::optional<QString> challenge,
                                                                   std::optional<QString> code)
{
    // The amount goes as text, so no conversion to a binary double can round it.
    Json body = {{"amount", amount.to_sci_string()},
                 {"address", utf8(address)},
                 {"request_id", utf8(request_id)},
                 {"challenge", nullable(challenge)},
                 {"code", nullable(code)}};
    const QByteArray bytes = co_await call("POST", QStringLiteral("/account/referral/withdrawal"), std::move(body));
    co_return wire::parse<WithdrawalCreated>(bytes);
}

async::Task<TransferDone> AccountApiClient::transfer_to_commission(wire::Decimal amount, QString request_id)
{
    Json body = {{"amount", amount.to_sci_string()}, {"request_id", utf8(request_id)}};
    const QByteArray bytes = co_await call("POST", QStringLiteral("/account/referral/transfer"), std::move(body));
    co_return wire::parse<TransferDone>(bytes);
}

async::Task<std::int64_t> AccountApiClient::set_timezone(std::int64_t minutes)
{
    Json body = {{"timezone", minutes}};
    const QByteArray bytes = co_await call("POST", QStringLiteral("/account/timezone"), std::move(body));
    const Json answer = wire::parse<wire::Json>(bytes);
    // end() also stands for an answer that is not an object, so one test covers both the wrong
    // shape and a missing member. An empty body arrives as "{}" and fails there too. The integer
    // check accepts 180 but not 180.0 or "180".
    const auto it = answer.is_object() ? answer.find("timezone") : answer.end();
    if (it == answer.end() || !it->is_number_integer()) {
        unusable_answer();
    }
    co_return it->get<std::int64_t>();
}

async::Task<QString> AccountApiClient::apply_referral_code(QString uid)
{
    Json body = {{"uid", utf8(uid)}};
    const QByteArray bytes = co_await call("POST", QStringLiteral("/account/referral/code"), std::move(body));
    const Json answer = wire::parse<wire::Json>(bytes);
    const auto it = answer.is_object() ? answer.find("referrer_uid") : answer.end();
    // The type check must come before get_ref, which throws on a value that is not a string. An
    // empty uid counts as no answer.
    if (it == answer.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        unusable_answer();
    }
    co_return account::from_utf8(it->get_ref<const std::string&>());
}

async::Task<> AccountApiClient::skip_referral()
{
    // No body, so `lang` goes in the query; the answer is not read.
    QList<QueryItem> query;
    // exchange still throws for a refusal, so finishing normally means the service answered 2xx.
    co_await exchange("POST", QStringLiteral("/account/referral/skip"), std::nullopt, std::move(query));
}

async::Task<std::optional<AccountInvoice>> ask_account_invoice(QString base_url, QString token,
                                                               std::optional<std::int64_t> id)
{
    AccountApiOptions options;
    options.base_url = std::move(base_url);
    options.token = std::move(token);
    // The client closes when this frame ends, also when the read fails.
    AccountApiClient client(std::move(options));
    // Awaiting here keeps client alive in this frame until the read ends; handing back the inner
    // task unawaited would destroy the client it runs on.
    co_return co_await client.invoice(id);
}

}  // namespace qv::account
