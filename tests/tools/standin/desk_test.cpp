// The account-side clients of the terminal against the stand-in's account, security and wallet
// paths.

#include "tools/standin/server.h"

#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/runtime/account/wallet_client.h"
#include "qv_term_desktop/runtime/state/freeze.h"

#include "support/task_runner.h"
#include "support/testkit.h"

#include <gtest/gtest.h>

using namespace qv;
using qv::task_test::finish;

namespace {

const QString TOKEN = QStringLiteral("desk-test-token");

class StandinDesk : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override { account_security::freeze_state().reset(); }

    template <class Options>
    Options options()
    {
        Options o;
        o.base_url = server.base_url();
        o.token = TOKEN;
        return o;
    }

    standin::StandinServer server{[] {
        standin::ServerOptions o;
        o.token = TOKEN;
        return o;
    }()};
};

}  // namespace

TEST_F(StandinDesk, SecurityFlowsChangeTheSummaryAndAFreezeStopsChanges)
{
    account_security::SecurityApiClient client(options<account_security::SecurityApiOptions>());
    const auto summary = finish(client.summary());
    ASSERT_TRUE(summary.email.has_value());
    EXPECT_FALSE(summary.totp.enabled);

    const auto challenge = finish(client.challenge(QStringLiteral("totp_connect")));
    EXPECT_TRUE(challenge.by_mail());
    const auto setup = finish(client.totp_secret(challenge.challenge, QStringLiteral("123456")));
    EXPECT_TRUE(setup.otpauth_uri.startsWith(u"otpauth://totp/"));
    EXPECT_TRUE(finish(client.totp_enable(setup.setup, QStringLiteral("654321"))).totp.enabled);

    EXPECT_EQ(finish(client.sessions()).size(), 2);
    EXPECT_EQ(finish(client.revoke_others()).size(), 1);
    EXPECT_FALSE(finish(client.events()).events.isEmpty());

    const auto frozen = finish(client.freeze(6));
    ASSERT_TRUE(frozen.frozen_until.has_value());
    const auto next = finish(client.challenge(QStringLiteral("antiphishing")));
    const auto refused = task_test::failure<account_security::SecurityRefused>(
        client.set_antiphishing(next.challenge, QStringLiteral("000000"), QStringLiteral("blue whale")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("account_frozen"));
}

TEST_F(StandinDesk, AccountAndWalletAnswerTheirReadsAndMakeInvoices)
{
    payments::AccountApiClient account(options<payments::AccountApiOptions>());
    const payments::AccountMeta meta = finish(account.meta());
    ASSERT_FALSE(meta.plans.isEmpty());
    ASSERT_FALSE(meta.plans.front().periods.isEmpty());
    EXPECT_FALSE(finish(account.invoice()).has_value());

    payments::NewInvoice request;
    request.plan_id = meta.plans.front().id;
    request.period_id = meta.plans.front().periods.front().period_id;
    request.chain_asset_id = meta.networks.front().chain_asset_id;
    const payments::AccountInvoice invoice = finish(account.create_invoice(request));
    EXPECT_EQ(invoice.status, QStringLiteral("pending"));
    EXPECT_EQ(finish(account.invoice())->id, invoice.id);
    EXPECT_TRUE(finish(account.cancel_invoice()).cancelled);
    EXPECT_EQ(finish(account.set_timezone(120)), 120);
    EXPECT_GT(finish(account.referral()).wallet.balance, wire::Decimal(0));

    wallet::WalletApiClient wallet(options<wallet::WalletApiOptions>());
    const wallet::CommissionBalance before = finish(wallet.get_balance());
    const wallet::TopupOptions topup = finish(wallet.get_topup_options());
    ASSERT_FALSE(topup.networks.isEmpty());
    const wallet::TopupInvoice created = finish(wallet.create_topup_invoice(
        topup.networks.front().currency_id, topup.networks.front().chain_asset_id, wire::Decimal(25)));
    EXPECT_EQ(created.amount, wire::Decimal(25));
    EXPECT_EQ(finish(wallet.get_topup_invoice())->id, created.id);
    EXPECT_EQ(finish(wallet.get_balance()).balance, before.balance) << "paid before the payment arrived";
}
