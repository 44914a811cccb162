/*
 * Seals an exchange key for the signers that should hold it, then opens the envelopes with those
 * signers' private keys to show who can read them. A held registry's route picks one signer; with
 * no registry, the built-in envelope keys are used in order. A test sets up routes or default
 * keys, queues prompt outcomes and calls seal, then checks the purposes asked, the sign-outs and
 * the key uses. Two tests without the fixture cover reading refusals and choosing the built-in
 * keys.
 */
#include "qv_term_desktop/runtime/signing/key_sealer.h"

#include "flows_fixture.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/config/build_settings.h"
#include "qv_term_desktop/runtime/identity/sealing.h"

#include <gtest/gtest.h>

namespace qv::signing::test {
namespace {

// Has no passphrase, so the sealed body has to show it as an explicit null.
const identity::ExchangeKey KEY{QStringLiteral("pub"), QStringLiteral("sec"), std::nullopt};

class KeySealerTest : public FlowsTest {
protected:
    // Must run before seal(), since sealer() takes the book pointer at that moment. The fatal
    // assertion needs a void function and leaves just this helper, not the calling test.
    void hold_routes(const QList<const ServiceSigner*>& signers, const QList<std::pair<const char*, int>>& routes)
    {
        serve_routes(signers, routes);
        book = std::make_unique<RegistryBook>(make_book());
        ASSERT_TRUE(run(book->refresh(api)));
    }

    Sealer sealer()
    {
        PasscodePrompt prompt = [this](QObject*, QString purpose) -> async::Task<PromptOutcome> {
            asked.append(purpose);
            PromptOutcome outcome;
            if (!prompts.empty()) {
                outcome = prompts.front();
                prompts.pop_front();
            }
            co_return outcome;
        };
        // The book is null unless hold_routes ran, which is how a test selects the case without a
        // registry.
        return make_sealer(
            lock, sealing, std::move(prompt), [this] { ++signed_out; }, book.get());
    }

    std::optional<QList<QString>> seal(const char* exchange)
    {
        // The temporary sealer lives until the end of the full expression, so it outlasts the task
        // that run() drives to completion.
        return run(sealer()(nullptr, QString::fromLatin1(exchange), KEY));
    }
};

TEST_F(KeySealerTest, ARoutedExchangeIsSealedOnceForItsSigner)
{
    ServiceSigner eu(QStringLiteral("eu")), us(QStringLiteral("us"));
    // Index 1 routes bybit to us, so eu is listed in the registry yet must be unable to open the
    // result.
    hold_routes({&eu, &us}, {{"bybit", 1}});
    prompts.push_back({passcode, false});
    const auto envelopes = seal("bybit");
    ASSERT_TRUE(envelopes);
    ASSERT_EQ(envelopes->size(), 1);
    EXPECT_FALSE(eu.open(envelopes->first()));
    const auto body = us.open(envelopes->first());
    ASSERT_TRUE(body);
    // The canonical text has no spaces and a fixed member order, so a fragment of two neighbouring
    // members can be searched for directly.
    const std::string opened = identity::canonical(*body).toStdString();
    EXPECT_NE(opened.find(R"("api_key":"pub","api_secret":"sec")"), std::string::npos) << opened;
    EXPECT_NE(opened.find(R"("exchange":"bybit","passphrase":null)"), std::string::npos) << opened;
    EXPECT_EQ(asked, QStringList{QStringLiteral("passcode.confirm.key")});
}

TEST_F(KeySealerTest, AHeldRegistryWithoutRouteRefusesBeforeAnyPrompt)
{
    ServiceSigner eu(QStringLiteral("eu"));
    hold_routes({&eu}, {{"okx", 0}});
    // A good passcode is waiting, so an empty `asked` shows that the refusal came before the
    // prompt and not from a failed one.
    prompts.push_back({passcode, false});
    try {
        seal("bybit");
        ADD_FAILURE() << "sealed without a route";
    } catch (const NoRoute& e) {
        EXPECT_EQ(e.exchange(), QStringLiteral("bybit"));
    }
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(key_uses(), 0);
}

TEST_F(KeySealerTest, WithoutRegistryEveryBuiltInKeyGetsItsEnvelopeInOrder)
{
    ServiceSigner development;
    // Both keys go in after the fixture was built; the sealing's callback picks up the new list.
    default_envelopes = {builtin.envelope, development.envelope};
    prompts.push_back({passcode, false});
    const auto envelopes = seal("bybit");
    ASSERT_TRUE(envelopes);
    ASSERT_EQ(envelopes->size(), 2);
    // Each signer opens the envelope at its own key's index, which pins the order as well as the
    // count.
    EXPECT_TRUE(builtin.open((*envelopes)[0]));
    EXPECT_TRUE(development.open((*envelopes)[1]));
}

TEST_F(KeySealerTest, AClosedPromptSealsNothingAndALockOutSignsOutOnce)
{
    // No passcode and a false flag is a prompt that was closed; the same with a true flag is a
    // lock-out, and that one calls the sign-out callback. Neither derives the device key.
    prompts.push_back({std::nullopt, false});
    EXPECT_FALSE(seal("bybit"));
    EXPECT_EQ(signed_out, 0);
    prompts.push_back({std::nullopt, true});
    EXPECT_FALSE(seal("bybit"));
    EXPECT_EQ(signed_out, 1);
    EXPECT_EQ(key_uses(), 0);
}

TEST(EnvelopeRefusals, ReasonOnlyForEnvelopeRefusals)
{
    using J = nlohmann::ordered_json;
    struct Case {
        J payload;
        std::optional<QString> reason;
    };
    // Three results are told apart: the reason's text, a null string for an envelope refusal whose
    // reason is absent or not text, and no value for any other refusal. QString's comparison
    // treats null and empty as equal, so the second result may be either.
    const Case cases[] = {
        {J{{"code", "envelope_refused"}, {"params", {{"reason", "stale"}}}}, QStringLiteral("stale")},
        {J{{"code", "envelope_refused"}}, QString()},
        {J{{"code", "envelope_refused"}, {"params", {{"reason", 5}}}}, QString()},
        {J{{"code", "device_refused"}, {"params", {{"reason", "unknown_key"}}}}, std::nullopt},
        {J::object(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refused_reason(api::ApiError(400, QStringLiteral("x"), c.payload)), c.reason) << c.payload.dump();
    }
}

TEST(ConnectionEnvelopeKeys, TheDevelopmentKeyOnlyWhenAskedAndNeverTowardTheGateway)
{
    const QList<identity::SignerKey> production{{QStringLiteral("p"), QStringLiteral("P")}};
    const QList<identity::SignerKey> development{{QStringLiteral("d"), QStringLiteral("D")}};
    const QString local = QStringLiteral("http://127.0.0.1:8900");
    const QString gateway = QString::fromLatin1(config::GATEWAY_URL) + QStringLiteral("/api");
    // The development key is appended after the production one just when the second flag is set,
    // the first is not and the address is not the gateway's. The four lines change one condition
    // at a time.
    EXPECT_EQ(connection_envelope_keys(production, development, false, false, local), production);
    EXPECT_EQ(connection_envelope_keys(production, development, false, true, local), production + development);
    EXPECT_EQ(connection_envelope_keys(production, development, true, true, local), production);
    EXPECT_EQ(connection_envelope_keys(production, development, false, true, gateway), production);
}

}  // namespace
}  // namespace qv::signing::test
