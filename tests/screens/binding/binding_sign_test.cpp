/*
 * Follows the signing state of a binding from the loaded detail to the sign bar, and a press on
 * that bar back to the passcode prompt. A scripted signer stands in for the prompt and supplies
 * the receipt keys, so a test decides when a prompt ends, what it answers and which receipts
 * verify. The fixture rebuilds the view around that signer and serves a binding whose account has
 * a credential. How far a signing attempt got is judged by counting prompts and requests to the
 * server.
 */
#include "binding_fixture.h"
#include "runtime/signing/signing_fixture.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/signing/signer.h"
#include "qv_term_desktop/screens/binding/sign_bar.h"
#include "qv_term_desktop/screens/quick_trade/quick_trade_view.h"

#include <QLabel>
#include <QPushButton>

namespace qv::screens::binding::testing {
namespace {

using signing::SignState;

// Used both in the binding's detail and in the account list; the two must agree for the screen to
// find the account.
const char* ACCOUNT = "33333333-3333-3333-3333-333333333333";

// The passcode prompt as a script: each prompt counts and answers with `passcode` (none: the
// prompt was closed), after `hold` is set once released. Nothing is signed here: these tests
// stop before the device key or check what happens around it.
class ScriptedSigner : public signing::Signer {
public:
    // The prompt is counted before the wait, so a test can see it while it is still held open. The
    // answer is read after the wait, so a test may change passcode until it lets go.
    async::Task<std::optional<QString>> code(QObject*, QString purpose) override
    {
        ++prompts;
        purposes << purpose;
        // Polls the flag every 10 ms and yields in between, so the event loop keeps running and
        // the test can click again while the prompt is open.
        while (hold) {
            auto wait = async::sleep(std::chrono::milliseconds(10));
            co_await wait;
        }
        co_return passcode;
    }
    async::Task<QList<contracts::MandateInput>> mandates(QString, identity::MandateBuilder) override { co_return {}; }
    async::Task<QList<QList<QString>>> orders(QString, QList<identity::JsonValue>,
                                              std::optional<signing::Targets>) override
    {
        co_return {};
    }
    async::Task<std::optional<QString>> device() override { co_return std::nullopt; }
    // Gives back whatever the test put in. With the default empty list there is no key to check a
    // receipt against.
    QList<identity::SignerKey> receipt_keys() const override { return keys; }
    // Yields a null registry, so no test here may go on to a step that reads it.
    async::Task<signing::RegistryPtr> registry(api::CoreApiClient&, bool) override { co_return signing::RegistryPtr(); }
    async::Task<> remember_group(int) override { co_return; }
    async::Task<> forget_key() override { co_return; }

    std::optional<QString> passcode;
    QList<identity::SignerKey> keys;
    bool hold = false;
    int prompts = 0;
    QStringList purposes;
};

// The base fixture has already built a view without a signer, so this one replaces it once the
// account routes are in place.
class SignScreenTest : public BindingScreenTest {
protected:
    void SetUp() override
    {
        BindingScreenTest::SetUp();
        Json detail = detail_json();
        detail["account_a_id"] = ACCOUNT;
        http.route("GET", BASE, json_reply(detail));
        const Json accounts = Json::array({Json{{"id", ACCOUNT},
                                                {"exchange", "binance"},
                                                {"uid", "u1"},
                                                {"label", "main"},
                                                {"has_credential", true},
                                                {"key_ref", "ref1"}}});
        http.route("GET", QStringLiteral("/accounts"), json_reply(accounts));
        // Gives an empty list to whoever asks. The tests mainly use this route's request count as
        // a sign that signing went past the prompt.
        http.route("GET", QStringLiteral("/instruments"), HttpResponse::json("[]"));
        // The old view goes first, so that two screens do not work with the same client at once.
        view.reset();
        config::DesktopSettings settings;
        settings.api_url = ws.http_base();
        // The view gets a plain pointer to the fixture's signer, so tests can go on changing the
        // script after the view is built.
        view = std::make_unique<StrategyDetailView>(client.get(), settings, nullptr, &signer);
        view->resize(1200, 800);
        view->show();
    }

    // A growing count shows that a reload has got as far as the accounts, which leaves no other
    // trace when the state stays the same.
    int requests_to_accounts() const { return int(http.requests_to(QStringLiteral("/accounts")).size()); }
    int requests_to_instruments() const { return int(http.requests_to(QStringLiteral("/instruments")).size()); }

    ScriptedSigner signer;
};

TEST(SignBar, ShowsOnlyTheStatesThatNeedASignature)
{
    SignBar bar;
    bar.show();
    // An absent state means that nothing is known yet, and it hides the bar just as a signed one
    // does.
    const std::pair<std::optional<SignState>, bool> cases[] = {
        {SignState::UNSIGNED, true}, {SignState::UNCONFIRMED, true}, {SignState::SIGNED, false}, {std::nullopt, false}};
    for (const auto& [state, shown] : cases) {
        bar.show_state(state);
        EXPECT_EQ(bar.isVisible(), shown);
        // The bar remembers the state even while hidden, which is why other tests can read it from
        // there.
        EXPECT_EQ(bar.state, state);
    }
    bar.show_state(SignState::UNCONFIRMED);
    EXPECT_EQ(bar.text()->text(),
              QStringLiteral("The signer has not confirmed the permission — sign the binding again"));
    // While signing is under way the button is off, which keeps a second request from starting.
    bar.set_busy(true);
    EXPECT_FALSE(bar.button()->isEnabled());
}

TEST_F(SignScreenTest, UnsignedBindingShowsTheBarAndACancelledPromptSendsNothing)
{
    load_and_wait();
    EXPECT_EQ(child<SignBar>("sign_bar")->state, SignState::UNSIGNED);
    EXPECT_FALSE(child<SignBar>("sign_bar")->isHidden());

    signer.passcode.reset();  // the user closes the prompt
    // Holds the first prompt open across both clicks. Without it the first could finish early and
    // the second click would rightly open a new prompt.
    signer.hold = true;
    child<SignBar>("sign_bar")->button()->click();
    child<SignBar>("sign_bar")->button()->click();  // a second press while the first runs is ignored
    signer.hold = false;
    ASSERT_TRUE(testkit::wait_until([&] { return signer.prompts == 1; }));
    // Allows time for a wrongly started second prompt to appear before the count is checked again.
    testkit::pump(100);
    EXPECT_EQ(signer.prompts, 1);
    EXPECT_EQ(signer.purposes.value(0), i18n::t(u"passcode.confirm.binding"));
    // No instruments were asked for, so the cancelled prompt ended the attempt before any further
    // step.
    EXPECT_EQ(requests_to_instruments(), 0);
    EXPECT_TRUE(child<SignBar>("sign_bar")->button()->isEnabled());
    // And it can be asked again.
    child<SignBar>("sign_bar")->button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return signer.prompts == 2; }));
}

TEST_F(SignScreenTest, TradeRefusedForWantOfAMandateShowsUnsignedUntilANewVersion)
{
    // The service's signer accepted version 1: the binding is signed and the bar hidden.
    const signing::test::ServiceSigner service;
    // Set before the load, because the receipt is checked against these keys when the detail
    // arrives.
    signer.keys = {service.receipt_key};
    // Builds a reply whose mandate version and receipt match. Both must change together, or the
    // receipt would vouch for a different version than the detail names.
    auto signed_detail = [&](long long version) {
        Json detail = detail_json();
        detail["account_a_id"] = ACCOUNT;
        detail["mandate_version"] = version;
        detail["mandate_receipt"] = service.accepted(SID, version, 1).toStdString();
        return json_reply(detail);
    };
    http.route("GET", BASE, signed_detail(1));
    load_and_wait();
    EXPECT_EQ(child<SignBar>("sign_bar")->state, SignState::SIGNED);
    EXPECT_TRUE(child<SignBar>("sign_bar")->isHidden());

    // A trade refused for want of a mandate shows it unsigned although the receipt verifies;
    // a reload of the same version keeps that, a new version clears it.
    child<quick_trade::QuickTradePanel>("quick_panel")->on_unsigned();
    // The receipt is still valid at this point, so the refusal outranks it.
    EXPECT_EQ(child<SignBar>("sign_bar")->state, SignState::UNSIGNED);
    view->reload_detail();
    // Taken after the reload has been started. If it is unchanged at the end, no other load came
    // in between and the state checked belongs to this reload.
    const int gen = view->session()->detail_generation();
    // The first load made one request, so the second one belongs to the reload. The pause after it
    // lets the reply be applied.
    ASSERT_TRUE(testkit::wait_until([&] { return requests_to_accounts() >= 2; }));
    testkit::pump(100);
    EXPECT_EQ(view->session()->detail_generation(), gen);
    EXPECT_EQ(child<SignBar>("sign_bar")->state, SignState::UNSIGNED);
    http.route("GET", BASE, signed_detail(2));
    view->reload_detail();
    ASSERT_TRUE(testkit::wait_until([&] { return view->session()->detail()->mandate_version == 2; }));
    // The version arrives with the detail, but the sign state may follow a little later, so it is
    // awaited separately.
    ASSERT_TRUE(testkit::wait_until([&] { return child<SignBar>("sign_bar")->state == SignState::SIGNED; }));
}

}  // namespace
}  // namespace qv::screens::binding::testing
