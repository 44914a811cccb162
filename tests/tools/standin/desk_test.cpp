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

TEST_F(StandinDesk, WithdrawalsTakeTheCodeAndRequestIdsRepeatSafely)
{
    account_security::SecurityApiClient security(options<account_security::SecurityApiOptions>());
    payments::AccountApiClient account(options<payments::AccountApiOptions>());
    const auto challenge = finish(security.challenge(
        QStringLiteral("withdrawal"), std::vector<std::pair<QString, QString>>{{QStringLiteral("amount"), "12.5"}}));
    const QString address = QStringLiteral("7EcDhSYGxXyscszYEp35KHN8vvw3svAuLKTzXwCFLtV");
    const wire::Decimal amount = wire::Decimal::from_string(std::string_view("12.345678"));

    const auto wrong = task_test::failure<payments::AccountApiError>(account.create_withdrawal(
        amount, address, QStringLiteral("rid-1"), challenge.challenge, QStringLiteral("000000")));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->code(), QStringLiteral("code_invalid"));

    const auto made = finish(account.create_withdrawal(amount, address, QStringLiteral("rid-1"), challenge.challenge,
                                                       QStringLiteral("123456")));
    EXPECT_EQ(made.withdrawal.amount, amount);
    EXPECT_FALSE(made.replayed);
    const auto again = finish(account.create_withdrawal(amount, address, QStringLiteral("rid-1"), challenge.challenge,
                                                        QStringLiteral("123456")));
    EXPECT_TRUE(again.replayed);
    EXPECT_EQ(again.withdrawal.id, made.withdrawal.id);
    const auto other = task_test::failure<payments::AccountApiError>(account.create_withdrawal(
        wire::Decimal(11), address, QStringLiteral("rid-1"), challenge.challenge, QStringLiteral("123456")));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->reason(), QStringLiteral("request_mismatch"));

    const auto info = finish(account.referral());
    ASSERT_TRUE(info.withdrawal.active.has_value());
    EXPECT_EQ(info.withdrawals.front().order_id, made.withdrawal.order_id);

    const auto moved = finish(account.transfer_to_commission(wire::Decimal(5), QStringLiteral("rid-2")));
    EXPECT_FALSE(moved.replayed);
    EXPECT_TRUE(finish(account.transfer_to_commission(wire::Decimal(5), QStringLiteral("rid-2"))).replayed);
}

TEST_F(StandinDesk, ReportsAreCsvFilesNamedByTheService)
{
    payments::AccountApiClient account(options<payments::AccountApiOptions>());
    const payments::AccountMeta meta = finish(account.meta());
    ASSERT_FALSE(meta.reports.isEmpty());
    payments::ReportPeriod period;
    period.date_from = QDate(2025, 1, 1);
    period.date_to = QDate(2025, 1, 31);
    const payments::ReportFile file = finish(account.report(meta.reports.front().code, period));
    EXPECT_EQ(file.filename, meta.reports.front().code + QStringLiteral("_2025-01-01_2025-01-31.csv"));
    EXPECT_TRUE(file.content.startsWith("date,operation,amount,currency\n"));
    EXPECT_EQ(file.period_from, QDate(2025, 1, 1));
    EXPECT_EQ(file.period_to, QDate(2025, 1, 31));
}
