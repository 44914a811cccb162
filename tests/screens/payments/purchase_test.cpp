/*
 * Checks how PurchaseDialog picks a plan and a method, pays from the balance and takes up an open
 * invoice. The rule for request ids is tested alone first: a payment keeps its id while its answer
 * is lost, and an answer or another plan or period brings a new one. The dialog tests then follow
 * that id through real requests, with to_confirm() walking to the last step and pay_and_wait()
 * pressing Pay. In balance mode the steps end with "confirm"; otherwise they go on to "setup" and
 * "pay".
 */
#include "qv_term_desktop/screens/payments/purchase_view.h"

#include "payments_fixture.h"

#include <QLabel>
#include <QPointer>

namespace qv::screens::payments {
namespace {

using namespace qv::payments_test;

TEST(PayRequestId, IsKeptOnlyWhileTheSameOperationGotNoAnswer)
{
    // All cases share this counter. The second case keeps its old id and does not call `make`, so
    // the third gets "new-2"; a case added in between would shift the numbers after it.
    int made = 0;
    const auto make = [&made] { return QStringLiteral("new-%1").arg(++made); };
    struct Case {
        const char* name;
        // An attempt holds the plan, the period, the id it used and whether its answer was lost.
        // Each case is then compared with a payment for plan 2 and period 21.
        std::optional<PayAttempt> last;
        const char* expected;
    };
    const Case cases[] = {
        {"first press", std::nullopt, "new-1"},
        {"lost answer, same plan period", PayAttempt{2, 21, QStringLiteral("old"), true}, "old"},
        {"lost answer, other period", PayAttempt{2, 23, QStringLiteral("old"), true}, "new-2"},
        {"lost answer, other plan", PayAttempt{3, 21, QStringLiteral("old"), true}, "new-3"},
        {"answered (refused or paid)", PayAttempt{2, 21, QStringLiteral("old"), false}, "new-4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pay_request_id(c.last, 2, 21, make), QString::fromLatin1(c.expected));
    }
}

class PurchaseTest : public DialogTest {
protected:
    // `method` set to the balance opens the dialog in balance mode, and `plan` is the code to
    // preselect. The dialog looks for an open invoice when it opens, so this waits for that
    // request and pumps briefly for its reply. `handed` collects invoice ids and `paid` counts
    // finished payments.
    std::unique_ptr<PurchaseDialog> dialog(rules::AccountMeta m = meta(), const QString& method = {},
                                           const QString& plan = {})
    {
        auto d = std::make_unique<PurchaseDialog>(
            base(), QStringLiteral("tok"), std::move(m), nullptr,
            [this](const rules::AccountInvoice& invoice) { handed.append(invoice.id); }, [this] { ++paid; }, method,
            plan);
        d->show();
        testkit::wait_until([this] { return !sent(QStringLiteral("/account/invoice")).isEmpty(); });
        testkit::pump(20);
        return d;
    }
    // Plan -> method -> confirm, paying the one-month premium period from the balance.
    void to_confirm(PurchaseDialog& d)
    {
        // The first tile is the one-month period, 21. An ASSERT in this helper ends the helper
        // alone, so the test that called it would carry on.
        d.choose_period(rules::period_tiles(*d.plan(), QStringLiteral("USDT")).front());
        d.next();
        ASSERT_EQ(d.step(), QStringLiteral("method"));
        d.next();
        ASSERT_EQ(d.step(), QStringLiteral("confirm"));
    }
    QString last_request_id() const
    {
        return QString::fromStdString(
            last_body(QStringLiteral("/account/pay/balance"))["request_id"].get<std::string>());
    }
    void pay_and_wait(PurchaseDialog& d)
    {
        // Counted before the press, so that earlier payments do not satisfy the wait. Being idle
        // is not enough by itself, since the dialog is also idle before the request goes out.
        const auto before = sent(QStringLiteral("/account/pay/balance")).size();
        d.next();
        ASSERT_TRUE(testkit::wait_until(
            [&] { return !d.busy() && sent(QStringLiteral("/account/pay/balance")).size() == before + 1; }));
        testkit::pump(10);
    }

    QList<std::int64_t> handed;
    int paid = 0;
};

TEST_F(PurchaseTest, ThePlanAskedForIsPreselectedWhenItCanBeBought)
{
    EXPECT_EQ(dialog(meta(), {}, QStringLiteral("pro"))->plan()->code, QStringLiteral("pro"));
    // The free plan cannot be bought, so premium, the first plan in meta() that can be, is chosen
    // instead.
    EXPECT_EQ(dialog(meta(), {}, QStringLiteral("free"))->plan()->code, QStringLiteral("premium"));
    auto d = dialog();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Buy a subscription"));
    EXPECT_EQ(d->steps(), (QStringList{"plan", "method", "setup", "pay"}));
}

TEST_F(PurchaseTest, TheMethodsFollowTheBalanceMode)
{
    auto normal = dialog();
    ASSERT_EQ(normal->method_cards().size(), 1);
    EXPECT_EQ(normal->method()->code, QStringLiteral("crypto_wallet"));
    normal.reset();
    // meta() offers both methods, and each mode shows one of them: the wallet normally, the
    // balance here.
    auto balance = dialog(meta(), rules::METHOD_BALANCE);
    ASSERT_EQ(balance->method_cards().size(), 1);
    EXPECT_EQ(balance->method()->code, rules::METHOD_BALANCE);
    EXPECT_EQ(balance->steps(), (QStringList{"plan", "method", "confirm"}));
}

TEST_F(PurchaseTest, TheBalanceLockFollowsEveryPlanChange)
{
    rules::AccountMeta m = meta();
    m.referral.balance = dec("20");  // below premium's cheapest 30 USDT, above pro's 10 USDT
    auto d = dialog(m, rules::METHOD_BALANCE);
    // The same card is kept through all plan changes below, so its lock has to be updated in
    // place.
    Card* card = d->method_cards().front().first;
    EXPECT_TRUE(card->locked());
    EXPECT_TRUE(d->method().has_value());  // chosen all the same
    // The lock does not hold up the plan step; it disables Next once the method step is reached.
    d->next();
    ASSERT_EQ(d->step(), QStringLiteral("method"));
    EXPECT_FALSE(d->next_button()->isEnabled());

    d->back();
    d->choose_plan(d->plan_cards().back()->plan());
    ASSERT_EQ(d->plan()->code, QStringLiteral("pro"));
    EXPECT_FALSE(card->locked());
    d->next();
    EXPECT_TRUE(d->next_button()->isEnabled());

    d->back();
    // Premium again: a balance of 20 is below its 30, so the lock that pro had lifted must come
    // back.
    d->choose_plan(m.plans[1]);
    EXPECT_TRUE(card->locked());
}

TEST_F(PurchaseTest, APlanThatCannotChangeKeepsNextDisabled)
{
    rules::AccountMeta m = meta();
    // Premium and pro are still there to buy, but the current plan forbids a change, and that
    // alone must block the first step.
    m.current.can_change = false;
    auto d = dialog(m);
    EXPECT_TRUE(d->plan_error()->isVisibleTo(d.get()));
    EXPECT_EQ(d->plan_error()->text(), QStringLiteral("This plan cannot be changed from here."));
    EXPECT_FALSE(d->next_button()->isEnabled());
}

TEST_F(PurchaseTest, APaymentKeepsItsIdOnlyWhileItsAnswerIsLost)
{
    // The replies are used up in this order, one for each press of Pay: two lost answers, two
    // refusals and a success. The first three presses therefore carry one id, and the fourth and
    // fifth each carry a new one.
    server.route("POST", QStringLiteral("/account/pay/balance"),
                 QList<HttpResponse>{HttpResponse::close_mid_body("{}", 0), HttpResponse::close_mid_body("{}", 0),
                                     refusal("insufficient_funds", "insufficient_balance", "Not enough", 402),
                                     refusal("conflict", "request_mismatch", "Mismatch", 409),
                                     answer({{"paid", true}, {"invoice_id", 3}})});
    auto d = dialog(meta(), rules::METHOD_BALANCE);
    to_confirm(*d);
    EXPECT_EQ(d->confirm_text()->text(), QStringLiteral("Charge 30 USDT from the referral balance"));
    EXPECT_EQ(d->balance_line()->text(), QStringLiteral("Balance: 40 USDT"));
    EXPECT_EQ(d->next_button()->text(), QStringLiteral("Pay"));

    pay_and_wait(*d);
    const QString first = last_request_id();
    EXPECT_TRUE(d->confirm_error()->isVisibleTo(d.get()));
    EXPECT_EQ(d->step(), QStringLiteral("confirm"));

    // Leaving the confirmation and coming back is still the same payment.
    d->back();
    d->next();
    ASSERT_EQ(d->step(), QStringLiteral("confirm"));
    // The old error is cleared on return, although the attempt behind it is still remembered for
    // its id.
    EXPECT_TRUE(d->confirm_error()->isHidden());
    pay_and_wait(*d);
    EXPECT_EQ(last_request_id(), first);

    pay_and_wait(*d);  // lost again, then refused
    EXPECT_EQ(last_request_id(), first);
    EXPECT_EQ(d->confirm_error()->text(), QStringLiteral("Not enough"));

    // The refusal was an answer, so that payment is over and this press starts another. It is
    // refused too, which is why the fifth press needs yet another id.
    pay_and_wait(*d);
    const QString after_refusal = last_request_id();
    EXPECT_NE(after_refusal, first);
    pay_and_wait(*d);
    EXPECT_NE(last_request_id(), after_refusal);
    EXPECT_TRUE(testkit::wait_until([&] { return paid == 1; }));
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // A payment from the balance ends through the `paid` callback; no invoice is handed over, even
    // though the reply names one.
    EXPECT_TRUE(handed.isEmpty());

    const Json body = last_body(QStringLiteral("/account/pay/balance"));
    EXPECT_EQ(body["plan_id"], 2);
    EXPECT_EQ(body["period_id"], 21);
    EXPECT_FALSE(body.contains("code"));
}

TEST_F(PurchaseTest, AnotherPeriodAfterALostAnswerIsANewPayment)
{
    // A single reply serves both presses, so neither payment is ever answered and the period is
    // the one thing that differs.
    server.route("POST", QStringLiteral("/account/pay/balance"), HttpResponse::close_mid_body("{}", 0));
    auto d = dialog(meta(), rules::METHOD_BALANCE);
    to_confirm(*d);
    pay_and_wait(*d);
    const QString first = last_request_id();
    // Back twice, from confirm to method and on to plan, where the last tile is the three-month
    // period, 23. The lost attempt was for 21, so its id must not be used again.
    d->back();
    d->back();
    d->choose_period(rules::period_tiles(*d->plan(), QStringLiteral("USDT")).back());
    d->next();
    d->next();
    pay_and_wait(*d);
    EXPECT_NE(last_request_id(), first);
}

TEST_F(PurchaseTest, AResumedInvoiceAddsThePayStep)
{
    // Set before the dialog opens, because the open invoice is looked up at that point. It
    // outweighs balance mode: the steps become those of a wallet payment, starting at "pay". The
    // invoice existed already, so it is not handed over.
    server.route("GET", QStringLiteral("/account/invoice"), answer({{"invoice", invoice_json(5)}}));
    auto d = dialog(meta(), rules::METHOD_BALANCE);
    EXPECT_EQ(d->step(), QStringLiteral("pay"));
    EXPECT_EQ(d->steps(), (QStringList{"plan", "method", "setup", "pay"}));
    EXPECT_TRUE(handed.isEmpty());
}

TEST_F(PurchaseTest, ASecondOpenRaisesTheOpenDialog)
{
    QPointer<PurchaseDialog> first = open_purchase(base(), QStringLiteral("tok"), meta(), nullptr, {}, {});
    // Asks for balance mode, but the dialog already open is returned as it is and stays in normal
    // mode.
    PurchaseDialog* second =
        open_purchase(base(), QStringLiteral("tok"), meta(), nullptr, {}, {}, rules::METHOD_BALANCE);
    EXPECT_EQ(second, first.data());
    EXPECT_FALSE(second->balance_mode());
    // Closing also deletes the dialog, but not until the event loop runs, hence the wait. After
    // that open_purchase_dialog() must give null and not a stale pointer.
    first->close();
    ASSERT_TRUE(testkit::wait_until([&] { return first.isNull(); }));
    EXPECT_EQ(open_purchase_dialog(), nullptr);
}

}  // namespace
}  // namespace qv::screens::payments
