/*
 * Checks the steps that decide whether a binding's mandate has to be signed: collecting its legs,
 * numbering the next version, telling whether an edit touches what the mandate covers, and turning
 * receipts into a state. The fixture's connections determine which legs count and which signer has
 * to confirm them. Receipts are really signed by test signers, so they are verified against the
 * registry's keys or the built-in receipt key. needs_signature joins these parts, from the saved
 * binding's state and the edited configuration to a yes or no.
 */
#include "signing_fixture.h"

#include "qv_term_desktop/runtime/identity/receipts.h"
#include "qv_term_desktop/runtime/signing/sign_state.h"

#include <gtest/gtest.h>

namespace qv::signing::test {
namespace {

using contracts::AccountView;

class SignStateTest : public ::testing::Test {
protected:
    // Verification results could otherwise carry over from one test to the next, as the cache is
    // not part of the fixture.
    SignStateTest() { identity::clear_receipt_cache(); }

    // 1, 2: keyed on the default signer; 3: keyed on "eu-1"; 4: no credential; 5: keyed on
    // "us-1", which the registry lacks.
    Accounts accounts{connection(1), connection(2), connection(3, true, QStringLiteral("ref"), QStringLiteral("eu-1")),
                      connection(4, false, std::nullopt),
                      connection(5, true, QStringLiteral("ref"), QStringLiteral("us-1"))};
    // binding() puts leg A on 101 and leg B on 102, so leg A is a perp and leg B a spot market
    // unless a test changes the ids.
    Instruments instruments{instrument(101), instrument(102, "okx", "BTC-USDT", contracts::MarketType::spot)};
    // Declared before `keys`, which takes their public keys while it is being built.
    ServiceSigner builtin, eu{QStringLiteral("eu-1")};
    identity::ReceiptKeys keys{registry_of({&eu}), {builtin.receipt_key}};
};

TEST_F(SignStateTest, LegsOfABinding)
{
    auto detail = binding(1, 3);
    // Written as 5.0 and compared with 5 below: decimals are equal by value, not by spelling.
    detail.leverage_a = dec("5.0");
    const auto legs = legs_of_detail(detail, accounts, instruments);
    ASSERT_EQ(legs.size(), 2);
    // connection(n) appends its number to the reference, so connection 1 holds "ref1".
    EXPECT_EQ(legs[0].key, QStringLiteral("ref1"));
    EXPECT_EQ(legs[0].exchange, QStringLiteral("binance"));
    EXPECT_EQ(legs[0].market, QStringLiteral("perp"));
    EXPECT_EQ(legs[0].max_leverage, dec("5"));
    EXPECT_EQ(legs[0].max_position_base, std::nullopt);
    EXPECT_EQ(legs[1].key, QStringLiteral("ref3"));
    EXPECT_EQ(legs[1].market, QStringLiteral("spot"));
    EXPECT_EQ(legs[1].symbol, QStringLiteral("BTC-USDT"));
    EXPECT_EQ(legs[1].max_leverage, std::nullopt);

    // Legs without a keyed connection are left out.
    EXPECT_EQ(legs_of_detail(binding(4, 0), accounts, instruments).size(), 0);
    // Leg A has no account and connection 2 is keyed, which leaves one leg.
    EXPECT_EQ(legs_of_config(config_of(binding(0, 2)), accounts, instruments).size(), 1);
    // One keyed side is enough to be signable. Connection 4 has no credential and 77 is not in the
    // list, so each fails alone, while 4 together with 2 passes.
    EXPECT_FALSE(signable(id_of(4), std::nullopt, accounts));
    EXPECT_FALSE(signable(id_of(77), std::nullopt, accounts));
    EXPECT_TRUE(signable(id_of(4), id_of(2), accounts));
}

TEST_F(SignStateTest, GapsStopTheMandate)
{
    // Unlike connection 4, which has no credential and whose leg is skipped, this one should be
    // signed for but cannot be, so it raises a gap.
    accounts.append(connection(6, true, std::nullopt));  // a credential without a key reference
    // Turns the exception into text, with "none" for a mandate without gaps, so all the cases
    // compare alike.
    const auto gap = [&](const contracts::BindingDetail& d) -> QString {
        try {
            legs_of_detail(d, accounts, instruments);
        } catch (const MandateGap& g) {
            return g.reason;
        }
        return QStringLiteral("none");
    };
    EXPECT_EQ(gap(binding(6, 1)), QStringLiteral("no_key"));
    EXPECT_EQ(gap(binding(1, 6)), QStringLiteral("no_key"));
    auto unknown = binding(1, 2);
    unknown.instrument_b_id = id_of(199);
    EXPECT_EQ(gap(unknown), QStringLiteral("no_instrument"));
    // Leg A's gap comes first.
    auto both = binding(6, 2);
    both.instrument_b_id = id_of(199);
    EXPECT_EQ(gap(both), QStringLiteral("no_key"));
    // An unknown instrument on a leg without a keyed connection does not matter.
    auto unkeyed = binding(4, 1);
    unkeyed.instrument_a_id = id_of(199);
    EXPECT_EQ(gap(unkeyed), QStringLiteral("none"));
}

TEST_F(SignStateTest, VersionsAndTheBuiltMandate)
{
    // No saved binding gives 1, and otherwise the saved version plus one: 3 gives 4, and 0 gives
    // 1.
    EXPECT_EQ(next_version(nullptr), 1);
    const auto three = binding(1, 2, 3);
    EXPECT_EQ(next_version(&three), 4);
    const auto zero = binding(1, 2, 0);
    EXPECT_EQ(next_version(&zero), 1);

    // Given in upper case on purpose: the mandate has to carry the id in lower case without
    // braces.
    const QUuid id = QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // build returns a function that takes the code and the time later. An empty list of legs still
    // yields one mandate, with version 4 as passed in.
    const auto made = build(id, 4, {})(QStringLiteral("REVW"), identity::Instant{1767323045LL * 1000000, 0});
    ASSERT_EQ(made.size(), 1);
    const QByteArray text = identity::canonical(made.first());
    EXPECT_TRUE(text.contains(R"("binding":"6f9619ff-8b86-d011-b42d-00c04fc964ff")")) << text.toStdString();
    EXPECT_TRUE(text.contains(R"("legs":[])"));
    EXPECT_TRUE(text.contains(R"("version":4)"));
}

TEST_F(SignStateTest, CoveredChanges)
{
    auto saved = binding(1, 2, 1);
    saved.leverage_a = dec("5");
    struct Case {
        const char* name;
        std::function<void(contracts::BindingConfigInput&)> change;
        bool covered;
    };
    // Leverage and accounts are covered, including setting or clearing them; the name and the
    // position limit are not. Leverage 5.0 against a saved 5 is no change, as values are compared.
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, false},
        {"name", [](auto& c) { c.name = QStringLiteral("other"); }, false},
        {"equal leverage written otherwise", [](auto& c) { c.leverage_a = dec("5.0"); }, false},
        {"leverage a", [](auto& c) { c.leverage_a = dec("6"); }, true},
        {"leverage a cleared", [](auto& c) { c.leverage_a.reset(); }, true},
        {"leverage b from unset", [](auto& c) { c.leverage_b = dec("2"); }, true},
        {"account a", [](auto& c) { c.account_a_id = id_of(3); }, true},
        {"account b cleared", [](auto& c) { c.account_b_id.reset(); }, true},
        {"position limit", [](auto& c) { c.position_limit_base_a = dec("1"); }, false},
    };
    for (const auto& c : cases) {
        // Starts each case from an unchanged copy, so one case's edit does not reach the next.
        auto config = config_of(saved);
        c.change(config);
        EXPECT_EQ(covered_change(saved, config), c.covered) << c.name;
    }
}

TEST_F(SignStateTest, SignState)
{
    // The id that binding() gives, so receipts made for it belong to the binding under test.
    const QUuid id = id_of(900);
    struct Case {
        const char* name;
        // Connection numbers for binding(), where 0 means no account. 1 and 2 need the default
        // signer, 3 needs "eu-1", and 5 needs a signer for which there is no key.
        int a, b;
        // Without a version nothing counts as signed, whatever receipts are present.
        std::optional<long long> version;
        QList<QString> receipts;
        // Consulted when the list is empty; a list that holds an outdated receipt still wins over
        // a good single one.
        std::optional<QString> single;
        SignState expected;
    };
    // The last number given to accepted() is that signer's own legs: 2 when both legs go to the
    // default signer, 1 each when the second goes to "eu-1". Every signer needed must have
    // confirmed the current version, so one missing receipt leaves the binding unconfirmed. A
    // valid receipt for 0 legs makes it unsigned even beside a good one, and text that does not
    // parse is passed over.
    const std::vector<Case> cases = {
        {"receipts without a version", 1, 2, std::nullopt, {builtin.accepted(id, 1, 2)}, {}, SignState::UNSIGNED},
        {"no keyed leg", 4, 0, 2, {}, {}, SignState::UNSIGNED},
        {"one signer for both legs", 1, 2, 2, {builtin.accepted(id, 2, 2)}, {}, SignState::SIGNED},
        {"the single receipt", 1, 2, 2, {}, builtin.accepted(id, 2, 2), SignState::SIGNED},
        {"the list wins over the single one",
         1,
         2,
         2,
         {builtin.accepted(id, 1, 2)},
         builtin.accepted(id, 2, 2),
         SignState::UNCONFIRMED},
        {"an older version", 1, 2, 2, {builtin.accepted(id, 1, 2)}, {}, SignState::UNCONFIRMED},
        {"another binding", 1, 2, 2, {builtin.accepted(id_of(901), 2, 2)}, {}, SignState::UNCONFIRMED},
        {"signed by a stranger", 1, 2, 2, {eu.accepted(id, 2, 2)}, {}, SignState::UNCONFIRMED},
        {"no receipts", 1, 2, 2, {}, {}, SignState::UNCONFIRMED},
        {"default and named signer",
         1,
         3,
         2,
         {eu.accepted(id, 2, 1), builtin.accepted(id, 2, 1)},
         {},
         SignState::SIGNED},
        {"named signer unconfirmed", 1, 3, 2, {builtin.accepted(id, 2, 1)}, {}, SignState::UNCONFIRMED},
        {"named signer missing from the registry", 1, 5, 2, {builtin.accepted(id, 2, 1)}, {}, SignState::UNCONFIRMED},
        {"zero legs beats a counted receipt",
         1,
         3,
         2,
         {builtin.accepted(id, 2, 1), eu.accepted(id, 2, 0)},
         {},
         SignState::UNSIGNED},
        {"a leg account missing", 1, 77, 2, {builtin.accepted(id, 2, 2)}, {}, SignState::UNCONFIRMED},
        {"garbage first", 1, 2, 2, {QStringLiteral("{"), builtin.accepted(id, 2, 2)}, {}, SignState::SIGNED},
    };
    for (const auto& c : cases) {
        auto detail = binding(c.a, c.b, c.version);
        detail.mandate_receipts = c.receipts;
        detail.mandate_receipt = c.single;
        // Compared as text so that a failure shows readable states.
        EXPECT_EQ(sign_state_text(state(detail, accounts, keys)), sign_state_text(c.expected)) << c.name;
    }
}

TEST_F(SignStateTest, NeedsSignature)
{
    auto signed_binding = binding(1, 2, 2);
    // Binding 900, version 2, both legs with the default signer: this receipt makes the state
    // SIGNED, so from here the edits alone decide.
    signed_binding.mandate_receipts = {builtin.accepted(id_of(900), 2, 2)};
    auto config = config_of(signed_binding);
    EXPECT_FALSE(needs_signature(signed_binding, config, accounts, keys));
    config.name = QStringLiteral("renamed");
    EXPECT_FALSE(needs_signature(signed_binding, config, accounts, keys));
    // Leverage B was unset, so 3 is a covered change and the old signature no longer fits.
    config.leverage_b = dec("3");
    EXPECT_TRUE(needs_signature(signed_binding, config, accounts, keys));

    // Not signed: any save of a keyed configuration signs.
    const auto unsigned_binding = binding(1, 2);
    // It has no version, so the state is UNSIGNED and even an unchanged configuration needs
    // signing.
    EXPECT_TRUE(needs_signature(unsigned_binding, config_of(unsigned_binding), accounts, keys));
    // Nothing keyed: never.
    const auto unkeyed = binding(4, 0, 2);
    auto unkeyed_config = config_of(unkeyed);
    // A covered change, yet with no keyed leg there is nothing to sign.
    unkeyed_config.leverage_a = dec("9");
    EXPECT_FALSE(needs_signature(unkeyed, unkeyed_config, accounts, keys));
}

TEST(RefusalReason, OfMandateRefusals)
{
    using Json = nlohmann::ordered_json;
    const auto reason = [](const char* payload) {
        return refusal_reason(api::ApiError(409, QStringLiteral("x"), Json::parse(payload)));
    };
    EXPECT_EQ(reason(R"({"code": "mandate_refused", "params": {"reason": "old_version"}})"),
              QStringLiteral("old_version"));
    // Still a mandate refusal, so the result holds a value, but an empty one, because the reason
    // is a number. A missing `params`, or one that is a list, ends the same way.
    EXPECT_EQ(reason(R"({"code": "mandate_refused", "params": {"reason": 3}})"), QString());
    EXPECT_EQ(reason(R"({"code": "mandate_refused"})"), QString());
    EXPECT_EQ(reason(R"({"code": "mandate_refused", "params": []})"), QString());
    EXPECT_EQ(reason(R"({"code": "device_refused", "params": {"reason": "old_version"}})"), std::nullopt);
    // An error without any payload is handled like a refusal of another kind: no value.
    EXPECT_EQ(refusal_reason(api::ApiError(0, QStringLiteral("offline"))), std::nullopt);
}

}  // namespace
}  // namespace qv::signing::test
