/*
 * Checks the referral dialog at two levels: the UID and refusal rules as plain functions, then the
 * whole dialog through its widgets against a loopback HTTP server. Each dialog test registers a
 * route, fills or clicks a widget, and waits in the event loop until the dialog is no longer busy
 * or its task is done. The task from run() ends with one word, "applied", "skipped" or "closed",
 * which the shared outcome keeps for the test. A route has to be in place before the click that
 * sends its request.
 */
#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/account/account_errors.h"
#include "qv_term_desktop/screens/identity/inviter_rules.h"
#include "qv_term_desktop/screens/identity/inviter_view.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

using namespace qv;
using namespace qv::screens::identity;
using testkit::HttpResponse;

namespace {

TEST(InviterModel, UidAndRefusalTexts)
{
    // Leading, inner and trailing white space goes, tabs included, so the groups 123, 456 and 7890
    // join into ten digits.
    EXPECT_EQ(uid_of(u" 123 456\t7890 "), QStringLiteral("1234567890"));
    EXPECT_TRUE(uid_valid(QStringLiteral("1234567890")));
    EXPECT_FALSE(uid_valid(QStringLiteral("0234567890")));
    EXPECT_FALSE(uid_valid(QStringLiteral("123456789")));

    struct Case {
        qv::account::AccountApiError error;
        const char* text;
    };
    // Status 0 stands for no HTTP answer: the error's own message is shown if it has one, else the
    // connection text. A known code such as self_referral overrides the message "x", a 503 ignores
    // its message, and an unknown code on a 400 shows the message, or the general text when that
    // is empty.
    const Case cases[] = {
        {{0, QString(), QString(), {}}, "No connection. Check your internet connection"},
        {{0, QStringLiteral("Proxy down"), QString(), {}}, "Proxy down"},
        {{409, QStringLiteral("x"), QStringLiteral("self_referral"), {}},
         "This is your own UID — enter the referrer's UID."},
        {{403, QStringLiteral("Frozen until 5 May"), QStringLiteral("account_frozen"), {}}, "Frozen until 5 May"},
        {{503, QStringLiteral("Service Unavailable"), QStringLiteral("unavailable"), {}},
         "The server did not answer — try again."},
        {{400, QString(), QStringLiteral("odd"), {}}, "The server did not answer — try again."},
        {{400, QStringLiteral("Bad UID"), QStringLiteral("odd"), {}}, "Bad UID"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal_text(c.error), QString::fromUtf8(c.text)) << c.text;
    }
}

class InviterDialogTest : public ::testing::Test {
protected:
    InviterDialogTest()
    {
        // Counts its calls, so a test can tell when the dialog builds a client and whether it
        // builds a second one.
        auto factory = [this] {
            ++made;
            qv::account::AccountApiOptions options;
            options.base_url = server.base();
            options.token = QStringLiteral("tok");
            options.timeout = std::chrono::milliseconds(5000);
            return std::make_unique<qv::account::AccountApiClient>(options);
        };
        dialog = std::make_unique<ReferralCodeDialog>(factory);
        outcome = std::make_shared<task_test::TaskOutcome<QString>>();
        task_test::collect(dialog->run(), outcome);
    }
    // The wait works only because the click makes the dialog busy before it returns; otherwise it
    // would end at once with the old status. A failed ASSERT leaves this helper only, not the
    // calling test.
    void apply(const QString& typed)
    {
        dialog->uid_field()->setText(typed);
        dialog->primary()->click();
        ASSERT_TRUE(testkit::wait_until([&] { return !dialog->busy(); }));
    }

    // Declared before the dialog and so destroyed after it: the dialog's client talks to this
    // server, and the factory reads its address.
    testkit::LoopbackHttpServer server;
    int made = 0;
    std::unique_ptr<ReferralCodeDialog> dialog;
    std::shared_ptr<task_test::TaskOutcome<QString>> outcome;
};

TEST_F(InviterDialogTest, AppliesAUidTypedInGroups)
{
    EXPECT_FALSE(dialog->primary()->isEnabled());
    dialog->uid_field()->setText(QStringLiteral("123 456 7890"));
    EXPECT_TRUE(dialog->primary()->isEnabled());
    EXPECT_EQ(made, 0);  // no client before the first request

    // The reply has no message, so the text must come from the code alone. This refusal can be
    // corrected, so the field and the skip link stay usable.
    server.route("POST", "/account/referral/code", HttpResponse::json(R"({"code":"self_referral"})", 409));
    apply(QStringLiteral("123 456 7890"));
    EXPECT_EQ(dialog->status()->text(), QStringLiteral("This is your own UID — enter the referrer's UID."));
    EXPECT_TRUE(dialog->uid_field()->isEnabled());
    EXPECT_TRUE(dialog->skip_link()->isVisible());

    // Registering the same path again replaces the 409 answer, which lets one dialog go from a
    // refusal to a success.
    server.route("POST", "/account/referral/code", HttpResponse::json(R"({"referrer_uid":"2234567890"})"));
    apply(QStringLiteral("2234 567 890"));
    ASSERT_EQ(dialog->page(), PAGE_DONE);
    // The refused try went to the same path, so last() picks the second request. Its body shows
    // that "2234 567 890" was sent without the spaces.
    EXPECT_EQ(server.requests_to(QStringLiteral("/account/referral/code")).last().body,
              QByteArray(R"({"uid":"2234567890","lang":"en"})"));
    EXPECT_EQ(dialog->done_text()->text(), QStringLiteral("Referrer attached: UID 2234567890"));
    EXPECT_EQ(dialog->primary()->text(), QStringLiteral("Done"));
    EXPECT_FALSE(dialog->skip_link()->isVisible());
    EXPECT_EQ(made, 1);  // the client is made once and reused
    dialog->primary()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QStringLiteral("applied"));
}

TEST_F(InviterDialogTest, RefusalsThatKeepOrCloseTheForm)
{
    // Ten digits are enough to enable the button, since click() does nothing on a disabled one.
    // The leading zero is refused at the click, before any request goes out.
    dialog->uid_field()->setText(QStringLiteral("0123456789"));
    dialog->primary()->click();
    EXPECT_EQ(dialog->status()->text(),
              QStringLiteral("A UID is 10 digits and does not start with zero — check what you entered."));
    EXPECT_TRUE(server.requests().isEmpty());

    server.route("POST", "/account/referral/code", HttpResponse::with_status(503));
    apply(QStringLiteral("1234567890"));
    EXPECT_EQ(dialog->status()->text(), QStringLiteral("The server did not answer — try again."));

    // Unlike the 503 above, this refusal is final: the field is locked, the skip link goes, and
    // the main button can only close the dialog with "closed".
    server.route("POST", "/account/referral/code", HttpResponse::json(R"({"code":"referral_closed"})", 409));
    apply(QStringLiteral("1234567890"));
    EXPECT_EQ(
        dialog->status()->text(),
        QStringLiteral("The code can no longer be entered: a referrer is already attached or the offer is closed."));
    EXPECT_FALSE(dialog->uid_field()->isEnabled());
    EXPECT_FALSE(dialog->skip_link()->isVisible());
    EXPECT_EQ(dialog->primary()->text(), QStringLiteral("Close"));
    dialog->primary()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QStringLiteral("closed"));
}

TEST_F(InviterDialogTest, SkipAndClosing)
{
    // The server takes the request but never replies, so the skip is still running when the dialog
    // is rejected.
    server.route("POST", "/account/referral/skip", HttpResponse::no_answer());
    dialog->skip_link()->click();
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_TRUE(dialog->busy());
    dialog->reject();  // cancels the skip that has no answer
    ASSERT_TRUE(testkit::wait_until([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QStringLiteral("closed"));

    // The first dialog's task has finished, so the successful skip needs a new one. Its factory
    // leaves out the token and the counter.
    auto again = std::make_unique<ReferralCodeDialog>([this] {
        qv::account::AccountApiOptions options;
        options.base_url = server.base();
        return std::make_unique<qv::account::AccountApiClient>(options);
    });
    auto skipped = std::make_shared<task_test::TaskOutcome<QString>>();
    task_test::collect(again->run(), skipped);
    server.route("POST", "/account/referral/skip", HttpResponse::json("{}"));
    again->skip_link()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return skipped->done; }));
    EXPECT_EQ(skipped->value, QStringLiteral("skipped"));
}

}  // namespace
