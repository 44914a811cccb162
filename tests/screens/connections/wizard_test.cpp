/*
 * Walks the connection wizard, built without a sealer, through its two steps against a scripted
 * server: pick an exchange and name it, then type the key, test it and save. The fixture loads the
 * exchanges before each test, and to_key_step() does the first step for tests about the second.
 * Tests swap the server's answers between runs, and then read the buttons, the hint, the status
 * and the check notes. Most of them follow one rule: a save needs a good test result that still
 * belongs to the typed key.
 */
#include "qv_term_desktop/screens/connections/connection_wizard.h"

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/wire/model.h"
#include "support/api_client_fixture.h"
#include "support/event_pump.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace qv::screens::connections {
namespace {

using Json = nlohmann::ordered_json;
using testkit::HttpResponse;

// Describes an exchange as the service would. The shown name is the code plus " X", so okx appears
// as "okx X", and passphrase adds a third, secret field.
Json exchange(const char* code, bool perp = true, bool spot = true, bool enabled = true, bool passphrase = false)
{
    Json fields = Json::array({{{"name", "api_key"}, {"label", "API_key"}, {"secret", false}},
                               {{"name", "api_secret"}, {"label", "API secret"}, {"secret", true}}});
    if (passphrase) {
        fields.push_back({{"name", "passphrase"}, {"label", "Passphrase"}, {"secret", true}});
    }
    return {{"code", code},
            {"name", std::string(code) + " X"},
            {"enabled", enabled},
            {"perp", perp},
            {"spot", spot},
            {"account_fields", fields},
            {"requires_unified_account", false}};
}

HttpResponse json_of(const Json& j, int status = 200)
{
    return HttpResponse::json(QByteArray::fromStdString(j.dump()), status);
}

// An answer that lets a save through. The denied withdrawal permission gets no note of its own,
// and hedge_required false turns the last note into "No check".
const Json GOOD = {{"ok", true},
                   {"detail", "key accepted"},
                   {"permissions", {{"perp_trade", "granted"}, {"spot_trade", "granted"}, {"withdraw", "denied"}}},
                   {"hedge_required", false}};

TEST(WizardSizes, FollowTheWizardsSize)
{
    // With the terms open, 296 and 360 make 656, which leaves 44 of the 700 free. The terms'
    // height limit is 32 below the wizard's 600.
    const WizardSizes narrow = wizard_sizes(700, 600, true);
    EXPECT_EQ(narrow.terms_w, 296);
    EXPECT_EQ(narrow.card_w, 360);
    EXPECT_EQ(narrow.terms_max_h, 568);
    // Extra width is not all used: 400 and 780 make 1180 of 1600.
    const WizardSizes wide = wizard_sizes(1600, 900, true);
    EXPECT_EQ(wide.terms_w, 400);
    EXPECT_EQ(wide.card_w, 780);
    // The card keeps 360 by 320 in a wizard of only 300 by 200, so it has a smallest size and may
    // be larger than the wizard itself.
    const WizardSizes closed = wizard_sizes(300, 200, false);
    EXPECT_EQ(closed.terms_w, 0);
    EXPECT_EQ(closed.card_w, 360);
    EXPECT_EQ(closed.card_max_h, 320);
}

class WizardTest : public qv::test::CoreClientTest {
protected:
    void SetUp() override
    {
        CoreClientTest::SetUp();
        // Four exchanges for four cases: a plain one, one with a passphrase, one without a spot
        // market and one that is disabled.
        server.route("GET", QStringLiteral("/exchanges"),
                     json_of(Json::array({exchange("bybit"), exchange("okx", true, true, true, true),
                                          exchange("nospot", true, false), exchange("gone", true, true, false)})));
        // The answer depends on the query: coinex gets two addresses, any other exchange gets one.
        server.route("GET", QStringLiteral("/egress-ips"), [](const testkit::RecordedRequest& r) {
            const bool coinex =
                std::any_of(r.query.begin(), r.query.end(), [](const auto& item) { return item.second == u"coinex"; });
            return coinex ? json_of({{"ips", {"203.0.113.1", "203.0.113.2"}}}) : json_of({{"ips", {"198.51.100.7"}}});
        });
        server.route("POST", QStringLiteral("/accounts/test"), json_of(GOOD));
        host.resize(1000, 800);
        host.show();
        wizard = new ConnectionWizard(*client, &host);
        wizard->resize(host.size());
        // The host is already visible, and Qt does not show a child added to a visible parent
        // until it is asked to.
        wizard->show();
        // Tests pick from the chooser at once, so the exchange list has to be in before SetUp
        // ends.
        test::finish(wizard->refresh());
    }

    void choose(const QString& code) { wizard->chooser()->setCurrentIndex(wizard->chooser()->resolve(code)); }

    // Step 2 of a chosen exchange with its key typed and the consent ticked.
    void to_key_step(const char* code = "bybit")
    {
        // The exchange comes first because its account fields decide which key editors there are.
        // A passphrase is not filled in, so this suits exchanges that have only the two basic
        // fields.
        choose(QString::fromLatin1(code));
        wizard->name_edit()->setText(QStringLiteral("Main"));
        wizard->go_next();
        wizard->key_editor(QStringLiteral("api_key"))->setText(QStringLiteral("k"));
        wizard->key_editor(QStringLiteral("api_secret"))->setText(QStringLiteral("s"));
        wizard->consent()->setChecked(true);
    }

    QString hint() const { return wizard->hint_label()->text(); }

    QWidget host;
    // Owned by the host. QPointer turns null if the wizard is deleted, which a save may lead to.
    QPointer<ConnectionWizard> wizard;
};

TEST_F(WizardTest, StepOneAsksForAnEnabledExchangeAndAName)
{
    EXPECT_EQ(wizard->chooser()->count(), 3);  // the disabled exchange is not offered
    EXPECT_EQ(wizard->chooser()->resolve(QStringLiteral("gone")), -1);
    EXPECT_FALSE(wizard->next_button()->isEnabled());
    // The hint names one missing thing at a time, the exchange before the name.
    EXPECT_EQ(hint(), QStringLiteral("pick an exchange"));
    choose(QStringLiteral("okx"));
    EXPECT_EQ(wizard->chooser()->currentText(), QStringLiteral("okx X"));
    EXPECT_EQ(hint(), QStringLiteral("enter a name"));
    // Spaces alone do not count as a name.
    wizard->name_edit()->setText(QStringLiteral("  "));
    EXPECT_FALSE(wizard->next_button()->isEnabled());
    wizard->name_edit()->setText(QStringLiteral("Main"));
    EXPECT_TRUE(wizard->next_button()->isEnabled());
    EXPECT_EQ(hint(), QString());
    // The addresses are fetched after the choice, so the test has to wait for them.
    ASSERT_TRUE(testkit::wait_until([&] { return wizard->addresses() == QStringList{"198.51.100.7"}; }));
}

TEST_F(WizardTest, AGoodPlainTestEnablesSaveAndAKeyEditDropsIt)
{
    to_key_step();
    EXPECT_EQ(hint(), QStringLiteral("check the key"));
    EXPECT_FALSE(wizard->save_button()->isEnabled());
    test::finish(wizard->run_test());
    ASSERT_TRUE(wizard->result());
    // This wizard has no sealer, so a good test leaves a result but no envelope.
    EXPECT_FALSE(wizard->test_envelope());
    EXPECT_TRUE(wizard->save_button()->isEnabled());
    EXPECT_EQ(wizard->status_label()->text(), QStringLiteral("✓ key accepted"));
    // The notes come in a fixed order: perpetual trading, spot trading, position mode.
    EXPECT_EQ(wizard->check_notes(), (QStringList{"the exchange confirmed the permissions",
                                                  "the exchange confirmed the permissions", "No check"}));
    // Back, rename, Next: the result still stands.
    wizard->go_back();
    wizard->name_edit()->setText(QStringLiteral("Other"));
    wizard->go_next();
    EXPECT_TRUE(wizard->save_button()->isEnabled());

    QLineEdit* key = wizard->key_editor(QStringLiteral("api_key"));
    key->setFocus();
    // A key event makes the field report a user's edit through textEdited, which setText() does
    // not do.
    QTest::keyClick(key, Qt::Key_X);
    // The result belonged to the old key, so the edit takes away the notes, the status and the
    // right to save along with it.
    EXPECT_FALSE(wizard->result());
    EXPECT_EQ(wizard->check_notes(), (QStringList{QString(), QString(), QString()}));
    EXPECT_EQ(wizard->status_label()->text(), QString());
    EXPECT_FALSE(wizard->save_button()->isEnabled());
    EXPECT_EQ(hint(), QStringLiteral("check the key"));
}

TEST_F(WizardTest, ARefusedTestDropsAnEarlierResult)
{
    to_key_step();
    test::finish(wizard->run_test());
    ASSERT_TRUE(wizard->result());
    // Replaces the answer set up in SetUp() for the same path; the second run gets the refusal.
    server.route("POST", QStringLiteral("/accounts/test"), json_of({{"detail", "exchange down"}}, 400));
    test::finish(wizard->run_test());
    // The earlier success must not outlive a failed test, or the save would rest on it.
    EXPECT_FALSE(wizard->result());
    EXPECT_EQ(wizard->status_label()->text(), QStringLiteral("Connection test failed: exchange down"));
    EXPECT_EQ(wizard->check_notes(), (QStringList{QString(), QString(), QString()}));
}

TEST_F(WizardTest, ChecksFollowTheMarketsAndTheConsentBindsTheSave)
{
    // The answer is ok, but each check is bad in its own way: perp_trade could not be checked, and
    // the account is in one-way mode where hedging is required.
    server.route("POST", QStringLiteral("/accounts/test"),
                 json_of({{"ok", true},
                          {"detail", "ok"},
                          {"permissions", {{"perp_trade", "failed"}, {"spot_trade", "denied"}}},
                          {"hedge_required", true},
                          {"position_mode", "one_way"}}));
    to_key_step("nospot");
    EXPECT_TRUE(wizard->test_button()->isEnabled());
    test::finish(wizard->run_test());
    // For nospot the spot note speaks of the missing market and not of the denied permission: what
    // the exchange offers is looked at before what the key may do.
    EXPECT_EQ(wizard->check_notes(), (QStringList{"check failed: the exchange returned a response we don't recognise",
                                                  "the spot market is not available for trading on this exchange",
                                                  "the account is in one-way mode"}));
    // ok alone is not enough for a save; the checks have a say as well.
    EXPECT_FALSE(wizard->save_button()->isEnabled());
    EXPECT_EQ(hint(), QStringLiteral("fix what is marked red"));

    // With a good result, an unticked consent still stops the save.
    server.route("POST", QStringLiteral("/accounts/test"), json_of(GOOD));
    test::finish(wizard->run_test());
    wizard->consent()->setChecked(false);
    EXPECT_FALSE(wizard->test_button()->isEnabled());
    // Called directly and not through the button, which shows that the save checks the consent
    // itself.
    test::finish(wizard->run_save());
    EXPECT_EQ(wizard->status_label()->text(),
              QStringLiteral("Check the form — Accept the terms for creating connections"));
}

TEST_F(WizardTest, FreezingOnTheKeyStepBlocksBothActions)
{
    to_key_step();
    test::finish(wizard->run_test());
    // The wizard is not told of this state; it follows the shared one, and its buttons and hint
    // change without a call to it.
    state::freeze_state().set_until(QDateTime::currentDateTimeUtc().addDays(1));
    EXPECT_FALSE(wizard->test_button()->isEnabled());
    EXPECT_FALSE(wizard->save_button()->isEnabled());
    EXPECT_TRUE(hint().startsWith(u"Unavailable: the account is frozen"));
    // The state is shared and would stay frozen for later tests. The checks above are EXPECTs,
    // which do not end the test, so this reset is reached.
    state::freeze_state().set_until(std::optional<QDateTime>());
    EXPECT_TRUE(wizard->test_button()->isEnabled());
    // The save is open again without a new test, so the freeze blocked the result but did not drop
    // it.
    EXPECT_TRUE(wizard->save_button()->isEnabled());
}

TEST_F(WizardTest, TheGuideAndTheAddressesFollowTheExchange)
{
    choose(QStringLiteral("bybit"));
    // The 8 steps of bybit and the shared one. The head shows the count while the guide is closed
    // and "collapse" once it is open.
    EXPECT_EQ(wizard->guide_head_right(), QStringLiteral("guide · 9 steps"));
    wizard->toggle_guide();
    EXPECT_EQ(wizard->guide_texts().size(), 9);
    EXPECT_EQ(wizard->guide_head_right(), QStringLiteral("collapse"));
    choose(QStringLiteral("okx"));
    EXPECT_EQ(wizard->guide_texts().size(), 8);  // the guide stays open
    choose(QStringLiteral("nospot"));
    // An exchange without steps leaves the guide empty and its head blank, even though the guide
    // was opened before.
    EXPECT_TRUE(wizard->guide_texts().isEmpty());
    EXPECT_EQ(wizard->guide_head_right(), QString());
}

TEST_F(WizardTest, APlainKeyNeverTravelsOverPlainHttpToAnotherHost)
{
    // The client keeps its token to itself on such an address, so nothing leaves this machine
    // here either way; without the wizard's own check the test would fail with "No connection".
    api::CoreApiClient remote(QStringLiteral("http://gateway.invalid:9"), QStringLiteral("tok"), 1.0);
    // Declared after its client, so it is destroyed first. It also leaves its parent, the host,
    // before the host goes.
    ConnectionWizard insecure(remote, &host);
    // Handed over directly, as no service answers at this address to load them from.
    insecure.set_exchanges({wire::parse<contracts::ExchangeView>(exchange("bybit").dump())});
    insecure.chooser()->setCurrentIndex(0);
    insecure.key_editor(QStringLiteral("api_key"))->setText(QStringLiteral("k"));
    insecure.key_editor(QStringLiteral("api_secret"))->setText(QStringLiteral("s"));
    // Name and consent are left untouched, and the message is about the address all the same.
    test::finish(insecure.run_test());
    EXPECT_EQ(insecure.status_label()->text(),
              QStringLiteral("The key can only be sent over a secure (HTTPS) connection. Check the service address in "
                             "the settings"));
}

TEST_F(WizardTest, ASaveClearsTheKeyAndCloses)
{
    server.route("POST", QStringLiteral("/accounts"),
                 json_of({{"id", "00000000-0000-4000-8000-000000000001"},
                          {"exchange", "bybit"},
                          {"uid", "1"},
                          {"label", "Main"},
                          {"has_credential", true}}));
    int saved = 0, closed = 0;
    wizard->on_saved = [&] { ++saved; };
    wizard->on_closed = [&] { ++closed; };
    to_key_step();
    test::finish(wizard->run_test());
    QLineEdit* secret = wizard->key_editor(QStringLiteral("api_secret"));
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    QString last = secret->text();
    // The last text is caught by signal because the field may be gone once the save has closed the
    // wizard; it can then no longer be read.
    QObject::connect(secret, &QLineEdit::textChanged, [&](const QString& text) { last = text; });
    test::finish(wizard->run_save());
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(closed, 1);
    // last began as "s", so it is empty only if the wizard cleared the field.
    EXPECT_TRUE(last.isEmpty());
    // Closing may delete the wizard or just hide it, and either will do.
    EXPECT_TRUE(!wizard || wizard->isHidden());
    for (const auto& r : server.requests()) {
        // The exact path leaves out the earlier request to /accounts/test.
        if (r.method == "POST" && r.path == u"/accounts") {
            const Json body = Json::parse(r.body.toStdString());
            EXPECT_EQ(body["terms_version"], "2");
            EXPECT_EQ(body["no_withdraw_confirmed"], false);
            // The key went in plain to the local test server, so the save has no envelope to
            // carry.
            EXPECT_TRUE(body["envelope"].is_null());
        }
    }
}

}  // namespace
}  // namespace qv::screens::connections
