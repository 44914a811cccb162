// The terminal's account and wallet clients against the stand-in's payments: invoices that turn
// paid, promo codes, gift recipients and gifts, payment from the referral balance and top-ups.

#include "tools/standin/payments_desk.h"
#include "tools/standin/server.h"

#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/account/payment_rules.h"
#include "qv_term_desktop/runtime/account/wallet_client.h"
#include "qv_term_desktop/runtime/state/freeze.h"

#include "support/task_runner.h"
#include "support/testkit.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::account;
using qv::task_test::failure;
using qv::task_test::finish;

namespace {

const QString TOKEN = QStringLiteral("payments-desk-token");

class StandinPayments : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override { qv::state::freeze_state().reset(); }

    AccountApiClient account()
    {
        AccountApiOptions o;
        o.base_url = server.base_url();
        o.token = TOKEN;
        return AccountApiClient(o);
    }
    // plan and period are positions in the meta's lists, not ids; the ids are looked up here, so a
    // request names only what the service offers. The network is the last one listed. The purpose
    // is left at its default, and a test that wants a gift sets it afterwards.
    NewInvoice invoice_for(const AccountMeta& meta, int plan = 0, int period = 0)
    {
        NewInvoice request;
        request.plan_id = meta.plans.at(plan).id;
        request.period_id = meta.plans.at(plan).periods.at(period).period_id;
        request.chain_asset_id = meta.networks.back().chain_asset_id;
        return request;
    }

    // Invoices turn paid at the first request after they were made.
    standin::StandinServer server{[] {
        standin::ServerOptions o;
        o.token = TOKEN;
        o.pay_after_s = 0;
        return o;
    }()};
};

}  // namespace

TEST_F(StandinPayments, APaidSubscriptionInvoiceExtendsThePlanAndAPaidGiftLeavesACode)
{
    auto client = account();
    const AccountMeta meta = finish(client.meta());
    // Position 1 for both, so the meta must hold at least two plans and the second at least two
    // periods.
    const AccountInvoice made = finish(client.create_invoice(invoice_for(meta, 1, 1)));
    // Even with no delay the answer to the creation itself is pending; the read by id below is
    // what finds it paid.
    EXPECT_EQ(made.status, QStringLiteral("pending"));
    EXPECT_EQ(made.chain_short_name, meta.networks.back().chain_short_name);
    // The expected price is looked up in the invoice's own currency, since the request named a
    // network and no currency.
    EXPECT_EQ(made.final_amount, price_in(meta.plans[1].periods[1], *made.currency_code));

    const auto paid = finish(client.invoice(made.id));
    ASSERT_TRUE(paid.has_value());
    EXPECT_TRUE(paid->paid);
    // The meta is fetched again because the copy above dates from before the payment.
    EXPECT_EQ(finish(client.meta()).current.plan_code, meta.plans[1].code);

    // The first invoice is paid by now, so a request with another purpose meets no pending invoice
    // and needs no confirmation.
    NewInvoice gift = invoice_for(meta);
    gift.purpose = QStringLiteral("gift");
    gift.gift_mode = QStringLiteral("to_any");
    const AccountInvoice gift_invoice = finish(client.create_invoice(gift));
    const auto gift_paid = finish(client.invoice(gift_invoice.id));
    ASSERT_TRUE(gift_paid && gift_paid->gift);
    EXPECT_TRUE(gift_paid->gift->code.has_value());
    const QList<Gift> gifts = finish(client.gifts());
    ASSERT_EQ(gifts.size(), 1);
    // The code on the paid invoice and the one in the gift list must be the same.
    EXPECT_EQ(gifts[0].code, gift_paid->gift->code);

    // An id that was not created here ends in an error with status 404, not in an empty optional.
    const auto gone = failure<AccountApiError>(client.invoice(987654));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status(), 404);
}

TEST_F(StandinPayments, RecipientsPromoCodesAndConflictsAnswerAsTheServiceDoes)
{
    auto client = account();
    struct Case {
        const char* uid;
        bool ok;
        const char* reason;
    };
    // One accepted number and the three reasons for a refusal: the user's own number, an unknown
    // one and one that is not a number.
    for (const Case& c : {Case{standin::PaymentsDesk::KNOWN_UID, true, ""}, Case{"1000000001", false, "self"},
                          Case{"1999999999", false, "unknown"}, Case{"12ab", false, "invalid"}}) {
        const RecipientCheck check = finish(client.recipient(QString::fromLatin1(c.uid)));
        EXPECT_EQ(check.ok, c.ok) << c.uid;
        EXPECT_EQ(check.reason, QString::fromLatin1(c.reason)) << c.uid;
        // The detail is empty exactly when the check passes: "self" has ok false, so its detail
        // must hold text.
        EXPECT_EQ(check.detail.isEmpty(), c.ok) << c.uid;
    }

    // A second invoice of another purpose waits for the user's word.
    const AccountMeta meta = finish(client.meta());
    // The fixture's server would turn the first invoice paid at the next request, and then nothing
    // would conflict. An hour's delay keeps it pending.
    standin::StandinServer slow{[] {
        standin::ServerOptions o;
        o.token = TOKEN;
        o.pay_after_s = 3600;
        return o;
    }()};
    ASSERT_TRUE(slow.listen());
    AccountApiOptions o;
    o.base_url = slow.base_url();
    o.token = TOKEN;
    AccountApiClient pending(o);
    const AccountInvoice first = finish(pending.create_invoice(invoice_for(meta)));
    const auto bad_code = failure<AccountApiError>(pending.apply_promo(QStringLiteral("NOPE"), first.id));
    ASSERT_TRUE(bad_code);
    EXPECT_TRUE(bad_code->promo_error());
    // The spaces and the lower case are deliberate: a code typed this way is still accepted.
    const PromoResult promo = finish(pending.apply_promo(QStringLiteral(" welcome10 "), first.id));
    EXPECT_EQ(promo.promo.percent, 10);
    EXPECT_LT(*promo.invoice.final_amount, *first.final_amount);

    NewInvoice gift = invoice_for(meta);
    gift.purpose = QStringLiteral("gift");
    // Sent without confirm_replace, so the pending subscription invoice stays and the call is
    // refused.
    const auto conflict = failure<AccountApiError>(pending.create_invoice(gift));
    ASSERT_TRUE(conflict);
    EXPECT_TRUE(conflict->needs_replace_confirm());
    // The same request with the flag set goes through, and the older invoice ends up cancelled,
    // not left beside the new one.
    gift.confirm_replace = true;
    EXPECT_EQ(finish(pending.create_invoice(gift)).purpose, QStringLiteral("gift"));
    EXPECT_EQ(finish(pending.invoice(first.id))->status, QStringLiteral("cancelled"));
}

TEST_F(StandinPayments, ABalancePaymentIsMadeOncePerRequestId)
{
    auto client = account();
    const AccountMeta meta = finish(client.meta());
    const Plan& plan = meta.plans.front();
    const PlanPeriod& period = plan.periods.front();
    const Decimal before = finish(client.referral()).wallet.balance;

    const BalancePayment paid =
        finish(client.pay_from_balance(plan.id, period.period_id, std::nullopt, QStringLiteral("req-1")));
    EXPECT_TRUE(paid.paid);
    EXPECT_FALSE(paid.replayed);
    // The same request id with the same plan and period returns the first payment, marked as
    // replayed.
    const BalancePayment again =
        finish(client.pay_from_balance(plan.id, period.period_id, std::nullopt, QStringLiteral("req-1")));
    EXPECT_TRUE(again.replayed);
    EXPECT_EQ(again.payment_id, paid.payment_id);
    // The amount is taken off once. A second charge would leave before minus twice the amount.
    EXPECT_EQ(finish(client.referral()).wallet.balance, before - *paid.amount);

    // The id is reused for another period, which must be refused and not answered with the old
    // payment. This needs the first plan to have at least two periods.
    const auto mismatch = failure<AccountApiError>(
        client.pay_from_balance(plan.id, plan.periods.back().period_id, std::nullopt, QStringLiteral("req-1")));
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->reason(), QStringLiteral("request_mismatch"));
    // A fresh request id, so the refusal is about money: the last period of the last plan must
    // cost more than the balance left.
    const auto short_of = failure<AccountApiError>(client.pay_from_balance(
        meta.plans.back().id, meta.plans.back().periods.back().period_id, std::nullopt, QStringLiteral("req-2")));
    ASSERT_TRUE(short_of);
    EXPECT_EQ(short_of->code(), QStringLiteral("insufficient_funds"));
}

TEST_F(StandinPayments, ATopUpIsCreditedOnceItIsPaid)
{
    qv::account::WalletApiOptions o;
    o.base_url = server.base_url();
    o.token = TOKEN;
    qv::account::WalletApiClient wallet(o);
    const qv::account::CommissionBalance before = finish(wallet.get_balance());
    const qv::account::TopupOptions options = finish(wallet.get_topup_options());
    ASSERT_FALSE(options.networks.isEmpty());
    // An amount of 4 is refused with a text for the user, while 25 is accepted below.
    EXPECT_FALSE(
        failure<api::ApiError>(wallet.create_topup_invoice(options.networks.front().currency_id,
                                                           options.networks.front().chain_asset_id, wire::Decimal(4)))
            ->detail()
            .isEmpty());
    // The last network this time, so that chain_name shows the service used the one asked for.
    const qv::account::TopupInvoice made = finish(wallet.create_topup_invoice(
        options.networks.back().currency_id, options.networks.back().chain_asset_id, wire::Decimal(25)));
    EXPECT_EQ(made.chain_name, options.networks.back().chain_name);
    // With no delay this read finds the top-up paid, so the balance is compared only after it.
    const auto paid = finish(wallet.get_topup_invoice(made.id));
    ASSERT_TRUE(paid && paid->paid);
    EXPECT_EQ(finish(wallet.get_balance()).balance, before.balance + wire::Decimal(25));
    EXPECT_EQ(failure<api::ApiError>(wallet.get_topup_invoice(made.id + 1000))->status(), 404);
}
