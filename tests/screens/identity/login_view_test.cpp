/*
 * Drives the sign-in dialog from the Telegram button to a token, with a real session manager,
 * client and store working against a loopback server. A click asks for a nonce, opens the bot link
 * and polls; the poll confirms, fails, or hands out an email or code step whose ticket must go
 * with the next request. Failures that end an attempt lead back to the start page with Retry,
 * while a wrong entry keeps its page. The dialog's task ends only with a token or, when the dialog
 * is closed, with an empty value. Routes must be set before the action that needs them.
 */
#include "qv_term_desktop/runtime/signin/login_links.h"
#include "qv_term_desktop/runtime/signin/session_manager.h"
#include "qv_term_desktop/screens/common/code_entry_view.h"
#include "qv_term_desktop/screens/identity/login_rules.h"
#include "qv_term_desktop/screens/identity/login_view.h"
#include "runtime/identity/identity_fixture.h"
#include "support/task_runner.h"
#include "support/url_catcher.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>

#include <memory>

using namespace qv;
using namespace qv::screens::identity;
using qv::identity::SecretFile;
using qv::identity::SessionStore;
using testkit::HttpResponse;

namespace {

// Serves as the poll answer that keeps the dialog waiting and, in one test, as a wrong answer to a
// submitted code.
const QByteArray PENDING = R"({"status":"pending"})";

// arg() fills all three %1 places with the same number: confirmed(3) gives token "tok-3",
// profile_id 3 and uid "u3".
QByteArray confirmed(qint64 id)
{
    return QStringLiteral(R"({"status":"confirmed","token":"tok-%1","profile":{"profile_id":%1,"uid":"u%1"}})")
        .arg(id)
        .toUtf8();
}

// Extra is raw JSON placed after the ticket, so it must begin with a comma, as in
// ,"resend_after_s":90. Left empty, it gives an object with just the kind and the ticket.
QByteArray step(const char* kind, const char* ticket, const char* extra = "")
{
    return QStringLiteral(R"({"kind":"%1","ticket":"%2"%3})")
        .arg(QString::fromLatin1(kind), QString::fromLatin1(ticket), QString::fromLatin1(extra))
        .toUtf8();
}

class LoginDialogTest : public qv::identity::test::SecretsFolderTest {
protected:
    // The members, the dialog among them, are already built when this body runs. The folder is
    // made here because the session file lies in it, and run() is started so that each test begins
    // on an open dialog.
    LoginDialogTest()
    {
        QDir().mkpath(secrets());
        // The reply holds no nonce, so tests that need it read it from the query of the poll.
        server.route("POST", "/auth/nonce", HttpResponse::json("{}"));
        result = std::make_shared<task_test::TaskOutcome<std::optional<QString>>>();
        task_test::collect(dialog->run(), result);
    }

    // Presses the Telegram button and waits until the poll has answered.
    void sign_in()
    {
        // The poll route must already be set. The wait after the click relies on the dialog
        // turning busy before click() returns.
        dialog->telegram_button()->click();
        ASSERT_TRUE(testkit::wait_until([&] { return !dialog->busy(); }));
    }
    // Signs in to the step the first poll hands out.
    void reach(const QByteArray& step_json)
    {
        // The step travels inside a pending poll answer: the sign-in is not confirmed yet, but the
        // user has something to do in the dialog.
        server.route("GET", "/auth/poll", HttpResponse::json(R"({"status":"pending","step":)" + step_json + "}"));
        sign_in();
    }
    void type_code(const QString& text)
    {
        dialog->code_field()->setText(text);
        dialog->code_submit()->click();
        ASSERT_TRUE(testkit::wait_until([&] { return !dialog->busy(); }));
    }
    // Needs at least one earlier request to the path, as last() must not be called on an empty
    // list.
    QByteArray last_body(const char* path) const { return server.requests_to(QString::fromLatin1(path)).last().body; }

    // Records the URLs the dialog opens, so that the bot link can be compared with the nonce that
    // was polled.
    UrlCatcher browser;
    testkit::LoopbackHttpServer server;
    // The order of these members matters: the manager is built from the client and the store, and
    // the dialog from the manager. Destruction runs the other way, so the dialog goes before what
    // it uses.
    signin::AuthApiClient client{server.base(), std::chrono::milliseconds(5000)};
    SessionStore store{SecretFile(path("sessions.json")), session_cipher};
    signin::SessionManager manager{client, store, QStringLiteral("QvBot")};
    std::unique_ptr<LoginDialog> dialog = std::make_unique<LoginDialog>(manager);
    // There are two levels of optional: the outer one says the task has given a value, the inner
    // one is empty when the dialog was closed without signing in.
    std::shared_ptr<task_test::TaskOutcome<std::optional<QString>>> result;
};

TEST_F(LoginDialogTest, ConfirmedInTheBotGivesTheToken)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Sign in to Quenvale"));
    EXPECT_FALSE(dialog->login_code()->isVisible());
    server.route("GET", "/auth/poll", HttpResponse::json(confirmed(3)));
    dialog->telegram_button()->click();
    // Waits for the task and not for busy(), because a confirmed sign-in ends the dialog's run.
    ASSERT_TRUE(testkit::wait_until([&] { return result->done; }));
    ASSERT_EQ(result->value, std::optional<QString>(QStringLiteral("tok-3")));
    EXPECT_EQ(manager.active()->profile_id, 3);
    // The bot was opened with the nonce the poll asked about; the code shown is that nonce's.
    ASSERT_EQ(browser.opened.size(), 1);
    const QString nonce = server.requests_to(QStringLiteral("/auth/poll")).first().query_value(QStringLiteral("nonce"));
    EXPECT_EQ(QUrlQuery(browser.opened.first()).queryItemValue(QStringLiteral("start")),
              QStringLiteral("login_") + nonce);
    EXPECT_EQ(dialog->login_code()->text(), signin::login_code(nonce));
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(LoginDialogTest, FailuresReturnToTheStartWithRetry)
{
    struct Case {
        HttpResponse poll;
        const char* status;
    };
    // A given reason goes before the status: "expired" with "rejected" speaks of a cancelled
    // sign-in, and without a reason of an expired code. A confirmation that lacks its token counts
    // as a failure, and an unknown step kind asks for an update.
    const Case cases[] = {
        {HttpResponse::json(R"({"status":"expired","reason":"rejected"})"), "Sign-in cancelled in the bot."},
        {HttpResponse::json(R"({"status":"expired"})"), "The sign-in code expired. Try again."},
        {HttpResponse::json(R"({"status":"confirmed","profile":{"profile_id":1,"uid":"u"}})"), "Sign-in failed."},
        {HttpResponse::json(R"({"status":"odd"})"), "Sign-in failed."},  // fails validation
        {HttpResponse::with_status(503), "The sign-in service is temporarily unavailable. Try again later"},
        {HttpResponse::json(R"({"status":"pending","step":{"kind":"passkey","ticket":"t"}})"),
         "This sign-in needs a newer version of the app. Please update it"},
    };
    // One dialog goes through all the rows, so each round after the first also shows that Retry
    // starts a new sign-in after the failure before it.
    for (const Case& c : cases) {
        server.route("GET", "/auth/poll", c.poll);
        sign_in();
        EXPECT_EQ(dialog->page(), qv::screens::identity::PAGE_START) << c.status;
        EXPECT_EQ(dialog->status()->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(dialog->telegram_button()->text(), QStringLiteral("Retry"));
        EXPECT_TRUE(dialog->telegram_button()->isEnabled());
        EXPECT_FALSE(dialog->login_code()->isVisible());
    }
    // None of the failures ends the task or leaves a session behind, not even the confirmation
    // without a token.
    EXPECT_FALSE(result->done);
    EXPECT_TRUE(store.list().isEmpty());
}

TEST_F(LoginDialogTest, ClosingWhileWaitingStopsPolling)
{
    server.route("GET", "/auth/poll", HttpResponse::json(PENDING));
    dialog->telegram_button()->click();
    ASSERT_TRUE(server.wait_for_requests(2));  // the nonce and the first poll
    EXPECT_EQ(dialog->status()->text(),
              QStringLiteral("Waiting for confirmation in Telegram…\nOpen the bot and tap “Sign in”."));
    EXPECT_TRUE(dialog->login_code()->isVisible());
    // The code and its hint push the Telegram button down: the dialog grows to keep it whole.
    testkit::pump(20);
    const QToolButton* telegram = dialog->telegram_button();
    // The button's position is relative to its parent, so it is mapped into the dialog's
    // coordinates before it is compared with the dialog's rectangle.
    const QRect button(telegram->mapTo(dialog.get(), QPoint(0, 0)), telegram->size());
    EXPECT_TRUE(dialog->rect().contains(button)) << button.bottom() << " " << dialog->height();
    // A squeezed button would still lie inside the dialog, so its height is checked on its own.
    EXPECT_GE(telegram->height(), telegram->sizeHint().height());
    dialog->reject();
    ASSERT_TRUE(testkit::wait_until([&] { return result->done; }));
    // The task did finish with a value; the value itself is empty, since no token was obtained.
    ASSERT_TRUE(result->value);
    EXPECT_FALSE(result->value->has_value());
    const qsizetype polls = server.requests_to(QStringLiteral("/auth/poll")).size();
    // Events run for another 1.5 seconds, so a poll timer left behind in that time would raise the
    // count.
    testkit::pump(1500);
    EXPECT_EQ(server.requests_to(QStringLiteral("/auth/poll")).size(), polls);
}

TEST_F(LoginDialogTest, EmailThenMailedCodeWithResend)
{
    reach(step("email_bind", "t1"));
    ASSERT_EQ(dialog->page(), qv::screens::identity::PAGE_EMAIL);
    // An unfinished address turns the button off and marks the field with a border. The mark goes
    // as soon as the address is acceptable.
    dialog->email_field()->setText(QStringLiteral("ann@"));
    EXPECT_FALSE(dialog->email_submit()->isEnabled());
    EXPECT_TRUE(dialog->email_field()->styleSheet().contains(QStringLiteral("border")));

    server.route("POST", "/auth/step/email", HttpResponse::json(R"({"code":"email_taken"})", 409));
    dialog->email_field()->setText(QStringLiteral(" ann@example.org "));
    EXPECT_TRUE(dialog->email_field()->styleSheet().isEmpty());
    // Enter submits like the button. The refusal leaves the page and the ticket t1 as they are, so
    // the same address can be sent again below.
    emit dialog->email_field()->returnPressed();
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog->busy(); }));
    EXPECT_EQ(dialog->email_error()->text(), QStringLiteral("This address is already linked to another account"));
    EXPECT_EQ(dialog->page(), qv::screens::identity::PAGE_EMAIL);

    server.route("POST", "/auth/step/email",
                 HttpResponse::json(step("email_code", "t2", R"(,"email":"ann@example.org","resend_after_s":90)")));
    dialog->email_submit()->click();
    // Both conditions are needed: the page check proves the step has changed, and the busy check
    // that the request has ended before the widgets are read.
    ASSERT_TRUE(
        testkit::wait_until([&] { return dialog->page() == qv::screens::identity::PAGE_CODE && !dialog->busy(); }));
    EXPECT_EQ(last_body("/auth/step/email"), QByteArray(R"({"ticket":"t1","email":"ann@example.org"})"));
    EXPECT_EQ(dialog->code_title()->text(), QStringLiteral("Enter the confirmation code"));
    EXPECT_EQ(dialog->code_text()->text(),
              QStringLiteral("A confirmation code has been sent to ann@example.org. Enter the code below"));
    EXPECT_FALSE(dialog->totp_hint()->isVisible());
    // The 90 seconds from the step reply show as 1:30, and the link stays off while they run.
    EXPECT_EQ(dialog->resend_link()->text(), QStringLiteral("Send again in 1:30"));
    EXPECT_FALSE(dialog->resend_link()->isEnabled());

    // Five digits and a space make six characters but not a full code; only the digits count.
    dialog->code_field()->setText(QStringLiteral("123 45"));
    EXPECT_FALSE(dialog->code_submit()->isEnabled());
    dialog->code_field()->setText(QStringLiteral("123 456"));
    EXPECT_TRUE(dialog->code_submit()->isEnabled());

    // Too frequent: the countdown takes the service's wait.
    server.route("POST", "/auth/step/code",
                 HttpResponse::json(R"({"code":"rate_limited","params":{"retry_after_s":75}})", 429));
    type_code(QStringLiteral("123 456"));
    EXPECT_EQ(dialog->code_error()->text(), QStringLiteral("Too many attempts. Try again in 1:15"));
    EXPECT_EQ(dialog->resend_link()->text(), QStringLiteral("Send again in 1:15"));
    // The code went out without its space and with t2, the ticket that came with the code step,
    // not with t1.
    EXPECT_EQ(last_body("/auth/step/code"), QByteArray(R"({"ticket":"t2","code":"123456"})"));

    server.route("POST", "/auth/step/code",
                 HttpResponse::json(R"({"code":"code_invalid","params":{"attempts_left":2}})", 400));
    type_code(QStringLiteral("111111"));
    EXPECT_EQ(dialog->code_error()->text(), QStringLiteral("Wrong code. Attempts left: 2"));
    // A wrong code is cleared, so the next one is typed into an empty field.
    EXPECT_TRUE(dialog->code_field()->text().isEmpty());
    server.route("POST", "/auth/step/code", HttpResponse::json(R"({"code":"code_invalid"})", 400));
    type_code(QStringLiteral("111111"));
    EXPECT_EQ(dialog->code_error()->text(), QStringLiteral("Wrong code"));

    // A resend once the wait is over; its mail failing says so and not "sent".
    dialog->resend_link()->setEnabled(true);
    // Starting the countdown at zero replaces the 75 seconds set by the rate limit, so the test
    // need not sit them out.
    dialog->findChild<qv::screens::common::Countdown*>()->start(0);
    server.route("POST", "/auth/step/resend",
                 HttpResponse::json(step("email_code", "t3", R"(,"code_sent":false,"resend_after_s":30)")));
    dialog->resend_link()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog->busy(); }));
    // The resend succeeded as a request but reported code_sent false, so the page must not claim
    // that a mail is on its way. The wait of 30 seconds applies all the same.
    EXPECT_EQ(dialog->code_text()->text(), QStringLiteral("Could not send the code"));
    EXPECT_NE(dialog->code_error()->text(), QStringLiteral("A new code has been sent"));
    EXPECT_EQ(dialog->resend_link()->text(), QStringLiteral("Send again in 0:30"));

    // The newest ticket goes with the next request.
    server.route("POST", "/auth/step/code", HttpResponse::json(confirmed(9)));
    type_code(QStringLiteral("654321"));
    ASSERT_TRUE(testkit::wait_until([&] { return result->done; }));
    EXPECT_EQ(last_body("/auth/step/code"), QByteArray(R"({"ticket":"t3","code":"654321"})"));
    EXPECT_EQ(result->value, std::optional<QString>(QStringLiteral("tok-9")));
}

TEST_F(LoginDialogTest, AuthenticatorStepAndItsRestarts)
{
    reach(step("totp", "t1"));
    ASSERT_EQ(dialog->page(), qv::screens::identity::PAGE_CODE);
    EXPECT_EQ(dialog->code_title()->text(), QStringLiteral("Enter the code from your authenticator app"));
    // Nothing is mailed in this step, so the mail text and the resend link are hidden and the
    // authenticator hint takes their place.
    EXPECT_FALSE(dialog->code_text()->isVisible());
    EXPECT_FALSE(dialog->resend_link()->isVisible());
    EXPECT_TRUE(dialog->totp_hint()->isVisible());

    // An expired ticket cannot be used again, so the dialog goes back to the start page and does
    // not stay on the code page as it does for a wrong code.
    server.route("POST", "/auth/step/code", HttpResponse::json(R"({"code":"ticket_expired"})", 410));
    type_code(QStringLiteral("123456"));
    EXPECT_EQ(dialog->page(), qv::screens::identity::PAGE_START);
    EXPECT_EQ(dialog->status()->text(), QStringLiteral("The sign-in has timed out. Start again"));
    EXPECT_EQ(dialog->telegram_button()->text(), QStringLiteral("Retry"));

    // A code step answered by an outcome that is not a confirmation is a broken protocol.
    reach(step("totp", "t2"));
    server.route("POST", "/auth/step/code", HttpResponse::json(PENDING));
    type_code(QStringLiteral("123456"));
    EXPECT_EQ(dialog->page(), qv::screens::identity::PAGE_START);
    EXPECT_EQ(dialog->status()->text(), QStringLiteral("Sign-in failed."));

    // A step reply that does not read is "generic" too.
    reach(step("totp", "t3"));
    // The body is valid JSON, but its kind is a number where a string belongs.
    server.route("POST", "/auth/step/code", HttpResponse::json(R"({"kind":7})"));
    type_code(QStringLiteral("123456"));
    EXPECT_EQ(dialog->page(), qv::screens::identity::PAGE_START);
    EXPECT_EQ(dialog->status()->text(), QStringLiteral("Sign-in failed."));
    // Three failed attempts in a row still leave the dialog open for another try.
    EXPECT_FALSE(result->done);
}

}  // namespace
