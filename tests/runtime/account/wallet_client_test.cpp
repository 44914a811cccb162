/*
 * Checks the wallet client against a loopback HTTP server: what it puts on the wire, how it turns
 * replies into values, and which error comes out when a reply is a refusal, unreadable or missing.
 * Each test sets a route on the fixture's server before it starts the call, then runs the task to
 * its result or to the expected error. HTTP refusals go through one helper that asks for the
 * balance. The frozen-account test also touches state outside the client: the user's time zone and
 * the freeze state.
 */
#include "qv_term_desktop/runtime/account/wallet_client.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/wire/validation_error.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qv;
using namespace qv::account;
using namespace qv::service_test;

namespace {

// A refusal page without a "detail": only its first line, cut, is shown.
const QByteArray LONG_PAGE = "  Refused: " + QByteArray(500, 'x') + "\r\n<html>\n" + QByteArray(100 * 1024, 'y');
// Leading blanks are dropped and the text is cut at 300 characters: "Refused: " takes 9, which
// leaves room for 291 of the 500 x's.
const QString LONG_PAGE_TEXT = QStringLiteral("Refused: ") + QString(291, u'x');

// Amounts come both as text and as a bare number, and the referral discount flag is left out, so
// this one answer covers both spellings and the default.
const QByteArray BALANCE = R"({"currency":"USDT","balance":"10.50","bonus_balance":0,"available":"10.5"})";
const QByteArray INVOICE = R"({"invoice":{"id":17,"status":"pending","amount":"25"}})";

class WalletClientTest : public service_test::ServiceTest {
protected:
    WalletApiClient client()
    {
        return WalletApiClient({base(), QStringLiteral("tok"), std::chrono::milliseconds(10000)});
    }

    // Gives the ApiError that a balance call ends with for this response, or nothing if there was
    // none, so callers assert the result before reading it.
    std::optional<api::ApiError> refusal(const HttpResponse& response)
    {
        server.route("GET", "/wallet/commission", response);
        auto api = client();
        return failure<api::ApiError>(api.get_balance());
    }
};

}  // namespace

TEST_F(WalletClientTest, SendsEachOperationWithoutLanguage)
{
    const SentCase<WalletApiClient> cases[] = {
        {"balance",
         [](WalletApiClient& c) -> async::Task<> { co_await c.get_balance(); },
         BALANCE,
         "GET",
         "/wallet/commission",
         nullptr,
         {}},
        {"options",
         [](WalletApiClient& c) -> async::Task<> { co_await c.get_topup_options(); },
         "{}",
         "GET",
         "/wallet/topup/options",
         nullptr,
         {}},
        {"current invoice",
         [](WalletApiClient& c) -> async::Task<> { co_await c.get_topup_invoice(); },
         INVOICE,
         "GET",
         "/wallet/topup/invoice",
         nullptr,
         {}},
        {"invoice 17",
         [](WalletApiClient& c) -> async::Task<> { co_await c.get_topup_invoice(17); },
         INVOICE,
         "GET",
         "/wallet/topup/invoice",
         nullptr,
         {{"id", "17"}}},
        {"create",
         [](WalletApiClient& c) -> async::Task<> {
             // The amount goes out as text with its scale kept: 25.00 must arrive as "25.00", not
             // as 25 or "25".
             co_await c.create_topup_invoice(1, 3, *wire::Decimal::parse("25.00"));
         },
         INVOICE,
         "POST",
         "/wallet/topup/invoice",
         R"({"currency_id":1,"chain_asset_id":3,"amount":"25.00"})",
         {}},
    };
    // The whole query is compared, not just the expected keys, so an added language parameter
    // would fail the operations that expect an empty query as well as the one that sends only
    // id=17.
    const auto check = [](const auto& c, const testkit::RecordedRequest& request) {
        EXPECT_EQ(request.query, c.query);
        EXPECT_EQ(request.headers.value("Authorization"), "Bearer tok");
    };
    expect_each_sent(
        cases, [this] { return client(); }, check);
}

TEST_F(WalletClientTest, ReadsAnswers)
{
    auto api = client();
    server.route("GET", "/wallet/commission", HttpResponse::json(BALANCE));
    const auto balance = run(api.get_balance());
    EXPECT_EQ(balance.balance.to_sci_string(), "10.50");
    // BALANCE has no such key, so a missing flag has to read as false.
    EXPECT_FALSE(balance.has_referral_discount);

    // Only the presets are sent. Both limits fall back to their defaults, 0 for the maximum and 1
    // for the minimum, and the presets 10 and "50" both become integers.
    server.route("GET", "/wallet/topup/options", HttpResponse::json(R"({"presets":[10,"50"]})"));
    const auto options = run(api.get_topup_options());
    EXPECT_TRUE(options.max_amount.is_zero());
    EXPECT_EQ(options.min_amount.to_sci_string(), "1");
    EXPECT_EQ(options.presets, (QList<std::int64_t>{10, 50}));

    // A null invoice, a missing key and an empty body all mean that there is no current invoice,
    // and none of them is an error.
    for (const QByteArray& answer : {QByteArray(R"({"invoice":null})"), QByteArray("{}"), QByteArray()}) {
        SCOPED_TRACE(answer.toStdString());
        server.route("GET", "/wallet/topup/invoice", HttpResponse::json(answer));
        EXPECT_FALSE(run(api.get_topup_invoice()).has_value());
    }

    struct Broken {
        const char* name;
        QString path;
        QByteArray answer;
    };
    const Broken broken[] = {
        {"balance without available", "/wallet/commission", R"({"currency":"USDT","balance":1,"bonus_balance":0})"},
        {"network without chain name", "/wallet/topup/options",
         R"({"networks":[{"chain_asset_id":1,"currency_id":1,"currency_code":"USDT","chain_id":1}]})"},
        {"not JSON", "/wallet/commission", "<html>"},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        server.route("GET", b.path, HttpResponse::json(b.answer));
        // The lambda is a coroutine that reads its captures through the closure, so the closure is
        // held in a named variable that outlives the task.
        const auto call =
            b.path == u"/wallet/commission"
                ? std::function<async::Task<>()>([&]() -> async::Task<> { co_await api.get_balance(); })
                : std::function<async::Task<>()>([&]() -> async::Task<> { co_await api.get_topup_options(); });
        EXPECT_TRUE(failure<wire::ValidationError>(call()));
    }
    // A null invoice is fine when asking for the current one, but after a creation it is an
    // unreadable answer, since the caller needs the invoice just made.
    server.route("POST", "/wallet/topup/invoice", HttpResponse::json(R"({"invoice":null})"));
    EXPECT_TRUE(failure<wire::ValidationError>(api.create_topup_invoice(1, 1, wire::Decimal(5))));
}

TEST_F(WalletClientTest, RefusalDetailIsNeverEmpty)
{
    struct Case {
        const char* name;
        HttpResponse response;
        QString detail;
    };
    // The detail is looked for in steps: a text "detail" as it is, another non-null value as
    // compact JSON, then the body's first line. A null or empty detail, or an empty body, falls
    // back to the standard phrase of the status, such as "Conflict" for 409.
    const Case cases[] = {
        {"plain text", HttpResponse::with_status(400, "Amount too small"), "Amount too small"},
        {"a long page", HttpResponse::with_status(400, LONG_PAGE), LONG_PAGE_TEXT},
        {"JSON detail", HttpResponse::json(R"({"detail":"No such invoice","code":"x"})", 404), "No such invoice"},
        {"detail that is not text", HttpResponse::json(R"({"detail":[{"loc":"amount"}]})", 422),
         R"([{"loc":"amount"}])"},
        {"null detail", HttpResponse::json(R"({"detail":null})", 409), "Conflict"},
        {"empty detail", HttpResponse::json(R"({"detail":""})", 500), "Internal Server Error"},
        {"empty body", HttpResponse::with_status(502), "Bad Gateway"},
        {"JSON without detail", HttpResponse::json(R"({"error":"x"})", 422), R"({"error":"x"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = refusal(c.response);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status(), c.response.status);
        EXPECT_EQ(error->detail(), c.detail);
        // The payload stays empty even for the 404 case, whose body is JSON with a code "x".
        EXPECT_TRUE(error->payload().empty());
    }
}

TEST_F(WalletClientTest, FrozenRefusalNamesTheEndInTheAccountZoneAndExtendsTheFreeze)
{
    qv::text::set_user_timezone(180);
    // Two days ahead keeps the end in the future at whatever hour the test runs.
    const QDateTime until = QDateTime(QDate::currentDate().addDays(2), QTime(9, 30), Qt::UTC);
    const Json body = {{"code", "account_frozen"},
                       {"params", {{"until", until.toString(Qt::ISODate).toStdString()}}},
                       {"detail", "Account frozen"}};
    const auto error = refusal(HttpResponse::json(QByteArray::fromStdString(body.dump()), 403));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 403);
    // The zone was set as 180 minutes, so the 09:30 UTC end must be shown to the user as 12:30 on
    // the same date.
    const QString local = until.addSecs(3 * 3600).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    EXPECT_TRUE(error->detail().contains(local)) << error->detail().toStdString();
    ASSERT_TRUE(qv::state::freeze_state().until());
    // Compares instants in milliseconds, so the freeze must keep the UTC moment and not the
    // shifted local time.
    EXPECT_EQ(qv::state::freeze_state().until()->toMSecsSinceEpoch(), until.toMSecsSinceEpoch());
    qv::text::reset();
}

TEST_F(WalletClientTest, TransportFailureIsStatusZero)
{
    // The server takes any request and stays silent, so only the client's own 300 ms limit can end
    // the call.
    server.route(LoopbackHttpServer::ANY, LoopbackHttpServer::ANY, HttpResponse::no_answer());
    WalletApiClient api({base(), QString(), std::chrono::milliseconds(300)});
    const auto error = failure<api::ApiError>(api.get_balance());
    ASSERT_TRUE(error);
    // Status 0 marks a failure without an HTTP answer, which keeps it apart from every real
    // refusal.
    EXPECT_EQ(error->status(), 0);
    EXPECT_EQ(error->detail(), t(u"common.no_connection"));
}
