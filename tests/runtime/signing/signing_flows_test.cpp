/*
 * Runs the signing flows against a scripted server and the fixture's device key, then reads back
 * the recorded requests to check which mandates went out. Routes are set first, the flow runs to
 * its end, and only then are the requests, the key uses and the prompts looked at.
 * clear_requests() separates the phases of one test, while key_uses() keeps counting across them.
 * One rule of arithmetic links the cases: a mandate carries the binding's current version plus
 * one, and a refusal with old_version makes a flow read the binding again and sign once more. The
 * caller hands in the passcode, so signing itself is expected to raise no prompt.
 */
#include "flows_fixture.h"

#include "qv_term_desktop/runtime/signing/signing_flows.h"
#include "qv_term_desktop/runtime/signing/signing_texts.h"

namespace qv::signing::test {
namespace {

class SigningFlowsTest : public FlowsTest {
protected:
    // The mandate a request carries ({"mandate": text, "sig": ...} at `path` in the body), after
    // checking that the device key signed exactly that text.
    Json mandate_in(const Json& holder)
    {
        // The signature covers these exact characters. Parsing and writing the JSON again could
        // change spacing or key order, and the digest would no longer match, so the text is
        // checked first and parsed last.
        const std::string text = holder.at("mandate").get<std::string>();
        const QByteArray sig = QByteArray::fromBase64(QByteArray::fromStdString(holder.at("sig").get<std::string>()));
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. A bad
        // signature is therefore recorded and the text is still parsed.
        EXPECT_TRUE(
            identity::ecdsa_verify(device.info()->point, identity::sha256(QByteArray::fromStdString(text)), sig))
            << text;
        return Json::parse(text);
    }

    // The saved binding as the service returns it after taking a mandate of that version.
    HttpResponse saved_with(long long version)
    {
        // Works on a copy, so stored keeps version 2 and can still be passed to a flow as the
        // outdated binding.
        auto saved = stored;
        saved.mandate_version = version;
        saved.mandate_receipts = {builtin.accepted(saved.id, version, 2)};
        return model_reply(saved);
    }

    // Path of the stored binding with rest appended as it stands: u"/mandate" gives
    // /strategies/<id>/mandate, and the default gives the binding's own path, used for both GET
    // and PUT.
    QString strategy(QStringView rest = {}) const
    {
        return QStringLiteral("/strategies/") + text_of(stored.id) + rest.toString();
    }

    // A binding on connection 4 counts as having nothing to sign, which the tests use as the
    // unkeyed case.
    Accounts accounts{connection(1), connection(2), connection(4, false, std::nullopt)};
    Instruments instruments{instrument(101), instrument(102, "okx", "BTC-USDT")};
    // Held at mandate version 2, so the first mandate signed for it must be version 3.
    contracts::BindingDetail stored = binding(1, 2, 2);
    std::unique_ptr<DeviceSigner> signer = make_signer();
};

TEST_F(SigningFlowsTest, SignSavedSendsTheNextMandate)
{
    stored.leverage_a = dec("3");
    // The reply is fixed in advance, so a 3 in the result does not prove what was signed. The
    // mandate's own version is read from the request below.
    server.route("PUT", strategy(u"/mandate"), saved_with(3));
    const auto result = run(sign_saved(api, *signer, passcode, stored, accounts, instruments));
    EXPECT_EQ(result.mandate_version, 3);
    ASSERT_EQ(server.requests().size(), 1);
    const Json mandate = mandate_in(body_of(server.last_request()));
    EXPECT_EQ(mandate["version"], 3);
    EXPECT_EQ(mandate["binding"], text_of(stored.id).toStdString());
    ASSERT_EQ(mandate["legs"].size(), 2);
    EXPECT_EQ(mandate["legs"][0]["key"], "ref1");
    EXPECT_EQ(mandate["legs"][0]["max_leverage"], "3");
    EXPECT_EQ(mandate["legs"][1]["symbol"], "BTC-USDT");
    EXPECT_EQ(mandate["device"], device.info()->public_b64().toStdString());
    EXPECT_EQ(key_uses(), 1);
    EXPECT_TRUE(asked.isEmpty());  // the caller asked for the passcode already

    // Nothing keyed: the binding comes back as it was, and nothing is sent or signed.
    server.clear_requests();
    // Version 2 has to stay 2 here: a binding that needs no mandate must not move its version on.
    const auto unkeyed = binding(4, 0, 2);
    EXPECT_EQ(run(sign_saved(api, *signer, passcode, unkeyed, accounts, instruments)).mandate_version, 2);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(key_uses(), 1);
}

TEST_F(SigningFlowsTest, OneRetryOnAnOldVersion)
{
    // The service has moved on to version 5 while the caller still holds 2. The first attempt
    // signs 2 + 1 = 3 and is refused, then the retry reads this copy and signs 5 + 1 = 6.
    auto fresh = stored;
    fresh.mandate_version = 5;
    server.route("GET", strategy(), model_reply(fresh));
    // The listed replies are used up in order, one for each PUT.
    server.route("PUT", strategy(u"/mandate"),
                 QList<HttpResponse>{refusal(409, "mandate_refused", "old_version"), saved_with(6)});
    EXPECT_EQ(run(sign_saved(api, *signer, passcode, stored, accounts, instruments)).mandate_version, 6);
    const auto puts = requests("PUT", strategy(u"/mandate"));
    ASSERT_EQ(puts.size(), 2);
    EXPECT_EQ(requests("GET", strategy()).size(), 1);
    EXPECT_EQ(mandate_in(body_of(puts[0]))["version"], 3);
    EXPECT_EQ(mandate_in(body_of(puts[1]))["version"], 6);  // from the fresh copy
    // The version is part of the signed text, so the retry cannot reuse the first signature and
    // costs a second key use.
    EXPECT_EQ(key_uses(), 2);
    EXPECT_TRUE(asked.isEmpty());

    // A second refusal reaches the caller, and no third attempt is made.
    server.clear_requests();
    // A single reply answers each PUT on the path, so both attempts are refused. The GET route set
    // above stays in force, because clear_requests() drops only what was recorded.
    server.route("PUT", strategy(u"/mandate"), refusal(409, "mandate_refused", "old_version"));
    const auto error =
        task_test::failure<api::ApiError>(sign_saved(api, *signer, passcode, stored, accounts, instruments));
    ASSERT_TRUE(error);
    EXPECT_EQ(refusal_reason(*error), QStringLiteral("old_version"));
    EXPECT_EQ(requests("PUT", strategy(u"/mandate")).size(), 2);
    EXPECT_EQ(requests("GET", strategy()).size(), 1);

    // Any other refusal is not retried.
    server.clear_requests();
    // The status and the code are the same as before and only the reason differs, so it is the
    // reason that decides about a retry. One request in all also means that no fresh copy was
    // read.
    server.route("PUT", strategy(u"/mandate"), refusal(409, "mandate_refused", "no_owner"));
    const auto other =
        task_test::failure<api::ApiError>(sign_saved(api, *signer, passcode, stored, accounts, instruments));
    ASSERT_TRUE(other);
    EXPECT_TRUE(no_owner(*other));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(SigningFlowsTest, AGapSendsNothing)
{
    // Differs from connection 4 in its second argument, and that turns the absent key from a leg
    // to pass over into a failure.
    accounts.append(connection(6, true, std::nullopt));
    const auto gap =
        task_test::failure<MandateGap>(sign_saved(api, *signer, passcode, binding(6, 2, 1), accounts, instruments));
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->reason, QStringLiteral("no_key"));
    EXPECT_EQ(failure_text(*gap),
              QStringLiteral("A leg's connection has no key — choose another connection for the leg"));
    // The gap is found while the mandate is put together, before signing and sending, so neither
    // the key nor the service is reached.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(key_uses(), 0);
}

TEST_F(SigningFlowsTest, SaveSignedCarriesTheMandateInTheConfiguration)
{
    // The edits make the configuration differ from stored. Leg B's limit of 2 in the mandate shows
    // that the legs are signed as they are about to be saved, not as they were.
    auto config = config_of(stored);
    config.name = QStringLiteral("renamed");
    config.leverage_b = dec("2");
    auto fresh = stored;
    // Only the version is taken from this copy: 7 + 1 = 8.
    fresh.mandate_version = 7;
    server.route("GET", strategy(), model_reply(fresh));
    server.route("PUT", strategy(), QList<HttpResponse>{refusal(409, "mandate_refused", "old_version"), saved_with(8)});
    EXPECT_EQ(run(save_signed(api, *signer, passcode, stored, config, accounts, instruments)).mandate_version, 8);
    const auto puts = requests("PUT", strategy());
    ASSERT_EQ(puts.size(), 2);
    // The second body is the one worth reading, since a retry that rebuilt the configuration from
    // the fresh copy would lose the new name and leverage.
    const Json last = body_of(puts[1]);
    EXPECT_EQ(last["name"], "renamed");
    const Json mandate = mandate_in(last["mandate"]);
    EXPECT_EQ(mandate["version"], 8);
    EXPECT_EQ(mandate["legs"][1]["max_leverage"], "2");
    EXPECT_EQ(key_uses(), 2);

    // Without keyed legs it is a plain update, whatever the binding's state.
    server.clear_requests();
    server.route("PUT", strategy(), saved_with(2));
    // stored still has keyed legs, but the configuration does not, and the configuration is what
    // decides.
    auto plain = config_of(binding(4, 0, 2));
    // A mandate left over in the configuration must not travel on: the body has to carry null in
    // its place.
    plain.mandate = contracts::MandateInput{QStringLiteral("stale"), QStringLiteral("stale")};
    run(save_signed(api, *signer, passcode, stored, plain, accounts, instruments));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(body_of(server.last_request())["mandate"].is_null());
    EXPECT_EQ(key_uses(), 2);
}

TEST_F(SigningFlowsTest, RevocationsAreSignedInOneKeyUse)
{
    EXPECT_TRUE(run(revokes(*signer, passcode, {})).isEmpty());
    EXPECT_EQ(key_uses(), 0);

    // Results are looked up by binding id, so each binding needs its own for three entries to come
    // back.
    auto second = binding(1, 2);
    second.id = id_of(901);
    // Unlike sign_saved(), revokes() signs for a binding without keyed legs too.
    auto third = binding(4, 0, 9);
    third.id = id_of(902);
    const auto signed_ = run(revokes(*signer, passcode, {stored, second, third}));
    EXPECT_EQ(key_uses(), 1);
    ASSERT_EQ(signed_.size(), 3);
    // Each is the binding's version plus one: 2 gives 3, a binding made without a version gives 1,
    // and 9 gives 10.
    const std::vector<std::pair<QUuid, int>> versions = {{stored.id, 3}, {second.id, 1}, {third.id, 10}};
    for (const auto& [id, version] : versions) {
        const auto& input = signed_.value(id);
        // Wrapped in the shape a request body has, so that the signature check in mandate_in()
        // serves here as well.
        const Json mandate =
            mandate_in(Json{{"mandate", input.mandate.toStdString()}, {"sig", input.sig.toStdString()}});
        EXPECT_EQ(mandate["binding"], text_of(id).toStdString());
        EXPECT_EQ(mandate["version"], version);
        // A revocation is an ordinary mandate with the next version and no legs.
        EXPECT_TRUE(mandate["legs"].empty());
    }
}

TEST_F(SigningFlowsTest, ArchiveRenewsItsRevocationOnce)
{
    // Without a revocation no body is sent, and an old version is not renewed.
    server.route("POST", strategy(u"/archive"), refusal(409, "mandate_refused", "old_version"));
    // The passcode is present, so it is the absent revocation alone that rules out a renewal.
    EXPECT_TRUE(task_test::failure<api::ApiError>(archive(api, signer.get(), passcode, stored.id, std::nullopt)));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.last_request().body.isEmpty());

    server.clear_requests();
    auto fresh = stored;
    fresh.mandate_version = 4;
    server.route("GET", strategy(), model_reply(fresh));
    server.route("POST", strategy(u"/archive"),
                 QList<HttpResponse>{refusal(409, "mandate_refused", "old_version"), HttpResponse::with_status(204)});
    // Signed from version 2 and so carrying 3, while the service is already at 4. archive() is
    // refused once, reads the binding and signs 4 + 1 = 5 by itself.
    const auto first = run(revokes(*signer, passcode, {stored})).value(stored.id);
    run(archive(api, signer.get(), passcode, stored.id, first));
    const auto posts = requests("POST", strategy(u"/archive"));
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(mandate_in(body_of(posts[0]))["version"], 3);
    EXPECT_EQ(mandate_in(body_of(posts[1]))["version"], 5);
    EXPECT_EQ(requests("GET", strategy()).size(), 1);

    // Without the passcode the refusal goes to the caller.
    server.clear_requests();
    // A renewal needs a new signature and therefore the passcode. Without it the flow stops after
    // the one POST and does not even read the binding.
    server.route("POST", strategy(u"/archive"), refusal(409, "mandate_refused", "old_version"));
    EXPECT_TRUE(task_test::failure<api::ApiError>(archive(api, signer.get(), std::nullopt, stored.id, first)));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(SigningFlowsTest, TrustFetchesTheRegistryAgainOnlyForAMissingNamedSigner)
{
    ServiceSigner eu(QStringLiteral("eu-1")), us(QStringLiteral("us-1"));
    signer = make_signer(true);
    serve_registry({&eu});
    const auto registry_gets = [&] { return requests("GET", QStringLiteral("/signers/registry")).size(); };

    // An unnamed signer resolves to the built-in receipt key, yet the first call still fetches the
    // registry. The two calls after it are answered from the held copy, so the count stays at 1.
    auto keys = run(trust(api, *signer, {std::nullopt}));
    EXPECT_EQ(registry_gets(), 1);
    EXPECT_EQ(keys.of(std::nullopt), QList<SignerKey>{builtin.receipt_key});
    keys = run(trust(api, *signer, {}));
    keys = run(trust(api, *signer, {std::nullopt, QStringLiteral("eu-1")}));
    EXPECT_EQ(registry_gets(), 1);
    EXPECT_EQ(keys.of(QStringLiteral("eu-1")), QList<SignerKey>{eu.receipt_key});

    // A signer the held registry lacks: fetched again, and found there.
    serve_registry({&eu, &us}, 2);
    keys = run(trust(api, *signer, {QStringLiteral("us-1")}));
    EXPECT_EQ(registry_gets(), 2);
    EXPECT_EQ(keys.of(QStringLiteral("us-1")), QList<SignerKey>{us.receipt_key});
}

TEST_F(SigningFlowsTest, ThePromptAndItsLockOut)
{
    // Used up in order, one for each code() call: a passcode entered, a prompt closed, a lock-out.
    // The last two both give the caller nullopt, so only the signed_out count tells them apart.
    prompts = {PromptOutcome{QStringLiteral("k7m2q9"), false}, PromptOutcome{std::nullopt, false},
               PromptOutcome{std::nullopt, true}};
    EXPECT_EQ(run(signer->code(nullptr, QStringLiteral("passcode.confirm.binding"))), QStringLiteral("k7m2q9"));
    EXPECT_EQ(run(signer->code(nullptr, QStringLiteral("passcode.confirm.archive"))), std::nullopt);
    EXPECT_EQ(signed_out, 0);  // closed: nothing more
    EXPECT_EQ(run(signer->code(nullptr, QStringLiteral("passcode.confirm.key"))), std::nullopt);
    EXPECT_EQ(signed_out, 1);  // the tenth wrong passcode signed everything out
    EXPECT_EQ(asked, (QStringList{QStringLiteral("passcode.confirm.binding"),
                                  QStringLiteral("passcode.confirm.archive"), QStringLiteral("passcode.confirm.key")}));
}

TEST_F(SigningFlowsTest, FailureTexts)
{
    server.route("PUT", strategy(u"/mandate"), refusal(409, "mandate_refused", "invalid"));
    const auto refused =
        task_test::failure<api::ApiError>(sign_saved(api, *signer, passcode, stored, accounts, instruments));
    ASSERT_TRUE(refused);
    EXPECT_EQ(failure_text(*refused), QStringLiteral("The signature was not accepted — contact support"));
    EXPECT_FALSE(no_owner(*refused));
    const QString generic =
        QStringLiteral("This computer could not sign. Try again; if it fails again, contact support.");
    // An error without a text of its own falls back to the general sentence, and the message
    // inside it is not shown.
    EXPECT_EQ(failure_text(std::runtime_error("boom")), generic);
    EXPECT_EQ(failure_text(identity::DeviceKeyError(QStringLiteral("broken"))), generic);
    EXPECT_EQ(failure_text(SignersChanged()), QStringLiteral("The list of order executors has changed. Try again"));
    EXPECT_EQ(gap_text(MandateGap(QStringLiteral("odd"))), generic);
    // failure_text() has an answer for unrelated exceptions as well, so this check is what tells a
    // signing error from the rest.
    EXPECT_TRUE(is_sign_failure(SignersChanged()));
    EXPECT_TRUE(is_sign_failure(identity::NoSignerKeys()));
    EXPECT_FALSE(is_sign_failure(std::runtime_error("boom")));
    // Comes last because texts follow the language at the moment of the call, and the ones above
    // are expected in English.
    i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(gap_text(MandateGap(QStringLiteral("no_instrument"))),
              QStringLiteral("Инструмент одной из ног не найден — нажмите «Проверить» у этой ноги"));
}

}  // namespace
}  // namespace qv::signing::test
