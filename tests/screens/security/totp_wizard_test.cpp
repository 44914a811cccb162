/*
 * Walks the authenticator wizard through connecting and moving, and tests the clipboard helper
 * that holds its key. The steps form a chain: a challenge is confirmed with a code, that yields a
 * setup with a key, and a first code from the app enables it. The ids must follow the same chain,
 * "ch-1" into the secret request and "st-1" into the enable request. The tests press the main
 * button and wait for settled() before they read the page. The key may stay in the widgets only
 * while its setup can still be used, so they are checked after expiry, success and closing.
 */
#include "qv_term_desktop/screens/security/secret_clipboard.h"
#include "qv_term_desktop/screens/security/totp_wizard.h"
#include "screens/security/wizard_fixture.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>

using namespace qv;
using namespace qv::screens::security;
using namespace qv::security_test;

namespace {

const QString CHALLENGE = QStringLiteral("/account/security/challenge");
const QString SECRET = QStringLiteral("/account/security/totp/secret");
const QString ENABLE = QStringLiteral("/account/security/totp/enable");

HttpResponse setup(const char* id, const char* secret)
{
    Json body = {
        {"setup", id}, {"secret", secret}, {"otpauth_uri", std::string("otpauth://totp/Q:a?secret=") + secret}};
    return HttpResponse::json(QByteArray::fromStdString(body.dump()));
}

// Both keys are in lower case without spaces, so the grouped upper-case form on the page can be
// told from the raw form that is copied.
const char* const KEY_ONE = "jbswy3dpehpk3pxpjbswy3dpehpk3pxp";
const char* const KEY_TWO = "kruggzlxmfwgk3tfkruggzlxmfwgk3tf";

class TotpWizardTest : public WizardTest {};

}  // namespace

TEST_F(TotpWizardTest, ConnectsShowingTheKeyOnceAndStartsAgainWithANewKeyAfterExpiry)
{
    // The queued answers are given out in order, one per request. The second challenge and the
    // second setup serve the run after "Start again", and their own ids and key show whether
    // anything old is reused.
    server.route("POST", CHALLENGE, QList<HttpResponse>{challenge("email", 20), challenge("email", 0, false, "ch-2")});
    server.route("POST", SECRET, QList<HttpResponse>{setup("st-1", KEY_ONE), setup("st-2", KEY_TWO)});
    // In turn: a wrong code that leaves the setup usable, an expiry that ends it, and a success
    // with the new summary.
    server.route("POST", ENABLE,
                 QList<HttpResponse>{refusal("code_invalid", {{"field", "totp_code"}, {"attempts_left", 2}}),
                                     refusal("challenge_expired"), summary("a@b.c", true)});
    // The flag picks the purpose: false asks for totp_connect, true for totp_rekey.
    TotpWizard wizard(factory(), false);
    auto out = start(wizard);
    ASSERT_TRUE(testkit::wait_until([&] { return wizard.challenge().has_value(); }));
    EXPECT_EQ(body_of(CHALLENGE), Json({{"purpose", "totp_connect"}}));
    EXPECT_EQ(wizard.explanation()->text(),
              QStringLiteral("A confirmation code has been sent to a@b.c. Enter the code below"));
    // The 20 given to challenge() are the seconds before another code may be requested.
    EXPECT_EQ(wizard.resend_link()->text(), QStringLiteral("Send again in 0:20"));

    wizard.code()->setText(QStringLiteral("123456"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(body_of(SECRET), Json({{"challenge", "ch-1"}, {"code", "123456"}}));
    EXPECT_EQ(wizard.page(), TotpWizard::PAGE_KEY);
    EXPECT_EQ(wizard.key_text()->text(), QStringLiteral("JBSW Y3DP EHPK 3PXP JBSW Y3DP EHPK 3PXP"));
    EXPECT_FALSE(wizard.qr()->pixmap().isNull());
    // The key is never selectable, nor read out by its accessible name.
    EXPECT_EQ(wizard.key_text()->textInteractionFlags(), Qt::NoTextInteraction);
    // A screen reader would otherwise speak the key aloud through the label's name.
    EXPECT_FALSE(wizard.key_text()->accessibleName().contains(QStringLiteral("JBSW")));

    wizard.copy_button()->click();
    const QMimeData* item = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QString::fromLatin1(KEY_ONE));  // as sent, not grouped
    EXPECT_EQ(item->data(QString::fromLatin1(PASSWORD_HINT_FORMAT)), PASSWORD_HINT);

    // Moving on from the key page sends no request, so the page is checked at once without
    // settled().
    press(wizard);  // Next: the first code
    EXPECT_EQ(wizard.page(), TotpWizard::PAGE_FIRST);
    EXPECT_EQ(wizard.primary()->text(), QStringLiteral("Connect"));
    wizard.first_code()->setText(QStringLiteral("111111"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(body_of(ENABLE), Json({{"setup", "st-1"}, {"code", "111111"}}));
    EXPECT_EQ(wizard.status()->text(), QStringLiteral("Wrong authenticator code. Attempts left: 2"));
    // The wrong code is cleared for the next try, but the page and the setup stay, as two attempts
    // are left.
    EXPECT_TRUE(wizard.first_code()->text().isEmpty());
    EXPECT_EQ(wizard.page(), TotpWizard::PAGE_FIRST);
    // Going back shows the key of the setup still held and does not fetch a new one.
    wizard.back_link()->click();
    EXPECT_EQ(wizard.page(), TotpWizard::PAGE_KEY);
    EXPECT_EQ(wizard.key_text()->text(), QStringLiteral("JBSW Y3DP EHPK 3PXP JBSW Y3DP EHPK 3PXP"));
    press(wizard);

    wizard.first_code()->setText(QStringLiteral("222222"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(wizard.primary()->text(), QStringLiteral("Start again"));
    // Expiry makes the setup useless, so the setup, the key text and the QR image are dropped
    // together.
    EXPECT_FALSE(wizard.holds_setup());
    EXPECT_TRUE(wizard.key_text()->text().isEmpty());
    EXPECT_TRUE(wizard.qr()->pixmap().isNull());

    // Starting again asks for a whole new challenge, because the confirmation of the first one
    // went with its setup.
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(wizard.page(), TotpWizard::PAGE_CODE);
    EXPECT_EQ(wizard.challenge()->challenge, QStringLiteral("ch-2"));
    wizard.code()->setText(QStringLiteral("333333"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    EXPECT_EQ(wizard.key_text()->text(), QStringLiteral("KRUG GZLX MFWG K3TF KRUG GZLX MFWG K3TF"));
    press(wizard);
    wizard.first_code()->setText(QStringLiteral("444444"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    // The enable request must name the new setup; "st-1" here would mean that state from the first
    // run survived.
    EXPECT_EQ(body_of(ENABLE), Json({{"setup", "st-2"}, {"code", "444444"}}));
    EXPECT_EQ(wizard.page(), TotpWizard::PAGE_DONE);
    EXPECT_EQ(wizard.done_text()->text(), QStringLiteral("Authenticator connected"));
    // Success clears the key as well, before the user closes the last page.
    EXPECT_TRUE(wizard.key_text()->text().isEmpty());
    press(wizard);
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    // The result holds a summary after success and is empty when the wizard is closed without one.
    ASSERT_TRUE(out->value->has_value());
    EXPECT_TRUE((*out->value)->totp.enabled);
}

TEST_F(TotpWizardTest, MovingAsksTheCurrentPhoneAndAFinalCodeLeavesOnlyClose)
{
    {
        // The first wizard has its own scope and is destroyed before the challenge route is
        // replaced for the second.
        server.route("POST", CHALLENGE, challenge("totp"));
        TotpWizard wizard(factory(), true);
        start(wizard);
        ASSERT_TRUE(testkit::wait_until([&] { return wizard.challenge().has_value(); }));
        EXPECT_EQ(body_of(CHALLENGE), Json({{"purpose", "totp_rekey"}}));
        EXPECT_EQ(wizard.explanation()->text(),
                  QStringLiteral("Enter the code from the authenticator app on your current phone"));
        // The code comes from an app and not by email, so there is nothing to send again.
        EXPECT_FALSE(wizard.resend_link()->isVisibleTo(&wizard));
        wizard.reject();
    }
    // The very first request is refused with a final code, so the wizard never gets a challenge.
    server.route("POST", CHALLENGE, refusal("totp_already_enabled"));
    TotpWizard wizard(factory(), false);
    auto out = start(wizard);
    ASSERT_TRUE(
        testkit::wait_until([&] { return !wizard.busy() && wizard.primary()->text() == QStringLiteral("Close"); }));
    EXPECT_EQ(wizard.status()->text(), QStringLiteral("The authenticator is already connected"));
    press(wizard);
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    EXPECT_FALSE(out->value->has_value());
}

TEST_F(TotpWizardTest, ClosingOnTheKeyPageForgetsTheKey)
{
    server.route("POST", CHALLENGE, challenge("totp"));
    server.route("POST", SECRET, setup("st-1", KEY_ONE));
    TotpWizard wizard(factory(), false);
    auto out = start(wizard);
    ASSERT_TRUE(testkit::wait_until([&] { return wizard.challenge().has_value(); }));
    wizard.code()->setText(QStringLiteral("123456"));
    press(wizard);
    ASSERT_TRUE(settled(wizard));
    ASSERT_EQ(wizard.page(), TotpWizard::PAGE_KEY);
    // Closing here leaves a setup that was fetched but not enabled; it must be forgotten in the
    // same way as after expiry.
    wizard.close_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    EXPECT_FALSE(out->value->has_value());
    EXPECT_FALSE(wizard.holds_setup());
    EXPECT_TRUE(wizard.key_text()->text().isEmpty());
    EXPECT_TRUE(wizard.qr()->pixmap().isNull());
}

TEST(SecretClipboard, MarkedPrivateAndClearedOnlyWhileStillOurs)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The item is not handed to the clipboard here, so the test owns and frees it.
    const std::unique_ptr<QMimeData> item(private_item(QStringLiteral("KEY")));
    EXPECT_EQ(item->data(QString::fromLatin1(PASSWORD_HINT_FORMAT)), PASSWORD_HINT);
    for (const char* format : WINDOWS_PRIVATE_FORMATS) {
        EXPECT_EQ(item->data(QString::fromLatin1(format)), QByteArray(4, '\0')) << format;
    }

    copy_secret(QStringLiteral("KEY"), std::chrono::milliseconds(50));
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), QStringLiteral("KEY"));
    ASSERT_TRUE(testkit::wait_until([&] { return clipboard->text(QClipboard::Clipboard).isEmpty(); }));

    copy_secret(QStringLiteral("KEY"), std::chrono::milliseconds(50));
    // Another copy replaces the key before the 50 ms are over, so the timed clearing must leave
    // the clipboard alone.
    clipboard->setText(QStringLiteral("something else"), QClipboard::Clipboard);
    // 200 ms is well past the clearing time, so a wrong clearing would have happened by the check.
    testkit::pump(200);
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), QStringLiteral("something else"));
}
