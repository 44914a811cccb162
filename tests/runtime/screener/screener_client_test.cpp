#include "qv_term_desktop/runtime/screener/screener_client.h"
#include "qv_term_desktop/runtime/screener/screener_session.h"

#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv::screener {
namespace {

// A refusal page without a "detail": only its first line, cut, is shown.
const QByteArray LONG_PAGE = "  Refused: " + QByteArray(500, 'x') + "\r\n<html>\n" + QByteArray(100 * 1024, 'y');
const QString LONG_PAGE_TEXT = QStringLiteral("Refused: ") + QString(291, u'x');

using service_test::body_json;
using service_test::error_of;
using service_test::Json;
using service_test::run;
using testkit::HttpResponse;

const LegKey BTC{QStringLiteral("binance"), QStringLiteral("BTCUSDT"), QStringLiteral("perp")};
const LegKey PEPE{QStringLiteral("binance"), QStringLiteral("PEPEUSDT"), QStringLiteral("spot")};

class ScreenerClientTest : public service_test::ServiceTest {
protected:
    std::shared_ptr<ScreenerApiClient> make(QString token = QStringLiteral("tok"))
    {
        return std::make_shared<ScreenerApiClient>(
            ScreenerApiOptions{base(), std::move(token), std::chrono::seconds(2)}, [this] { return lang; });
    }

    QString lang = QStringLiteral("ru");
};

TEST_F(ScreenerClientTest, LegsSendsTheKeysInOrderWithTheLanguageAndPairsTheAnswers)
{
    server.route("POST", "/screener/legs",
                 HttpResponse::json(R"({"legs": [{"exchange_id": 4, "exchange": "Binance", "ticker": "BTCUSDT",
                                                  "market": "perp", "link_tool": "https://tool.example/b"}, null]})"));
    auto client = make();
    const auto answers = run(client->legs({BTC, PEPE}));
    ASSERT_EQ(answers.size(), 2);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->exchange_id, 4);
    EXPECT_EQ(answers[0]->link_tool, QStringLiteral("https://tool.example/b"));
    EXPECT_FALSE(answers[1]);

    const auto request = server.last_request();
    EXPECT_EQ(request.headers.value("authorization"), "Bearer tok");
    EXPECT_TRUE(request.raw_query.isEmpty());
    EXPECT_EQ(body_json(request),
              Json::parse(R"({"legs": [{"exchange": "binance", "ticker": "BTCUSDT", "market": "perp"},
                                                           {"exchange": "binance", "ticker": "PEPEUSDT", "market": "spot"}],
                                                  "lang": "ru"})"));

    // An answer without a list of legs reads as none resolved.
    for (const char* body : {R"({"other": 1})", R"([1, 2])", "{}"}) {
        server.route("POST", "/screener/legs", HttpResponse::json(body));
        EXPECT_TRUE(run(client->legs({BTC})).isEmpty()) << body;
    }
}

TEST_F(ScreenerClientTest, HistoryEncodesTheTickerIntoTheQueryAndReadsTheEpisodes)
{
    server.route("GET", "/screener/history", HttpResponse::json(R"({"exchange_id": 7, "ticker": "A&B", "episodes": [
                     {"funding_next": "2026-03-05T16:00:00Z", "funding_rate": 0.01, "period_hours": 8.0}, {}]})"));
    auto client = make(QString());
    const HistoryResult result = run(client->history(7, QStringLiteral("A&B=1 +x")));
    ASSERT_EQ(result.episodes.size(), 2);
    EXPECT_EQ(result.episodes[0].funding_rate, Decimal::from_string(std::string_view("0.01")));
    EXPECT_FALSE(result.episodes[1].funding_next);
    const auto request = server.last_request();
    EXPECT_FALSE(request.headers.contains("authorization"));  // no token, no header
    EXPECT_EQ(request.query_value(QStringLiteral("ticker")), QStringLiteral("A&B=1 +x"));
    EXPECT_EQ(request.query_value(QStringLiteral("exchange_id")), QStringLiteral("7"));
    EXPECT_EQ(request.query_value(QStringLiteral("lang")), QStringLiteral("ru"));
    EXPECT_FALSE(request.raw_query.contains("&B")) << request.raw_query.toStdString();
}

TEST_F(ScreenerClientTest, RefusalsCarryDetailCodeParamsAndRetryDelay)
{
    struct Case {
        HttpResponse reply;
        QString detail;
        QString code;
        std::optional<std::int64_t> retry;
        bool plan_limit;
    };
    const Case cases[] = {
        {HttpResponse::json(R"({"detail": "slow down"})", 429).header("Retry-After", "30"), "slow down", "rate_limited",
         30, false},
        {HttpResponse::json(R"({"detail": "slow down"})", 429).header("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"),
         "slow down", "rate_limited", std::nullopt, false},
        {HttpResponse::with_status(503, "down for a while"), "down for a while", "unavailable", std::nullopt, false},
        {HttpResponse::with_status(400, LONG_PAGE), LONG_PAGE_TEXT, "", std::nullopt, false},
        {HttpResponse::with_status(500), "Internal Server Error", "", std::nullopt, false},
        {HttpResponse::json(R"({"detail": "upgrade", "code": "plan_limit", "params": {"plan": "free"}})", 403),
         "upgrade", "plan_limit", std::nullopt, true},
    };
    auto client = make();
    for (const Case& c : cases) {
        server.route("POST", "/screener/legs", c.reply);
        const std::exception_ptr error = error_of(client->legs({BTC}));
        try {
            std::rethrow_exception(error);
        } catch (const ScreenerApiError& e) {
            EXPECT_EQ(e.status(), c.reply.status);
            EXPECT_EQ(e.detail(), c.detail);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.retry_after(), c.retry);
            EXPECT_EQ(e.plan_limit(), c.plan_limit);
            if (c.plan_limit) {
                EXPECT_EQ(e.params()["plan"], "free");
                EXPECT_EQ(e.payload()["code"], "plan_limit");
            }
        } catch (...) {
            ADD_FAILURE() << "not a screener refusal: " << c.detail.toStdString();
        }
    }
    // No reply at all is a plain ApiError with status 0.
    server.route("POST", "/screener/legs", HttpResponse::close_mid_body("{}", 0));
    const std::exception_ptr error = error_of(client->legs({BTC}));
    EXPECT_TRUE(service_test::is_a<api::ApiError>(error));
    EXPECT_FALSE(service_test::is_a<ScreenerApiError>(error));
}

TEST_F(ScreenerClientTest, TheSessionAsksEachNewKeyOnceAndRemembersMisses)
{
    ScreenerSession session(make());
    server.route("POST", "/screener/legs",
                 HttpResponse::json(R"({"legs": [{"exchange_id": 4, "ticker": "BTCUSDT", "market": "perp"}]})"));
    const Resolved first = run(session.instruments({BTC, PEPE, BTC}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(body_json(server.last_request())["legs"].size(), 2u);  // [A, B], the repeat dropped
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(first.value(BTC));
    EXPECT_FALSE(first.value(PEPE));  // beyond the shorter answer: unknown

    const Resolved again = run(session.instruments({PEPE, BTC}));
    EXPECT_EQ(server.requests().size(), 1);  // both remembered, the miss too
    EXPECT_EQ(again.size(), 2);

    // A failed request remembers nothing; the next call asks again.
    const LegKey eth{QStringLiteral("okx"), QStringLiteral("ETH-USDT-SWAP"), QStringLiteral("perp")};
    server.route("POST", "/screener/legs", HttpResponse::with_status(503));
    EXPECT_TRUE(service_test::is_a<ScreenerApiError>(error_of(session.instruments({eth}))));
    server.route("POST", "/screener/legs", HttpResponse::json(R"({"legs": [null]})"));
    run(session.instruments({eth}));
    EXPECT_EQ(server.requests().size(), 3);

    session.invalidate();
    run(session.instruments({BTC}));
    EXPECT_EQ(server.requests().size(), 4);

    ScreenerSession without(nullptr);
    EXPECT_TRUE(service_test::is_a<std::runtime_error>(error_of(without.instruments({BTC}))));
}

}  // namespace
}  // namespace qv::screener
