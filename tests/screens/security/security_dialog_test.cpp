/*
 * Tests the security dialog as a whole: without an account, with a summary from a shared source,
 * and with summaries, failures and freezes. hooks() ties the dialog's callbacks to fixture
 * members, so a test can read what was stored and how often a sign-out was reported. serve() sets
 * the summary route and the routes of the two blocks, and has to run before the dialog is built,
 * since loading starts without a click. One test uses the single dialog of the process through
 * open_security(), while the others build their own on the stack. The freeze test changes the
 * shared freeze state directly and expects the dialog to follow.
 */
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/screens/security/security_blocks.h"
#include "qv_term_desktop/screens/security/security_dialog.h"
#include "screens/security/wizard_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace qv;
using namespace qv::screens::security;
using namespace qv::security_test;

namespace {

const QString SUMMARY = QStringLiteral("/account/security");

class SecurityDialogTest : public WizardTest {
protected:
    void TearDown() override
    {
        // A failed ASSERT can leave the shared dialog open. Its hooks point into this fixture, so
        // it has to go before the fixture does, or a later call would reach a destroyed object.
        if (SecurityDialog* open = open_security_dialog()) {
            delete open;
        }
        WizardTest::TearDown();
    }

    // The callbacks capture this, so the dialog holding them must not outlive the fixture. The
    // idle minutes are captured by value and stay as given here.
    SecurityHooks hooks(int idle = 60)
    {
        SecurityHooks out;
        out.idle_minutes = [idle] { return idle; };
        out.on_idle_minutes = [this](int minutes) { stored.push_back(minutes); };
        out.on_signed_out = [this] { ++signed_out; };
        // The coroutine reads passcode_outcome when it runs, so a test can change the outcome
        // between two clicks. It reaches the member through the lambda's captured this, so the
        // lambda has to live until the task ends.
        out.change_passcode = [this](QWidget*) -> async::Task<QString> { co_return passcode_outcome; };
        return out;
    }
    // The service with a summary and empty blocks.
    void serve(const HttpResponse& answer)
    {
        // Only the summary answer varies. The sessions and events routes keep working, so when
        // those blocks vanish their own routes are not the cause.
        server.route("GET", SUMMARY, answer);
        server.route("GET", QStringLiteral("/account/security/sessions"),
                     HttpResponse::json(R"({"sessions":[{"id":"1","current":true}]})"));
        server.route("GET", QStringLiteral("/account/security/events"), HttpResponse::json(R"({"events":[]})"));
    }

    std::vector<int> stored;
    int signed_out = 0;
    QString passcode_outcome = QStringLiteral("closed");
};

}  // namespace

TEST_F(SecurityDialogTest, WithoutALiveAccountOnlyThisComputerIsShown)
{
    // No client factory is passed, so the account part stays hidden and neither block is created.
    // Seven minutes is the stored value that is not offered.
    SecurityDialog* dialog = open_security(nullptr, hooks(7));
    EXPECT_FALSE(dialog->account_part()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->sessions, nullptr);
    EXPECT_EQ(dialog->journal, nullptr);
    // A stored value that is not offered shows the default and writes nothing.
    EXPECT_EQ(dialog->idle_box()->currentData().toInt(), 60);
    EXPECT_TRUE(stored.empty());
    // QComboBox sends activated for a user's choice and not when code changes the index, so the
    // test emits the signal itself. The value 15 then has to reach on_idle_minutes.
    dialog->idle_box()->activated(dialog->idle_box()->findData(15));
    EXPECT_EQ(stored, std::vector<int>{15});
    // One dialog per process: a second open raises the first, whatever it is given.
    EXPECT_EQ(open_security(nullptr, hooks(), nullptr, factory()), dialog);
    // Leaves time for a request to show up: the factory given to the second open must not bring
    // the first dialog to life with an account.
    testkit::pump(50);
    EXPECT_TRUE(server.requests().isEmpty());

    passcode_outcome = QStringLiteral("changed");
    dialog->passcode_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog->status_line()->text().isEmpty(); }));
    EXPECT_EQ(dialog->status_line()->text(), QStringLiteral("Passcode changed"));
    // This outcome must reach on_signed_out, and the counter shows that it was called once.
    passcode_outcome = QStringLiteral("signed_out");
    dialog->passcode_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return signed_out == 1; }));

    dialog->close();
    // The dialog is gone only after the event loop has run, so the check for null comes after a
    // short pump.
    testkit::pump(10);
    EXPECT_EQ(open_security_dialog(), nullptr);
}

TEST_F(SecurityDialogTest, AFreshSharedSummaryIsShownWithoutARequest)
{
    SummarySource source(QStringLiteral("security"), {});
    // The summary is in the source before the dialog is built. The source is also declared before
    // the dialog and so destroyed after it, which keeps the dialog's pointer valid.
    source.put(wire::parse<qv::account::SecuritySummary>(
        QByteArray(R"({"email":null,"antiphishing":"<b>owls</b>","totp":{"enabled":true},"pending":[]})")));
    server.route("GET", QStringLiteral("/account/security/sessions"), HttpResponse::json(R"({"sessions":[]})"));
    server.route("GET", QStringLiteral("/account/security/events"), HttpResponse::json(R"({"events":[]})"));
    SecurityDialog dialog(nullptr, hooks(), nullptr, factory(), &source);
    EXPECT_TRUE(dialog.summary_blocks()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.phrase_state()->text(), QStringLiteral("<b>owls</b>"));
    // The phrase is the user's own text. As plain text the tags in "<b>owls</b>" are shown as
    // typed; as rich text they would turn into formatting.
    EXPECT_EQ(dialog.phrase_state()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.phrase_button()->text(), QStringLiteral("Change"));
    EXPECT_EQ(dialog.totp_button()->text(), QStringLiteral("Move to a new phone"));
    // With a null email there is no address to change, so the button gives way to the hint about
    // linking in the bot.
    EXPECT_FALSE(dialog.email_button()->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.bind_in_bot()->isVisibleTo(&dialog));
    // An empty request list proves something only after the dialog has had time to send one.
    testkit::pump(100);
    EXPECT_TRUE(server.requests_to(SUMMARY).isEmpty());
}

TEST_F(SecurityDialogTest, AMissingSummaryRouteHidesTheAccountPartAndItsBlocks)
{
    serve(HttpResponse::not_found());
    SecurityDialog dialog(nullptr, hooks(), nullptr, factory());
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog.account_part()->isVisibleTo(&dialog); }));
    // The block's own route answers normally here, so it is out of sight because the account part
    // around it is hidden.
    EXPECT_FALSE(dialog.sessions->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.journal->isVisibleTo(&dialog));
}

TEST_F(SecurityDialogTest, ALoadFailureOffersRetryAndTheNextSummaryReplacesIt)
{
    serve(HttpResponse::with_status(503));
    SecurityDialog dialog(nullptr, hooks(), nullptr, factory());
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.retry_button()->isVisibleTo(&dialog); }));
    // The reason after the colon is the same text that refusal_text gives for a 503 without a
    // code.
    EXPECT_EQ(
        dialog.state_line()->text(),
        QStringLiteral("Could not load the account security: The server is temporarily unavailable. Try again later"));
    // The route is replaced before the click, so the retry gets a summary where the first load got
    // a 503.
    server.route("GET", SUMMARY, summary());
    dialog.retry_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.summary_blocks()->isVisibleTo(&dialog); }));
    EXPECT_EQ(dialog.email_state()->text(), QStringLiteral("a@b.c"));
    EXPECT_FALSE(dialog.retry_button()->isVisibleTo(&dialog));
}

TEST_F(SecurityDialogTest, AFreezeDisablesTheChangesUntilItsEndPasses)
{
    serve(summary());
    SecurityDialog dialog(nullptr, hooks(), nullptr, factory());
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.summary_blocks()->isVisibleTo(&dialog); }));
    EXPECT_TRUE(dialog.freeze_row()->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.email_button()->isEnabled());

    // The end is 400 ms away: long enough for the checks below, which run without waiting, and
    // short enough to pass during the test. The state is shared by the process, and the freeze is
    // over when the test ends.
    qv::state::freeze_state().set_until(QDateTime::currentDateTimeUtc().addMSecs(400));
    EXPECT_FALSE(dialog.freeze_row()->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.frozen_line()->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.frozen_line()->text().startsWith(QStringLiteral("Account frozen until")));
    for (QPushButton* button : {dialog.email_button(), dialog.phrase_button(), dialog.totp_button()}) {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(button->toolTip().startsWith(QStringLiteral("Unavailable: the account is frozen until")));
    }
    // Nothing else happens: the end passing brings them back.
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.email_button()->isEnabled(); }));
    EXPECT_TRUE(dialog.freeze_row()->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.email_button()->toolTip().isEmpty());
}

TEST_F(SecurityDialogTest, TheFreezeAsksFirstAndShowsARefusalInTheNote)
{
    serve(summary());
    server.route("POST", QStringLiteral("/account/security/freeze"), refusal("freeze_hours_invalid"));
    SecurityDialog dialog(nullptr, hooks(), nullptr, factory());
    dialog.show();
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.summary_blocks()->isVisibleTo(&dialog); }));
    // The question is looked up among the dialog's children and must be visible before a button is
    // clicked. A failed ASSERT in here leaves only the lambda, not the test.
    const auto confirm = [&](bool yes) {
        qv::chrome::MessageDialog* ask = nullptr;
        ASSERT_TRUE(testkit::wait_until([&] {
            ask = dialog.findChild<qv::chrome::MessageDialog*>();
            return ask && ask->isVisible();
        }));
        EXPECT_TRUE(ask->message()->text().startsWith(QStringLiteral("The account will be frozen until")));
        yes ? ask->accept_button()->click() : ask->reject_button()->click();
    };
    dialog.freeze_hours()->setCurrentIndex(dialog.freeze_hours()->findData(24));
    dialog.freeze_button()->click();
    confirm(false);
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog.acting(); }));
    EXPECT_TRUE(server.requests_to(QStringLiteral("/account/security/freeze")).isEmpty());

    // Gives the answered question time to go away. findChild returns a single match, so an old
    // hidden question could keep the new one from being found.
    testkit::pump(50);
    dialog.freeze_button()->click();
    confirm(true);
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.action_note()->isVisibleTo(&dialog); }));
    EXPECT_EQ(dialog.action_note()->text(), QStringLiteral("This freeze duration is not available"));
    // The hours sent are the data of the chosen entry, 24, and not its index or label.
    EXPECT_EQ(body_of(QStringLiteral("/account/security/freeze")), Json({{"hours", 24}}));
    // A refusal must leave the button usable, so that another duration can be tried.
    EXPECT_TRUE(dialog.freeze_button()->isEnabled());
}
