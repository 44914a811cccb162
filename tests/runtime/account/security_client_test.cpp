/*
 * Drives the security API client against a loopback HTTP server and checks both sides of an
 * exchange: the request that goes out, and the record, exception or freeze change that comes back.
 * A test registers a canned answer, makes the call, then inspects the recorded request or the
 * result, so the route must exist before the call. The freeze state lives outside the client and
 * is read through freeze_state(): a summary replaces it outright, while an account_frozen refusal
 * can only move its end later. The SecurityRecords tests need no server and parse JSON text
 * straight into the records.
 */
#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/validation_error.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <functional>
#include <string>

using namespace qv;
using namespace qv::account;
using namespace qv::state;
using namespace qv::service_test;

namespace {

// Also serves the printing test, which looks for the phrase "owl" and the address by their exact
// text, so changing either here breaks that test.
const QByteArray SUMMARY =
    R"({"email":"a@b.c","totp":{"enabled":true},"frozen_until":null,"pending":[],"antiphishing":"owl"})";
const QByteArray CHALLENGE = R"({"challenge":"ch-1","purpose":"totp_connect","method":"totp"})";
const QByteArray EMAIL_CHANGE = R"({"change":"chg-1","email":"n@b.c","code_sent":true})";
const QByteArray SETUP = R"({"setup":"st-1","secret":"JBSWY3DP","otpauth_uri":"otpauth://totp/x"})";
// The ids are mixed on purpose, a number and a string, and the first session has no client, so the
// reading test covers both the conversion to text and the default.
const QByteArray SESSIONS = R"({"sessions":[{"id":42,"current":true},{"id":"s-2","ip":"10.0.0.1"}]})";
// The id is a number and there is no actor, so reading this page exercises the number-to-text
// conversion and the default actor.
const QByteArray EVENTS = R"({"events":[{"id":7,"event":"code_failures","details":{"count":3}}],"next_before":"c-2"})";

// The milliseconds must survive the trip through JSON, because the freeze tests compare end times
// with toMSecsSinceEpoch(). Plain ISODate would cut them off and those comparisons would fail.
QString iso(const QDateTime& t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// Counts from the present moment, so the end times made from positive day counts lie in the future
// whenever the tests run.
QDateTime in_days(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(days);
}

// Builds the smallest summary the freeze tests need. Without an end time the key stays in the body
// as an explicit null, which is how the service says that nothing is frozen.
QByteArray summary_frozen_until(const std::optional<QDateTime>& until)
{
    Json body = {{"totp", {{"enabled", false}}}, {"frozen_until", nullptr}};
    if (until) {
        body["frozen_until"] = iso(*until).toStdString();
    }
    return QByteArray::fromStdString(body.dump());
}

// Adds a ready client to the shared service fixture, which supplies the server and its base
// address.
class SecurityClientTest : public service_test::ServiceTest {
protected:
    // Returns a new client on each call, so closing one or giving it another token does not affect
    // the next. The 15 second timeout leaves ample room for a loopback answer; the transport
    // failure test builds its own client with a shorter one.
    SecurityApiClient client(const QString& token = QStringLiteral("tok"))
    {
        return SecurityApiClient({base(), token, std::chrono::milliseconds(15000)});
    }
};

}  // namespace

TEST_F(SecurityClientTest, SendsEachOperationAsTheServiceExpects)
{
    // The query as sent: the encoding of the cursor matters.
    using Case = SentCase<SecurityApiClient, QByteArray>;
    using Details = std::vector<std::pair<QString, QString>>;
    // Each row holds the call, the canned answer, then the expected method, path, JSON body and
    // raw query. The answer must suit the record that the call parses, otherwise the call would
    // throw before the request is compared. Operations that send no data, the revoke_others POST
    // among them, have nullptr as the body.
    const Case cases[] = {
        {"summary", [](SecurityApiClient& c) -> async::Task<> { co_await c.summary(); }, SUMMARY, "GET",
         "/account/security", nullptr, ""},
        {"challenge without details",
         [](SecurityApiClient& c) -> async::Task<> { co_await c.challenge(QStringLiteral("totp_connect")); }, CHALLENGE,
         "POST", "/account/security/challenge", R"({"purpose":"totp_connect"})", ""},
        {"withdrawal challenge with details",
         [](SecurityApiClient& c) -> async::Task<> {
             // The pairs leave as one JSON object under "details", and the amount stays the text
             // "12.5" rather than becoming a number.
             Details details{{QStringLiteral("amount"), QStringLiteral("12.5")},
                             {QStringLiteral("address"), QStringLiteral("So1ana")}};
             co_await c.challenge(QStringLiteral("withdrawal"), std::move(details));
         },
         CHALLENGE, "POST", "/account/security/challenge",
         R"({"purpose":"withdrawal","details":{"amount":"12.5","address":"So1ana"}})", ""},
        {"resend", [](SecurityApiClient& c) -> async::Task<> { co_await c.resend(QStringLiteral("ch-1")); }, CHALLENGE,
         "POST", "/account/security/challenge/resend", R"({"challenge":"ch-1"})", ""},
        {"totp_secret",
         [](SecurityApiClient& c) -> async::Task<> {
             co_await c.totp_secret(QStringLiteral("ch-1"), QStringLiteral("123456"));
         },
         SETUP, "POST", "/account/security/totp/secret", R"({"challenge":"ch-1","code":"123456"})", ""},
        {"totp_enable",
         [](SecurityApiClient& c) -> async::Task<> {
             // The first argument is the setup id that totp_secret returns, "st-1" in SETUP, and
             // no longer the challenge id.
             co_await c.totp_enable(QStringLiteral("st-1"), QStringLiteral("654321"));
         },
         SUMMARY, "POST", "/account/security/totp/enable", R"({"setup":"st-1","code":"654321"})", ""},
        {"email_change with an authenticator code",
         [](SecurityApiClient& c) -> async::Task<> {
             // The order of arguments is challenge, code, authenticator code, email. All are text,
             // so a swap would compile; the distinct values "111" and "222" make it show in the
             // body.
             co_await c.email_change(QStringLiteral("ch-1"), QStringLiteral("111"), QStringLiteral("222"),
                                     QStringLiteral("n@b.c"));
         },
         EMAIL_CHANGE, "POST", "/account/security/email/change",
         R"({"challenge":"ch-1","code":"111","email":"n@b.c","totp_code":"222"})", ""},
        {"email_change with an empty authenticator code",
         [](SecurityApiClient& c) -> async::Task<> {
             // An empty authenticator code drops the totp_code key altogether instead of sending
             // it as an empty string.
             co_await c.email_change(QStringLiteral("ch-1"), QStringLiteral("111"), QString(), QStringLiteral("n@b.c"));
         },
         EMAIL_CHANGE, "POST", "/account/security/email/change", R"({"challenge":"ch-1","code":"111","email":"n@b.c"})",
         ""},
        {"email_change_resend",
         [](SecurityApiClient& c) -> async::Task<> { co_await c.email_change_resend(QStringLiteral("chg-1")); },
         EMAIL_CHANGE, "POST", "/account/security/email/change/resend", R"({"change":"chg-1"})", ""},
        {"email_change_confirm",
         [](SecurityApiClient& c) -> async::Task<> {
             // Confirmation refers to the change id from the email_change answer, "chg-1" in
             // EMAIL_CHANGE, and is answered with a whole summary.
             co_await c.email_change_confirm(QStringLiteral("chg-1"), QStringLiteral("999"));
         },
         SUMMARY, "POST", "/account/security/email/change/confirm", R"({"change":"chg-1","code":"999"})", ""},
        {"set_antiphishing",
         [](SecurityApiClient& c) -> async::Task<> {
             co_await c.set_antiphishing(QStringLiteral("ch-1"), QStringLiteral("1"), QStringLiteral("owl"));
         },
         SUMMARY, "POST", "/account/security/antiphishing", R"({"challenge":"ch-1","code":"1","phrase":"owl"})", ""},
        {"freeze", [](SecurityApiClient& c) -> async::Task<> { co_await c.freeze(24); }, SUMMARY, "POST",
         "/account/security/freeze", R"({"hours":24})", ""},
        {"sessions", [](SecurityApiClient& c) -> async::Task<> { co_await c.sessions(); }, SESSIONS, "GET",
         "/account/security/sessions", nullptr, ""},
        {"revoke_session",
         [](SecurityApiClient& c) -> async::Task<> { co_await c.revoke_session(QStringLiteral("s-2")); }, SESSIONS,
         "POST", "/account/security/sessions/revoke", R"({"session_id":"s-2"})", ""},
        {"revoke_others", [](SecurityApiClient& c) -> async::Task<> { co_await c.revoke_others(); }, SESSIONS, "POST",
         "/account/security/sessions/revoke_others", nullptr, ""},
        {"events without cursor", [](SecurityApiClient& c) -> async::Task<> { co_await c.events(); }, EVENTS, "GET",
         "/account/security/events", nullptr, ""},
        {"events with an empty cursor", [](SecurityApiClient& c) -> async::Task<> { co_await c.events(QString()); },
         EVENTS, "GET", "/account/security/events", nullptr, ""},
        {"events with a cursor",
         [](SecurityApiClient& c) -> async::Task<> { co_await c.events(QStringLiteral("c+2")); }, EVENTS, "GET",
         "/account/security/events", nullptr, "before=c%2B2"},
    };
    // Compares the query undecoded. A bare plus sign is commonly read as a space on the receiving
    // side, so the cursor "c+2" has to leave as "c%2B2"; a decoded comparison could miss the
    // difference. No request may carry a lang parameter either.
    const auto check = [](const Case& c, const testkit::RecordedRequest& request) {
        EXPECT_EQ(request.raw_query, c.query);
        EXPECT_FALSE(request.has_query(QStringLiteral("lang")));
    };
    // The factory captures the fixture because the client needs its base address.
    expect_each_sent(
        cases, [this] { return client(); }, check);
}

TEST_F(SecurityClientTest, SendsTheBearerTokenOnlyWhenThereIsOne)
{
    // One route serves both clients, so the token is the only thing that differs between the two
    // requests.
    server.route("GET", "/account/security", HttpResponse::json(SUMMARY));
    auto with = client(QStringLiteral("tok-1"));
    run(with.summary());
    EXPECT_EQ(server.last_request().headers.value("Authorization"), "Bearer tok-1");

    // A null token must leave the header out completely; an empty "Bearer " value would still fail
    // the check below.
    auto without = client(QString());
    run(without.summary());
    EXPECT_FALSE(server.last_request().headers.contains("Authorization"));
}

TEST_F(SecurityClientTest, ReadsAnswersIntoRecords)
{
    server.route("GET", "/account/security/sessions", HttpResponse::json(SESSIONS));
    server.route("GET", "/account/security/events", HttpResponse::json(EVENTS));
    auto api = client();
    const auto sessions = run(api.sessions());
    // The size is asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, QStringLiteral("42"));
    EXPECT_TRUE(sessions[0].current);
    // The first session in SESSIONS names no client, so this value is the record's default.
    EXPECT_EQ(sessions[0].client, QStringLiteral("desktop"));
    EXPECT_EQ(sessions[1].ip.value(), QStringLiteral("10.0.0.1"));

    const auto page = run(api.events());
    ASSERT_EQ(page.events.size(), 1);
    EXPECT_EQ(page.events[0].id, QStringLiteral("7"));
    // EVENTS gives no actor, so this too is a default.
    EXPECT_EQ(page.events[0].actor, QStringLiteral("user"));
    ASSERT_EQ(page.events[0].details.size(), 1u);
    // Details become a list of key and value pairs. The values stay JSON, so the count is still
    // the number 3 and not the text "3", unlike the ids.
    EXPECT_EQ(page.events[0].details[0].second, Json(3));
    EXPECT_EQ(page.next_before.value(), QStringLiteral("c-2"));
}

TEST_F(SecurityClientTest, EmptySuccessBodyIsAnEmptyObjectButBrokenAnswersFailValidation)
{
    auto api = client();
    // A 204 has no body at all. The client reads that as {}, and the absent session list then
    // comes out empty instead of failing validation.
    server.route("POST", "/account/security/sessions/revoke_others", HttpResponse::with_status(204));
    EXPECT_TRUE(run(api.revoke_others()).isEmpty());

    struct Case {
        const char* name;
        QByteArray body;
    };
    const Case broken[] = {
        {"not JSON", "<html>ok</html>"},
        {"challenge without id", R"({"purpose":"totp_connect","method":"totp"})"},
        {"session id of the wrong kind", R"({"id":true})"},
    };
    // These answers are not refusals by the service, so the failure has to be a ValidationError
    // from reading the body and not an API error.
    for (const Case& c : broken) {
        SCOPED_TRACE(c.name);
        server.route("POST", "/account/security/challenge", HttpResponse::json(c.body));
        EXPECT_TRUE(failure<wire::ValidationError>(api.challenge(QStringLiteral("totp_connect"))));
    }
}

TEST_F(SecurityClientTest, RefusalsWithACodeBecomeSecurityRefused)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString code;
        Json params;
    };
    // The code alone decides that an answer is a refusal; the status differs from row to row and
    // is only passed on. Params that are missing or are not an object become an empty object, so
    // callers can look up keys without checking the kind first.
    const Case cases[] = {
        {"code and params", 422, R"({"code":"bad_code","params":{"left":2}})", "bad_code", {{"left", 2}}},
        {"params that are a list", 409, R"({"code":"bad_code","params":[1,2]})", "bad_code", Json::object()},
        {"no params", 429, R"({"code":"too_many","detail":"wait"})", "too_many", Json::object()},
    };
    auto api = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registering the path again gives this turn its own answer.
        server.route("POST", "/account/security/freeze", HttpResponse::json(c.body, c.status));
        const auto refused = failure<SecurityRefused>(api.freeze(6));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status(), c.status);
        EXPECT_EQ(refused->code(), c.code);
        // The detail repeats the code and not the service's own text: the 429 row sends "wait" as
        // its detail, yet "too_many" is expected.
        EXPECT_EQ(refused->detail(), c.code);
        EXPECT_EQ(refused->params(), c.params);
        EXPECT_TRUE(refused->payload().empty());
    }
}

TEST_F(SecurityClientTest, UncodedErrorAnswersAreBareApiErrors)
{
    struct Case {
        const char* name;
        HttpResponse response;
    };
    // None of these bodies offers a usable code: it is absent, empty, not text, or inside a list
    // instead of a top-level object. Each must therefore fall back to the plain error.
    const Case cases[] = {
        {"HTML 500", HttpResponse::with_status(500, "<html>boom</html>")},
        {"JSON without code", HttpResponse::json(R"({"detail":"nope"})", 403)},
        {"empty code", HttpResponse::json(R"({"code":""})", 409)},
        {"code that is not text", HttpResponse::json(R"({"code":5})", 422)},
        {"JSON list", HttpResponse::json(R"([{"code":"x"}])", 422)},
    };
    // Sets a freeze beforehand, so the check at the end of each turn can show that an uncoded
    // error neither clears nor changes it.
    freeze_state().set_until(in_days(1));
    const auto held = freeze_state().stored();
    auto api = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/account/security", c.response);
        // Keeps the exception itself, since the test needs to ask about two types: it must be an
        // ApiError and must not be the more specific SecurityRefused.
        const auto raised = service_test::error_of(api.summary());
        ASSERT_TRUE(service_test::is_a<api::ApiError>(raised));
        EXPECT_FALSE(service_test::is_a<SecurityRefused>(raised));
        // A stored exception can only be read by throwing it again. The assertion above has
        // established the type, so this handler is the one that catches it.
        try {
            std::rethrow_exception(raised);
        } catch (const api::ApiError& error) {
            EXPECT_EQ(error.status(), c.response.status);
            // Stays empty even for the 403 row, whose JSON does carry the detail "nope".
            EXPECT_TRUE(error.detail().isEmpty());
        }
        EXPECT_EQ(freeze_state().stored(), held);
    }
}

TEST_F(SecurityClientTest, TransportFailureIsStatusZeroWithTheNoConnectionText)
{
    const QString base_url = server.base();
    // The wildcards match any method and path, so whatever the client sends goes without an
    // answer.
    server.route(testkit::LoopbackHttpServer::ANY, testkit::LoopbackHttpServer::ANY, HttpResponse::no_answer());
    // 300 ms replaces the fixture's 15 seconds so that the test stays quick if the request has to
    // run into its timeout.
    SecurityApiClient api({base_url, QStringLiteral("tok"), std::chrono::milliseconds(300)});
    const auto error = failure<api::ApiError>(api.summary());
    ASSERT_TRUE(error);
    // Zero is no HTTP status, which lets callers tell a missing answer from an error the service
    // sent.
    EXPECT_EQ(error->status(), 0);
    EXPECT_EQ(error->detail(), t(u"common.no_connection"));
}

TEST_F(SecurityClientTest, RefusalWithAccountFrozenExtendsTheFreezeButNeverShortensIt)
{
    auto api = client();
    const QDateTime later = in_days(3);
    const QDateTime earlier = in_days(1);
    // Answers an email change with a 409 whose params carry the end time, then checks the refusal.
    // The lambda must return void because ASSERT_TRUE leaves it with a plain return; a failed
    // assertion ends the lambda only, not the test.
    const auto refuse_until = [&](const QDateTime& until) {
        Json body = {{"code", "account_frozen"}, {"params", {{"until", iso(until).toStdString()}}}};
        server.route("POST", "/account/security/email/change",
                     HttpResponse::json(QByteArray::fromStdString(body.dump()), 409));
        const auto refused = failure<SecurityRefused>(
            api.email_change(QStringLiteral("c"), QStringLiteral("1"), std::nullopt, QStringLiteral("x@y.z")));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->detail(), QStringLiteral("account_frozen"));
    };
    int notified = 0;
    // Subscribes before the first refusal, so that change is counted as well.
    freeze_state().subscribe([&] { ++notified; });

    // From no freeze to three days ahead is an extension: the end is stored and listeners hear of
    // it once.
    refuse_until(later);
    ASSERT_TRUE(freeze_state().until());
    EXPECT_EQ(freeze_state().until()->toMSecsSinceEpoch(), later.toMSecsSinceEpoch());
    EXPECT_EQ(notified, 1);

    // One day ahead is sooner than the three already held, so the end stays put. The count stays
    // at 1 too, as an ignored end time must not wake the listeners.
    refuse_until(earlier);
    EXPECT_EQ(freeze_state().until()->toMSecsSinceEpoch(), later.toMSecsSinceEpoch());
    EXPECT_EQ(notified, 1);
}

TEST_F(SecurityClientTest, EverySummaryAnswerSetsTheFreezeExactly)
{
    struct Case {
        const char* name;
        QString path;
        // Returns the task unstarted by the test, which lets one loop run operations with
        // different arguments in the same way.
        std::function<async::Task<SecuritySummary>(SecurityApiClient&)> call;
    };
    // Lists the operations that answer with a summary. A new operation of that kind belongs here,
    // as it has to update the freeze as well.
    const Case cases[] = {
        {"summary", "/account/security", [](SecurityApiClient& c) { return c.summary(); }},
        {"totp_enable", "/account/security/totp/enable",
         [](SecurityApiClient& c) { return c.totp_enable(QStringLiteral("s"), QStringLiteral("1")); }},
        {"email_change_confirm", "/account/security/email/change/confirm",
         [](SecurityApiClient& c) { return c.email_change_confirm(QStringLiteral("c"), QStringLiteral("1")); }},
        {"set_antiphishing", "/account/security/antiphishing",
         [](SecurityApiClient& c) {
             return c.set_antiphishing(QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("p"));
         }},
        {"freeze", "/account/security/freeze", [](SecurityApiClient& c) { return c.freeze(12); }},
    };
    auto api = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous operation left, so a stale end time cannot make the next one
        // pass.
        freeze_state().reset();
        // A later, an earlier and no end time all replace the held one.
        const QDateTime later = in_days(3);
        const QDateTime earlier = in_days(1);
        // The order matters. The second step shortens the freeze from three days to one and the
        // third lifts it, both of which a refusal could not do.
        for (const auto& until :
             {std::optional<QDateTime>(later), std::optional<QDateTime>(earlier), std::optional<QDateTime>()}) {
            // Any method is accepted because summary is a GET while the other operations are
            // POSTs.
            server.route(testkit::LoopbackHttpServer::ANY, c.path, HttpResponse::json(summary_frozen_until(until)));
            const SecuritySummary summary = run(c.call(api));
            EXPECT_EQ(summary.frozen_until.has_value(), until.has_value());
            if (until) {
                ASSERT_TRUE(freeze_state().until());
                EXPECT_EQ(freeze_state().until()->toMSecsSinceEpoch(), until->toMSecsSinceEpoch());
            } else {
                // A null end time must lift the one-day freeze held from the step before.
                EXPECT_FALSE(freeze_state().frozen());
            }
        }
    }
}

TEST_F(SecurityClientTest, ClosedClientSendsNothing)
{
    // The route would answer successfully, so the failure below can only come from the client
    // being closed.
    server.route("GET", "/account/security", HttpResponse::json(SUMMARY));
    auto api = client();
    api.aclose();
    EXPECT_TRUE(api.closed());
    const auto error = failure<api::ApiError>(api.summary());
    ASSERT_TRUE(error);
    // A closed client reports status 0 just as a lost connection does, so callers can handle both
    // alike.
    EXPECT_EQ(error->status(), 0);
    // An empty record on the server shows that the call was stopped before anything was sent.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(SecurityRecords, MailFailureCountsOnlyAKnownFailedSendingByMail)
{
    struct Case {
        const char* json;
        bool by_mail;
        bool mail_failed;
    };
    // code_sent has three states. Null or absent means the outcome is unknown and does not count
    // as a failure; only an explicit false does. The last row has false as well, but its method is
    // totp, so no mail was due and none failed.
    const Case cases[] = {
        {R"({"challenge":"c","purpose":"p","method":"email","code_sent":null})", true, false},
        {R"({"challenge":"c","purpose":"p","method":"email","code_sent":false})", true, true},
        {R"({"challenge":"c","purpose":"p","method":"email","code_sent":true})", true, false},
        {R"({"challenge":"c","purpose":"p","method":"email"})", true, false},
        {R"({"challenge":"c","purpose":"p","method":"totp","code_sent":false})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto challenge = wire::parse<Challenge>(std::string_view(c.json));
        EXPECT_EQ(challenge.by_mail(), c.by_mail);
        EXPECT_EQ(challenge.mail_failed(), c.mail_failed);
    }
    // An email change has no method to look at, so an explicit false is enough here, while null
    // still means unknown.
    EXPECT_TRUE(wire::parse<EmailChange>(std::string_view(R"({"change":"x","code_sent":false})")).mail_failed());
    EXPECT_FALSE(wire::parse<EmailChange>(std::string_view(R"({"change":"x","code_sent":null})")).mail_failed());
}

TEST(SecurityRecords, PrintedFormHidesSecrets)
{
    struct Case {
        const char* name;
        std::string printed;
        std::vector<std::string> hidden;
        std::vector<std::string> shown;
    };
    // Ids of challenges, changes and set-ups are hidden like the secret and the phrase, because
    // later requests are made with them. Addresses and the purpose stay readable.
    const Case cases[] = {
        {"summary", wire::printed(wire::parse<SecuritySummary>(SUMMARY)), {"owl"}, {"a@b.c"}},
        {"challenge",
         wire::printed(wire::parse<Challenge>(std::string_view(
             R"({"challenge":"ch-secret-1","purpose":"withdrawal","method":"email","email":"m@x.y"})"))),
         {"ch-secret-1"},
         {"withdrawal", "m@x.y"}},
        {"email change",
         wire::printed(wire::parse<EmailChange>(std::string_view(R"({"change":"chg-secret"})"))),
         {"chg-secret"},
         {}},
        {"authenticator set-up", wire::printed(wire::parse<TotpSetup>(SETUP)), {"st-1", "JBSWY3DP", "otpauth://"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& secret : c.hidden) {
            // Searches the whole printed text, so a hidden value must not turn up under another
            // field either.
            EXPECT_EQ(c.printed.find(secret), std::string::npos) << c.printed;
        }
        for (const auto& text : c.shown) {
            EXPECT_NE(c.printed.find(text), std::string::npos) << c.printed;
        }
    }
}

TEST(SecurityRecords, NumbersAreTakenAsTextWhereTheServiceMixesThem)
{
    // Numbers become text without change of form: 42 gives "42" and 2.5 gives "2.5". Text passes
    // through as it is.
    const auto session = wire::parse<LiveSession>(std::string_view(R"({"id":42,"version":2.5,"ip":"1.2.3.4"})"));
    EXPECT_EQ(session.id, QStringLiteral("42"));
    EXPECT_EQ(session.version.value(), QStringLiteral("2.5"));
    EXPECT_EQ(session.ip.value(), QStringLiteral("1.2.3.4"));
    // An absent optional field is left without a value, which differs from an empty string.
    EXPECT_FALSE(session.app.has_value());
    // The id is required, and the leniency covers only numbers and text: null or a list is
    // rejected rather than turned into some text.
    EXPECT_THROW(wire::parse<LiveSession>(std::string_view(R"({"id":null})")), wire::ValidationError);
    EXPECT_THROW(wire::parse<LiveSession>(std::string_view(R"({"id":[1]})")), wire::ValidationError);
    // An empty object is a valid summary, with the authenticator off and nothing pending. The
    // client depends on such defaults when a success answer has no body.
    const auto summary = wire::parse<SecuritySummary>(std::string_view("{}"));
    EXPECT_FALSE(summary.totp.enabled);
    EXPECT_TRUE(summary.pending.isEmpty());
    EXPECT_EQ(FREEZE_HOURS.front(), 6);
}
