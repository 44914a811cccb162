/*
 * Runs the start-up sign-in steps against a loopback HTTP server and a temporary user folder, with
 * the real dialogs clicked from code. Each test drives the manager held by an identity object:
 * unlocking comes first, then fetching a token, then the profile refresh with its possible inviter
 * dialog. A step that shows a dialog is started with its outcome collected on the side, so the
 * test can find the dialog, act on it and then wait for the outcome. Building the identity again
 * from the same settings stands for the next start, because accounts and the passcode persist in
 * the folder.
 */
#include "qv_term_desktop/app/startup_signin.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/config/set_aside.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/runtime/identity/session_store.h"
#include "qv_term_desktop/runtime/signin/session_manager.h"
#include "qv_term_desktop/screens/identity/inviter_view.h"
#include "qv_term_desktop/screens/identity/login_view.h"
#include "qv_term_desktop/screens/identity/passcode_view.h"
#include "support/task_runner.h"
#include "support/url_catcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace qv;
using testkit::HttpResponse;

namespace {

const QString PASSCODE = QStringLiteral("k7m2x9q4");

// The visible top-level dialog of that kind, once it shows.
template <class D>
D* shown()
{
    // Stays null when the wait ends without a match, so callers check the result before they use
    // it.
    D* found = nullptr;
    testkit::wait_until([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The cast picks dialogs by type and the visibility test skips ones that exist but are
            // hidden. If several match, the last one in the list wins.
            if (auto* dialog = qobject_cast<D*>(widget); dialog && dialog->isVisible()) {
                found = dialog;
            }
        }
        return found != nullptr;
    });
    return found;
}

class StartupSigninTest : public ::testing::Test {
protected:
    StartupSigninTest()
    {
        // The folder has to exist before the identity is built, since the identity keeps its
        // accounts and passcode on disk.
        QDir().mkpath(folder.user_dir());
        settings.auth_api_url = server.base();
        settings.bot_username = QStringLiteral("QvBot");
        settings.request_timeout_s = 5;
        // Needs the address and the bot name set above: with either one empty the result is null,
        // and manager() dereferences it without a check.
        identity = app::build_identity(settings);
        server.route("POST", "/auth/nonce", HttpResponse::json("{}"));
    }
    signin::SessionManager& manager() { return *identity->manager; }
    // Writes an account straight into the store, as if it had signed in earlier. The id fixes the
    // other values: 5 gives uid "u5" and token "tok-5", which the tests later compare against.
    void store_account(qint64 id)
    {
        identity::StoredSession s;
        s.profile_id = id;
        s.uid = QStringLiteral("u%1").arg(id);
        s.token = QStringLiteral("tok-%1").arg(id);
        identity->store->upsert(s);
    }
    void create_passcode(screens::identity::PasscodeCreateDialog* dialog)
    {
        // A fatal assertion returns from the enclosing function, which must therefore be void.
        // Here it keeps the lines below from using a null dialog.
        ASSERT_NE(dialog, nullptr);
        dialog->fields()[0]->setText(PASSCODE);
        // Both fields get the same text, the passcode and its repetition.
        dialog->fields()[1]->setText(PASSCODE);
        dialog->primary()->click();
    }

    // Members are built in this order and destroyed in reverse, so the identity goes first and the
    // folder and server are still there while it shuts down.
    testkit::TempUserFolder folder;
    UrlCatcher browser;
    testkit::LoopbackHttpServer server;
    config::DesktopSettings settings;
    std::unique_ptr<app::Identity> identity;
};

// Either value missing is enough to get no identity at all. Each half starts again from the full
// settings, so only one value is empty at a time.
TEST_F(StartupSigninTest, StaticTokenModeWithoutAddressOrBot)
{
    config::DesktopSettings plain = settings;
    plain.auth_api_url.clear();
    EXPECT_EQ(app::build_identity(plain), nullptr);
    plain = settings;
    plain.bot_username.clear();
    EXPECT_EQ(app::build_identity(plain), nullptr);
    ASSERT_NE(identity, nullptr);
}

TEST_F(StartupSigninTest, SignInThenTheMandatoryPasscode)
{
    // The first poll already answers "confirmed", so the click on the login button is all the user
    // input that signing in needs here.
    server.route("GET", "/auth/poll",
                 HttpResponse::json(R"({"status":"confirmed","token":"tok-4","profile":{"profile_id":4,"uid":"u4"}})"));
    EXPECT_TRUE(task_test::finish(app::unlock_at_start(manager())));  // nothing to unlock yet
    auto token = std::make_shared<task_test::TaskOutcome<std::optional<QString>>>();
    // Collecting starts the task and returns while it is still waiting for the user. Finishing it
    // here instead would block before any dialog could be clicked.
    task_test::collect(app::token_at_start(manager()), token);
    auto* login = shown<screens::identity::LoginDialog>();
    ASSERT_NE(login, nullptr);
    login->telegram_button()->click();
    create_passcode(shown<screens::identity::PasscodeCreateDialog>());
    ASSERT_TRUE(testkit::wait_until([&] { return token->done; }, 15000));
    // The outer optional tells whether the task gave a result, the inner one whether that result
    // holds a token.
    EXPECT_EQ(token->value, std::optional<std::optional<QString>>(QStringLiteral("tok-4")));
    EXPECT_TRUE(manager().passcode().is_set());

    // The next start: the stored account behind the passcode.
    auto unlocked = std::make_shared<task_test::TaskOutcome<bool>>();
    identity = app::build_identity(settings);
    task_test::collect(app::unlock_at_start(manager()), unlocked);
    auto* unlock = shown<screens::identity::PasscodeLockDialog>();
    ASSERT_NE(unlock, nullptr);
    unlock->fields()[0]->setText(PASSCODE);
    unlock->primary()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return unlocked->done; }, 15000));
    EXPECT_EQ(unlocked->value, true);
    // Nothing answers a dialog at this point, so the token must come from the stored account
    // without a new sign-in.
    EXPECT_EQ(task_test::finish(app::token_at_start(manager())), std::optional<QString>(QStringLiteral("tok-4")));
}

TEST_F(StartupSigninTest, ClosingADialogEndsTheStart)
{
    // A stored session without a passcode still gets the creation dialog; closing it ends.
    store_account(2);
    auto token = std::make_shared<task_test::TaskOutcome<std::optional<QString>>>();
    task_test::collect(app::token_at_start(manager()), token);
    auto* create = shown<screens::identity::PasscodeCreateDialog>();
    ASSERT_NE(create, nullptr);
    create->reject();
    ASSERT_TRUE(testkit::wait_until([&] { return token->done; }));
    // A filled outer optional around an empty inner one: the task ended normally and reports that
    // there is no token, rather than failing.
    EXPECT_EQ(token->value, std::optional<std::optional<QString>>(std::optional<QString>()));

    // The closed dialog left no passcode, so one is created directly to give the next start
    // something to unlock.
    task_test::finish(manager().passcode().create(PASSCODE));
    // The new identity is built before the assignment frees the old one, so both exist for a
    // moment over the same files.
    identity = app::build_identity(settings);
    auto unlocked = std::make_shared<task_test::TaskOutcome<bool>>();
    task_test::collect(app::unlock_at_start(manager()), unlocked);
    auto* unlock = shown<screens::identity::PasscodeLockDialog>();
    ASSERT_NE(unlock, nullptr);
    unlock->reject();
    ASSERT_TRUE(testkit::wait_until([&] { return unlocked->done; }));
    EXPECT_EQ(unlocked->value, false);
}

TEST_F(StartupSigninTest, APasscodeGuardingNothingIsClearedWithoutAsking)
{
    store_account(2);
    task_test::finish(manager().passcode().create(PASSCODE));
    // Removing the account after the passcode was made leaves a passcode with no session behind
    // it.
    identity->store->remove(2, true);
    identity = app::build_identity(settings);
    // Shows that the passcode survived the rebuild. Without this check, the final expectation
    // could pass for a passcode that was never loaded.
    ASSERT_TRUE(manager().passcode().is_set());
    EXPECT_TRUE(task_test::finish(app::unlock_at_start(manager())));
    EXPECT_FALSE(manager().passcode().is_set());
}

// A secrets file nested 50,000 levels deep used to overflow the stack at every start, and one
// that could not be read failed the start: both go aside, noted for the user, and start-up goes on.
TEST_F(StartupSigninTest, SecretsFilesThatCannotBeReadAreSetAsideAndStartGoesOn)
{
    // The fixture's identity is dropped first, so no live object is using the files that are
    // planted below.
    identity.reset();
    const QDir secrets(config::secret_dir());
    // Well-formed JSON of about 100 KB: 50,000 opening and 50,000 closing brackets under "a". Only
    // the depth makes it a problem, not the syntax.
    const QByteArray deep = "{\"a\": " + QByteArray(50000, '[') + QByteArray(50000, ']') + ", \"sessions\": []}";
    {
        // The inner block ends the file object's life, which flushes and closes it before the
        // identity reads it.
        QFile file(secrets.filePath(QStringLiteral("sessions.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(deep);
    }
    // Makes a directory with the name of the file, so opening it as a file fails whatever rights
    // the user has.
    ASSERT_TRUE(secrets.mkpath(QStringLiteral("device.json")));
    (void)config::take_set_aside();

    identity = app::build_identity(settings);
    ASSERT_TRUE(identity);
    // The notes were taken once before the build, so the two found here belong to it, sessions
    // first and device second.
    const QList<config::SetAside> noted = config::take_set_aside();
    ASSERT_EQ(noted.size(), 2);
    EXPECT_EQ(noted[0].moved_to, secrets.filePath(QStringLiteral("sessions.json.bad")));
    // Only the start of the name is compared, because the part after the last hyphen is not fixed
    // by the test.
    EXPECT_TRUE(noted[1].moved_to.startsWith(secrets.filePath(QStringLiteral("device.json.unreadable-"))));
    EXPECT_FALSE(QFileInfo::exists(secrets.filePath(QStringLiteral("device.json"))));

    EXPECT_FALSE(manager().passcode().is_set());
    EXPECT_TRUE(task_test::finish(app::unlock_at_start(manager())));
    EXPECT_TRUE(manager().sessions().isEmpty());
}

TEST_F(StartupSigninTest, ProfileRefreshIsBoundedAndTheInviterDialogFollowsWhenAsked)
{
    store_account(5);
    // The reply takes 3000 ms and the refresh may take 300 ms. Any elapsed time under the 2500 ms
    // checked below proves that the call did not wait for the reply, with room for a slow machine.
    server.route("GET", "/auth/me", HttpResponse::json(R"({"profile_id":5,"uid":"u5"})").delayed(3000));
    testkit::pump(0);
    QElapsedTimer clock;
    clock.start();
    task_test::finish(app::after_sign_in(manager(), settings, std::chrono::milliseconds(300)));
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_FALSE(manager().referral_prompt());

    // Answers at once and now asks for the prompt. The call below also passes no limit of its own.
    server.route("GET", "/auth/me", HttpResponse::json(R"({"profile_id":5,"uid":"u5","referral_prompt":true})"));
    auto done = std::make_shared<task_test::TaskOutcome<void>>();
    task_test::collect(app::after_sign_in(manager(), settings), done);
    auto* inviter = shown<screens::identity::ReferralCodeDialog>();
    ASSERT_NE(inviter, nullptr);
    EXPECT_EQ(server.requests_to(QStringLiteral("/auth/me")).last().headers.value("Authorization"),
              QByteArray("Bearer tok-5"));
    inviter->reject();  // closing only skips it
    ASSERT_TRUE(testkit::wait_until([&] { return done->done; }));
    // Rejecting the dialog still counts as a normal end of the step, not as an error.
    EXPECT_TRUE(done->value.has_value());
}

}  // namespace
