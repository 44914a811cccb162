/*
 * Drives the sealing of an exchange key and its delivery: ask for the passcode, seal, send, and
 * after a refusal try another envelope or seal again for a refreshed route. The fixture plays both
 * ends: context() supplies a scripted prompt, the route book and counters, and the server answers
 * a key test by which signer can open the envelope. Tests set answers and routes first, build a
 * context after that, run the call to its end and compare the counts. The last test covers keys
 * sent without an envelope.
 */
#include "qv_term_desktop/screens/connections/sealed_calls.h"

#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "runtime/signing/flows_fixture.h"

#include <gtest/gtest.h>

namespace qv::screens::connections {
namespace {

using contracts::AccountTestResult;
using signing::test::FlowsTest;
using signing::test::refusal;
using signing::test::ServiceSigner;
using testkit::HttpResponse;
using testkit::RecordedRequest;

// The labels matter too: a missing api_secret is reported to the user as “API secret”.
const Descriptors FIELDS{{QStringLiteral("api_key"), QStringLiteral("API key"), false},
                         {QStringLiteral("api_secret"), QStringLiteral("API secret"), true}};
const KeyTexts TEXTS{{QStringLiteral("api_key"), QStringLiteral("pub")},
                     {QStringLiteral("api_secret"), QStringLiteral("sec")}};

// The service side of a key test: each envelope is judged by the signer that can open it.
class SealedCallsTest : public FlowsTest {
protected:
    SealedCallsTest()
    {
        // The expected texts below are English, so the language is pinned here.
        i18n::set_language(QStringLiteral("en"));
        // The handler reads answers when a request arrives, so a test can fill them after the
        // fixture is built.
        server.route("POST", QStringLiteral("/accounts/test"), [this](const RecordedRequest& r) {
            const auto body = signing::test::body_of(r);
            const QString envelope = QString::fromStdString(body.value("envelope", std::string()));
            // Order counts: the first listed signer that opens the envelope decides the answer.
            for (const auto& [signer, answer] : answers) {
                if (signer->open(envelope)) {
                    return answer;
                }
            }
            // An envelope that no listed signer can open is refused as unknown_key, the refusal
            // that sends the caller on to another key.
            return refusal(400, "envelope_refused", "unknown_key");
        });
    }

    // Takes the bare pointer of the current book. hold_routes() replaces that book, so a context
    // built before it must not be used afterwards.
    SealContext context()
    {
        signing::PasscodePrompt prompt = [this](QObject*, QString purpose) -> async::Task<signing::PromptOutcome> {
            asked.append(purpose);
            signing::PromptOutcome outcome{passcode, false};
            // Queued outcomes are used up first; after them each prompt is answered with the
            // fixture's passcode.
            if (!prompts.empty()) {
                outcome = prompts.front();
                prompts.pop_front();
            }
            co_return outcome;
        };
        SealContext c;
        c.sealer = signing::make_sealer(
            lock, sealing, std::move(prompt), [this] { ++signed_out; }, book.get());
        c.book = book.get();
        c.api = &api;
        c.status = [this](const QString& text) { statuses.append(text); };
        c.route_checked = [this] { ++route_checks; };
        c.exchange = QStringLiteral("bybit");
        c.texts = TEXTS;
        c.descriptors = FIELDS;
        return c;
    }

    // Builds the request from the same texts and fields that context() hands over, then adds the
    // envelope it is called with.
    SendSealed<AccountTestResult> send_test()
    {
        return [this](QString envelope) -> async::Task<AccountTestResult> {
            const auto input = with_envelope(build_test_input(QStringLiteral("bybit"), TEXTS, FIELDS), envelope);
            co_return co_await api.test_account(input);
        };
    }

    void hold_routes(const QList<const ServiceSigner*>& signers, const QList<std::pair<const char*, int>>& routes)
    {
        serve_routes(signers, routes);
        book = std::make_unique<signing::RegistryBook>(make_book());
        // A failed ASSERT leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(run(book->refresh(api)));
    }

    // The text of the refusal a call ended with, or "<none>".
    template <class Task>
    QString refusal_of(Task task)
    {
        // Only an ApiError counts as a refusal. Any other exception passes through and fails the
        // test.
        try {
            run(std::move(task));
        } catch (const api::ApiError& e) {
            return e.detail();
        }
        return QStringLiteral("<none>");
    }

    static HttpResponse ok_result() { return HttpResponse::json(R"({"ok": true, "detail": "fine"})"); }

    QList<std::pair<const ServiceSigner*, HttpResponse>> answers;
    QStringList statuses;
    int route_checks = 0;
};

TEST_F(SealedCallsTest, AnUnknownFirstEnvelopeGivesWayToTheNext)
{
    ServiceSigner development;
    // The list order is the order of trying: the built-in signer refuses its envelope, then the
    // one for the development signer is sent.
    default_envelopes = {builtin.envelope, development.envelope};
    answers = {{&builtin, refusal(400, "envelope_refused", "unknown_key")}, {&development, ok_result()}};
    const auto sealed = run(sealed_call<AccountTestResult>(context(), send_test()));
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealed->reply.ok);
    EXPECT_TRUE(development.open(sealed->envelope));
    // One passcode covers both tries, and the second try writes no new status.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(statuses, QStringList{QStringLiteral("Encrypting the key…")});
}

TEST_F(SealedCallsTest, AChangedSignerKeyIsSealedForOnceMore)
{
    ServiceSigner old_key(QStringLiteral("eu")), new_key(QStringLiteral("eu"));
    hold_routes({&old_key}, {{"bybit", 0}});
    // Only the new key is listed, so an envelope sealed for the old one falls through to
    // unknown_key.
    answers = {{&new_key, ok_result()}};
    // The service has moved on to the signer's new key.
    serve_routes({&new_key}, {{"bybit", 0}}, 2);
    const auto sealed = run(sealed_call<AccountTestResult>(context(), send_test()));
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(new_key.open(sealed->envelope));
    // One prompt for each sealing, the old key and then the new one, with a single route check in
    // between.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(route_checks, 1);
}

TEST_F(SealedCallsTest, TheSameSignerKeyOrNoRouteAfterRefreshMakesTheRefusalFinal)
{
    ServiceSigner eu(QStringLiteral("eu"));
    hold_routes({&eu}, {{"bybit", 0}});
    answers = {{&eu, refusal(400, "envelope_refused", "unknown_key")}};
    EXPECT_EQ(refusal_of(sealed_call<AccountTestResult>(context(), send_test())),
              QStringLiteral("Update the app: this version cannot pass the key to the server"));
    // The refreshed registry still names the same key, so sealing again could not help: the
    // refusal stands and no second prompt appears.
    EXPECT_EQ(asked.size(), 1);

    // Now the refresh leaves bybit without a route, so there is no key to seal for. The call ends
    // after its one prompt, which takes the total from 1 to 2.
    serve_routes({&eu}, {{"okx", 0}}, 2);
    EXPECT_NE(refusal_of(sealed_call<AccountTestResult>(context(), send_test())), QStringLiteral("<none>"));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(route_checks, 2);
    EXPECT_EQ(book->current()->signer_for(QStringLiteral("bybit")), nullptr);
}

TEST_F(SealedCallsTest, ASaveReusesTheTestEnvelopeUnlessItIsStaleOrUnknown)
{
    answers = {{&builtin, ok_result()}};
    const auto tested = run(sealed_call<AccountTestResult>(context(), send_test()));
    ASSERT_TRUE(tested);
    EXPECT_EQ(asked.size(), 1);

    // Reused as it is: no new prompt.
    const auto reused = run(sealed_create<AccountTestResult>(context(), tested->envelope, send_test()));
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->envelope, tested->envelope);
    EXPECT_EQ(asked.size(), 1);

    // Both reasons are about the envelope and not about the exchange key, so sealing afresh can
    // cure them.
    for (const char* reason : {"stale", "unknown_key"}) {
        int sent = 0;
        const SendSealed<AccountTestResult> send =
            [&, held = tested->envelope](QString envelope) -> async::Task<AccountTestResult> {
            // sent is captured by reference, which holds because run() finishes the task within
            // this pass of the loop.
            ++sent;
            if (envelope == held) {
                throw api::ApiError(
                    400, QStringLiteral("refused"),
                    nlohmann::ordered_json{{"code", "envelope_refused"}, {"params", {{"reason", reason}}}});
            }
            co_return AccountTestResult{true};
        };
        const int before = int(asked.size());
        const auto fresh = run(sealed_create<AccountTestResult>(context(), tested->envelope, send));
        ASSERT_TRUE(fresh) << reason;
        EXPECT_NE(fresh->envelope, tested->envelope) << reason;
        // The held envelope goes out first without a prompt. Its refusal leads to one prompt and a
        // second send, so asked grows by 1 and sent ends at 2.
        EXPECT_EQ(int(asked.size()), before + 1) << reason;
        EXPECT_EQ(sent, 2) << reason;
    }

    // Any other refusal of the held envelope ends the save without a prompt.
    const SendSealed<AccountTestResult> refused = [](QString) -> async::Task<AccountTestResult> {
        throw api::ApiError(400, QStringLiteral("consents required"));
        // Never reached, but co_return is what makes this lambda a coroutine, so the error is
        // thrown inside the task and not while it is being created.
        co_return AccountTestResult{};
    };
    const int before = int(asked.size());
    EXPECT_EQ(refusal_of(sealed_create<AccountTestResult>(context(), tested->envelope, refused)),
              QStringLiteral("consents required"));
    EXPECT_EQ(int(asked.size()), before);
}

TEST_F(SealedCallsTest, NothingIsSentWhenNothingIsSealed)
{
    // A prompt that ends without a passcode stops the call quietly: no reply, no error, and the
    // status text is blanked.
    prompts.push_back({std::nullopt, false});
    EXPECT_FALSE(run(sealed_call<AccountTestResult>(context(), send_test())));
    EXPECT_EQ(statuses.last(), QString());

    ServiceSigner eu(QStringLiteral("eu"));
    // The book has a route for okx only, so bybit cannot be sealed for.
    hold_routes({&eu}, {{"okx", 0}});
    EXPECT_FALSE(run(sealed_call<AccountTestResult>(context(), send_test())));
    EXPECT_EQ(statuses.last(), QStringLiteral("Connections to this exchange are not accepted right now"));

    SealContext missing = context();
    // The book still lacks a route for bybit, yet the message is about the form: the fields are
    // checked ahead of the route.
    missing.texts.remove(QStringLiteral("api_secret"));
    EXPECT_FALSE(run(sealed_call<AccountTestResult>(missing, send_test())));
    EXPECT_EQ(statuses.last(), QStringLiteral("Check the form — Fill in the field “API secret”"));
    // Covers all three cases above, as the recorded requests add up over the test.
    EXPECT_TRUE(requests("POST", QStringLiteral("/accounts/test")).isEmpty());
}

TEST(PlainKeys, TravelOnlyOverHttpsOrToLoopback)
{
    EXPECT_TRUE(plain_keys_allowed(QStringLiteral("https://gateway.example")));
    EXPECT_TRUE(plain_keys_allowed(QStringLiteral("http://127.0.0.1:8900")));
    // A port and a path after the loopback host make no difference.
    EXPECT_TRUE(plain_keys_allowed(QStringLiteral("http://localhost:8900/api")));
    EXPECT_FALSE(plain_keys_allowed(QStringLiteral("http://gateway.example")));
    EXPECT_FALSE(plain_keys_allowed(QStringLiteral("http://192.0.2.7")));
    // Loopback alone is not enough; the scheme has to be http or https.
    EXPECT_FALSE(plain_keys_allowed(QStringLiteral("ftp://127.0.0.1")));
}

}  // namespace
}  // namespace qv::screens::connections
