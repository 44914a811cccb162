/*
 * Checks which bindings get a signed revocation when they are archived, and what the user sees
 * when that fails. The fixture serves the account list from the same objects the bindings are made
 * with, and revoke() runs the whole flow against it. The prompts a test queues are the user's
 * answers, and asked records which prompts were shown.
 */
#include "runtime/signing/flows_fixture.h"

#include "qv_term_desktop/app/signer_hosting.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/signing/sign_state.h"

namespace qv::signing::test {
namespace {

// The home list's revocations: only bindings whose permission is in force are revoked, after
// one prompt for the archive purpose.
class RevocationsTest : public FlowsTest {
protected:
    RevocationsTest()
    {
        server.route("GET", QStringLiteral("/signers/registry"), HttpResponse::with_status(204));
        Json list = Json::array();
        for (const auto& a : accounts) {
            list.push_back(wire::to_json(a));
        }
        server.route("GET", QStringLiteral("/accounts"), HttpResponse::json(QByteArray::fromStdString(list.dump())));
        signed_binding.mandate_receipts = {builtin.accepted(signed_binding.id, 2, 2)};
        // The result is keyed by binding id, so the bindings need different ids to be told apart.
        unsigned_binding.id = id_of(901);
        unconfirmed_binding.id = id_of(902);
    }
    // Two results must not be confused: nullopt means that archiving has to stop, an empty hash
    // that there is nothing to revoke.
    std::optional<QHash<QUuid, contracts::MandateInput>> revoke(QList<contracts::BindingDetail> bindings)
    {
        return run(app::sign_revocations(api, *signer, nullptr, &status, std::move(bindings)));
    }

    Accounts accounts{connection(1), connection(2)};
    contracts::BindingDetail signed_binding = binding(1, 2, 2);
    contracts::BindingDetail unsigned_binding = binding(1, 2);
    contracts::BindingDetail unconfirmed_binding = binding(1, 2, 4);
    std::unique_ptr<DeviceSigner> signer = make_signer(true);
    widgets::StatusLine status;
};

TEST_F(RevocationsTest, OnlyPermissionsInForceAreRevoked)
{
    prompts = {PromptOutcome{passcode, false}};
    const auto signed_ = revoke({signed_binding, unsigned_binding, unconfirmed_binding});
    ASSERT_TRUE(signed_);
    EXPECT_EQ(asked, QStringList{QStringLiteral("passcode.confirm.archive")});
    // The unconfirmed binding has no receipt here and still counts as in force, so two of the
    // three are revoked, with one prompt and one use of the key.
    EXPECT_EQ(signed_->size(), 2);
    EXPECT_TRUE(signed_->contains(signed_binding.id));
    EXPECT_TRUE(signed_->contains(unconfirmed_binding.id));
    EXPECT_EQ(key_uses(), 1);

    // Nothing in force: no prompt, nothing to send.
    asked.clear();
    const auto none = revoke({unsigned_binding});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    EXPECT_TRUE(asked.isEmpty());

    // The prompt closed: archiving gives up and says why.
    prompts = {PromptOutcome{std::nullopt, false}};
    EXPECT_FALSE(revoke({signed_binding}));
    EXPECT_EQ(status.text(), QStringLiteral("Not archived: withdrawing the permission needs the passcode"));
}

TEST_F(RevocationsTest, AFailureIsShownAndGivesUp)
{
    // Replaces the account list from the constructor. The flow stops on the 503 before it asks for
    // the passcode, so asked stays empty.
    server.route("GET", QStringLiteral("/accounts"), HttpResponse::json(R"({"detail": "down"})", 503));
    EXPECT_FALSE(revoke({signed_binding}));
    EXPECT_EQ(status.text(), QStringLiteral("The server is temporarily unavailable. Try again later"));
    EXPECT_TRUE(asked.isEmpty());
}

}  // namespace
}  // namespace qv::signing::test
