/*
 * Drives AccountApiClient against a scripted loopback HTTP server and checks both directions: the
 * requests that go out and what the answers turn into. A test sets a route on `server`, builds a
 * client, runs the coroutine and then looks at the result, the raised error or the recorded
 * request. Refusals surface as AccountApiError, malformed answers as ValidationError or as a 502
 * made by the client, and a lost connection as ApiError with status 0. The last tests call the
 * file name and status text helpers directly, without a server.
 */
#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/account/account_errors.h"
#include "qv_term_desktop/runtime/account/report_file.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/wire/validation_error.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>

using namespace qv;
using namespace qv::account;
using namespace qv::service_test;

namespace {

// A refusal page without a "detail": only its first line, cut, is shown.
const QByteArray LONG_PAGE = "  Refused: " + QByteArray(500, 'x') + "\r\n<html>\n" + QByteArray(100 * 1024, 'y');
// The page's two leading spaces are trimmed and its first line is cut at 300 characters: 9 for
// "Refused: " and 291 of the 500 x's.
const QString LONG_PAGE_TEXT = QStringLiteral("Refused: ") + QString(291, u'x');

// Carries id 5 whichever invoice a request names; the request rows are about what was sent, not
// about this id.
const QByteArray INVOICE = R"({"invoice":{"id":5,"status":"pending"}})";

class AccountClientTest : public service_test::ServiceTest {
protected:
    AccountApiClient client(QString lang = QStringLiteral("ru"))
    {
        AccountApiOptions options;
        options.base_url = base();
        options.token = QStringLiteral("tok");
        // Captured by value, because the callback is kept in the options and runs after this
        // function has returned.
        options.lang = [lang] { return lang; };
        return AccountApiClient(std::move(options));
    }

    // The refusal the client raises for a scripted answer.
    std::optional<AccountApiError> refusal(const HttpResponse& response)
    {
        // Setting the route again replaces the earlier answer, so a test can call this in a loop.
        server.route("GET", "/account/meta", response);
        auto api = client();
        // Empty when the call raised no AccountApiError, so callers check it before use.
        return failure<AccountApiError>(api.meta());
    }
};

}  // namespace

// Each row pairs a call with the request it must produce. A row with nullptr as its body expects
// `lang` in the query; a row with a JSON body expects it as the last field there. "skip referral"
// is a POST without a body and still uses the query, so the body decides and not the method.
TEST_F(AccountClientTest, LanguageGoesInTheBodyWhenThereIsOneElseInTheQuery)
{
    // Without a body, `lang` goes in the query.
    const SentCase<AccountApiClient> cases[] = {
        {"meta",
         [](AccountApiClient& c) -> async::Task<> { co_await c.meta(); },
         "{}",
         "GET",
         "/account/meta",
         nullptr,
         {{"lang", "ru"}}},
        {"current invoice",
         [](AccountApiClient& c) -> async::Task<> { co_await c.invoice(); },
         INVOICE,
         "GET",
         "/account/invoice",
         nullptr,
         {{"lang", "ru"}}},
        {"invoice by id",
         [](AccountApiClient& c) -> async::Task<> { co_await c.invoice(17); },
         INVOICE,
         "GET",
         "/account/invoice",
         nullptr,
         {{"id", "17"}, {"lang", "ru"}}},
        {"recipient",
         [](AccountApiClient& c) -> async::Task<> { co_await c.recipient(QStringLiteral("u+1")); },
         "{}",
         "GET",
         "/account/recipient",
         nullptr,
         {{"uid", "u+1"}, {"lang", "ru"}}},
        {"gifts",
         [](AccountApiClient& c) -> async::Task<> { co_await c.gifts(); },
         R"({"items":[]})",
         "GET",
         "/account/gifts",
         nullptr,
         {{"lang", "ru"}}},
        {"cancel invoice",
         [](AccountApiClient& c) -> async::Task<> { co_await c.cancel_invoice(3); },
         "{}",
         "DELETE",
         "/account/invoice",
         nullptr,
         {{"id", "3"}, {"lang", "ru"}}},
        {"referral",
         [](AccountApiClient& c) -> async::Task<> { co_await c.referral(); },
         "{}",
         "GET",
         "/account/referral",
         nullptr,
         {{"lang", "ru"}}},
        {"skip referral",
         [](AccountApiClient& c) -> async::Task<> { co_await c.skip_referral(); },
         "",
         "POST",
         "/account/referral/skip",
         nullptr,
         {{"lang", "ru"}}},
        {"create invoice, only what is given",
         [](AccountApiClient& c) -> async::Task<> {
             // purpose and confirm_replace are not set here but still go out with their defaults,
             // while currency_id, gift_mode and recipient_uid are left out of the body.
             NewInvoice request;
             request.plan_id = 2;
             request.period_id = 3;
             request.chain_asset_id = 4;
             co_await c.create_invoice(std::move(request));
         },
         INVOICE,
         "POST",
         "/account/invoice",
         R"({"plan_id":2,"period_id":3,"chain_asset_id":4,"purpose":"subscription","confirm_replace":false,"lang":"ru"})",
         {}},
        {"create gift invoice",
         [](AccountApiClient& c) -> async::Task<> {
             NewInvoice request;
             request.plan_id = 2;
             request.period_id = 3;
             request.chain_asset_id = 4;
             // 0 counts as given and is sent; a field is left out only when nothing was assigned
             // to it.
             request.currency_id = 0;
             request.purpose = QStringLiteral("gift");
             request.gift_mode = QStringLiteral("to_specific");
             // Assigning even a null QString makes the field present: it goes out as "" and is not
             // dropped.
             request.recipient_uid = QString();
             request.confirm_replace = true;
             co_await c.create_invoice(std::move(request));
         },
         INVOICE,
         "POST",
         "/account/invoice",
         R"({"plan_id":2,"period_id":3,"chain_asset_id":4,"currency_id":0,"purpose":"gift","gift_mode":"to_specific","recipient_uid":"","confirm_replace":true,"lang":"ru"})",
         {}},
        {"promo without invoice",
         [](AccountApiClient& c) -> async::Task<> { co_await c.apply_promo(QStringLiteral("SPRING")); },
         R"({"invoice":{"id":1}})",
         "POST",
         "/account/invoice/promo",
         R"({"code":"SPRING","lang":"ru"})",
         {}},
        {"promo for an invoice",
         [](AccountApiClient& c) -> async::Task<> { co_await c.apply_promo(QStringLiteral("SPRING"), 9); },
         R"({"invoice":{"id":9}})",
         "POST",
         "/account/invoice/promo",
         R"({"code":"SPRING","invoice_id":9,"lang":"ru"})",
         {}},
        {"pay from balance with an empty code",
         [](AccountApiClient& c) -> async::Task<> {
             // Here an empty code is dropped from the body, unlike the empty recipient_uid above.
             co_await c.pay_from_balance(2, 3, QString(), QStringLiteral("r-1"));
         },
         "{}",
         "POST",
         "/account/pay/balance",
         R"({"plan_id":2,"period_id":3,"request_id":"r-1","lang":"ru"})",
         {}},
        {"withdrawal",
         [](AccountApiClient& c) -> async::Task<> {
             // Amounts travel as JSON strings, so 12.50 keeps its trailing zero and does not turn
             // into a floating-point number.
             co_await c.create_withdrawal(*wire::Decimal::parse("12.50"), QStringLiteral("So1"), QStringLiteral("r-2"),
                                          QStringLiteral("ch"), QStringLiteral("123456"));
         },
         R"({"withdrawal":{"id":1}})",
         "POST",
         "/account/referral/withdrawal",
         R"({"amount":"12.50","address":"So1","request_id":"r-2","challenge":"ch","code":"123456","lang":"ru"})",
         {}},
        {"transfer",
         [](AccountApiClient& c) -> async::Task<> {
             // A whole amount is a string too, "5", with no decimals added.
             co_await c.transfer_to_commission(wire::Decimal(5), QStringLiteral("r-3"));
         },
         "{}",
         "POST",
         "/account/referral/transfer",
         R"({"amount":"5","request_id":"r-3","lang":"ru"})",
         {}},
        {"time zone",
         [](AccountApiClient& c) -> async::Task<> { co_await c.set_timezone(-180); },
         R"({"timezone":-180})",
         "POST",
         "/account/timezone",
         R"({"timezone":-180,"lang":"ru"})",
         {}},
        {"referral code",
         [](AccountApiClient& c) -> async::Task<> { co_await c.apply_referral_code(QStringLiteral("777")); },
         R"({"referrer_uid":"777"})",
         "POST",
         "/account/referral/code",
         R"({"uid":"777","lang":"ru"})",
         {}},
    };
    const auto check = [](const auto& c, const testkit::RecordedRequest& request) {
        // Rows with a body list no query, so this also shows that `lang` is not sent in both
        // places.
        EXPECT_EQ(request.query, c.query);
        EXPECT_EQ(request.headers.value("Authorization"), "Bearer tok");
    };
    expect_each_sent(
        cases, [this] { return client(); }, check);
}

TEST_F(AccountClientTest, DefaultLanguageIsTheInterfaceLanguage)
{
    server.route("GET", "/account/meta", HttpResponse::json("{}"));
    // The lang callback, the last option below, is left empty, so "ru" has to come from this
    // setting.
    i18n::set_language(QStringLiteral("ru"));
    AccountApiClient api({base(), QString(), std::chrono::milliseconds(30000), {}});
    run(api.meta());
    EXPECT_EQ(server.last_request().query_value(QStringLiteral("lang")), QStringLiteral("ru"));
    // An empty token means no Authorization header at all, not a "Bearer " with nothing behind it.
    EXPECT_FALSE(server.last_request().headers.contains("Authorization"));
}

TEST_F(AccountClientTest, RefusalsCarryCodeParamsAndDetail)
{
    struct Case {
        const char* name;
        HttpResponse response;
        QString code;
        QString detail;
        // Empty both when the params hold no reason and when the reason is null.
        QString reason;
        bool replace_confirm;
        bool promo;
    };
    // The code comes from the body if it has one, else from the status: 429 without a code gives
    // rate_limited, 402 with insufficient_funds keeps that, and 418 has neither and stays empty.
    // The detail falls back in steps: a non-empty "detail", then the first line of the body, then
    // the standard text for the status. So a 409 with no body reads "Conflict", even with a blank
    // reason phrase, while already_paid, which has no "detail", shows its JSON.
    const Case cases[] = {
        {"409 without body", HttpResponse::with_status(409), "conflict", "Conflict", "", false, false},
        {"409 without body, no reason phrase on the wire", HttpResponse::with_status(409).phrase(" "), "conflict",
         "Conflict", "", false, false},
        {"400 without body", HttpResponse::with_status(400), "bad_request", "Bad Request", "", false, false},
        {"418 without code", HttpResponse::with_status(418), "", "I'm a Teapot", "", false, false},
        {"status codes stand in for a missing code", HttpResponse::json(R"({"detail":"slow down"})", 429),
         "rate_limited", "slow down", "", false, false},
        {"plain text body", HttpResponse::with_status(503, "maintenance"), "unavailable", "maintenance", "", false,
         false},
        {"a long page", HttpResponse::with_status(400, LONG_PAGE), "bad_request", LONG_PAGE_TEXT, "", false, false},
        {"service code wins over the status",
         HttpResponse::json(R"({"code":"insufficient_funds","detail":"Not enough"})", 402), "insufficient_funds",
         "Not enough", "", false, false},
        {"replace confirm for another gift target",
         HttpResponse::json(
             R"({"code":"conflict","params":{"reason":"invoice_gift_target_conflict"},"detail":"other target"})", 409),
         "conflict", "other target", "invoice_gift_target_conflict", true, false},
        {"already paid is no replace confirm",
         HttpResponse::json(R"({"code":"conflict","params":{"reason":"already_paid"}})", 409), "conflict",
         R"({"code":"conflict","params":{"reason":"already_paid"}})", "already_paid", false, false},
        {"null reason", HttpResponse::json(R"({"code":"conflict","params":{"reason":null},"detail":"x"})", 409),
         "conflict", "x", "", false, false},
        {"promo refusal", HttpResponse::json(R"({"code":"promo_expired","detail":"Expired"})", 422), "promo_expired",
         "Expired", "", false, true},
        {"empty detail falls back to the body", HttpResponse::json(R"({"code":"bad_request","detail":""})", 422),
         "bad_request", R"({"code":"bad_request","detail":""})", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = refusal(c.response);
        // Going on to the next row, where ASSERT_TRUE would end the test, lets the remaining rows
        // still run.
        if (!error) {
            ADD_FAILURE() << "no AccountApiError";
            continue;
        }
        EXPECT_EQ(error->status(), c.response.status);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->detail(), c.detail);
        // what() has to hold UTF-8, since it is read back as such here.
        EXPECT_EQ(QString::fromUtf8(error->what()), c.detail);
        EXPECT_EQ(error->reason(), c.reason);
        // A conflict alone is not enough: invoice_gift_target_conflict asks for confirmation and
        // already_paid does not, though both are 409 with the code "conflict".
        EXPECT_EQ(error->needs_replace_confirm(), c.replace_confirm);
        // Follows from the code and not from the status: the row after promo_expired is a 422 as
        // well and expects false.
        EXPECT_EQ(error->promo_error(), c.promo);
        // The "?" would reveal a payload without a code. Even for an empty or plain text body the
        // payload has to hold the code that was settled on, which for 418 is an empty string.
        EXPECT_EQ(error->payload().value("code", std::string("?")), c.code.toStdString());
        // Holds for bodies without params too, so readers of the error can count on an object.
        EXPECT_TRUE(error->params().is_object());
    }
}

TEST_F(AccountClientTest, RetryAfterIsTakenOnlyAsWholeSeconds)
{
    struct Case {
        const char* header;
        std::optional<std::int64_t> seconds;
    };
    // Spaces around the number are trimmed, so " 7 " gives 7. The HTTP date form, a fraction and a
    // negative number give no value, and the refusal itself is still raised.
    const Case cases[] = {
        {"30", 30},
        {" 7 ", 7},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"1.5", std::nullopt},
        {"-3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        auto response = HttpResponse::json(R"({"code":"rate_limited"})", 429);
        // The empty row sends no header at all, so it covers an absent Retry-After and not a blank
        // one.
        if (*c.header) {
            response.header("Retry-After", c.header);
        }
        const auto error = refusal(response);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->retry_after(), c.seconds);
    }
}

TEST_F(AccountClientTest, FrozenRefusalExtendsTheFreezeAndNamesTheEnd)
{
    // Far enough ahead that the freeze is still in force when it is checked below.
    const QDateTime until = QDateTime::currentDateTimeUtc().addDays(2);
    const Json body = {{"code", "account_frozen"},
                       {"params", {{"until", until.toString(Qt::ISODate).toStdString()}}},
                       {"detail", "frozen"}};
    const auto error = refusal(HttpResponse::json(QByteArray::fromStdString(body.dump()), 403));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("account_frozen"));
    // Turning the answer into an error also updates the shared freeze state; nothing in this test
    // sets it directly.
    ASSERT_TRUE(qv::state::freeze_state().frozen());
    // The answer carries `until` in whole seconds, so the texts match as long as until_text shows
    // nothing finer.
    const QString when = qv::state::until_text(until);
    // The service's own "frozen" is replaced by the translated text with the end time in it.
    EXPECT_EQ(error->detail(), t(u"refusal.account_frozen", {{"until", when}}));

    // Without a readable end time the service's detail stays.
    const auto unreadable = refusal(HttpResponse::json(R"({"code":"account_frozen","detail":"frozen"})", 403));
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->detail(), QStringLiteral("frozen"));
}

TEST_F(AccountClientTest, UnusableAnswersOfTimeZoneAndReferralCodeAreUnavailable)
{
    struct Case {
        const char* name;
        QString path;
        QByteArray answer;
        std::function<async::Task<>(AccountApiClient&)> call;
    };
    // Neither lambda captures anything, so the coroutine it returns does not depend on the lambda
    // object still existing.
    const auto tz = [](AccountApiClient& c) -> async::Task<> { co_await c.set_timezone(60); };
    const auto code = [](AccountApiClient& c) -> async::Task<> { co_await c.apply_referral_code(QStringLiteral("1")); };
    // Values are not converted to the expected type: true, "60" and 1.5 are refused as a time
    // zone, and the number 777 is refused as a referrer.
    const Case cases[] = {
        {"time zone missing", "/account/timezone", "{}", tz},
        {"time zone true", "/account/timezone", R"({"timezone":true})", tz},
        {"time zone as text", "/account/timezone", R"({"timezone":"60"})", tz},
        {"time zone fraction", "/account/timezone", R"({"timezone":1.5})", tz},
        {"empty answer", "/account/timezone", "", tz},
        {"referrer missing", "/account/referral/code", "{}", code},
        {"referrer empty", "/account/referral/code", R"({"referrer_uid":""})", code},
        {"referrer a number", "/account/referral/code", R"({"referrer_uid":777})", code},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", c.path, HttpResponse::json(c.answer));
        auto api = client();
        const auto error = failure<AccountApiError>(c.call(api));
        ASSERT_TRUE(error);
        // The 502 is made by the client: the route answers through json() without an error status,
        // but the content cannot be used.
        EXPECT_EQ(error->status(), 502);
        EXPECT_EQ(error->code(), QStringLiteral("unavailable"));
        // Stays empty, without the fallback to the body or the status text that refusals from the
        // service get.
        EXPECT_TRUE(error->detail().isEmpty());
    }
    // A whole number on the same route goes through, which shows that the refusals above come from
    // the values.
    server.route("POST", "/account/timezone", HttpResponse::json(R"({"timezone":330})"));
    auto api = client();
    EXPECT_EQ(run(api.set_timezone(330)), 330);
}

TEST_F(AccountClientTest, InvoiceAnswersWithoutInvoice)
{
    auto api = client();
    // When reading, a missing invoice is a normal outcome: null, no key and an empty body give an
    // empty optional and no error.
    for (const QByteArray& answer : {QByteArray(R"({"invoice":null})"), QByteArray("{}"), QByteArray()}) {
        SCOPED_TRACE(answer.toStdString());
        server.route("GET", "/account/invoice", HttpResponse::json(answer));
        EXPECT_FALSE(run(api.invoice()).has_value());
    }
    server.route("POST", "/account/invoice", HttpResponse::json(R"({"invoice":null})"));
    // Left at its defaults, since the answer alone decides the outcome here.
    NewInvoice request;
    // After creating, an answer without an invoice is an error. It is a ValidationError and not an
    // AccountApiError, because the service did not refuse the request.
    EXPECT_TRUE(failure<wire::ValidationError>(api.create_invoice(request)));
    server.route("POST", "/account/invoice", HttpResponse::json("{}"));
    EXPECT_TRUE(failure<wire::ValidationError>(api.create_invoice(request)));
    server.route("GET", "/account/meta", HttpResponse::json("not json"));
    // Text that is not JSON raises the same type, so one handler covers unreadable and incomplete
    // answers.
    EXPECT_TRUE(failure<wire::ValidationError>(api.meta()));
}

TEST_F(AccountClientTest, AskAccountInvoiceReadsAndCloses)
{
    server.route("GET", "/account/invoice", HttpResponse::json(INVOICE));
    const auto invoice = run(ask_account_invoice(base(), QStringLiteral("tok"), 5));
    ASSERT_TRUE(invoice);
    EXPECT_EQ(invoice->id, 5);
    EXPECT_EQ(server.last_request().query_value(QStringLiteral("id")), QStringLiteral("5"));

    server.route("GET", "/account/invoice", HttpResponse::with_status(401));
    const auto error = failure<AccountApiError>(ask_account_invoice(base(), QStringLiteral("tok"), std::nullopt));
    ASSERT_TRUE(error);
    // The 401 has no body, so this code is derived from the status.
    EXPECT_EQ(error->code(), QStringLiteral("unauthorized"));
    // Closing may finish a little after the call has ended, so the count is polled for up to 3
    // seconds. It covers both calls above, the one that returned and the one that threw.
    EXPECT_TRUE(testkit::wait_until([&] { return server.open_connection_count() == 0; }, 3000));
}

TEST_F(AccountClientTest, TransportFailureIsStatusZero)
{
    // Wildcards for method and path, so the outcome does not depend on which request the client
    // makes.
    server.route(LoopbackHttpServer::ANY, LoopbackHttpServer::ANY, HttpResponse::no_answer());
    AccountApiOptions options;
    options.base_url = base();
    // Keeps the wait for the missing answer short.
    options.timeout = std::chrono::milliseconds(300);
    AccountApiClient api(std::move(options));
    const auto raised = service_test::error_of(api.meta());
    // Without an answer there is no refusal, so code that handles AccountApiError must not take a
    // lost connection for a decision of the service.
    EXPECT_FALSE(service_test::is_a<AccountApiError>(raised));
    // Thrown again to get at its fields; an exception of another type is not caught here and fails
    // the test.
    try {
        std::rethrow_exception(raised);
    } catch (const api::ApiError& error) {
        EXPECT_EQ(error.status(), 0);
        EXPECT_EQ(error.detail(), t(u"common.no_connection"));
    }
}

TEST_F(AccountClientTest, ReportDownload)
{
    // The served name climbs out of its folder with backslashes and X-Period-To names a month 13.
    // Neither stops the download: the name is reduced to its last part and the date is left unset.
    server.route(LoopbackHttpServer::ANY, LoopbackHttpServer::ANY,
                 HttpResponse::ok("PK\x03\x04", "application/octet-stream")
                     .header("Content-Disposition", "attachment; filename=\"..\\..\\evil.xlsx\"")
                     .header("X-Period-From", "2025-01-01")
                     .header("X-Period-To", "2025-13-01"));
    auto api = client();
    ReportPeriod period;
    period.date_from = QDate(2025, 1, 1);
    period.date_to = QDate(2025, 1, 31);
    const ReportFile file = run(api.report(QStringLiteral("trades/../x"), period));
    const auto request = server.last_request();
    // raw_path is the form on the wire: the slashes of the code are sent as %2F, so it stays one
    // path segment, while dots need no escape.
    EXPECT_EQ(request.raw_path, "/account/reports/trades%2F..%2Fx");
    EXPECT_EQ(request.query, (testkit::QueryItems{{"from", "2025-01-01"}, {"to", "2025-01-31"}, {"lang", "ru"}}));
    // The code comes back as the caller gave it, not in its encoded form.
    EXPECT_EQ(file.code, QStringLiteral("trades/../x"));
    EXPECT_EQ(file.filename, QStringLiteral("evil.xlsx"));
    EXPECT_EQ(file.content, QByteArray("PK\x03\x04"));
    EXPECT_EQ(file.period_from, QDate(2025, 1, 1));
    EXPECT_FALSE(file.period_to.has_value());

    ReportPeriod preset;
    // 0 is a real preset and must not be taken for "not set"; the query then holds it and neither
    // `from` nor `to`.
    preset.preset = 0;
    run(api.report(QStringLiteral("pnl"), preset));
    EXPECT_EQ(server.last_request().query, (testkit::QueryItems{{"preset", "0"}, {"lang", "ru"}}));
}

TEST_F(AccountClientTest, ReportRequestsThatCannotBeRightAreRefusedBeforeSending)
{
    auto api = client();
    ReportPeriod both;
    // A preset and a date exclude each other, and one of the two dates is enough for the conflict.
    both.preset = 30;
    both.date_to = QDate(2025, 1, 1);
    EXPECT_THROW(run(api.report(QStringLiteral("pnl"), both)), std::invalid_argument);
    // Dot segments and an empty code would address another path of the service.
    for (const char* code : {"", ".", ".."}) {
        SCOPED_TRACE(code);
        EXPECT_THROW(run(api.report(QString::fromUtf8(code))), std::invalid_argument);
    }
    // The exceptions alone would not show when the check runs; the empty request list shows that
    // nothing was sent first.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountClientTest, ReportCodeFallbackNameStaysInsideTheFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Resolves symlinks, so that the comparison at the end of the loop works on the folder's real
    // path.
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    // There is no Content-Disposition, so the file name has to be made from the report code.
    server.route(LoopbackHttpServer::ANY, LoopbackHttpServer::ANY, HttpResponse::ok("x"));
    auto api = client();
    // Between them the codes hold parent steps, an absolute path, a backslash, only dots, text
    // that is already percent-encoded, a drive prefix and a control character.
    for (const char* code : {"../../x", "/etc/passwd", "a\\b", "...", "%2E%2E%2Fup", "c:con", "a\x01", "./x"}) {
        SCOPED_TRACE(code);
        const ReportFile file = run(api.report(QString::fromUtf8(code)));
        // The code stays one segment under the reports path.
        const QByteArray raw_path = server.last_request().raw_path;
        EXPECT_TRUE(raw_path.startsWith("/account/reports/")) << raw_path.toStdString();
        // 17 is the length of "/account/reports/", so a slash found after it would be one from the
        // code that was not escaped.
        EXPECT_FALSE(raw_path.mid(17).contains('/')) << raw_path.toStdString();
        // An empty name would address the folder itself and not a file in it.
        ASSERT_FALSE(file.filename.isEmpty());
        EXPECT_FALSE(file.filename.contains(u'/'));
        EXPECT_FALSE(file.filename.contains(u'\\'));
        EXPECT_NE(file.filename, QStringLiteral(".."));
        // QDir::filePath() returns an absolute name unchanged, so "/etc/passwd" would lead out of
        // `root` here.
        const QString path = QDir(root).filePath(file.filename);
        EXPECT_EQ(QFileInfo(path).absolutePath(), root) << path.toStdString();
    }
}

TEST(SafeReportFilename, ReducesServedNamesToOnePlainName)
{
    struct Case {
        const char* header;
        const char* expected;
    };
    // The parameter name is matched whole and without regard to case, so FILENAME counts and
    // myfilename does not. Of `filename` and `filename*` the one that comes first wins. Percent
    // escapes are decoded in both forms and before the path is cut, so %2E%2E%2F is seen as ../
    // and removed. What follows the last slash or backslash is kept, characters such as < > : | ?
    // * and control characters are dropped, and dots and spaces are stripped from both ends: " .
    // report . " becomes "report".
    const Case cases[] = {
        {"attachment; filename=\"report.xlsx\"", "report.xlsx"},
        {"attachment; filename=plain.xlsx; size=10", "plain.xlsx"},
        {"attachment; FILENAME = \"  spaced.xlsx  \"", "spaced.xlsx"},
        {"attachment; filename=\"../../etc/passwd\"", "passwd"},
        {"attachment; filename=\"..\\..\\win\\evil.xlsx\"", "evil.xlsx"},
        {"attachment; filename=\"/etc/passwd\"", "passwd"},
        {"attachment; filename=\"a\\b\"", "b"},
        {"attachment; filename*=UTF-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.xlsx", "отчёт.xlsx"},
        {"attachment; filename*=UTF-8'ru'%2E%2E%2F%2E%2E%2Fx.xlsx", "x.xlsx"},
        {"attachment; filename=\"first.xlsx\"; filename*=UTF-8''second.xlsx", "first.xlsx"},
        {"attachment; filename*=UTF-8''second.xlsx; filename=\"first.xlsx\"", "second.xlsx"},
        {"attachment; filename=\"a<b>c:d|e?f*g.xlsx\"", "abcdefg.xlsx"},
        {"attachment; filename=\"tab%09name%00.xlsx\"", "tabname.xlsx"},
        {"attachment; filename=\"...\"", "code.xlsx"},
        {"attachment; filename=\"..\"", "code.xlsx"},
        {"attachment; filename=\"\"", "code.xlsx"},
        {"attachment; filename=\" . report . \"", "report"},
        {"attachment", "code.xlsx"},
        {"", "code.xlsx"},
        {"attachment; myfilename=\"x.xlsx\"", "code.xlsx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // "code.xlsx" in a row means that the fallback was used: the header had no name, or
        // nothing of it was left after the stripping.
        EXPECT_EQ(safe_report_filename(QString::fromUtf8(c.header), QStringLiteral("code.xlsx")),
                  QString::fromUtf8(c.expected));
    }
}

TEST(SafeReportFilename, FallbackGoesThroughTheSameSteps)
{
    struct Case {
        const char* fallback;
        const char* expected;
    };
    // Stripping the leading dots of "...xlsx" leaves "xlsx", and no extension is added back. When
    // nothing is left of the fallback either, as with "..", LAST_RESORT_REPORT_NAME is used, so
    // the result is not empty.
    const Case cases[] = {
        {"../../x.xlsx", "x.xlsx"}, {"/etc/passwd.xlsx", "passwd.xlsx"}, {"a\\b.xlsx", "b.xlsx"},
        {"...xlsx", "xlsx"},        {"..", LAST_RESORT_REPORT_NAME},     {"", LAST_RESORT_REPORT_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fallback);
        // The empty header holds no name, which forces the fallback.
        EXPECT_EQ(safe_report_filename(u"", QString::fromUtf8(c.fallback)), QString::fromUtf8(c.expected));
    }
}

TEST(AccountStatusText, OwnTableOfStandardTexts)
{
    EXPECT_EQ(status_text(409), QStringLiteral("Conflict"));
    EXPECT_EQ(status_text(503), QStringLiteral("Service Unavailable"));
    // A status outside the table still gets a text, built from its number.
    EXPECT_EQ(status_text(599), QStringLiteral("HTTP 599"));
    EXPECT_EQ(code_for_status(404), QStringLiteral("not_found"));
    // Some statuses have no code, and the result is then empty, as it is for the 418 refusal
    // above.
    EXPECT_EQ(code_for_status(500), QString());
}
