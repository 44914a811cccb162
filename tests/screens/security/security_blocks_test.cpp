/*
 * Runs the sessions and journal blocks against a scripted HTTP server and checks both what the
 * widgets show and which requests were sent. A test sets its routes first, because a block loads
 * by itself once built, and then creates the block through make(), which puts it in a shown host
 * widget. After that it waits with wait_until for the block to settle before reading its state.
 * Ending a session opens a yes/no question, and answer_question() finds and answers it before the
 * test goes on.
 */
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/screens/security/security_blocks.h"
#include "screens/security/wizard_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

using namespace qv;
using namespace qv::screens::security;
using namespace qv::security_test;

namespace {

const QString SESSIONS = QStringLiteral("/account/security/sessions");
const QString REVOKE = QStringLiteral("/account/security/sessions/revoke");
const QString EVENTS = QStringLiteral("/account/security/events");

// Answers the yes/no question that the block opens.
void answer_question(bool yes)
{
    qv::chrome::MessageDialog* ask = nullptr;
    // On a timeout this ASSERT returns from the helper alone: the test is marked failed and ask is
    // not dereferenced, but the calling test carries on with its next line.
    ASSERT_TRUE(testkit::wait_until([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<qv::chrome::MessageDialog*>(widget); found && found->isVisible()) {
                ask = found;
            }
        }
        return ask != nullptr;
    }));
    yes ? ask->accept_button()->click() : ask->reject_button()->click();
}

// Blocks live in a shown host, as in the dialog, so that hiding one shows.
class SecurityBlocksTest : public WizardTest {
protected:
    template <class Block>
    Block* make(qv::screens::security::ClientFactory api)
    {
        auto* block = new Block(std::move(api), &host);
        host.show();
        // A block that hid itself while being built stays hidden, as in the dialog.
        if (!block->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            // Needed from the second make() in one test on: the host is visible by then, and Qt
            // does not show a child added to a visible parent until the child itself is shown.
            block->show();
        }
        return block;
    }
    // GoogleTest builds a new fixture for each test, so the host is shared only by blocks made
    // within one test. Visibility is checked with isVisibleTo(&host), relative to this widget.
    QWidget host;
};

}  // namespace

TEST_F(SecurityBlocksTest, SessionsListTheCurrentOneBoldAndEndOthersAfterAYes)
{
    server.route("GET", SESSIONS,
                 HttpResponse::json(R"({"sessions":[{"id":"1","current":true,"app":"Desk","version":"2"},
                                                   {"id":"2","os":"Android"}]})"));
    // This 404 carries the code session_not_found, unlike the plain not_found() answer that stands
    // for a missing route.
    server.route("POST", REVOKE,
                 QList<HttpResponse>{refusal("session_not_found", Json::object(), 404),
                                     HttpResponse::json(R"({"sessions":[{"id":"1","current":true}]})")});
    SessionsBlock& block = *make<SessionsBlock>(factory());
    ASSERT_TRUE(testkit::wait_until([&] { return block.sessions().size() == 2 && !block.busy(); }));
    // App and version are joined with a space, "Desk" and "2" giving "Desk 2"; the ending comes
    // from "current":true.
    EXPECT_EQ(block.row_title(0)->text(), QStringLiteral("Desk 2 — this computer"));
    EXPECT_TRUE(block.row_title(0)->styleSheet().contains(QStringLiteral("font-weight: bold")));
    EXPECT_FALSE(block.row_title(1)->styleSheet().contains(QStringLiteral("font-weight: bold")));
    // The current session has no button to end it, so the lookup by its id gives null.
    EXPECT_EQ(block.end_button(QStringLiteral("1")), nullptr);
    ASSERT_NE(block.end_button(QStringLiteral("2")), nullptr);
    EXPECT_TRUE(block.end_others()->isVisibleTo(&host));

    // No sends nothing.
    block.end_button(QStringLiteral("2"))->click();
    answer_question(false);
    // The request list is checked once the block is idle again, so a request sent after a "No"
    // would be seen.
    ASSERT_TRUE(testkit::wait_until([&] { return !block.busy(); }));
    EXPECT_TRUE(server.requests_to(REVOKE).isEmpty());

    // Already ended elsewhere: the list is fetched again and the refusal shown without Retry.
    server.route("GET", SESSIONS, HttpResponse::json(R"({"sessions":[{"id":"1","current":true}]})"));
    block.end_button(QStringLiteral("2"))->click();
    answer_question(true);
    // Being idle is not enough here, as that also holds when nothing was sent; the recorded
    // request proves that the "Yes" went through.
    ASSERT_TRUE(testkit::wait_until([&] { return !block.busy() && !server.requests_to(REVOKE).isEmpty(); }));
    EXPECT_EQ(body_of(REVOKE), Json({{"session_id", "2"}}));
    // A coded refusal must not be taken for a missing route, which would hide the whole block.
    EXPECT_FALSE(block.isHidden());
    EXPECT_EQ(block.status_line()->text(), QStringLiteral("This session has already ended"));
    EXPECT_FALSE(block.retry()->isVisibleTo(&host));
    EXPECT_EQ(block.sessions().size(), 1);
    // With just the current session left there are no others to end, so this button goes too.
    EXPECT_FALSE(block.end_others()->isVisibleTo(&host));
}

TEST_F(SecurityBlocksTest, AMissingRouteHidesTheBlockAndOtherFailuresOfferRetry)
{
    server.route("GET", SESSIONS, HttpResponse::not_found());
    SessionsBlock& missing = *make<SessionsBlock>(factory());
    ASSERT_TRUE(testkit::wait_until([&] { return missing.isHidden(); }));

    // A 500 says that the route exists but failed, so the block stays and offers another try,
    // where a plain 404 hides it.
    server.route("GET", EVENTS, HttpResponse::with_status(500));
    JournalBlock& journal = *make<JournalBlock>(factory());
    ASSERT_TRUE(testkit::wait_until([&] { return journal.retry()->isVisibleTo(&host); }));
    EXPECT_FALSE(journal.isHidden());

    // Without a client there is nothing to load from, and the block ends up hidden as with a
    // missing route.
    SessionsBlock& without_client = *make<SessionsBlock>(no_client());
    EXPECT_TRUE(testkit::wait_until([&] { return without_client.isHidden(); }));
}

TEST_F(SecurityBlocksTest, JournalPagesBackAppendingOlderEvents)
{
    // The answer depends on the "before" query value: "c-2" gets the last page, without
    // next_before, and other requests get the first page, which points to "c-2".
    server.route("GET", EVENTS, [](const testkit::RecordedRequest& request) {
        if (request.query_value(QStringLiteral("before")) == QStringLiteral("c-2")) {
            return HttpResponse::json(R"({"events":[{"id":3,"event":"logout","at":"2026-05-01T10:00:00Z"}]})");
        }
        return HttpResponse::json(
            R"({"events":[{"id":1,"event":"future_kind"},{"id":2,"event":"future_kind"}],"next_before":"c-2"})");
    });
    JournalBlock& journal = *make<JournalBlock>(factory());
    ASSERT_TRUE(testkit::wait_until([&] { return !journal.busy() && journal.more()->isVisibleTo(&host); }));
    // Nothing shown on the first page, but more to come.
    EXPECT_EQ(journal.status_line()->text(), QStringLiteral("No events yet"));
    EXPECT_FALSE(journal.scroll()->isVisibleTo(&host));
    journal.more()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !journal.entries().isEmpty(); }));
    // The next_before value of the first page must come back unchanged as "before".
    EXPECT_EQ(server.requests_to(EVENTS).last().query_value(QStringLiteral("before")), QStringLiteral("c-2"));
    EXPECT_EQ(journal.entries(), QStringList{QStringLiteral("01.05.2026 10:00 — Signed out of the app")});
    // The second page had no next_before, so there is nothing older to ask for.
    EXPECT_FALSE(journal.more()->isVisibleTo(&host));
    EXPECT_TRUE(journal.scroll()->isVisibleTo(&host));
    EXPECT_FALSE(journal.status_line()->isVisibleTo(&host));
}
