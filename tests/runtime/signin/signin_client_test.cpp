/*
 * Checks AuthApiClient call by call against a loopback service: first the requests it sends, then
 * how it reads the answers, then how it fails. A failure shows as one of three types:
 * wire::ValidationError for a record that does not fit, StepRefused for a sign-in step refused
 * with a code, and api::ApiError for the rest. Status 0 in an ApiError means that no HTTP refusal
 * was behind it, for example a lost connection, an oversized reply or an address the client will
 * not use.
 */
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/signin/signin_client.h"
#include "qv_term_desktop/runtime/signin/signin_records.h"
#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/validation_error.h"
#include "support/async_fixture.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <QTcpServer>

using namespace qv;
using namespace qv::signin;
using namespace qv::service_test;

namespace {

// A refusal page without a "detail": only its first line, cut, is shown.
const QByteArray LONG_PAGE = "  Refused: " + QByteArray(500, 'x') + "\r\n<html>\n" + QByteArray(100 * 1024, 'y');
// The text is cut at 300 characters: the 9 of "Refused: " and 291 of the 500 x. The two leading
// blanks are trimmed and do not count.
const QString LONG_PAGE_TEXT = QStringLiteral("Refused: ") + QString(291, u'x');

const QByteArray STEP = R"({"kind":"email_code","ticket":"t-1","email":"a@b.c","resend_after_s":30,"code_sent":true})";
const QByteArray CONFIRMED =
    R"({"status":"confirmed","token":"tok-9","profile":{"profile_id":7,"uid":"1234567890","first_name":"Ann"}})";
// The blanks around the names are deliberate; display_name() must come out as "Ann Lee" without
// them.
const QByteArray PROFILE =
    R"({"profile_id":7,"uid":"1234567890","first_name":" Ann","last_name":"Lee ","timezone":180})";

Json app_meta()
{
    return Json{{"app", "Velthorn"}};
}

// The base class resets the freeze state and the language after each test, which matters for the
// test that answers with a frozen account.
class SigninClientTest : public ServiceTest {
protected:
    AuthApiClient client() { return AuthApiClient(base(), std::chrono::milliseconds(5000)); }
};

}  // namespace

TEST_F(SigninClientTest, SendsEachOperationAsTheServiceExpects)
{
    using Case = SentCase<AuthApiClient, QByteArray>;
    // A row holds the call and the scripted reply, then the expected method, path, JSON body and
    // raw query. The lambdas await the typed task and drop its value, so operations with different
    // results fit one signature. They capture nothing, because a coroutine does not keep the
    // captures of its lambda alive.
    const Case cases[] = {
        {"register_nonce with ref",
         [](AuthApiClient& c) -> async::Task<> {
             co_await c.register_nonce(QStringLiteral("n-1"), app_meta(), QStringLiteral("1234567890"));
         },
         "{}", "POST", "/auth/nonce", R"({"nonce":"n-1","device_meta":{"app":"Velthorn"},"ref":"1234567890"})", ""},
        {"register_nonce with an empty ref",
         [](AuthApiClient& c) -> async::Task<> {
             // An empty ref means no inviter: the expected body has no "ref" member, not an empty
             // one.
             co_await c.register_nonce(QStringLiteral("n-1"), Json::object(), QString());
         },
         "", "POST", "/auth/nonce", R"({"nonce":"n-1","device_meta":{}})", ""},
        {"poll", [](AuthApiClient& c) -> async::Task<> { co_await c.poll(QStringLiteral("a+b/c")); },
         R"({"status":"pending"})", "GET", "/auth/poll", nullptr, "nonce=a%2Bb%2Fc"},
        {"step_email",
         [](AuthApiClient& c) -> async::Task<> {
             co_await c.step_email(QStringLiteral("t-1"), QStringLiteral("a@b.c"));
         },
         STEP, "POST", "/auth/step/email", R"({"ticket":"t-1","email":"a@b.c"})", ""},
        {"step_code",
         [](AuthApiClient& c) -> async::Task<> {
             co_await c.step_code(QStringLiteral("t-1"), QStringLiteral("123456"));
         },
         STEP, "POST", "/auth/step/code", R"({"ticket":"t-1","code":"123456"})", ""},
        {"step_resend", [](AuthApiClient& c) -> async::Task<> { co_await c.step_resend(QStringLiteral("t-1")); }, STEP,
         "POST", "/auth/step/resend", R"({"ticket":"t-1"})", ""},
        {"me", [](AuthApiClient& c) -> async::Task<> { co_await c.me(QStringLiteral("tok"), QStringLiteral("1.2.3")); },
         PROFILE, "GET", "/auth/me", nullptr, ""},
        {"logout", [](AuthApiClient& c) -> async::Task<> { co_await c.logout(QStringLiteral("tok")); }, "", "POST",
         "/auth/logout", nullptr, ""},
    };
    // Runs on the recorded request of each row. The nonce in the poll row holds "+" and "/", which
    // must arrive as %2B and %2F; a bare "+" in a query is often read as a blank.
    const auto check = [](const Case& c, const testkit::RecordedRequest& request) {
        EXPECT_EQ(request.raw_query, c.query);
        // The two operations on an existing session send the token. For the others the header must
        // be empty, as there is no session yet and the ticket or nonce identifies the sign-in.
        const bool bearer = c.path == u"/auth/me" || c.path == u"/auth/logout";
        EXPECT_EQ(request.headers.value("Authorization"), bearer ? QByteArray("Bearer tok") : QByteArray());
        EXPECT_EQ(request.headers.value("X-QV-Client-Version"), c.path == u"/auth/me" ? "1.2.3" : "");
    };
    expect_each_sent(
        cases, [this] { return client(); }, check);
}

TEST_F(SigninClientTest, MeWithoutAVersionSendsNoVersionHeader)
{
    server.route("GET", "/auth/me", HttpResponse::json(PROFILE));
    auto api = client();
    const ProfileInfo profile = run(api.me(QStringLiteral("tok")));
    // Asks for the header's presence, since value() gives an empty result both for a missing
    // header and for an empty one.
    EXPECT_FALSE(server.last_request().headers.contains("X-QV-Client-Version"));
    EXPECT_EQ(profile.profile_id, 7);
    EXPECT_EQ(profile.timezone, 180);
    // The profile has no such member, and a missing one reads as false.
    EXPECT_FALSE(profile.referral_prompt);
    EXPECT_EQ(profile.display_name(), QStringLiteral("Ann Lee"));
}

TEST_F(SigninClientTest, ReadsPollResultsAndSteps)
{
    auto api = client();
    // The unknown member "extra" must be passed over, so the service can add fields without
    // breaking this client.
    server.route("GET", "/auth/poll",
                 HttpResponse::json(R"({"status":"pending","step":{"kind":"email_bind","ticket":"t"},"extra":1})"));
    const PollResult pending = run(api.poll(QStringLiteral("n")));
    EXPECT_EQ(pending.status, PollStatus::pending);
    ASSERT_TRUE(pending.step);
    EXPECT_EQ(pending.step->kind, QStringLiteral("email_bind"));
    // This step asks for an address, not for a code.
    EXPECT_FALSE(pending.step->wants_code());

    server.route("GET", "/auth/poll", HttpResponse::json(CONFIRMED));
    const PollResult confirmed = run(api.poll(QStringLiteral("n")));
    EXPECT_EQ(confirmed.status, PollStatus::confirmed);
    EXPECT_EQ(confirmed.token.value(), QStringLiteral("tok-9"));
    EXPECT_EQ(confirmed.profile->display_name(), QStringLiteral("Ann"));
    // The printed form of a record can end up in a log, so the token must not show in it.
    EXPECT_EQ(wire::printed(confirmed).find("tok-9"), std::string::npos);

    // A code step may end the sign-in; the e-mail and resend steps may not.
    server.route("POST", "/auth/step/code", HttpResponse::json(CONFIRMED));
    EXPECT_TRUE(std::holds_alternative<PollResult>(run(api.step_code(QStringLiteral("t"), QStringLiteral("1")))));
    server.route("POST", "/auth/step/code", HttpResponse::json(STEP));
    // The same call has two possible results: a finished sign-in, as above, or the next step, as
    // here. The caller has to look at which alternative it holds.
    const auto next = run(api.step_code(QStringLiteral("t"), QStringLiteral("1")));
    ASSERT_TRUE(std::holds_alternative<LoginStep>(next));
    EXPECT_TRUE(std::get<LoginStep>(next).by_mail());
    server.route("POST", "/auth/step/email", HttpResponse::json(CONFIRMED));
    const auto outcome = failure<api::ApiError>(api.step_email(QStringLiteral("t"), QStringLiteral("a@b.c")));
    ASSERT_TRUE(outcome);
    // The reply itself was no HTTP refusal, merely the wrong kind of answer for this step, so the
    // error carries status 0 and a general text.
    EXPECT_EQ(outcome->status(), 0);
    EXPECT_EQ(outcome->detail(), QStringLiteral("Sign-in failed."));
}

// The three flags build on each other: a code is wanted for the two mailed kinds and for totp, and
// a mail can have failed only where one was due.
TEST_F(SigninClientTest, StepDerivedFlags)
{
    struct Case {
        const char* kind;
        std::optional<bool> code_sent;
        bool wants_code, by_mail, mail_failed;
    };
    // mail_failed needs an explicit false. A missing code_sent is no failure, and for totp or
    // email_bind even false means nothing, as no code goes out by mail.
    const Case cases[] = {
        {"email_code", false, true, true, true},    {"login_code", std::nullopt, true, true, false},
        {"login_code", true, true, true, false},    {"totp", false, true, false, false},
        {"email_bind", false, false, false, false}, {"other", std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        LoginStep step;
        step.kind = QString::fromLatin1(c.kind);
        step.code_sent = c.code_sent;
        EXPECT_EQ(step.wants_code(), c.wants_code);
        EXPECT_EQ(step.by_mail(), c.by_mail);
        EXPECT_EQ(step.mail_failed(), c.mail_failed);
    }
}

TEST_F(SigninClientTest, BrokenAnswersFailValidation)
{
    auto api = client();
    // The bodies break in different places: no JSON at all, an unknown status, a nested profile
    // without profile_id, a nested step without a ticket, and a number where the token should be
    // text.
    const QByteArray broken[] = {
        "<html>ok</html>",
        R"({"status":"waiting"})",
        R"({"status":"confirmed","profile":{"uid":"1"}})",
        R"({"status":"pending","step":{"kind":"totp"}})",
        R"({"status":"confirmed","token":5})",
    };
    for (const QByteArray& body : broken) {
        SCOPED_TRACE(body.toStdString());
        server.route("GET", "/auth/poll", HttpResponse::json(body));
        EXPECT_TRUE(failure<wire::ValidationError>(api.poll(QStringLiteral("n"))));
    }
    // A step read as the whole reply has to be as strict as one nested in a poll result: the
    // ticket is missing here too.
    server.route("POST", "/auth/step/resend", HttpResponse::json(R"({"kind":"totp"})"));
    EXPECT_TRUE(failure<wire::ValidationError>(api.step_resend(QStringLiteral("t"))));
}

// A refusal of a step becomes a StepRefused when its body has a non-empty "code"; otherwise it
// stays a plain ApiError that shows the body's text.
TEST_F(SigninClientTest, RefusalsOfStepsAndOfOtherRequests)
{
    auto api = client();
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        QString code;  // empty: a plain ApiError
        Json params;
        QString detail;
    };
    // Params that are not an object are replaced by an empty one, so callers can look up members
    // without checking the type. For steps a "detail" member is not unpacked: the whole body is
    // the text.
    const Case cases[] = {
        {"code with params", R"({"code":"code_invalid","params":{"attempts_left":2}})", 400,
         QStringLiteral("code_invalid"), Json{{"attempts_left", 2}}, QStringLiteral("code_invalid")},
        {"params not an object", R"({"code":"code_invalid","params":[1]})", 400, QStringLiteral("code_invalid"),
         Json::object(), QStringLiteral("code_invalid")},
        {"detail without code", R"({"detail":"x"})", 409, QString(), Json::object(),
         QStringLiteral(R"({"detail":"x"})")},
        {"empty code", R"({"code":""})", 400, QString(), Json::object(), QStringLiteral(R"({"code":""})")},
        {"not JSON", "bad gateway", 502, QString(), Json::object(), QStringLiteral("bad gateway")},
        {"a long page", LONG_PAGE, 400, QString(), Json::object(), LONG_PAGE_TEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", "/auth/step/code", HttpResponse::json(c.body, c.status));
        const auto error = error_of(api.step_code(QStringLiteral("t"), QStringLiteral("1")));
        ASSERT_TRUE(is_a<api::ApiError>(error));
        // StepRefused is also an ApiError, so its handler has to come first; the other one would
        // catch both.
        try {
            std::rethrow_exception(error);
        } catch (const StepRefused& refused) {
            EXPECT_EQ(refused.refusal_code(), c.code);
            EXPECT_EQ(refused.refusal_params(), c.params);
            EXPECT_EQ(refused.status(), c.status);
            EXPECT_EQ(refused.detail(), c.code);
            EXPECT_TRUE(refused.payload().empty());
        } catch (const api::ApiError& other) {
            // Reaching this handler is right only for rows without a code; a row with one should
            // have arrived as StepRefused.
            EXPECT_TRUE(c.code.isEmpty());
            EXPECT_EQ(other.status(), c.status);
            EXPECT_EQ(other.detail(), c.detail);
        }
    }
    // The other requests take the service's "detail"; they never make a StepRefused.
    server.route("GET", "/auth/poll", HttpResponse::json(R"({"detail":"x","code":"c"})", 404));
    // The body holds both members. For a poll "detail" is the text, and the "code" changes nothing
    // about the type of the error.
    const auto poll = failure<api::ApiError>(api.poll(QStringLiteral("n")));
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->detail(), QStringLiteral("x"));
    EXPECT_EQ(poll->status(), 404);
    EXPECT_FALSE(is_a<StepRefused>(error_of(api.poll(QStringLiteral("n")))));
    // Refusals of this service leave the account's freeze alone.
    server.route("POST", "/auth/step/code",
                 HttpResponse::json(R"({"code":"account_frozen","params":{"until":"2099-01-01T00:00:00Z"}})", 403));
    // The returned error is not looked at, because only the side effect matters: a reply that
    // speaks of a frozen account must not freeze this application.
    error_of(api.step_code(QStringLiteral("t"), QStringLiteral("1")));
    EXPECT_FALSE(qv::state::freeze_state().frozen());
}

TEST_F(SigninClientTest, NoConnectionIsStatusZeroAndLogsNoNonce)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read before closing, since a closed server has no port to report. Nothing listens there
    // afterwards, so connecting fails.
    const quint16 port = closed.serverPort();
    closed.close();
    AuthApiClient api(QStringLiteral("http://127.0.0.1:%1").arg(port), std::chrono::milliseconds(3000));
    // Has to be in place before the first request, or its warnings would be missed.
    async::test::LogCapture log(qv::log::get("qv_term_desktop.api.errors"));
    const QString nonce = QStringLiteral("SECRETnonce0123456789abcdefghijk");
    const auto poll = failure<api::ApiError>(api.poll(nonce));
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->status(), 0);
    const auto reg = failure<api::ApiError>(api.register_nonce(nonce, Json::object()));
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->status(), 0);
    EXPECT_FALSE(poll->detail().contains(nonce));
    const auto warnings = log.at(spdlog::level::warn);
    // Without this check the loop below would pass on an empty log and prove nothing.
    ASSERT_FALSE(warnings.empty());
    for (const auto& line : warnings) {
        EXPECT_EQ(line.find(nonce.toStdString()), std::string::npos) << line;
        // The poll sends the nonce in the query, so a logged address must end before the "?"; this
        // also catches a nonce that was written in encoded form.
        EXPECT_EQ(line.find("?"), std::string::npos) << line;
    }
}

TEST_F(SigninClientTest, SilentServerAndOversizedReplyAreNoAnswer)
{
    // A limit of 300 ms lets the silent server run into the timeout quickly. The second client
    // gets 5 seconds, so that the size of the reply and not the clock ends its request.
    AuthApiClient api(base(), std::chrono::milliseconds(300));
    server.route("GET", "/auth/poll", HttpResponse::no_answer());
    const auto silent = failure<api::ApiError>(api.poll(QStringLiteral("n")));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->status(), 0);

    AuthApiClient big(base(), std::chrono::milliseconds(5000));
    // JSON allows blanks before the value, so this reply would be a valid profile if it were read
    // to the end. Its length, ten bytes and a profile above the limit, is the one thing wrong with
    // it.
    server.route("GET", "/auth/me", HttpResponse::json(QByteArray(MAX_REPLY_BYTES + 10, ' ') + PROFILE));
    const auto large = failure<api::ApiError>(big.me(QStringLiteral("tok")));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status(), 0);
}

TEST_F(SigninClientTest, SignInGoesOnlyOverHttpsOrToThisComputer)
{
    // Every step is refused before anything is sent, also those that carry no token: the
    // nonce and the token the poll hands out would travel in the clear.
    for (const char* address : {"http://example.invalid", "http://10.0.0.1:8080", "ftp://example.invalid"}) {
        SCOPED_TRACE(address);
        // An address in a private network is still another computer, so it is refused like a
        // public one; ftp is refused for its scheme.
        AuthApiClient api(QString::fromLatin1(address), std::chrono::milliseconds(2000));
        // The calls are a cross-section: registering and polling with the nonce, a step with a
        // ticket, and a profile request with the token.
        const std::exception_ptr errors[] = {
            error_of(api.register_nonce(QStringLiteral("n-1"), Json::object())),
            error_of(api.poll(QStringLiteral("n-1"))),
            error_of(api.step_code(QStringLiteral("t"), QStringLiteral("1"))),
            error_of(api.me(QStringLiteral("tok"))),
        };
        for (const std::exception_ptr& error : errors) {
            try {
                std::rethrow_exception(error);
            } catch (const api::ApiError& refused) {
                EXPECT_EQ(refused.status(), 0);
                // Status 0 alone would also fit a failed connection; the text shows that the
                // address itself was the reason.
                EXPECT_EQ(refused.detail(), qv::t(u"common.insecure_address"));
            } catch (...) {
                ADD_FAILURE() << "not an ApiError";
            }
        }
    }
    // Plain http to this computer (the stand-in, a tunnel's local end) still works.
    server.route("GET", "/auth/poll", HttpResponse::json(R"({"status":"pending"})"));
    EXPECT_NO_THROW(run(client().poll(QStringLiteral("n"))));
}

// Replies nested 50,000 levels deep (100 KB) to each way the client reads a reply: a record
// passes over a deep member it does not know, a reply kept as a tree refuses the depth first, a
// refusal reads no code out of it.
TEST_F(SigninClientTest, DeepRepliesAreSkippedOrRefusedOnEveryReaderPath)
{
    // The brackets are balanced, 50,000 opening and 50,000 closing, so the text is valid JSON and
    // its depth is the only difficulty.
    const QByteArray deep = QByteArray(50000, '[') + QByteArray(50000, ']');
    // Turns each way a call can end into a word, so one table can compare successes and failures.
    // StepRefused stands before ApiError, its base, or the two could not be told apart. For a
    // validation error the broken rule is returned.
    const auto outcome_of = [](async::Task<> task) -> std::string {
        try {
            run(std::move(task));
            return "read";
        } catch (const StepRefused&) {
            return "step refused";
        } catch (const wire::ValidationError& e) {
            return e.rule();
        } catch (const api::ApiError& e) {
            return "refused " + std::to_string(e.status());
        }
    };
    struct Case {
        const char* name;
        QByteArray method;
        QString path;
        HttpResponse response;
        std::function<async::Task<>(AuthApiClient&)> call;
        std::string outcome;
    };
    // The first two rows send the same body. The poll skips the deep member and reads the status
    // behind it, while the code step refuses the depth and ends with the rule "missing". In the
    // refusals the HTTP status survives, but "bad_email" is not read out of the deep body, so the
    // outcome is a plain ApiError and not "step refused".
    const Case cases[] = {
        {"poll record", "GET", "/auth/poll", HttpResponse::json("{\"a\": " + deep + ", \"status\": \"pending\"}"),
         [](AuthApiClient& c) -> async::Task<> { co_await c.poll(QStringLiteral("n-1")); }, "read"},
        {"step answer read as a tree first", "POST", "/auth/step/code",
         HttpResponse::json("{\"a\": " + deep + ", \"status\": \"pending\"}"),
         [](AuthApiClient& c) -> async::Task<> { co_await c.step_code(QStringLiteral("t-1"), QStringLiteral("1")); },
         "missing"},
        {"step refusal", "POST", "/auth/step/email",
         HttpResponse::json("{\"a\": " + deep + ", \"code\": \"bad_email\"}", 400),
         [](AuthApiClient& c) -> async::Task<> {
             co_await c.step_email(QStringLiteral("t-1"), QStringLiteral("a@b.c"));
         },
         "refused 400"},
        {"profile refusal", "GET", "/auth/me", HttpResponse::json("{\"detail\": " + deep + "}", 401),
         [](AuthApiClient& c) -> async::Task<> { co_await c.me(QStringLiteral("tok-123456789")); }, "refused 401"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route(c.method, c.path, c.response);
        // The task holds a reference to this client; outcome_of() runs it to its end while the
        // client is still alive.
        auto api = client();
        EXPECT_EQ(outcome_of(c.call(api)), c.outcome);
    }
}
