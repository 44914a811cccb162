// The terminal's sign-in against the stand-in, which plays the sign-in service and the chat bot.

#include "tools/standin/server.h"

#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/identity/session_store.h"
#include "qv_term_desktop/runtime/signin/session_manager.h"
#include "qv_term_desktop/screens/identity/inviter_view.h"
#include "qv_term_desktop/screens/identity/login_view.h"
#include "runtime/identity/identity_fixture.h"
#include "support/task_runner.h"
#include "support/url_catcher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>

using namespace qv;
using qv::task_test::finish;

namespace {

// The server is given this token to hand out, so a test can tell that a sign-in result came from
// it.
const QString TOKEN = QStringLiteral("signin-test-token");

// The server is started by each test and not by a constructor, because the sign-in flow has to be
// chosen before the server is made.
class StandinSignIn : public identity::test::SecretsFolderTest {
protected:
    void start(const char* flow, bool inviter = false)
    {
        QDir().mkpath(secrets());
        standin::ServerOptions o;
        o.token = TOKEN;
        o.sign_in.flow = QString::fromLatin1(flow);
        o.sign_in.inviter = inviter;
        server = std::make_unique<standin::StandinServer>(o);
        // The client and the manager below need the address of a listening server, so a failure
        // here leaves them unset.
        ASSERT_TRUE(server->listen());
        client = std::make_unique<signin::AuthApiClient>(server->base_url(), std::chrono::milliseconds(5000));
        // The manager works on the client object itself. Declared last, it is destroyed first,
        // before the client and the server.
        manager = std::make_unique<signin::SessionManager>(*client, store, QString::fromLatin1(standin::BOT_USERNAME));
    }
    // Sends a bare GET without a token, as a browser would, and gives back only the HTTP status.
    int get_status(const QString& path_and_query)
    {
        QNetworkAccessManager net;
        QNetworkReply* reply = net.get(QNetworkRequest(QUrl(server->base_url() + path_and_query)));
        testkit::wait_until([reply] { return reply->isFinished(); });
        // Without an HTTP answer the attribute is empty and toInt() gives 0, which matches none of
        // the statuses the tests expect.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    UrlCatcher browser;
    identity::SessionStore store{identity::SecretFile(path("sessions.json")), session_cipher};
    std::unique_ptr<standin::StandinServer> server;
    std::unique_ptr<signin::AuthApiClient> client;
    std::unique_ptr<signin::SessionManager> manager;
};

// Takes the whole path through the manager: a nonce is issued, the bot confirms it unaided, and
// the session is stored with the server's token and UID.
TEST_F(StandinSignIn, TheBotConfirmsAndTheTokenOpensTheService)
{
    start("bot");
    const signin::LoginHandle handle = finish(manager->begin_login());
    const auto outcome = finish(manager->await_confirmation(handle.nonce, std::chrono::milliseconds(20)));
    // The outcome is a variant, and any ending other than a session gives null here.
    const auto* session = std::get_if<identity::StoredSession>(&outcome);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->token, TOKEN);
    EXPECT_EQ(session->uid, QString::fromLatin1(standin::PROFILE_UID));
    EXPECT_EQ(finish(client->me(TOKEN)).profile_id, 1);
    // The same route that just answered with the token refuses a request without it, so the token
    // is what opened it.
    EXPECT_EQ(get_status(QStringLiteral("/auth/me")), 401);
    // The nonce was for one sign-in only.
    EXPECT_EQ(finish(client->poll(handle.nonce)).status, signin::PollStatus::expired);
}

// Polls through the client directly, so each status can be seen before and after the link is
// opened.
TEST_F(StandinSignIn, ManualFlowWaitsForTheBotLink)
{
    start("manual");
    const signin::LoginHandle handle = finish(manager->begin_login());
    // Repeated polls must not confirm anything by themselves; only the visit to the bot link does.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(finish(client->poll(handle.nonce)).status, signin::PollStatus::pending);
    }
    // An unknown nonce is turned away before the real one is used, so the 200 below depends on the
    // nonce and not just on the path.
    EXPECT_EQ(get_status(QStringLiteral("/bot?start=login_unknownnonce0000")), 404);
    EXPECT_EQ(get_status(QStringLiteral("/bot?start=login_") + handle.nonce), 200);
    EXPECT_EQ(finish(client->poll(handle.nonce)).status, signin::PollStatus::confirmed);
}

TEST_F(StandinSignIn, TheLoginDialogWalksTheEmailSteps)
{
    start("email");
    screens::identity::LoginDialog dialog(*manager);
    // Shared, because the running dialog task fills it while the test goes on clicking and reads
    // it later.
    auto result = std::make_shared<task_test::TaskOutcome<std::optional<QString>>>();
    task_test::collect(dialog.run(), result);
    dialog.telegram_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.page() == 1; }, 10000));
    dialog.email_field()->setText(QStringLiteral("ann@example.org"));
    dialog.email_submit()->click();
    // The page number alone is not enough: the dialog may still be busy when the page has changed.
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.page() == 2 && !dialog.busy(); }));
    // Read as soon as the dialog settles, while the countdown still shows its full 30 seconds.
    EXPECT_EQ(dialog.resend_link()->text(), QStringLiteral("Send again in 0:30"));
    dialog.code_field()->setText(QStringLiteral("000000"));
    dialog.code_submit()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog.busy(); }));
    // One wrong code leaves two attempts, so three are allowed, and the right code must still work
    // after a miss.
    EXPECT_EQ(dialog.code_error()->text(), QStringLiteral("Wrong code. Attempts left: 2"));
    dialog.code_field()->setText(QString::fromLatin1(standin::RIGHT_CODE));
    dialog.code_submit()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return result->done; }));
    // The outer optional says that the task gave a value, the inner one that the login gave a
    // token.
    EXPECT_EQ(result->value, std::optional<std::optional<QString>>(TOKEN));
}

// Enters the user's own UID first, which must be refused with the dialog still usable, and then
// another UID, which is applied.
TEST_F(StandinSignIn, TheInviterCodeIsTakenOnce)
{
    start("bot", true);
    // Each call makes a new client with the server's address, so the server has to be running
    // before the dialog uses the factory.
    auto factory = [this] {
        qv::account::AccountApiOptions o;
        o.base_url = server->base_url();
        o.token = TOKEN;
        return std::make_unique<qv::account::AccountApiClient>(o);
    };
    screens::identity::ReferralCodeDialog dialog(factory);
    auto outcome = std::make_shared<task_test::TaskOutcome<QString>>();
    task_test::collect(dialog.run(), outcome);
    dialog.uid_field()->setText(QString::fromLatin1(standin::PROFILE_UID));
    dialog.primary()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog.busy(); }));
    EXPECT_EQ(dialog.status()->text(), QStringLiteral("This is your own UID — enter the referrer's UID."));
    dialog.uid_field()->setText(QStringLiteral("2000000002"));
    dialog.primary()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.page() == screens::identity::PAGE_DONE; }));
    // On the last page the same button ends the dialog, and only then does run() give its result.
    dialog.primary()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QStringLiteral("applied"));
}

}  // namespace
