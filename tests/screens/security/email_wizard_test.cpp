/*
 * Walks the email change wizard through its two confirmations and its refusals, using scripted
 * replies. The first page sends the challenge id with the code from the old address, the new
 * address and, where asked for, an authenticator code; the reply brings a change id. The second
 * page uses that id to resend or confirm, and a resend replaces it, so later requests must carry
 * the newest one. The tests follow these ids through the recorded bodies and check which fields
 * survive each refusal.
 */
#include "qv_term_desktop/screens/common/code_entry_view.h"
#include "qv_term_desktop/screens/security/email_wizard.h"
#include "screens/security/wizard_fixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

using namespace qv;
using namespace qv::screens::security;
using namespace qv::security_test;

namespace {

const QString CHALLENGE = QStringLiteral("/account/security/challenge");
const QString CHANGE = QStringLiteral("/account/security/email/change");
const QString CHANGE_RESEND = QStringLiteral("/account/security/email/change/resend");
const QString CONFIRM = QStringLiteral("/account/security/email/change/confirm");

// Builds the reply to both a change and a resend. The address is fixed, so the tests type the same
// one; the default wait of 30 seconds appears on the link as 0:30.
HttpResponse change(const char* id = "chg-1", int resend_after = 30)
{
    Json body = {{"change", id}, {"email", "new@b.c"}, {"code_sent", true}, {"resend_after_s", resend_after}};
    return HttpResponse::json(QByteArray::fromStdString(body.dump()));
}

class EmailWizardTest : public WizardTest {};

}  // namespace

TEST_F(EmailWizardTest, TwoConfirmationsWithTheAuthenticatorCodeTheChallengeAsksFor)
{
    // The final true makes the challenge demand an authenticator code as well, which is why the
    // extra box is visible from the start.
    server.route("POST", CHALLENGE, challenge("email", 0, true));
    server.route("POST", CHANGE, change());
    // The id and the wait both differ from the first reply, so the checks can tell that the wizard
    // took over the new values.
    server.route("POST", CHANGE_RESEND, change("chg-2", 45));
    server.route("POST", CONFIRM, summary("new@b.c"));
    EmailChangeWizard wizard(factory());
    auto out = start(wizard);
    ASSERT_TRUE(testkit::wait_until([&] { return wizard.challenge().has_value(); }));
    EXPECT_EQ(body_of(CHALLENGE), Json({{"purpose", "email_change"}}));
    EXPECT_TRUE(wizard.totp_box()->isVisibleTo(&wizard));

    wizard.old_code()->setText(QStringLiteral("123456"));
    // The blanks around the address are there to be trimmed: the body below holds the bare
    // address.
    wizard.address()->setText(QStringLiteral("  new@b.c  "));
    EXPECT_FALSE(wizard.primary()->isEnabled());  // the authenticator code is still missing
    wizard.totp_code()->setText(QStringLiteral("654321"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(body_of(CHANGE),
              Json({{"challenge", "ch-1"}, {"code", "123456"}, {"email", "new@b.c"}, {"totp_code", "654321"}}));
    EXPECT_EQ(wizard.page(), EmailChangeWizard::PAGE_NEW);
    EXPECT_EQ(wizard.new_text()->text(), QStringLiteral("The code was sent to new@b.c."));
    EXPECT_EQ(wizard.primary()->text(), QStringLiteral("Confirm"));
    EXPECT_EQ(wizard.resend_link()->text(), QStringLiteral("Send again in 0:30"));

    // Once the wait is over the link sends again to the new address through the change.
    wizard.countdown()->start(0);
    wizard.resend_link()->click();
    ASSERT_TRUE(settled(wizard));
    // The change id alone is enough for a resend; neither the address nor a code is sent again.
    EXPECT_EQ(body_of(CHANGE_RESEND), Json({{"change", "chg-1"}}));
    EXPECT_EQ(wizard.change()->change, QStringLiteral("chg-2"));
    EXPECT_EQ(wizard.status()->text(), QStringLiteral("A new code has been sent"));
    EXPECT_EQ(wizard.resend_link()->text(), QStringLiteral("Send again in 0:45"));

    wizard.new_code()->setText(QStringLiteral("777777"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    // The confirmation has to name chg-2, the id from the resend, and no longer chg-1.
    EXPECT_EQ(body_of(CONFIRM), Json({{"change", "chg-2"}, {"code", "777777"}}));
    EXPECT_EQ(wizard.page(), EmailChangeWizard::PAGE_DONE);
    EXPECT_EQ(wizard.done_text()->text(), QStringLiteral("Email changed: new@b.c"));
    // On the done page the primary button closes the wizard, and the run returns the summary from
    // the confirm reply.
    press(wizard);
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    ASSERT_TRUE(out->value->has_value());
    EXPECT_EQ((*out->value)->email, QStringLiteral("new@b.c"));
}

TEST_F(EmailWizardTest, FirstPageRefusalsPointAtTheFieldToMend)
{
    server.route("POST", CHALLENGE, challenge("email"));
    // Replies are used in order, one per press, so the presses below meet the refusals in the
    // sequence listed here.
    server.route("POST", CHANGE,
                 QList<HttpResponse>{refusal("totp_required"), refusal("code_invalid", {{"field", "totp_code"}}),
                                     refusal("email_same"), refusal("code_invalid", {{"field", "code"}}), change()});
    EmailChangeWizard wizard(factory());
    start(wizard);
    ASSERT_TRUE(testkit::wait_until([&] { return wizard.challenge().has_value(); }));
    EXPECT_FALSE(wizard.totp_box()->isVisibleTo(&wizard));
    wizard.old_code()->setText(QStringLiteral("123456"));
    wizard.address()->setText(QStringLiteral("new@b.c"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    // As the challenge did not ask for an authenticator code, the key is left out altogether and
    // not sent as an empty string.
    EXPECT_FALSE(body_of(CHANGE).contains("totp_code"));
    EXPECT_EQ(wizard.status()->text(), QStringLiteral("Enter the code from the authenticator app as well."));
    EXPECT_TRUE(wizard.totp_box()->isVisibleTo(&wizard));
    // The refusal has turned the authenticator code into a required field, so the button stays off
    // until it is filled.
    EXPECT_FALSE(wizard.primary()->isEnabled());

    wizard.totp_code()->setText(QStringLiteral("111111"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(body_of(CHANGE)["totp_code"], "111111");
    EXPECT_EQ(wizard.status()->text(), QStringLiteral("Wrong authenticator code"));
    // The refusal names totp_code, so that field alone is cleared; the code from the old address
    // is still good for the next try.
    EXPECT_TRUE(wizard.totp_code()->text().isEmpty());
    EXPECT_EQ(wizard.old_code()->text(), QStringLiteral("123456"));

    wizard.totp_code()->setText(QStringLiteral("222222"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(wizard.status()->text(),
              QStringLiteral("This is the account's current email — enter a different address."));
    // The address is selected and not cleared: the user can correct it or type over it. Both codes
    // stay as well.
    EXPECT_EQ(wizard.address()->selectedText(), QStringLiteral("new@b.c"));
    EXPECT_EQ(wizard.old_code()->text(), QStringLiteral("123456"));

    // Nothing was edited since the last refusal, and all fields are still filled, so the same form
    // can be sent again directly.
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(wizard.status()->text(), QStringLiteral("Wrong code from the email"));
    // The mirror image of the earlier case: "code" on this page means the one from the old
    // address, so that is cleared and the authenticator code is kept.
    EXPECT_TRUE(wizard.old_code()->text().isEmpty());
    EXPECT_EQ(wizard.totp_code()->text(), QStringLiteral("222222"));
    // The same challenge serves every try.
    for (const auto& request : server.requests_to(CHANGE)) {
        EXPECT_EQ(service_test::body_json(request)["challenge"], "ch-1");
    }
}

TEST_F(EmailWizardTest, AnAddressTakenAtConfirmStartsAgainKeepingTheAddress)
{
    // The second challenge serves the restart; its different id shows that the wizard did not
    // reuse the first.
    server.route("POST", CHALLENGE, QList<HttpResponse>{challenge("email"), challenge("email", 0, false, "ch-2")});
    server.route("POST", CHANGE, change());
    server.route("POST", CONFIRM, refusal("email_taken"));
    EmailChangeWizard wizard(factory());
    auto out = start(wizard);
    ASSERT_TRUE(testkit::wait_until([&] { return wizard.challenge().has_value(); }));
    wizard.old_code()->setText(QStringLiteral("123456"));
    wizard.address()->setText(QStringLiteral("new@b.c"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    wizard.new_code()->setText(QStringLiteral("777777"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(wizard.status()->text(), QStringLiteral("This address is already linked to another account"));
    EXPECT_EQ(wizard.primary()->text(), QStringLiteral("Start again"));
    // The refusal at the last step makes the pending change useless, so it is dropped and the
    // button offers a restart in place of another confirm.
    EXPECT_FALSE(wizard.change().has_value());

    press(wizard);
    ASSERT_TRUE(settled(wizard));
    // A restart goes back to the first page, because a new change needs a new challenge and a
    // fresh code from the old address.
    EXPECT_EQ(wizard.page(), EmailChangeWizard::PAGE_OLD);
    EXPECT_EQ(wizard.challenge()->challenge, QStringLiteral("ch-2"));
    EXPECT_EQ(wizard.address()->text(), QStringLiteral("new@b.c"));
    // The codes belonged to the abandoned attempt, so all three fields are emptied. The address
    // stays, ready to be edited.
    for (QLineEdit* field : {wizard.old_code(), wizard.totp_code(), wizard.new_code()}) {
        EXPECT_TRUE(field->text().isEmpty());
    }
    // Closing on any page returns nothing; no request withdraws the change.
    const auto sent = server.requests().size();
    wizard.reject();
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    EXPECT_FALSE(out->value->has_value());
    EXPECT_EQ(server.requests().size(), sent);
}
