/*
 * Drives the referral dialog against a local HTTP server and checks both what it shows and what it
 * posts. The fixture registers default answers, and a test replaces a route before the step that
 * calls it. A withdrawal goes from home through address, amount and confirm to the code page, and
 * the code is then posted with the challenge; a transfer goes from amount to confirm and is posted
 * from there. Answers arrive asynchronously, so tests wait for the dialog to stop being busy
 * before they read the outcome. The request id runs through many cases: it exists from the confirm
 * page on, stays while an outcome is open and goes once it is settled.
 */
#include "qv_term_desktop/screens/referral/referral_view.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/screens/account/card.h"

#include "support/event_pump.h"
#include "support/loopback_http_server.h"

#include <nlohmann/json.hpp>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::screens::referral;
using qv::testkit::HttpResponse;
using qv::testkit::LoopbackHttpServer;
using Json = nlohmann::ordered_json;

namespace {

const QString ADDRESS = QStringLiteral("7EcDhSYGxXyscszYEp35KHN8vvw3svAuLKTzXwCFLtV");

// The defaults give an account that can withdraw: 142.50 is well over the min_amount of 10 that
// the expected texts name. The same balance also feeds the 100 percent preset, so the two can't
// drift apart when a test passes another one.
QByteArray referral_json(const char* balance = "142.50", const char* pending = "0", int withdrawals = 0)
{
    Json rows = Json::array();
    for (int i = 0; i < withdrawals; ++i) {
        // Ids start at 1 while the status follows the zero-based index, so W-1 is pending and W-2
        // is completed.
        rows.push_back({{"id", i + 1},
                        {"order_id", "W-" + std::to_string(i + 1)},
                        {"amount", "10"},
                        {"status", i % 2 ? "completed" : "pending"},
                        {"tx_hash", "5N3fK1a2b3c4d5e6f7g8h9"},
                        {"address", ADDRESS.toStdString()}});
    }
    const Json info = {
        {"currency_code", "USDT"},
        {"wallet", {{"balance", balance}, {"pending", pending}, {"total_earned", "200"}}},
        {"commission_balance", "15.00"},
        {"withdrawal",
         {{"enabled", true},
          {"min_amount", "10"},
          {"processing_hours", 24},
          {"presets", {{{"pct", 100}, {"amount", balance}}}}}},
        {"transfer", {{"presets", {{{"pct", 50}, {"amount", "71.25"}}}}}},
        {"withdrawals", rows},
    };
    return QByteArray::fromStdString(info.dump());
}

// A resend_after_s of 0 makes the resend link usable at once, so tests needn't sit through a
// countdown.
QByteArray challenge_json(const char* method = "email", bool sent = true)
{
    return QByteArray::fromStdString(Json({{"challenge", "ch-1"},
                                           {"purpose", "withdrawal"},
                                           {"method", method},
                                           {"email", "a@b.c"},
                                           {"code_sent", sent},
                                           {"resend_after_s", 0}})
                                         .dump());
}

// A fixed answer: it names W-7 and 12.345678 whatever amount was posted.
const QByteArray CREATED = R"({"withdrawal":{"id":7,"order_id":"W-7","amount":"12.345678","status":"pending"}})";

// With exceptions switched off in the parser, a body that isn't JSON comes back as a discarded
// value and doesn't throw here.
Json body_of(const testkit::RecordedRequest& request)
{
    return Json::parse(request.body.toStdString(), nullptr, false);
}

// GoogleTest builds a new fixture for each test, so routes, recorded requests and both counters
// start fresh. The dialog's callbacks capture this, so no dialog may outlive the fixture.
class ReferralDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language and the freeze state live outside the fixture. They are set again here so
        // that an earlier test can't change the English texts or the state that this one relies
        // on.
        i18n::set_language(QStringLiteral("en"));
        qv::state::freeze_state().reset();
        server.route("GET", QStringLiteral("/account/referral"), HttpResponse::json(referral_json()));
        server.route("POST", QStringLiteral("/account/security/challenge"), HttpResponse::json(challenge_json()));
        server.route("POST", QStringLiteral("/account/referral/withdrawal"), HttpResponse::json(CREATED));
    }
    void TearDown() override
    {
        // A test may end with the dialog still open, also when an ASSERT cuts it short. Deleting
        // it at once, while the server and the counters still exist, keeps a late callback from
        // reaching a destroyed fixture.
        if (ReferralDialog* open = open_referral_dialog()) delete open;
    }

    // Opens the dialog and waits for the first load, since the cards don't react before it. Tests
    // that need other data must change the GET route before they call this.
    ReferralDialog* open()
    {
        ReferralArgs args;
        args.base_url = server.base();
        args.token = QStringLiteral("t");
        args.on_changed = [this] { ++changed; };
        args.on_pay = [this] { ++paid; };
        ReferralDialog* dialog = open_referral(std::move(args));
        // EXPECT, not ASSERT: the ASSERT macros need a function that returns void.
        EXPECT_TRUE(testkit::wait_until([dialog] { return dialog->info().has_value(); }));
        return dialog;
    }

    // A timeout leaves only this helper, not the test that called it, so callers that depend on a
    // certain page assert the page themselves afterwards.
    static void wait_idle(ReferralDialog* dialog)
    {
        ASSERT_TRUE(testkit::wait_until([dialog] { return !dialog->busy(); }));
    }

    // From home to the confirm page of a withdrawal of the given amount.
    static void to_confirm(ReferralDialog* dialog, const QString& amount)
    {
        emit dialog->action_card(FLOW_WITHDRAW)->clicked();
        ASSERT_EQ(dialog->page(), PAGE_ADDRESS);
        // The leading spaces stand for a sloppy paste; the address page has to accept them and
        // trim them off.
        dialog->address_field()->setText(QStringLiteral("  ") + ADDRESS);
        dialog->advance();
        ASSERT_EQ(dialog->page(), PAGE_AMOUNT);
        dialog->amount_field()->setText(amount);
        dialog->advance();
        ASSERT_EQ(dialog->page(), PAGE_CONFIRM);
    }

    // From home to the code page with an e-mailed challenge.
    void to_code(ReferralDialog* dialog, const QString& amount = QStringLiteral("12.5"))
    {
        // Advancing from the confirm page posts the challenge, and the code page opens only when
        // its answer is in.
        to_confirm(dialog, amount);
        dialog->advance();
        wait_idle(dialog);
        ASSERT_EQ(dialog->page(), PAGE_CODE);
    }

    LoopbackHttpServer server;
    int changed = 0;
    int paid = 0;
};

}  // namespace

TEST_F(ReferralDialogTest, BeforeTheFirstLoadTheCardsAreMuteAndLocked)
{
    HttpResponse slow = HttpResponse::json(referral_json());
    // The delay keeps the answer away long enough to look at the dialog before any data has
    // arrived.
    slow.delay_ms = 400;
    server.route("GET", QStringLiteral("/account/referral"), slow);
    ReferralArgs args;
    args.base_url = server.base();
    ReferralDialog* dialog = open_referral(std::move(args));
    EXPECT_EQ(dialog->status_label()->text(), QStringLiteral("Loading…"));
    EXPECT_TRUE(dialog->action_note(FLOW_WITHDRAW).isEmpty());
    // A click on a card must be ignored before the load, because there is no balance or minimum
    // yet to check an amount against.
    emit dialog->action_card(FLOW_WITHDRAW)->clicked();
    EXPECT_EQ(dialog->page(), PAGE_HOME);
    ASSERT_TRUE(testkit::wait_until([dialog] { return dialog->info().has_value(); }));
    EXPECT_EQ(dialog->balance_label()->text(), QStringLiteral("142.50 USDT"));
    EXPECT_TRUE(dialog->pending_label()->isHidden());
    // The note is put together from the loaded data: min_amount 10 and processing_hours 24.
    EXPECT_EQ(dialog->action_note(FLOW_WITHDRAW), QStringLiteral("USDT on Solana · from 10 USDT · within 24 h"));
    EXPECT_FALSE(dialog->action_card(FLOW_WITHDRAW)->locked());
    EXPECT_TRUE(dialog->requests_box()->isHidden());
    EXPECT_EQ(open_referral(ReferralArgs{}), dialog) << "a second opening raises the open dialog";
}

TEST_F(ReferralDialogTest, RequestsTableAndBlockedCards)
{
    // A zero balance blocks both cards, each with its own reason: nothing to transfer, and less
    // than the minimum to withdraw.
    server.route("GET", QStringLiteral("/account/referral"), HttpResponse::json(referral_json("0", "3.5", 6)));
    ReferralDialog* dialog = open();
    EXPECT_FALSE(dialog->pending_label()->isHidden());
    EXPECT_EQ(dialog->pending_label()->text(), QStringLiteral("Awaiting accrual: 3.50 USDT"));
    EXPECT_TRUE(dialog->action_card(FLOW_TRANSFER)->locked());
    EXPECT_EQ(dialog->action_note(FLOW_TRANSFER), QStringLiteral("Nothing to transfer yet"));
    EXPECT_EQ(dialog->action_note(FLOW_WITHDRAW), QStringLiteral("The minimum withdrawal is 10 USDT"));
    QTableWidget* table = dialog->requests_table();
    ASSERT_EQ(table->rowCount(), 6);
    EXPECT_FALSE(dialog->requests_box()->isHidden());
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("W-2"));
    EXPECT_EQ(table->item(1, 2)->text(), QStringLiteral("10 USDT"));
    EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("Completed"));
    // The hash is cut to its first eight and last six characters.
    EXPECT_EQ(table->item(1, 4)->text(), QStringLiteral("5N3fK1a2…f7g8h9"));
    // Compares with the height that the header and all six rows would need; a lower table has to
    // scroll.
    EXPECT_LT(table->height(), table->horizontalHeader()->height() + 6 * table->rowHeight(0))
        << "at most four rows show without scrolling";
}

TEST_F(ReferralDialogTest, AWithdrawalSendsTheExactAmountWithTheCode)
{
    ReferralDialog* dialog = open();
    emit dialog->action_card(FLOW_WITHDRAW)->clicked();
    dialog->address_field()->setText(QStringLiteral("0OIl") + ADDRESS.left(30));
    dialog->advance();
    EXPECT_EQ(dialog->page(), PAGE_ADDRESS);
    EXPECT_EQ(dialog->error_line(PAGE_ADDRESS)->text(),
              QStringLiteral("This does not look like a Solana address. Check it and try again."));

    dialog->address_field()->setText(ADDRESS);
    dialog->advance();
    ASSERT_EQ(dialog->page(), PAGE_AMOUNT);
    EXPECT_EQ(dialog->amount_caption()->text(), QStringLiteral("Withdrawal amount, USDT"));
    EXPECT_EQ(dialog->amount_hint()->text(),
              QStringLiteral("Available: 142.50 USDT · The minimum withdrawal is 10 USDT"));
    dialog->amount_field()->setText(QStringLiteral("5"));
    dialog->advance();
    EXPECT_EQ(dialog->error_line(PAGE_AMOUNT)->text(), QStringLiteral("The minimum withdrawal is 10 USDT"));

    // A decimal comma is accepted too; the requests below must carry the same number with a point.
    dialog->amount_field()->setText(QStringLiteral("12,345678"));
    dialog->advance();
    ASSERT_EQ(dialog->page(), PAGE_CONFIRM);
    // The confirmation shows the amount that is sent, not a two-decimal rounding of it.
    EXPECT_EQ(dialog->confirm_values().at(0)->text(), QStringLiteral("12.345678 USDT"));
    EXPECT_EQ(dialog->confirm_values().at(1)->text(), QStringLiteral("Solana (USDT)"));
    EXPECT_EQ(dialog->confirm_values().at(2)->text(), ADDRESS);
    EXPECT_EQ(dialog->next_button()->text(), QStringLiteral("Confirm"));
    // 36 characters is the length of a UUID written without braces. The id is remembered here to
    // prove that the one shown to exist before the code step is the one posted at the end.
    const QString id = dialog->request_id();
    EXPECT_EQ(id.size(), 36);

    dialog->advance();
    wait_idle(dialog);
    ASSERT_EQ(dialog->page(), PAGE_CODE);
    // The challenge already carries the amount and the address, because the email repeats them for
    // the user to check. Both must match the withdrawal that follows.
    const Json asked = body_of(server.requests_to(QStringLiteral("/account/security/challenge")).last());
    EXPECT_EQ(asked["details"]["amount"], "12.345678");
    EXPECT_EQ(asked["details"]["address"], ADDRESS.toStdString());
    EXPECT_EQ(dialog->code_prompt()->text(),
              QStringLiteral("The code was sent to a@b.c. The email names the amount and the address — check them "
                             "before entering the code."));
    EXPECT_FALSE(dialog->resend_link()->isHidden());

    dialog->code_field()->setText(QStringLiteral("12345"));
    // In Qt, setText emits textChanged but not textEdited, which stands for typing by the user, so
    // the test emits it by hand.
    emit dialog->code_field()->textEdited(dialog->code_field()->text());
    EXPECT_FALSE(dialog->next_button()->isEnabled());
    // The space doesn't count: this is a full six-digit code, and it is posted as 123456.
    dialog->code_field()->setText(QStringLiteral("123 456"));
    emit dialog->code_field()->textEdited(dialog->code_field()->text());
    EXPECT_TRUE(dialog->next_button()->isEnabled());
    EXPECT_EQ(dialog->next_button()->text(), QStringLiteral("Submit the request"));

    dialog->advance();
    wait_idle(dialog);
    ASSERT_EQ(dialog->page(), PAGE_DONE);
    const Json sent = body_of(server.requests_to(QStringLiteral("/account/referral/withdrawal")).last());
    EXPECT_EQ(sent["amount"], "12.345678");
    EXPECT_EQ(sent["code"], "123456");
    EXPECT_EQ(sent["challenge"], "ch-1");
    EXPECT_EQ(sent["request_id"], id.toStdString());
    // The finished request may be shown rounded to two decimals, 12.345678 as 12.35, as nothing is
    // left to confirm.
    EXPECT_EQ(dialog->done_order()->text(), QStringLiteral("Request W-7 · 12.35 USDT"));
    EXPECT_EQ(changed, 1);
    // Success settles the request, so its id must go; kept, it would tie the next withdrawal to
    // this one.
    EXPECT_TRUE(dialog->request_id().isEmpty());
    dialog->advance();
    EXPECT_EQ(dialog->page(), PAGE_HOME);
}

TEST_F(ReferralDialogTest, TheRefilledAmountKeepsEveryDecimal)
{
    ReferralDialog* dialog = open();
    to_confirm(dialog, QStringLiteral("10.123456"));
    // Three steps back: from confirm to amount, to address and to home.
    dialog->go_back();
    dialog->go_back();
    dialog->go_back();
    ASSERT_EQ(dialog->page(), PAGE_HOME);
    emit dialog->action_card(FLOW_WITHDRAW)->clicked();
    // The refilled address comes without the spaces that to_confirm typed in front of it.
    EXPECT_EQ(dialog->address_field()->text(), ADDRESS);
    dialog->advance();
    // A refill from a two-decimal display text would give 10.12, and the next request would
    // silently be for another amount.
    EXPECT_EQ(dialog->amount_field()->text(), QStringLiteral("10.123456"));
}

TEST_F(ReferralDialogTest, CodeRefusalsRetryOrKillTheCode)
{
    // A route with a list gives its answers in turn: the first code is refused as wrong, the
    // second as expired.
    server.route("POST", QStringLiteral("/account/referral/withdrawal"),
                 QList<HttpResponse>{HttpResponse::json(R"({"code":"code_invalid","params":{"attempts_left":2}})", 400),
                                     HttpResponse::json(R"({"code":"code_expired"})", 400)});
    ReferralDialog* dialog = open();
    to_code(dialog);
    const QString id = dialog->request_id();
    dialog->code_field()->setText(QStringLiteral("111111"));
    dialog->advance();
    wait_idle(dialog);
    EXPECT_EQ(dialog->page(), PAGE_CODE);
    EXPECT_EQ(dialog->error_line(PAGE_CODE)->text(), QStringLiteral("Wrong code. Attempts left: 2"));
    // A wrong code with attempts left keeps the challenge alive: the field is emptied for another
    // try, and no new code is needed.
    EXPECT_TRUE(dialog->code_field()->text().isEmpty());
    EXPECT_FALSE(dialog->code_dead());

    dialog->code_field()->setText(QStringLiteral("222222"));
    dialog->advance();
    wait_idle(dialog);
    EXPECT_TRUE(dialog->code_dead());
    EXPECT_EQ(dialog->error_line(PAGE_CODE)->text(), QStringLiteral("This code no longer works — get a new one."));
    // With a dead code the main button changes its job: the next advance asks for a new challenge
    // and doesn't post the withdrawal again.
    EXPECT_EQ(dialog->next_button()->text(), QStringLiteral("Get a new code"));
    EXPECT_FALSE(dialog->code_field()->isEnabled());
    EXPECT_EQ(dialog->request_id(), id);

    dialog->advance();
    wait_idle(dialog);
    EXPECT_FALSE(dialog->code_dead());
    // One challenge from to_code and one from the button. The id is still the first one, since the
    // user is confirming the same withdrawal.
    EXPECT_EQ(server.requests_to(QStringLiteral("/account/security/challenge")).size(), 2);
    EXPECT_EQ(dialog->request_id(), id);
}

TEST_F(ReferralDialogTest, ALostAnswerKeepsTheRequestIdAlsoOverAReturnHome)
{
    // The connection drops in the middle of the answer: nobody knows whether the transfer ran.
    HttpResponse cut = HttpResponse::json(R"({"transfer_id":3,"amount":"20"})");
    cut.mode = HttpResponse::Mode::CloseMidBody;
    cut.sent_bytes = 4;
    server.route("POST", QStringLiteral("/account/referral/transfer"), cut);
    ReferralDialog* dialog = open();
    emit dialog->action_card(FLOW_TRANSFER)->clicked();
    // A transfer skips the address page and, as the confirm step below shows, posts without a
    // code.
    ASSERT_EQ(dialog->page(), PAGE_AMOUNT);
    dialog->amount_field()->setText(QStringLiteral("20"));
    dialog->advance();
    ASSERT_EQ(dialog->page(), PAGE_CONFIRM);
    const QString id = dialog->request_id();
    dialog->advance();
    wait_idle(dialog);
    EXPECT_TRUE(dialog->error_line(PAGE_CONFIRM)->text().startsWith(QStringLiteral("Couldn't send: ")));
    // The id must survive a lost answer. A new id on the retry would look like a second transfer
    // and could move the money twice.
    EXPECT_EQ(dialog->request_id(), id);

    dialog->go_back();
    dialog->go_back();
    ASSERT_EQ(dialog->page(), PAGE_HOME);
    EXPECT_EQ(dialog->request_id(), id) << "the unanswered transfer may have happened";
    emit dialog->action_card(FLOW_TRANSFER)->clicked();
    // The amount page still holds the 20 from before, so one advance is enough to reach the
    // confirm page.
    dialog->advance();
    ASSERT_EQ(dialog->page(), PAGE_CONFIRM);
    EXPECT_EQ(dialog->request_id(), id);

    // The retry is answered with the outcome of the first transfer, marked as replayed; the dialog
    // takes it as an ordinary success.
    server.route("POST", QStringLiteral("/account/referral/transfer"),
                 HttpResponse::json(R"({"transfer_id":3,"amount":"20","replayed":true})"));
    dialog->advance();
    wait_idle(dialog);
    EXPECT_EQ(dialog->page(), PAGE_HOME);
    EXPECT_TRUE(dialog->request_id().isEmpty());
    // Only the answered attempt reports a change; the lost one didn't.
    EXPECT_EQ(changed, 1);
    const auto sent = server.requests_to(QStringLiteral("/account/referral/transfer"));
    ASSERT_EQ(sent.size(), 2);
    // The same id in both bodies is what lets a server recognise the second post as a repeat.
    EXPECT_EQ(body_of(sent.at(0))["request_id"], body_of(sent.at(1))["request_id"]);

    // With nothing unanswered, each new confirmation gets a fresh id.
    emit dialog->action_card(FLOW_TRANSFER)->clicked();
    dialog->advance();
    EXPECT_NE(dialog->request_id(), id);
}

TEST_F(ReferralDialogTest, AMismatchGivesAFreshIdAndOtherRefusalsDropIt)
{
    server.route("POST", QStringLiteral("/account/referral/transfer"),
                 QList<HttpResponse>{
                     HttpResponse::json(R"({"code":"conflict","params":{"reason":"request_mismatch"}})", 409),
                     HttpResponse::json(R"({"code":"conflict","detail":"Busy","params":{"reason":"other"}})", 409)});
    ReferralDialog* dialog = open();
    emit dialog->action_card(FLOW_TRANSFER)->clicked();
    // 1 is below the minimum of 10, yet it reaches the confirm page: the minimum holds for
    // withdrawals, not for transfers.
    dialog->amount_field()->setText(QStringLiteral("1"));
    dialog->advance();
    const QString id = dialog->request_id();
    dialog->advance();
    wait_idle(dialog);
    EXPECT_EQ(dialog->error_line(PAGE_CONFIRM)->text(), QStringLiteral("Please send it again."));
    // After request_mismatch the old id is of no use, since repeating it would meet the same
    // refusal. A new one is set at once, so the user can send again from the same page.
    EXPECT_NE(dialog->request_id(), id);
    EXPECT_FALSE(dialog->request_id().isEmpty());
    dialog->advance();
    wait_idle(dialog);
    // Another conflict is a clear refusal: nothing is left open, so no id needs to be kept.
    EXPECT_TRUE(dialog->request_id().isEmpty());
}

TEST_F(ReferralDialogTest, AnAnswerAfterTheUserLeftThePageChangesNothing)
{
    HttpResponse late = HttpResponse::json(challenge_json());
    // The delay leaves time to step back while the request is still running.
    late.delay_ms = 300;
    server.route("POST", QStringLiteral("/account/security/challenge"), late);
    ReferralDialog* dialog = open();
    to_confirm(dialog, QStringLiteral("12"));
    dialog->advance();
    ASSERT_TRUE(dialog->busy());
    // Going back must work while the dialog is busy; the answer then finds the user on another
    // page.
    dialog->go_back();
    ASSERT_EQ(dialog->page(), PAGE_AMOUNT);
    wait_idle(dialog);
    EXPECT_EQ(dialog->page(), PAGE_AMOUNT) << "the late challenge must not pull the user to the code page";

    HttpResponse late_done = HttpResponse::json(CREATED);
    late_done.delay_ms = 300;
    // The quick challenge answer is put back, so that only the withdrawal is late in the second
    // half.
    server.route("POST", QStringLiteral("/account/security/challenge"), HttpResponse::json(challenge_json()));
    server.route("POST", QStringLiteral("/account/referral/withdrawal"), late_done);
    dialog->advance();
    ASSERT_EQ(dialog->page(), PAGE_CONFIRM);
    dialog->advance();
    wait_idle(dialog);
    ASSERT_EQ(dialog->page(), PAGE_CODE);
    dialog->code_field()->setText(QStringLiteral("123456"));
    dialog->advance();
    dialog->go_back();
    ASSERT_EQ(dialog->page(), PAGE_CONFIRM);
    wait_idle(dialog);
    EXPECT_EQ(dialog->page(), PAGE_CONFIRM) << "the late withdrawal must not show the done page";
    // The withdrawal did go through on the server, so the balances are out of date even though the
    // user no longer sees the done page.
    EXPECT_EQ(changed, 1) << "the opener still reloads its balances";
}

TEST_F(ReferralDialogTest, ChallengeRefusalsAndTheAuthenticator)
{
    server.route(
        "POST", QStringLiteral("/account/security/challenge"),
        QList<HttpResponse>{HttpResponse::json(R"({"code":"bad_request","params":{"reason":"below_min"}})", 400),
                            HttpResponse::json(challenge_json("totp"))});
    ReferralDialog* dialog = open();
    // 12 passes the dialog's own check against 10, so the refusal comes from the server; it shows
    // the same sentence as the local check would.
    to_confirm(dialog, QStringLiteral("12"));
    dialog->advance();
    wait_idle(dialog);
    EXPECT_EQ(dialog->page(), PAGE_CONFIRM);
    EXPECT_EQ(dialog->error_line(PAGE_CONFIRM)->text(), QStringLiteral("The minimum withdrawal is 10 USDT"));
    dialog->advance();
    wait_idle(dialog);
    ASSERT_EQ(dialog->page(), PAGE_CODE);
    EXPECT_EQ(dialog->code_prompt()->text(), QStringLiteral("Enter the code from the authenticator app."));
    // An authenticator makes its codes itself, so there is nothing to send again.
    EXPECT_TRUE(dialog->resend_link()->isHidden());
}

TEST_F(ReferralDialogTest, ThePayCardHandsOverAndCloses)
{
    // Builds its own arguments because open() fills in no meta. The pay card's note draws on a
    // payment method of kind internal_balance and on a purchasable plan with a price, here 30.
    ReferralArgs args;
    args.base_url = server.base();
    qv::account::PaymentMethod balance;
    balance.kind = QStringLiteral("internal_balance");
    args.meta.methods = {balance};
    qv::account::Plan plan;
    plan.purchasable = true;
    qv::account::PlanPeriod period;
    qv::account::PeriodPrice price;
    price.currency_code = QStringLiteral("USDT");
    price.total = Decimal(30);
    period.prices = {price};
    plan.periods = {period};
    args.meta.plans = {plan};
    args.on_pay = [this] { ++paid; };
    // QPointer turns null when the dialog is deleted, which is how the test sees it close; a plain
    // pointer would dangle.
    QPointer<ReferralDialog> dialog = open_referral(std::move(args));
    ASSERT_TRUE(testkit::wait_until([&] { return dialog->info().has_value(); }));
    EXPECT_EQ(dialog->action_note(ACTION_PAY), QStringLiteral("From the balance, starting at 30 USDT"));
    emit dialog->action_card(ACTION_PAY)->clicked();
    EXPECT_EQ(paid, 1);
    // Deletion isn't expected right after the click, so the test lets events run until it has
    // happened.
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.isNull(); }));
}

TEST_F(ReferralDialogTest, ResendingRestartsTheCountdown)
{
    ReferralDialog* dialog = open();
    to_code(dialog);
    ASSERT_TRUE(dialog->resend_link()->isEnabled());
    EXPECT_EQ(dialog->resend_link()->text(), QStringLiteral("Send again"));
    QByteArray later = challenge_json();
    // Matches the compact output of dump(), which puts no space after the colon. If the text
    // doesn't match, nothing is replaced and the countdown stays at 0.
    later.replace("\"resend_after_s\":0", "\"resend_after_s\":30");
    server.route("POST", QStringLiteral("/account/security/challenge/resend"), HttpResponse::json(later));
    dialog->resend_link()->click();
    wait_idle(dialog);
    EXPECT_EQ(server.requests_to(QStringLiteral("/account/security/challenge/resend")).size(), 1);
    EXPECT_FALSE(dialog->resend_link()->isEnabled());
    // The 30 seconds from the new answer are shown as minutes and seconds, and the link stays
    // locked meanwhile.
    EXPECT_EQ(dialog->resend_link()->text(), QStringLiteral("Send again in 0:30"));
    EXPECT_EQ(dialog->page(), PAGE_CODE);
}

TEST_F(ReferralDialogTest, APendingWithdrawalRefusalReloadsAndLocksTheCard)
{
    ReferralDialog* dialog = open();
    to_code(dialog);
    Json info = Json::parse(referral_json().toStdString());
    // The routes change only once the code page is open: the dialog loaded without an active
    // withdrawal and can learn about W-9 only by loading again.
    info["withdrawal"]["active"] = {{"id", 9}, {"order_id", "W-9"}, {"amount", "30"}, {"status", "pending"}};
    server.route("GET", QStringLiteral("/account/referral"),
                 HttpResponse::json(QByteArray::fromStdString(info.dump())));
    server.route(
        "POST", QStringLiteral("/account/referral/withdrawal"),
        HttpResponse::json(
            R"({"code":"conflict","detail":"A withdrawal is being processed","params":{"reason":"withdrawal_pending"}})",
            409));
    dialog->code_field()->setText(QStringLiteral("123456"));
    dialog->advance();
    wait_idle(dialog);
    EXPECT_EQ(dialog->error_line(PAGE_CODE)->text(), QStringLiteral("A withdrawal is being processed"));
    // The server refused this request for good, so its id isn't kept for a retry.
    EXPECT_TRUE(dialog->request_id().isEmpty());
    // The refusal makes the dialog reload, and the card locks when that data arrives, so this is
    // waited for separately.
    ASSERT_TRUE(testkit::wait_until([dialog] { return dialog->action_card(FLOW_WITHDRAW)->locked(); }));
    EXPECT_EQ(
        dialog->action_note(FLOW_WITHDRAW),
        QStringLiteral("Request W-9 for 30 USDT is being processed — a new one can be created once it is completed"));
}
