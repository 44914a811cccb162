/*
 * Checks how screener calls become HTTP requests and how replies become results or exceptions. One
 * large table pairs calls with a canned reply and the method, path, body and query expected on the
 * wire; the tests after it cover encoding, early checks and the reading of replies. Failures come
 * in separate types: ScreenerApiError when the service refuses, wire::ValidationError when a
 * success reply does not read, and a plain api::ApiError with status 0 when no reply arrives.
 * Callers rely on that split, so the tests check the type as well as the text.
 */
#include "qv_term_desktop/runtime/screener/screener_client.h"

#include "qv_term_desktop/wire/validation_error.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv::screener {
namespace {

// A refusal page without a "detail": only its first line, cut, is shown.
const QByteArray LONG_PAGE = "  Refused: " + QByteArray(500, 'x') + "\r\n<html>\n" + QByteArray(100 * 1024, 'y');
// The cut is at 300 characters: "Refused: " takes 9 and leaves 291 of the 500 x's. The leading
// blanks are trimmed before the count.
const QString LONG_PAGE_TEXT = QStringLiteral("Refused: ") + QString(291, u'x');

using service_test::body_json;
using service_test::error_of;
using service_test::is_a;
using service_test::Json;
using service_test::run;
using testkit::HttpResponse;
using testkit::QueryItems;

const LegKey BTC{QStringLiteral("binance"), QStringLiteral("BTCUSDT"), QStringLiteral("perp")};
const LegKey PEPE{QStringLiteral("binance"), QStringLiteral("PEPEUSDT"), QStringLiteral("spot")};
// The same pair as the JSON text in IDENTITY below; request bodies built from one are compared
// with the other, so the two must change together.
const Identity PAIR{3, QStringLiteral("BTCUSDT"), 1, QStringLiteral("BTC-USDT"), 2};

const char* const IDENTITY =
    R"({"processor_id":3,"ticker_max":"BTCUSDT","exchange_id_max":1,"ticker_min":"BTC-USDT","exchange_id_min":2})";
// This reply and the two below hold just enough to be read, for cases where only the request
// matters.
const char* const TEMPLATE = R"({"id":12,"name":"Main"})";
const char* const PRESET = R"({"id":4,"name":"Mine"})";
const char* const ALERT = R"({"id":8,"mode":"price_spread","processor":{"id":3},"metric":{"id":1},"type":{"id":2}})";

Decimal dec(const char* text)
{
    // Built from text so that the digits survive: 1.50 keeps its last zero, which a double would
    // lose.
    return Decimal::from_string(std::string_view(text));
}

class ScreenerClientTest : public service_test::ServiceTest {
protected:
    std::shared_ptr<ScreenerApiClient> make(QString token = QStringLiteral("tok"))
    {
        // The language callback holds on to the fixture, so a client made here must not outlive
        // the test.
        return std::make_shared<ScreenerApiClient>(
            ScreenerApiOptions{base(), std::move(token), std::chrono::seconds(2)}, [this] { return lang; });
    }

    QString lang = QStringLiteral("ru");
};

using Case = service_test::SentCase<ScreenerApiClient>;
using C = ScreenerApiClient;
using Task = async::Task<>;

// Each operation's method, path, body and query; `lang` goes in the body when there is one.
TEST_F(ScreenerClientTest, EveryOperationSendsItsMethodPathBodyAndQuery)
{
    const QueryItems ru = {{"lang", "ru"}};
    // These strings are named and declared before the table because its rows take pointers into
    // them through c_str(), and the pointers are good only while the strings live.
    const std::string toggle_answer = std::string(R"({"favorite":true,"identity":)") + IDENTITY + "}";
    const std::string toggle_body = std::string(R"({"identity":)") + IDENTITY + R"(,"lang":"ru"})";
    const std::string create_body = std::string(R"({"identity":)") + IDENTITY +
                                    R"(,"metric_id":1,"type_id":2,"trigger":{"value":"1.50"},"is_repeat":false,)"
                                    R"("keep_after_done":false,"lang":"ru"})";
    // A row is label, call, canned reply, method, path, expected body and expected query. A null
    // body means the request has none, and its query then carries the language. An empty query
    // goes with a body that holds it. The deletions with an empty reply read nothing back. A
    // missing cursor and cursor 0 differ: the first sends no `since`, the second sends since=0.
    const Case cases[] = {
        {"meta", [](C& c) -> Task { co_await c.meta(); }, R"({"profile":{"profile_id":1}})", "GET", "/screener/meta",
         nullptr, ru},
        {"catalog", [](C& c) -> Task { co_await c.catalog(); }, "{}", "GET", "/screener/catalog", nullptr, ru},
        {"templates", [](C& c) -> Task { co_await c.templates(); }, "{}", "GET", "/screener/templates", nullptr, ru},
        {"template", [](C& c) -> Task { co_await c.get_template(12); }, TEMPLATE, "GET", "/screener/templates/12",
         nullptr, ru},
        {"create template",
         [](C& c) -> Task { co_await c.create_template(QStringLiteral("A&B")); },
         TEMPLATE,
         "POST",
         "/screener/templates",
         R"({"name":"A&B","lang":"ru"})",
         {}},
        {"rename template",
         [](C& c) -> Task { co_await c.rename_template(12, QStringLiteral("B")); },
         TEMPLATE,
         "PUT",
         "/screener/templates/12/name",
         R"({"name":"B","lang":"ru"})",
         {}},
        {"delete template", [](C& c) -> Task { co_await c.delete_template(12); }, "", "DELETE",
         "/screener/templates/12", nullptr, ru},
        {"set default", [](C& c) -> Task { co_await c.set_default_template(12); }, R"({"template_id":12})", "POST",
         "/screener/templates/12/default", nullptr, ru},
        {"update filter",
         [](C& c) -> Task {
             // The null `max` is missing from the expected body: null members are left out instead
             // of being sent as null. `min` stays text, so its digits arrive as written.
             Json body = {{"processor_ids", Json::array({3})}, {"kind", "last"}, {"min", "0.50"}, {"max", nullptr}};
             co_await c.update_filter(12, QStringLiteral("spread"), std::move(body));
         },
         TEMPLATE,
         "PUT",
         "/screener/templates/12/filters/spread",
         R"({"processor_ids":[3],"kind":"last","min":"0.50","lang":"ru"})",
         {}},
        {"presets",
         [](C& c) -> Task { co_await c.presets(QStringLiteral("funding_rate")); },
         R"({"mode":"funding_rate"})",
         "GET",
         "/screener/presets",
         nullptr,
         {{"mode", "funding_rate"}, {"lang", "ru"}}},
        {"create preset",
         [](C& c) -> Task {
             // Sent as 7, 3: the order the caller gave is kept, not sorted.
             QList<std::int64_t> ids = {7, 3};
             co_await c.create_preset(QStringLiteral("price_spread"), QStringLiteral("P"), std::move(ids));
         },
         PRESET,
         "POST",
         "/screener/presets",
         R"({"mode":"price_spread","name":"P","processor_ids":[7,3],"lang":"ru"})",
         {}},
        {"rename preset",
         [](C& c) -> Task { co_await c.update_preset(4, QStringLiteral("Q"), std::nullopt); },
         PRESET,
         "PUT",
         "/screener/presets/4",
         R"({"name":"Q","lang":"ru"})",
         {}},
        {"preset processors",
         [](C& c) -> Task {
             // An empty list is a value of its own and goes out as an empty array, while nullopt
             // leaves the member out, as in the rename above.
             std::optional<QList<std::int64_t>> ids = QList<std::int64_t>{};
             co_await c.update_preset(4, std::nullopt, std::move(ids));
         },
         PRESET,
         "PUT",
         "/screener/presets/4",
         R"({"processor_ids":[],"lang":"ru"})",
         {}},
        {"delete preset", [](C& c) -> Task { co_await c.delete_preset(4); }, "", "DELETE", "/screener/presets/4",
         nullptr, ru},
        {"scan",
         [](C& c) -> Task {
             QList<std::int64_t> ids = {3, 7};
             co_await c.scan(QStringLiteral("price_spread"), std::move(ids), 12);
         },
         R"({"mode":"price_spread","template_id":12})",
         "POST",
         "/screener/scan",
         R"({"mode":"price_spread","processor_ids":[3,7],"template_id":12,"lang":"ru"})",
         {}},
        {"related",
         [](C& c) -> Task {
             // Exchange, ticker, market type and base asset are grouped under `leg`; mode,
             // template and processor stay at the top level.
             co_await c.related(QStringLiteral("price_spread"), 12, 3, 1, QStringLiteral("BTCUSDT"),
                                QStringLiteral("cex_perp"), QStringLiteral("BTC"));
         },
         R"({"mode":"price_spread","leg":{"exchange_id":1,"ticker":"BTCUSDT","market_type":"cex_perp"}})",
         "POST",
         "/screener/related",
         R"({"mode":"price_spread","template_id":12,"processor_id":3,"leg":{"exchange_id":1,"ticker":"BTCUSDT",
             "market_type":"cex_perp","base_asset":"BTC"},"lang":"ru"})",
         {}},
        {"favorites without processors",
         [](C& c) -> Task {
             // In a query an empty list is dropped altogether, unlike the empty array in a preset
             // body.
             std::optional<QList<std::int64_t>> ids = QList<std::int64_t>{};
             co_await c.favorites(QStringLiteral("price_spread"), std::move(ids));
         },
         R"({"mode":"price_spread"})",
         "GET",
         "/screener/favorites",
         nullptr,
         {{"mode", "price_spread"}, {"lang", "ru"}}},
        {"favorites of two processors",
         [](C& c) -> Task {
             // Several ids share one comma-joined query value instead of repeating the name.
             std::optional<QList<std::int64_t>> ids = QList<std::int64_t>{2, 5};
             co_await c.favorites(QStringLiteral("price_spread"), std::move(ids));
         },
         R"({"mode":"price_spread"})",
         "GET",
         "/screener/favorites",
         nullptr,
         {{"mode", "price_spread"}, {"processor_ids", "2,5"}, {"lang", "ru"}}},
        {"toggle favorite",
         [](C& c) -> Task { co_await c.toggle_favorite(PAIR); },
         toggle_answer.c_str(),
         "POST",
         "/screener/favorites/toggle",
         toggle_body.c_str(),
         {}},
        {"history",
         [](C& c) -> Task { co_await c.history(7, QStringLiteral("A&B")); },
         R"({"exchange_id":7,"ticker":"A&B"})",
         "GET",
         "/screener/history",
         nullptr,
         {{"exchange_id", "7"}, {"ticker", "A&B"}, {"lang", "ru"}}},
        {"alerts", [](C& c) -> Task { co_await c.alerts(); }, "{}", "GET", "/screener/alerts", nullptr, ru},
        {"alert options",
         [](C& c) -> Task { co_await c.alert_options(3); },
         R"({"processor_id":3})",
         "GET",
         "/screener/alerts/options",
         nullptr,
         {{"processor_id", "3"}, {"lang", "ru"}}},
        {"alert options of a pair",
         [](C& c) -> Task {
             // The optional pair adds four items, with the suffixes a and b telling its two sides
             // apart; without it only the processor is sent.
             AlertPair pair{1, QStringLiteral("BTCUSDT"), 2, QStringLiteral("BTC-USDT")};
             co_await c.alert_options(3, std::move(pair));
         },
         R"({"processor_id":3})",
         "GET",
         "/screener/alerts/options",
         nullptr,
         {{"processor_id", "3"},
          {"exchange_id_a", "1"},
          {"ticker_a", "BTCUSDT"},
          {"exchange_id_b", "2"},
          {"ticker_b", "BTC-USDT"},
          {"lang", "ru"}}},
        {"events without a cursor", [](C& c) -> Task { co_await c.alert_events(); }, "{}", "GET",
         "/screener/alerts/events", nullptr, ru},
        {"events from cursor 0",
         [](C& c) -> Task { co_await c.alert_events(0); },
         "{}",
         "GET",
         "/screener/alerts/events",
         nullptr,
         {{"since", "0"}, {"lang", "ru"}}},
        {"create alert, one threshold",
         [](C& c) -> Task {
             // The arguments left at their defaults still show up as two false flags in the body,
             // but no repeat period is sent.
             TriggerMap trigger = {{QStringLiteral("value"), dec("1.50")}};
             co_await c.create_alert(PAIR, 1, 2, std::move(trigger));
         },
         ALERT,
         "POST",
         "/screener/alerts",
         create_body.c_str(),
         {}},
        {"update alert",
         [](C& c) -> Task {
             // Only the fields that are set are sent. A false `is_active` counts as set, so it
             // must not be mistaken for "no change".
             AlertChanges changes{.trigger = TriggerMap{{QStringLiteral("value"), dec("2.0")}}, .is_active = false};
             co_await c.update_alert(8, std::move(changes));
         },
         ALERT,
         "PATCH",
         "/screener/alerts/8",
         R"({"trigger":{"value":"2.0"},"is_active":false,"lang":"ru"})",
         {}},
        {"delete alert", [](C& c) -> Task { co_await c.delete_alert(8); }, R"({"deleted":true})", "DELETE",
         "/screener/alerts/8", nullptr, ru},
        {"delete alerts",
         [](C& c) -> Task {
             // The ids travel in the query of a DELETE on the whole collection. Deleting the
             // inactive alerts uses the same method and path, so the query alone tells the two
             // apart.
             QList<std::int64_t> ids = {8, 9};
             co_await c.delete_alerts(std::move(ids));
         },
         R"({"deleted":2})",
         "DELETE",
         "/screener/alerts",
         nullptr,
         {{"ids", "8,9"}, {"lang", "ru"}}},
        {"delete inactive alerts",
         [](C& c) -> Task { co_await c.delete_inactive_alerts(); },
         R"({"deleted":2})",
         "DELETE",
         "/screener/alerts",
         nullptr,
         {{"inactive", "1"}, {"lang", "ru"}}},
        {"blacklist", [](C& c) -> Task { co_await c.blacklist(); }, "{}", "GET", "/screener/blacklist", nullptr, ru},
        {"add to blacklist",
         [](C& c) -> Task { co_await c.add_blacklist(QStringLiteral("spot"), 2, QStringLiteral("PEPE-USDT")); },
         R"({"added":true,"item":{"market_kind":"spot","exchange_id":2,"ticker":"PEPE-USDT"}})",
         "POST",
         "/screener/blacklist",
         R"({"market_kind":"spot","exchange_id":2,"ticker":"PEPE-USDT","lang":"ru"})",
         {}},
        {"remove from blacklist",
         [](C& c) -> Task {
             // Unlike the alert deletions, this DELETE has a body, and so the language moves there
             // too. An id is sent together with its market kind.
             QList<BlacklistRef> items = {{QStringLiteral("perp"), 5}, {QStringLiteral("spot"), 2}};
             co_await c.remove_blacklist(std::move(items));
         },
         R"({"removed":2})",
         "DELETE",
         "/screener/blacklist",
         R"({"items":[{"market_kind":"perp","id":5},{"market_kind":"spot","id":2}],"lang":"ru"})",
         {}},
        {"legs",
         [](C& c) -> Task {
             // The canned reply has one null for each of the two legs, which counts as a valid
             // answer with no match.
             QList<LegKey> keys = {BTC, PEPE};
             co_await c.legs(std::move(keys));
         },
         R"({"legs":[null,null]})",
         "POST",
         "/screener/legs",
         R"({"legs":[{"exchange":"binance","ticker":"BTCUSDT","market":"perp"},
                     {"exchange":"binance","ticker":"PEPEUSDT","market":"spot"}],"lang":"ru"})",
         {}},
    };
    const auto check = [](const Case& c, const testkit::RecordedRequest& request) {
        // The whole query is compared, so a surplus item fails as well as a missing one.
        EXPECT_EQ(request.query, c.query);
        EXPECT_EQ(request.headers.value("authorization"), "Bearer tok");
        // The content type is checked only for requests that have a body.
        if (!request.body.isEmpty()) {
            EXPECT_EQ(request.headers.value("content-type"), "application/json");
        }
    };
    expect_each_sent(
        cases,
        [this] {
            // The client is built with the token that the check above expects in the header.
            return ScreenerApiClient(ScreenerApiOptions{base(), QStringLiteral("tok"), std::chrono::seconds(2)},
                                     [this] { return lang; });
        },
        check);
}

// The bodies whose member order matters, compared as text.
TEST_F(ScreenerClientTest, AlertBodiesKeepTheirOrderAndDecimalDigits)
{
    server.route("POST", "/screener/alerts", HttpResponse::json(ALERT));
    auto client = make();
    // Covers each kind of trigger value: decimals go out as quoted text, the double and the
    // integer as plain numbers, and the null entry is skipped. The members keep the order given
    // here, with `f` after `upper`. The 15 is passed between the two flags but stands after both
    // in the body.
    run(client->create_alert(PAIR, 1, 3,
                             {{QStringLiteral("lower"), dec("-0.25")},
                              {QStringLiteral("skip"), nullptr},
                              {QStringLiteral("upper"), dec("1.50")},
                              {QStringLiteral("f"), 0.5},
                              {QStringLiteral("n"), std::int64_t(2)}},
                             true, 15, true));
    EXPECT_EQ(server.last_request().body.toStdString(),
              std::string(R"({"identity":)") + IDENTITY +
                  R"(,"metric_id":1,"type_id":3,"trigger":{"lower":"-0.25","upper":"1.50","f":0.5,"n":2},)"
                  R"("is_repeat":true,"keep_after_done":true,"repeat_period_minutes":15,"lang":"ru"})");

    run(client->create_alert(PAIR, 1, 2, {{QStringLiteral("value"), dec("1E+1")}}));
    // 1E+1 is written out as 10, so a decimal does not reach the service in exponent form.
    EXPECT_EQ(body_json(server.last_request())["trigger"], Json::parse(R"({"value":"10"})"));
    // A period that was not given is absent from the body, not null.
    EXPECT_FALSE(body_json(server.last_request()).contains("repeat_period_minutes"));
}

TEST_F(ScreenerClientTest, OutsideTextIsEncodedOneQueryValueAtATime)
{
    server.route("GET", "/screener/history", HttpResponse::json(R"({"exchange_id":7,"ticker":"x"})"));
    auto client = make(QString());
    run(client->history(7, QStringLiteral("A&B=1 +x#%")));
    const auto request = server.last_request();
    EXPECT_FALSE(request.headers.contains("authorization"));  // no token, no header
    EXPECT_EQ(request.query_value(QStringLiteral("ticker")), QStringLiteral("A&B=1 +x#%"));
    // Exchange, ticker and language make three. An ampersand let through from the ticker would
    // split it and raise the count.
    EXPECT_EQ(request.query.size(), 3);
    // Each fragment would appear only if a special character of the ticker went out unescaped.
    // "=1" cannot come from another item, since the exchange id is 7, and "%&" would be the
    // ticker's last character followed by the next separator.
    for (const char* raw : {"&B", "=1", "+x", "#", "%&"}) {
        EXPECT_FALSE(request.raw_query.contains(raw)) << raw << " in " << request.raw_query.toStdString();
    }
}

TEST_F(ScreenerClientTest, WhatIsCheckedBeforeSendingSendsNothing)
{
    auto client = make();
    // The kind becomes a part of the request path, so it is checked against the known kinds first;
    // text with slashes and dots could otherwise lead to another path.
    const std::exception_ptr unknown =
        error_of(client->update_filter(12, QStringLiteral("spread/../x"), Json::object()));
    try {
        // An exception_ptr cannot be looked into directly; throwing it again is the way to its
        // type and message.
        std::rethrow_exception(unknown);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "unknown filter kind: spread/../x");
    } catch (...) {
        ADD_FAILURE() << "not a value error";
    }
    // An empty list gives 0 without a request. Sent anyway, it would be a DELETE on the whole
    // collection with no ids to narrow it.
    EXPECT_EQ(run(client->delete_alerts({})), 0);
    EXPECT_EQ(run(client->remove_blacklist({})), 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ScreenerClientTest, RepliesAreReadIntoTheirResults)
{
    auto client = make();
    // `deleted` may be a flag or a count, and both are read as a number: true gives 1, false gives
    // 0, and 3 stays 3.
    const std::pair<const char*, std::int64_t> deletions[] = {
        {R"({"deleted": true})", 1}, {R"({"deleted": false})", 0}, {R"({"deleted": 3})", 3}};
    for (const auto& [body, count] : deletions) {
        server.route("DELETE", "/screener/alerts/8", HttpResponse::json(body));
        EXPECT_EQ(run(client->delete_alert(8)), count) << body;
    }
    // Text is neither a flag nor a count, so it fails instead of being taken for 0.
    server.route("DELETE", "/screener/alerts/8", HttpResponse::json(R"({"deleted": "many"})"));
    EXPECT_TRUE(is_a<wire::ValidationError>(error_of(client->delete_alert(8))));

    // A 204 without a body ends a deletion normally.
    server.route("DELETE", "/screener/templates/3", HttpResponse::with_status(204));
    // The call has no result to compare; it passes by not throwing.
    run(client->delete_template(3));

    server.route("POST", "/screener/templates/3/default",
                 HttpResponse::json(R"({"template_id": 3, "templates": [{"id": 3, "name": "A", "is_default": true},
                                                                       {"id": 4, "name": "B"}]})"));
    // The result is the `templates` list of the reply. The table above gets by with a reply that
    // has only the id, so the list may be missing.
    const QList<TemplateSummary> list = run(client->set_default_template(3));
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0].is_default);

    server.route("POST", "/screener/legs",
                 HttpResponse::json(R"({"legs": [{"exchange_id": 4, "exchange": "Binance", "ticker": "BTCUSDT",
                                                  "market": "perp", "link_tool": "https://tool.example/b"}, null]})"));
    // The answers line up with the legs asked for: the first is found, and the null in second
    // place becomes an empty optional instead of shortening the list.
    const auto answers = run(client->legs({BTC, PEPE}));
    ASSERT_EQ(answers.size(), 2);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->link_tool, QStringLiteral("https://tool.example/b"));
    EXPECT_FALSE(answers[1]);

    // A success reply of another shape is a failure, never a list of misses.
    for (const char* body : {R"({"other": 1})", R"([1, 2])", "{}", R"({"legs": {}})", "not json"}) {
        // The empty object fails here because `legs` is required, while catalog and alerts accept
        // the same reply.
        server.route("POST", "/screener/legs", HttpResponse::json(body));
        EXPECT_TRUE(is_a<wire::ValidationError>(error_of(client->legs({BTC})))) << body;
    }
    server.route("GET", "/screener/meta", HttpResponse::json(R"({"polling": {}})"));
    // The reply is valid JSON but has no profile, which this record cannot do without.
    EXPECT_TRUE(is_a<wire::ValidationError>(error_of(client->meta())));
}

TEST_F(ScreenerClientTest, ADeeplyNestedReplyIsRefusedCleanly)
{
    // 100 KB of nesting where the records read, and in free JSON.
    const QByteArray deep = QByteArray(50 * 1024, '[') + QByteArray(50 * 1024, ']');
    auto client = make();
    // Every opening bracket has its closing one, so the text is well-formed JSON. What fails below
    // is its depth or its shape, not its syntax.
    server.route("GET", "/screener/meta",
                 HttpResponse::json(R"({"profile": {"profile_id": 1}, "modes": )" + deep + "}"));
    EXPECT_TRUE(is_a<wire::ValidationError>(error_of(client->meta())));
    server.route("POST", "/screener/scan",
                 HttpResponse::json(R"({"mode": "m", "template_id": 1, "rows": [{"legs": )" + deep + "}]}"));
    EXPECT_TRUE(is_a<wire::ValidationError>(error_of(client->scan(QStringLiteral("price_spread"), {1}, 1))));
    server.route("DELETE", "/screener/alerts/8", HttpResponse::json(R"({"deleted": )" + deep + "}"));
    // A single deletion accepts more than one type for `deleted`, so this reaches another way of
    // reading than the records above; it must fail with the same exception type.
    EXPECT_TRUE(is_a<wire::ValidationError>(error_of(client->delete_alert(8))));
    server.route("POST", "/screener/legs", HttpResponse::json(deep));
    EXPECT_TRUE(is_a<wire::ValidationError>(error_of(client->legs({BTC}))));
    // A member the record does not name is skipped whatever its depth.
    server.route("GET", "/screener/meta", HttpResponse::json(R"({"profile": {"profile_id": 1}, "x": )" + deep + "}"));
    EXPECT_EQ(run(client->meta()).profile.profile_id, 1);
    // A refusal of that depth keeps the status and no params.
    server.route("POST", "/screener/scan", HttpResponse::json(R"({"code": "x", "params": )" + deep + "}", 400));
    const std::exception_ptr error = error_of(client->scan(QStringLiteral("price_spread"), {1}, 1));
    ASSERT_TRUE(is_a<ScreenerApiError>(error));
    try {
        std::rethrow_exception(error);
    } catch (const ScreenerApiError& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_TRUE(e.params().empty());
        // The refusal has no `detail`, so its text is taken from the reply itself, and the cut to
        // 300 characters keeps the 100 KB out of the message.
        EXPECT_LE(e.detail().size(), 300);
    }
}

TEST_F(ScreenerClientTest, RefusalsCarryDetailCodeParamsAndRetryDelay)
{
    // Hides the request table's Case inside this test. A row is a refusal and what the exception
    // should say about it; `retry` is in seconds and empty when the reply gives no usable delay.
    struct Case {
        HttpResponse reply;
        QString detail;
        QString code;
        std::optional<std::int64_t> retry;
        bool plan_limit;
    };
    const QString long_line(400, u'x');
    // The detail is the `detail` member, else the first line of the reply cut to 300 characters,
    // else the standard phrase for the status. An empty `detail` counts as none, which is why the
    // last case shows its whole JSON. A code in the reply is used; otherwise 401, 429 and 503 give
    // one, and 400, 500 and 502 leave it empty. Of the Retry-After values only 30 counts: neither
    // the date nor -5 yields a delay.
    const Case cases[] = {
        {HttpResponse::json(R"({"detail": "slow down"})", 429).header("Retry-After", "30"), "slow down", "rate_limited",
         30, false},
        {HttpResponse::json(R"({"detail": "slow down"})", 429).header("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"),
         "slow down", "rate_limited", std::nullopt, false},
        {HttpResponse::json(R"({"detail": "later"})", 429).header("Retry-After", "-5"), "later", "rate_limited",
         std::nullopt, false},
        {HttpResponse::with_status(503, "down for a while"), "down for a while", "unavailable", std::nullopt, false},
        {HttpResponse::with_status(502, "<html>\n<body>Bad gateway</body>"), "<html>", "", std::nullopt, false},
        {HttpResponse::with_status(502, long_line.toUtf8()), long_line.left(300), "", std::nullopt, false},
        {HttpResponse::with_status(400, LONG_PAGE), LONG_PAGE_TEXT, "", std::nullopt, false},
        {HttpResponse::with_status(500), "Internal Server Error", "", std::nullopt, false},
        {HttpResponse::json(R"({"detail": "who?"})", 401), "who?", "unauthorized", std::nullopt, false},
        {HttpResponse::json(R"({"detail": "upgrade", "code": "plan_limit", "params": {"plan": "free"}})", 403),
         "upgrade", "plan_limit", std::nullopt, true},
        {HttpResponse::json(R"({"detail": "", "code": "not_found", "params": [1]})", 404),
         "{\"detail\": \"\", "
         "\"code\": \"not_found\", "
         "\"params\": [1]}",
         "not_found", std::nullopt, false},
    };
    auto client = make();
    for (const Case& c : cases) {
        // Names the failing case in the output; the cut to 40 characters keeps the long details
        // out of it.
        SCOPED_TRACE(c.detail.left(40).toStdString());
        server.route("POST", "/screener/scan", c.reply);
        const std::exception_ptr error = error_of(client->scan(QStringLiteral("price_spread"), {1}, 1));
        try {
            std::rethrow_exception(error);
        } catch (const ScreenerApiError& e) {
            // Taken from the canned reply, so the expected status is written once.
            EXPECT_EQ(e.status(), c.reply.status);
            EXPECT_EQ(e.detail(), c.detail);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.retry_after(), c.retry);
            EXPECT_EQ(e.plan_limit(), c.plan_limit);
            // The payload carries the worked-out code even where the reply had none:
            // "rate_limited" for a bare 429, and empty text for a 502.
            EXPECT_EQ(e.payload()["code"], c.code.toStdString());
            if (c.plan_limit) {
                EXPECT_EQ(e.params()["plan"], "free");
                EXPECT_EQ(e.payload()["params"]["plan"], "free");
            } else {
                // The last case sends its params as the list [1]. Only an object is taken over, so
                // a caller can look up names without checking the type first.
                EXPECT_TRUE(e.params().empty());
            }
        } catch (...) {
            ADD_FAILURE() << "not a screener refusal";
        }
    }
}

TEST_F(ScreenerClientTest, NoReplyIsAPlainApiErrorWithTheNoConnectionText)
{
    auto client = make();
    // Answers any method and path by closing the connection before a byte of the body, so the GET
    // and the POST below fail alike.
    server.route(testkit::LoopbackHttpServer::ANY, testkit::LoopbackHttpServer::ANY,
                 HttpResponse::close_mid_body("{}", 0));
    for (auto error : {error_of(client->meta()), error_of(client->scan(QStringLiteral("price_spread"), {1}, 1))}) {
        ASSERT_TRUE(is_a<api::ApiError>(error));
        // The type separates "refused" from "never answered": here no status came back, so there
        // is no code or retry delay to carry.
        EXPECT_FALSE(is_a<ScreenerApiError>(error));
        try {
            std::rethrow_exception(error);
        } catch (const api::ApiError& e) {
            EXPECT_EQ(e.status(), 0);
            // The detail is the application's own text for this case and not the wording of the
            // network layer.
            EXPECT_EQ(e.detail(), qv::t(u"common.no_connection"));
        }
    }
}

TEST_F(ScreenerClientTest, ARedirectIsNotFollowedWithTheToken)
{
    testkit::LoopbackHttpServer elsewhere;
    // Would answer with a valid profile, so a client that followed the redirect would succeed and
    // the checks below would fail.
    elsewhere.route(testkit::LoopbackHttpServer::ANY, testkit::LoopbackHttpServer::ANY,
                    HttpResponse::json(R"({"profile":{"profile_id":1}})"));
    server.route("GET", "/screener/meta", HttpResponse::redirect(302, (elsewhere.base() + "/screener/meta").toUtf8()));
    auto client = make();
    const std::exception_ptr error = error_of(client->meta());
    // The 302 itself is reported as a refusal, because it is not a success reply.
    ASSERT_TRUE(is_a<ScreenerApiError>(error));
    // No request reached the other server, so the token did not either.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

}  // namespace
}  // namespace qv::screener
