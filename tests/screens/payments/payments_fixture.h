/*
 * Builds account records and JSON replies as plain values and offers a test fixture that the
 * dialog tests extend with their own routes. meta() is put together from price(), period(),
 * network() and method(), while refusal() and no_invoice() both go through answer(). The ids
 * belong together: an invoice from invoice_json() names plan 2, period 21 and asset 12, all of
 * which exist in meta(), so an id changed in one place must be changed in the other.
 */
#pragma once

// A small account meta (a locked free plan, a premium plan priced in USDT and USDC, three
// networks, a crypto and a balance method), invoice answers, and a loopback account service
// for the invoice dialogs.

#include "qv_term_desktop/runtime/account/account_records.h"
#include "support/event_pump.h"
#include "support/service_fixture.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QPushButton>

namespace qv::payments_test {

using Json = nlohmann::ordered_json;
using testkit::HttpResponse;
using wire::Decimal;

inline Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

inline qv::account::PeriodPrice price(const char* code, const char* total)
{
    qv::account::PeriodPrice p;
    p.currency_code = QString::fromLatin1(code);
    p.total = dec(total);
    return p;
}

// The USDT amount serves twice, as the period's total and as its first price. A null `usdc` leaves
// the period without a USDC price, as in the three-month premium period.
inline qv::account::PlanPeriod period(std::int64_t id, std::int64_t months, const char* usdt, const char* usdc,
                                      bool best = false)
{
    qv::account::PlanPeriod p;
    p.period_id = id;
    p.months = months;
    p.months_label = QStringLiteral("%1 mo").arg(months);
    p.total = dec(usdt);
    p.is_best = best;
    p.prices = {price("USDT", usdt)};
    if (usdc) p.prices.append(price("USDC", usdc));
    return p;
}

inline qv::account::AccountNetwork network(std::int64_t asset, const char* code, std::int64_t chain, const char* name,
                                           const char* short_name)
{
    qv::account::AccountNetwork n;
    n.chain_asset_id = asset;
    // The fourth letter decides: "USDT" gives 1 and "USDC" gives 2. Any other letter there gives 2
    // as well, so a third currency would need a new rule.
    n.currency_id = code[3] == 'T' ? 1 : 2;
    n.currency_code = QString::fromLatin1(code);
    n.chain_id = chain;
    n.chain_name = QString::fromLatin1(name);
    n.chain_short_name = QString::fromLatin1(short_name);
    return n;
}

inline qv::account::PaymentMethod method(std::int64_t id, const char* code, const char* kind)
{
    return {id, QString::fromLatin1(code), QString::fromLatin1(kind)};
}

inline qv::account::AccountMeta meta()
{
    qv::account::AccountMeta m;
    m.current.plan_code = QStringLiteral("free");
    m.current.plan_title = QStringLiteral("Free");
    qv::account::Plan free;
    free.id = 1;
    free.code = QStringLiteral("free");
    free.title = QStringLiteral("Free");
    // This plan has no periods and cannot be bought, so a dialog asked for it has to preselect
    // another one.
    free.purchasable = false;
    qv::account::Plan premium;
    premium.id = 2;
    premium.code = QStringLiteral("premium");
    premium.title = QStringLiteral("Premium");
    premium.purchasable = true;
    // One month costs 30 USDT or 31 USDC. Three months cost 80 USDT and are marked as the best
    // offer.
    premium.periods = {period(21, 1, "30", "31"), period(23, 3, "80", nullptr, true)};
    qv::account::Plan pro;
    pro.id = 3;
    pro.code = QStringLiteral("pro");
    pro.title = QStringLiteral("Pro");
    pro.purchasable = true;
    pro.periods = {period(31, 1, "10", "10")};
    // The order matters to the purchase tests: they take premium as plans[1] and pro as the last
    // plan card.
    m.plans = {free, premium, pro};
    m.methods = {method(1, "crypto_wallet", "crypto_wallet"), method(2, "referral_balance", "internal_balance")};
    // A network entry is a pair of chain and currency. Solana appears twice with the same chain
    // id, 200, and different asset ids, so the chain id alone does not identify an entry.
    m.networks = {network(11, "USDT", 100, "Tron", "TRX"), network(12, "USDT", 200, "Solana", "SOL"),
                  network(21, "USDC", 200, "Solana", "SOL")};
    m.display_currency_code = QStringLiteral("USDT");
    // Lower case here, while the networks carry "SOL", so an exact comparison of the two finds no
    // match.
    m.default_chain_short_name = QStringLiteral("sol");
    m.support_url = QStringLiteral("https://support.example/help");
    m.referral.currency_code = QStringLiteral("USDT");
    // Enough for one month of premium at 30 USDT or of pro at 10 USDT, but not for three months of
    // premium at 80.
    m.referral.balance = dec("40");
    return m;
}

// An invoice as the service sends it.
inline Json invoice_json(std::int64_t id, const char* purpose = "subscription", const char* status = "pending")
{
    // The "paid" flag is derived from `status`, so the two cannot disagree; the status is turned
    // into a std::string because comparing two char pointers would compare addresses. The address
    // contains markup to show up a label that interprets it. The expiry is counted from now, 600
    // seconds ahead, so the invoice is still open whenever the tests run.
    return {{"id", id},
            {"status", status},
            {"paid", std::string(status) == "paid"},
            {"purpose", purpose},
            {"plan_id", 2},
            {"period_id", 21},
            {"final_amount", "30"},
            {"currency_code", "USDT"},
            {"chain_asset_id", 12},
            {"chain_name", "Solana"},
            {"address", "So1anaAddr<b>"},
            {"contract_address", "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB"},
            {"expires_at", QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODate).toStdString()}};
}

inline HttpResponse answer(const Json& body, int status = 200)
{
    return HttpResponse::json(QByteArray::fromStdString(body.dump()), status);
}

// A null `reason` adds no key to `params`. A call with "conflict" and "request_mismatch" gives the
// code "conflict" and params holding the reason "request_mismatch". `params` is taken by value, so
// the caller's object stays as it was.
inline HttpResponse refusal(const char* code, const char* reason, const char* detail, int status = 409,
                            Json params = Json::object())
{
    if (reason) params["reason"] = reason;
    return answer({{"code", code}, {"params", params}, {"detail", detail}}, status);
}

inline HttpResponse no_invoice()
{
    return answer({{"invoice", nullptr}});
}

// A loopback account service with no current invoice and no gifts.
class DialogTest : public service_test::ServiceTest {
protected:
    void SetUp() override
    {
        // Runs before the routes are added. A test can register the same path again later to
        // replace one of these defaults.
        ServiceTest::SetUp();
        server.route("GET", QStringLiteral("/account/invoice"), no_invoice());
        server.route("GET", QStringLiteral("/account/gifts"), answer({{"items", Json::array()}}));
    }

    QList<testkit::RecordedRequest> sent(const QString& path) const { return server.requests_to(path); }
    // Gives a null Json if nothing was sent to the path, so a test should wait for the request
    // before it reads fields from the result.
    Json last_body(const QString& path) const
    {
        const auto requests = sent(path);
        return requests.isEmpty() ? Json() : service_test::body_json(requests.back());
    }
    static void click(QPushButton* button) { button->click(); }
};

}  // namespace qv::payments_test
