/*
 * Runs the anti-phishing wizard against scripted server replies and checks what the user sees,
 * what is sent and what the caller gets back. A run begins when start asks for a challenge, so the
 * routes are set up before it. The tests wait for that request to settle, fill in the code and the
 * phrase, and press the primary button, whose meaning shifts between saving, retrying, restarting
 * and closing. Results are read from the widgets, from the recorded request bodies, and from the
 * outcome that start returns, which completes once the wizard is closed or destroyed.
 */
#include "qv_term_desktop/screens/security/antiphishing_wizard.h"
#include "screens/security/wizard_fixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

using namespace qv;
using namespace qv::screens::security;
using namespace qv::security_test;

namespace {

const QString CHALLENGE = QStringLiteral("/account/security/challenge");
const QString SAVE = QStringLiteral("/account/security/antiphishing");

class AntiphishingTest : public WizardTest {};

}  // namespace

TEST_F(AntiphishingTest, SavesTheCheckedNfcFormAndReturnsTheSummaryAfterClosing)
{
    // The 60 is the wait in seconds before another send: it shows up below as "1:00" and keeps the
    // resend link disabled.
    server.route("POST", CHALLENGE, challenge("email", 60));
    server.route("POST", SAVE, summary());
    AntiphishingWizard wizard(factory(), QStringLiteral("old"));
    auto out = start(wizard);
    // The challenge arrives asynchronously, and the texts checked below depend on it, so nothing
    // is read before it is there.
    ASSERT_TRUE(testkit::wait_until([&] { return wizard.challenge().has_value(); }));
    EXPECT_EQ(body_of(CHALLENGE), Json({{"purpose", "antiphishing"}}));
    EXPECT_EQ(wizard.code_text()->text(), QStringLiteral("The confirmation code has been sent to a@b.c."));
    EXPECT_EQ(wizard.resend_link()->text(), QStringLiteral("Send again in 1:00"));
    EXPECT_FALSE(wizard.resend_link()->isEnabled());
    EXPECT_EQ(wizard.phrase()->text(), QStringLiteral("old"));

    // Five digits, seven digits or a blank phrase keep Save off.
    for (const char* code : {"12345", "1234567"}) {
        // The phrase field still holds "old", so the length of the code is what keeps the button
        // off: 12345 is one digit short, 1234567 one too long.
        wizard.code()->setText(QString::fromLatin1(code));
        EXPECT_FALSE(wizard.primary()->isEnabled()) << code;
    }
    // A blank inside the code is tolerated and leaves six digits. With the code acceptable, the
    // blank phrase set next is the one reason left for Save to stay off.
    wizard.code()->setText(QStringLiteral("123 456"));
    wizard.phrase()->setText(QStringLiteral("   "));
    EXPECT_FALSE(wizard.primary()->isEnabled());

    // "e" and a combining accent: checked and sent composed, without the blanks.
    wizard.phrase()->setText(QStringLiteral("  cafe\u0301 "));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(body_of(SAVE), Json({{"challenge", "ch-1"}, {"code", "123456"}, {"phrase", "caf\u00e9"}}));
    EXPECT_EQ(wizard.page(), AntiphishingWizard::PAGE_DONE);
    EXPECT_EQ(wizard.primary()->text(), QStringLiteral("Done"));

    // The title-bar close on the done page still hands the summary back.
    wizard.close_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    // There are two levels here: the outer value says the run finished with a result, the inner
    // one whether that result holds a summary. A cancelled run has the first without the second.
    ASSERT_TRUE(out->value && out->value->has_value());
    // The phrase typed above was different, so "owls" shows that the summary comes from the
    // server's reply and not from the field.
    EXPECT_EQ((*out->value)->antiphishing, QStringLiteral("owls"));
}

TEST_F(AntiphishingTest, APhraseOutsideTheRulesIsNotSent)
{
    server.route("POST", CHALLENGE, challenge("totp"));
    AntiphishingWizard wizard(factory(), std::nullopt);
    start(wizard);
    ASSERT_TRUE(testkit::wait_until([&] { return wizard.challenge().has_value(); }));
    // An authenticator code: no resend link for the whole run.
    EXPECT_EQ(wizard.code_text()->text(), QStringLiteral("Enter the code from your authenticator app."));
    EXPECT_FALSE(wizard.resend_link()->isVisibleTo(&wizard));
    wizard.code()->setText(QStringLiteral("123456"));
    // "owl" is one character below the minimum of four, while "two words" has a valid length but
    // contains a space. Unlike a blank phrase, these are turned down on the press, with a message.
    for (const char* phrase : {"owl", "two words"}) {
        wizard.phrase()->setText(QString::fromUtf8(phrase));
        press(wizard);
        EXPECT_EQ(wizard.status()->text(),
                  QStringLiteral("4–20 letters or digits, at least one letter, no spaces or symbols"));
    }
    // The refusal is made locally: the save path has no reply set up in this test and must not be
    // contacted.
    EXPECT_TRUE(server.requests_to(SAVE).isEmpty());
}

TEST_F(AntiphishingTest, RefusalsKeepFixOrRestartTheForm)
{
    // Replies in a list are handed out in order, so the first start gets ch-1 and the restart at
    // the end gets ch-2.
    server.route("POST", CHALLENGE, QList<HttpResponse>{challenge("email"), challenge("email", 0, false, "ch-2")});
    // One refusal for each save below. The first two leave the challenge usable, so the form stays
    // open for another try; the third ends it.
    server.route("POST", SAVE,
                 QList<HttpResponse>{refusal("code_invalid", {{"field", "code"}, {"attempts_left", 1}}),
                                     refusal("rate_limited", {{"retry_after_s", 75}}, 429),
                                     refusal("attempts_exhausted")});
    AntiphishingWizard wizard(factory(), std::nullopt);
    start(wizard);
    ASSERT_TRUE(testkit::wait_until([&] { return wizard.challenge().has_value(); }));
    // An ASSERT inside a lambda returns from the lambda only, so a timeout here is recorded as a
    // failure but the test body carries on.
    const auto save_with = [&](const char* code) {
        wizard.code()->setText(QString::fromLatin1(code));
        press(wizard);
        ASSERT_TRUE(settled(wizard));
    };
    wizard.phrase()->setText(QStringLiteral("owls"));

    save_with("111111");
    EXPECT_EQ(wizard.status()->text(), QStringLiteral("Wrong code from the email. Attempts left: 1"));
    // A wrong code is of no further use and is cleared, while the phrase survives so that it need
    // not be typed again.
    EXPECT_TRUE(wizard.code()->text().isEmpty());
    EXPECT_EQ(wizard.phrase()->text(), QStringLiteral("owls"));
    EXPECT_EQ(wizard.primary()->text(), QStringLiteral("Save"));

    save_with("222222");
    // 75 seconds are shown as 1:15, and the same wait is put on the resend link. The code was not
    // judged wrong, so it is kept.
    EXPECT_EQ(wizard.status()->text(), QStringLiteral("Too many attempts. Try again in 1:15"));
    EXPECT_EQ(wizard.resend_link()->text(), QStringLiteral("Send again in 1:15"));
    EXPECT_EQ(wizard.code()->text(), QStringLiteral("222222"));  // the code stays in hand

    save_with("333333");
    EXPECT_EQ(wizard.primary()->text(), QStringLiteral("Start again"));
    // With the challenge dropped, the code field has nothing to answer. The next press therefore
    // asks for a new challenge and sends no save.
    EXPECT_FALSE(wizard.challenge().has_value());
    EXPECT_FALSE(wizard.code()->isEnabled());
    EXPECT_FALSE(wizard.resend_link()->isVisibleTo(&wizard));

    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(server.requests_to(CHALLENGE).size(), 2);
    EXPECT_EQ(wizard.challenge()->challenge, QStringLiteral("ch-2"));
    EXPECT_TRUE(wizard.code()->text().isEmpty());
    EXPECT_EQ(wizard.phrase()->text(), QStringLiteral("owls"));
    EXPECT_EQ(wizard.primary()->text(), QStringLiteral("Save"));
    // A challenge without a wait may be sent again at once.
    EXPECT_TRUE(wizard.resend_link()->isEnabled());
    EXPECT_EQ(wizard.resend_link()->text(), QStringLiteral("Send again"));
}

TEST_F(AntiphishingTest, StartFailuresOfferRetryCloseOrNoConnection)
{
    {
        server.route("POST", CHALLENGE, QList<HttpResponse>{HttpResponse::with_status(503), challenge("totp")});
        AntiphishingWizard wizard(factory(), std::nullopt);
        start(wizard);
        // No challenge will come from the 503, so the wait is for a message together with an idle
        // wizard.
        ASSERT_TRUE(testkit::wait_until([&] { return !wizard.status()->text().isEmpty() && !wizard.busy(); }));
        EXPECT_EQ(wizard.status()->text(), QStringLiteral("The server is temporarily unavailable. Try again later"));
        EXPECT_TRUE(wizard.code_text()->text().isEmpty());
        EXPECT_EQ(wizard.primary()->text(), QStringLiteral("Retry"));
        press(wizard);
        ASSERT_TRUE(testkit::wait_until([&] { return wizard.challenge().has_value(); }));
        EXPECT_EQ(wizard.primary()->text(), QStringLiteral("Save"));
        // Ends this run before the wizard leaves its scope and before the next block replaces the
        // challenge route.
        wizard.reject();
    }
    {
        server.route("POST", CHALLENGE, refusal("account_frozen", {{"until", "2099-01-01T00:00:00Z"}}, 403));
        AntiphishingWizard wizard(factory(), std::nullopt);
        auto out = start(wizard);
        // A frozen account cannot be helped by another try, so the button becomes Close here,
        // where the 503 gave Retry.
        ASSERT_TRUE(
            testkit::wait_until([&] { return !wizard.busy() && wizard.primary()->text() == QStringLiteral("Close"); }));
        EXPECT_TRUE(wizard.status()->text().startsWith(QStringLiteral("The account is frozen until")));
        press(wizard);
        ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
        EXPECT_FALSE(out->value->has_value());
    }
    {
        // Without a client the wizard cannot send anything; it settles on a message and offers
        // Close, which ends the run with an empty result.
        AntiphishingWizard wizard(no_client(), std::nullopt);
        auto out = start(wizard);
        ASSERT_TRUE(settled(wizard));
        EXPECT_EQ(wizard.status()->text(), QStringLiteral("No connection. Check your internet connection"));
        EXPECT_EQ(wizard.primary()->text(), QStringLiteral("Close"));
        press(wizard);
        ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
        EXPECT_FALSE(out->value->has_value());
    }
}

TEST_F(AntiphishingTest, ClosingWhileSavingCancelsAndALateReplyChangesNothing)
{
    server.route("POST", CHALLENGE, challenge("totp"));
    // The 400 ms delay leaves time to close the wizard while the save is still under way.
    server.route("POST", SAVE, summary().delayed(400));
    auto wizard = std::make_unique<AntiphishingWizard>(factory(), std::nullopt);
    auto out = start(*wizard);
    ASSERT_TRUE(testkit::wait_until([&] { return wizard->challenge().has_value(); }));
    wizard->code()->setText(QStringLiteral("123456"));
    wizard->phrase()->setText(QStringLiteral("owls"));
    press(*wizard);
    // The first request is the challenge and the second the save, so from here on the save is in
    // flight.
    ASSERT_TRUE(server.wait_for_requests(2));
    EXPECT_TRUE(wizard->busy());
    wizard->reject();
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    EXPECT_FALSE(out->value->has_value());
    // 600 ms outlasts the delayed reply, and the wizard object is still alive to receive it. It
    // must not move to the done page.
    testkit::pump(600);
    EXPECT_NE(wizard->page(), AntiphishingWizard::PAGE_DONE);
    EXPECT_EQ(clients_made, 1);
}

TEST_F(AntiphishingTest, AWizardDestroyedMidRunSettlesWithNothing)
{
    server.route("POST", CHALLENGE, challenge("totp").delayed(300));
    auto wizard = std::make_unique<AntiphishingWizard>(factory(), std::nullopt);
    auto out = start(*wizard);
    ASSERT_TRUE(server.wait_for_requests(1));
    // Destroys the wizard without closing it, while its challenge is unanswered. The outcome lives
    // outside the wizard, so it can still be read, and it must complete without an error.
    wizard.reset();
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    EXPECT_FALSE(out->error) << out->failure();
    EXPECT_FALSE(out->value->has_value());
    // Keeps the event loop running past the 300 ms reply, so that a handler still tied to the
    // destroyed wizard would get its chance to run inside this test.
    testkit::pump(500);
}
