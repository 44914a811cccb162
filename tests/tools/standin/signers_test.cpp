// The terminal's own registry, envelope, mandate and receipt code against the signer that the
// stand-in plays with its development keys: the registry the build trusts as the development
// signer's, a sealed key opened and judged, a signed binding confirmed, a signed key delete.

#include "signer_fixture.h"

#include "qv_term_contracts/errors.h"
#include "qv_term_desktop/runtime/config/build_settings.h"
#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "qv_term_desktop/runtime/signing/device_group.h"
#include "qv_term_desktop/runtime/signing/sign_state.h"
#include "qv_term_desktop/runtime/signing/signing_flows.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using identity::SignerKey;
using standin_test::StandinSigner;
using task_test::finish;

// Two books read the same server. The fixture's book holds the development key and domain and
// accepts the registry; the second is built without them and must get nothing.
TEST_F(StandinSigner, PublishesARegistryThatOnlyTheDevelopmentTrustVerifies)
{
    ASSERT_TRUE(trust);
    const signing::RegistryPtr registry = finish(book->refresh(*api));
    ASSERT_TRUE(registry);
    const identity::SignerEntry* route = registry->signer_for(QStringLiteral("binance"));
    // The checks below read through this pointer, so a missing route has to end the test here.
    ASSERT_TRUE(route);
    EXPECT_EQ(route->id, server->signer()->signer().id());
    // The build's development keys are the halves of the stand-in's signer keys.
    EXPECT_EQ(QList<SignerKey>{route->envelope}, identity::development_envelope());
    EXPECT_EQ(QList<SignerKey>{route->receipt}, identity::development_receipt());

    // Without the developer setting the release key is asked for, and the registry is refused.
    EXPECT_FALSE(signing::registry_trust(false, server->base_url()));
    // The last two arguments are left out, so no development key or domain is given. The separate
    // file keeps anything the first book stored from being found here.
    signing::RegistryBook release(config::JsonStore(dir.path() + QStringLiteral("/other.json")),
                                  signing::api_host(server->base_url()));
    EXPECT_FALSE(finish(release.refresh(*api)));
}

// One sealing path feeds two requests, the key test and the creation of a connection. The first
// shows that the envelope was really opened, the second that the account remembers which signer
// holds its key.
TEST_F(StandinSigner, OpensSealedKeysForTheTestAndTheNewConnection)
{
    // The stand-in judges the key it opened: a refused key reads refused only when opened.
    contracts::AccountTestInput test;
    test.exchange = QStringLiteral("binance");
    test.envelope = sealed(test.exchange, QStringLiteral("good-key"));
    EXPECT_TRUE(finish(api->test_account(test)).ok);
    test.envelope = sealed(test.exchange, QStringLiteral("reject-key"));
    // A key that the exchange turns down is an ordinary answer with ok false and a code. An
    // envelope the signer cannot take raises ApiError instead, as the next test shows.
    const contracts::AccountTestResult refused = finish(api->test_account(test));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, QString::fromLatin1(contracts::KEY_REJECTED_BY_EXCHANGE.data()));

    const contracts::AccountView created = sealed_connection(QStringLiteral("Sealed"));
    EXPECT_TRUE(created.has_credential);
    EXPECT_EQ(created.signer, server->signer()->signer().id());
}

// Builds envelopes by hand, because the fixture's sealer offers no way to set an old time or a
// wrong key id. Each bad case differs from the fresh one in a single respect, so the reason can
// only come from that.
TEST_F(StandinSigner, RefusesEnvelopesItCannotTake)
{
    const SignerKey key = server->signer()->signer().envelope_key();
    // Only the key id is filled and the public half is empty, so this value can name a key but not
    // be sealed to. That is why the lambda seals to the real key and swaps the id afterwards.
    const SignerKey other{identity::key_id(identity::ecdsa_new().second), QString()};
    const std::pair<QByteArray, QByteArray> device_key = identity::ecdsa_new();
    const auto envelope = [&](const SignerKey& target, std::int64_t seconds_ago, const char* exchange) {
        identity::JsonValue body = identity::JsonValue::object();
        body.add("exchange", identity::JsonValue::string(exchange));
        body.add("api_key", identity::JsonValue::string("good-key"));
        identity::Instant at = identity::Instant::now_utc();
        // The clock counts microseconds: 3600 seconds become 3,600,000,000, which puts the
        // envelope one hour back. The time must be changed before the draft is made from it.
        at.unix_us -= seconds_ago * 1000000;
        identity::Draft draft = identity::draft_body(key, device_key.second, body, at);
        // The id is replaced before the message is hashed, so the signature is made over the draft
        // as it will be sent.
        draft.kid = target.kid;
        // The signing call takes a list of digests and gives a list of signatures; one goes in, so
        // the first is the one wanted.
        const QByteArray signature =
            identity::ecdsa_sign(device_key.first, {identity::sha256(draft.message())}).first();
        return draft.finish(signature);
    };
    // An empty reason means that the envelope must be accepted.
    const struct {
        const char* what;
        QString envelope;
        std::optional<QString> reason;
    } cases[] = {
        {"fresh", envelope(key, 0, "binance"), std::nullopt},
        {"sealed long ago", envelope(key, 3600, "binance"), QStringLiteral("stale")},
        {"for another key", envelope(other, 0, "binance"), QStringLiteral("unknown_key")},
        {"for another exchange", envelope(key, 0, "okx"), QStringLiteral("invalid")},
        {"not an envelope", QStringLiteral("{\"v\": 1}"), QStringLiteral("invalid")},
    };
    for (const auto& c : cases) {
        contracts::AccountTestInput test;
        // The request names binance in every case, so the envelope made for okx contradicts the
        // request that carries it.
        test.exchange = QStringLiteral("binance");
        test.envelope = c.envelope;
        try {
            finish(api->test_account(test));
            // Reached only when the server accepted the envelope, which is right only for the case
            // without a reason.
            EXPECT_FALSE(c.reason) << c.what;
        } catch (const api::ApiError& error) {
            EXPECT_EQ(signing::refused_reason(error), c.reason) << c.what;
        }
    }
}

// Follows one binding through a new signature and reads its state with different receipts and
// different keys. Only one of these inputs changes at a time, so each UNCONFIRMED has a single
// cause.
TEST_F(StandinSigner, ASignedBindingReadsAsConfirmed)
{
    const QList<contracts::AccountView> accounts = finish(api->accounts());
    const QList<contracts::InstrumentView> instruments = finish(api->instruments());
    const QList<contracts::BindingListView> listed = finish(api->list_strategies());
    ASSERT_FALSE(listed.isEmpty());
    const contracts::BindingDetail seeded = finish(api->get_strategy(listed.first().id));
    const auto signers = signing::leg_signers(seeded, accounts);
    ASSERT_TRUE(signers && !signers->isEmpty());
    // The keys are fetched once, before signing, and must confirm both the seeded version and the
    // new one.
    const identity::ReceiptKeys keys = finish(signing::trust(*api, *signer, *signers));
    // The account the stand-in starts with was signed before: its receipts hold.
    EXPECT_EQ(signing::state(seeded, accounts, keys), signing::SignState::SIGNED);

    const contracts::BindingDetail signed_ =
        finish(signing::sign_saved(*api, *signer, passcode, seeded, accounts, instruments));
    // Signing raises the mandate version by exactly one. A binding without a version counts as 0,
    // so its first signature would give 1.
    ASSERT_EQ(signed_.mandate_version, seeded.mandate_version.value_or(0) + 1);
    EXPECT_EQ(signing::state(signed_, accounts, keys), signing::SignState::SIGNED);
    // The old receipt does not confirm the new version: the new one came from the signer.
    contracts::BindingDetail old_receipts = signed_;
    // Everything but the receipts stays as signed, so version n + 1 is now backed only by receipts
    // for version n.
    old_receipts.mandate_receipts = seeded.mandate_receipts;
    EXPECT_EQ(signing::state(old_receipts, accounts, keys), signing::SignState::UNCONFIRMED);
    // A packaged build, which has no development receipt key, cannot confirm it.
    const identity::ReceiptKeys packaged{nullptr, identity::receipt_keys(true)};
    EXPECT_EQ(signing::state(signed_, accounts, packaged), signing::SignState::UNCONFIRMED);
}

// Puts an account with a sealed key beside one with a plain key, then deletes both. Only the first
// needs a signed order, and it must survive an attempt without one.
TEST_F(StandinSigner, DeletesAnOwnedKeyOnlyByItsSignedOrder)
{
    const contracts::AccountView owned = sealed_connection(QStringLiteral("Owned"));
    contracts::AccountCreateInput plain_input;
    plain_input.exchange = QStringLiteral("okx");
    plain_input.label = QStringLiteral("Plain");
    // Key and secret go as plain fields with no envelope, which is what leaves this account
    // without an owning device.
    plain_input.api_key = QStringLiteral("good-key");
    plain_input.api_secret = QStringLiteral("s3cret");
    plain_input.terms_accepted = true;
    const contracts::AccountView plain = finish(api->create_account(plain_input));

    // One call covers both accounts: the owned one gets an order, and the plain one is listed as
    // unowned instead of making the call fail.
    const auto deletes = finish(signing::key_delete_orders(
        *api, *signer, nullptr, QStringLiteral("passcode.confirm.delete_key"), {owned, plain}));
    ASSERT_TRUE(deletes);
    ASSERT_TRUE(deletes->order(owned.id));
    EXPECT_FALSE(deletes->order(plain.id));
    EXPECT_TRUE(deletes->unowned.contains(plain.id));

    // Without the order the owned key stays.
    try {
        finish(signing::delete_account(*api, owned.id, std::nullopt));
        ADD_FAILURE() << "a plain delete of an owned key went through";
    } catch (const api::ApiError& error) {
        // The refusal must leave the account in place, since the next call deletes the same id
        // with its order.
        EXPECT_EQ(signing::device_reason(error), QStringLiteral("not_owner"));
    }
    finish(signing::delete_account(*api, owned.id, deletes->order(owned.id)));
    finish(signing::delete_account(*api, plain.id, std::nullopt));
    for (const auto& account : finish(api->accounts())) {
        EXPECT_NE(account.id, owned.id);
        EXPECT_NE(account.id, plain.id);
    }
}

// Needs no server: the address below is only text for the rule to judge.
TEST(DevelopmentSignerKeys, APackagedBuildTrustsNoneOfThem)
{
    const QList<SignerKey> development = identity::development_envelope() + identity::development_receipt();
    // One envelope key and one receipt key. The count also keeps the loop below from passing on
    // empty lists.
    ASSERT_EQ(development.size(), 2);  // this unpackaged build carries the stand-in's
    for (const SignerKey& key : development) {
        EXPECT_FALSE(identity::envelope_keys(true).contains(key));
        EXPECT_FALSE(identity::receipt_keys(true).contains(key));
    }
    const QString local = QStringLiteral("http://127.0.0.1:8900");
    // The permitted combination is (false, true, local): not packaged, developer setting on,
    // loopback address. Each of the three refusals changes exactly one of these, so each condition
    // is shown to matter by itself.
    EXPECT_FALSE(signing::development_signer_allowed(true, true, local));
    EXPECT_FALSE(signing::development_signer_allowed(false, false, local));
    EXPECT_FALSE(signing::development_signer_allowed(false, true, QString::fromLatin1(config::GATEWAY_URL)));
    EXPECT_TRUE(signing::development_signer_allowed(false, true, local));
    // Here the setting is on and the address is local, yet being packaged alone is enough to fall
    // back to the production keys.
    EXPECT_EQ(signing::connection_envelope_keys(identity::production_envelope(), identity::development_envelope(), true,
                                                true, local),
              identity::production_envelope());
}

}  // namespace
}  // namespace qv
