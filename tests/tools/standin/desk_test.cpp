// The account-side clients of the terminal against the stand-in's account, security and wallet
// paths.

#include "tools/standin/security_desk.h"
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

// The server and the clients built by options() read this one constant, so their tokens cannot
// drift apart.
const QString TOKEN = QStringLiteral("desk-test-token");

// GoogleTest builds a new fixture object for each test, so challenges, sessions and invoices made
// in one test are not there in the next.
class StandinDesk : public ::testing::Test {
protected:
    // A failed listen() here is fatal, and GoogleTest then skips the test body instead of letting
    // every request fail by itself.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // The freeze state is reached through a free function and does not belong to the fixture's
    // server. Without this reset, an account frozen in one test could still look frozen to the
    // tests that follow in the same process.
    void TearDown() override { qv::state::freeze_state().reset(); }

    // Works for any options struct that has base_url and token fields. Call it from a test body,
    // when SetUp() has already made the server listen and base_url() can be used.
    template <class Options>
    Options options()
    {
        Options o;
        o.base_url = server.base_url();
        o.token = TOKEN;
        return o;
    }

    // The lambda is called on the spot because a member initializer has to be a single expression,
    // while the options need their token set first.
    standin::StandinServer server{[] {
        standin::ServerOptions o;
        o.token = TOKEN;
        return o;
    }()};
};

}  // namespace

TEST_F(StandinDesk, SecurityFlowsChangeTheSummaryAndAFreezeStopsChanges)
{
    qv::account::SecurityApiClient client(options<qv::account::SecurityApiOptions>());
    const auto summary = finish(client.summary());
    ASSERT_TRUE(summary.email.has_value());
    EXPECT_FALSE(summary.totp.enabled);

    const auto challenge = finish(client.challenge(QStringLiteral("totp_connect")));
    EXPECT_TRUE(challenge.by_mail());
    // Each answer feeds the next call: the challenge with its mailed code gives a secret and a
    // setup id, and the setup id with a code computed from that secret turns TOTP on.
    const auto setup = finish(client.totp_secret(challenge.challenge, QStringLiteral("123456")));
    EXPECT_TRUE(setup.otpauth_uri.startsWith(u"otpauth://totp/"));
    // The code depends on the clock, so it is computed right before it is sent. Computed much
    // earlier, it could belong to a time step that has passed.
    const QString now_code = standin::totp_code(setup.secret, QDateTime::currentSecsSinceEpoch());
    EXPECT_TRUE(finish(client.totp_enable(setup.setup, now_code)).totp.enabled);

    EXPECT_EQ(finish(client.sessions()).size(), 2);
    EXPECT_EQ(finish(client.revoke_others()).size(), 1);
    EXPECT_FALSE(finish(client.events()).events.isEmpty());

    const auto frozen = finish(client.freeze(6));
    ASSERT_TRUE(frozen.frozen_until.has_value());
    // A frozen account refuses to issue the challenge itself, so a protected change is stopped at
    // its first step, before any code is asked for.
    const auto refused =
        task_test::failure<qv::account::SecurityRefused>(client.challenge(QStringLiteral("antiphishing")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("account_frozen"));
}

// The times are fixed, so the result does not depend on the clock. This checks the generator on
// its own, which the TOTP flow through the client relies on.
TEST(StandinTotp, CodesFollowTheReferenceKey)
{
    // The reference key of RFC 6238 ("12345678901234567890"), six digits of its SHA-1 values.
    const QString key = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    // With 30-second steps, 59 / 30 gives counter 1. The reference value for it has eight digits,
    // 94287082, and the last six are 287082.
    EXPECT_EQ(standin::totp_code(key, 59), QStringLiteral("287082"));
    // The code is text because its leading zero counts: as a number, 081804 would shrink to 81804.
    EXPECT_EQ(standin::totp_code(key, 1111111109), QStringLiteral("081804"));
    EXPECT_EQ(standin::totp_code(key, 2000000000), QStringLiteral("279037"));
    // A key that cannot be decoded gives an empty string instead of a code. Qt treats null and
    // empty strings as equal, so either would pass.
    EXPECT_EQ(standin::totp_code(QStringLiteral("not base32!"), 59), QString());
}

TEST_F(StandinDesk, CodeRefusalsFollowTheirLimits)
{
    qv::account::SecurityApiClient client(options<qv::account::SecurityApiOptions>());
    // Client calls return different task types, so the parameter is generic. The task is taken by
    // value and moved on into failure(), which runs it and hands back the expected error.
    const auto refusal = [](auto task) { return task_test::failure<qv::account::SecurityRefused>(std::move(task)); };
    auto challenge = finish(client.challenge(QStringLiteral("antiphishing")));
    // A phrase outside the rules, then wrong codes until the attempts run out.
    auto refused =
        refusal(client.set_antiphishing(challenge.challenge, QStringLiteral("123456"), QStringLiteral("ab")));
    // The code is right here and only the phrase is refused. The challenge stays usable, as the
    // wrong codes that follow are still counted against it.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("phrase_invalid"));
    // Four wrong codes report 4, 3, 2 and 1 attempts left. The fifth, sent after the loop, is
    // answered with attempts_exhausted and not with a count of 0.
    for (int left = 4; left >= 1; --left) {
        refused =
            refusal(client.set_antiphishing(challenge.challenge, QStringLiteral("000000"), QStringLiteral("owls")));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code(), QStringLiteral("code_invalid"));
        EXPECT_EQ(refused->params()["attempts_left"], left);
    }
    refused = refusal(client.set_antiphishing(challenge.challenge, QStringLiteral("000000"), QStringLiteral("owls")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("attempts_exhausted"));
    // Even the right code is refused now, and with a different reason: the challenge is spent, so
    // the user has to ask for a new one.
    refused = refusal(client.set_antiphishing(challenge.challenge, QStringLiteral("123456"), QStringLiteral("owls")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("challenge_required"));

    // Resending before the wait is over names the wait.
    challenge = finish(client.challenge(QStringLiteral("antiphishing")));
    // The challenge was issued a moment ago, so the wait is still running. The refusal does not
    // harm the challenge: the same one is used successfully right below.
    refused = refusal(client.resend(challenge.challenge));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("rate_limited"));
    // Only the type is checked, since the number of seconds depends on how much time has passed.
    EXPECT_TRUE(refused->params()["retry_after_s"].is_number_integer());
    EXPECT_EQ(finish(client.set_antiphishing(challenge.challenge, QStringLiteral("123456"), QStringLiteral("owls")))
                  .antiphishing,
              QStringLiteral("owls"));

    // The e-mail change: the address rules, then the code to the new address.
    challenge = finish(client.challenge(QStringLiteral("email_change")));
    // All three addresses are tried on one challenge with a valid code. None of them uses it up,
    // because the accepted address further down goes through on the same challenge.
    for (const char* address : {"nobody", "trader@example.com", "taken@example.com"}) {
        refused = refusal(client.email_change(challenge.challenge, QStringLiteral("123456"), std::nullopt,
                                              QString::fromLatin1(address)));
        ASSERT_TRUE(refused) << address;
    }
    // After the loop, refused holds the answer to the last address, so this checks the reason for
    // the taken one only.
    EXPECT_EQ(refused->code(), QStringLiteral("email_taken"));
    const auto change = finish(
        client.email_change(challenge.challenge, QStringLiteral("123456"), std::nullopt, QStringLiteral("n@x.io")));
    // The second step is keyed by the change id from the first answer, not by the challenge, and
    // takes the code sent to the new address.
    EXPECT_EQ(finish(client.email_change_confirm(change.change, QStringLiteral("123456"))).email,
              QStringLiteral("n@x.io"));

    // Five hours is refused, while the six used in the freeze test are accepted.
    EXPECT_EQ(refusal(client.freeze(5))->code(), QStringLiteral("freeze_hours_invalid"));
    EXPECT_EQ(refusal(client.revoke_session(QStringLiteral("99")))->code(), QStringLiteral("session_not_found"));
    // Nothing in this test turned TOTP on, and the server is new, so there is no key to replace.
    EXPECT_EQ(refusal(client.challenge(QStringLiteral("totp_rekey")))->code(), QStringLiteral("totp_not_enabled"));
}

TEST_F(StandinDesk, AccountAndWalletAnswerTheirReadsAndMakeInvoices)
{
    qv::account::AccountApiClient account(options<qv::account::AccountApiOptions>());
    const qv::account::AccountMeta meta = finish(account.meta());
    ASSERT_FALSE(meta.plans.isEmpty());
    ASSERT_FALSE(meta.plans.front().periods.isEmpty());
    // Having no invoice is a normal answer, an empty optional and not an error. The same call
    // returns the invoice once one is made.
    EXPECT_FALSE(finish(account.invoice()).has_value());

    qv::account::NewInvoice request;
    // The ids come from the metadata just read, so the request stays within what the server offers
    // even if its plans or networks change.
    request.plan_id = meta.plans.front().id;
    request.period_id = meta.plans.front().periods.front().period_id;
    request.chain_asset_id = meta.networks.front().chain_asset_id;
    const qv::account::AccountInvoice invoice = finish(account.create_invoice(request));
    EXPECT_EQ(invoice.status, QStringLiteral("pending"));
    EXPECT_EQ(finish(account.invoice())->id, invoice.id);
    EXPECT_TRUE(finish(account.cancel_invoice()).cancelled);
    EXPECT_EQ(finish(account.set_timezone(120)), 120);
    EXPECT_GT(finish(account.referral()).wallet.balance, wire::Decimal(0));

    qv::account::WalletApiClient wallet(options<qv::account::WalletApiOptions>());
    // Taken before the top-up invoice is made, so that the last check can show that an unpaid
    // invoice leaves the balance alone.
    const qv::account::CommissionBalance before = finish(wallet.get_balance());
    const qv::account::TopupOptions topup = finish(wallet.get_topup_options());
    ASSERT_FALSE(topup.networks.isEmpty());
    const qv::account::TopupInvoice created = finish(wallet.create_topup_invoice(
        topup.networks.front().currency_id, topup.networks.front().chain_asset_id, wire::Decimal(25)));
    EXPECT_EQ(created.amount, wire::Decimal(25));
    EXPECT_EQ(finish(wallet.get_topup_invoice())->id, created.id);
    EXPECT_EQ(finish(wallet.get_balance()).balance, before.balance) << "paid before the payment arrived";
}

TEST_F(StandinDesk, WithdrawalsTakeTheCodeAndRequestIdsRepeatSafely)
{
    qv::account::SecurityApiClient security(options<qv::account::SecurityApiOptions>());
    qv::account::AccountApiClient account(options<qv::account::AccountApiOptions>());
    const auto challenge = finish(security.challenge(
        QStringLiteral("withdrawal"), std::vector<std::pair<QString, QString>>{{QStringLiteral("amount"), "12.5"}}));
    const QString address = QStringLiteral("7EcDhSYGxXyscszYEp35KHN8vvw3svAuLKTzXwCFLtV");
    // Parsed from text to keep all six decimals exact. A double cannot hold 12.345678 exactly, and
    // the equality check on the returned amount needs it to.
    const wire::Decimal amount = wire::Decimal::from_string(std::string_view("12.345678"));

    // A refused code must not claim the request id: the next call sends the same rid-1 and is
    // treated as new, with replayed false.
    const auto wrong = task_test::failure<qv::account::AccountApiError>(account.create_withdrawal(
        amount, address, QStringLiteral("rid-1"), challenge.challenge, QStringLiteral("000000")));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->code(), QStringLiteral("code_invalid"));

    const auto made = finish(account.create_withdrawal(amount, address, QStringLiteral("rid-1"), challenge.challenge,
                                                       QStringLiteral("123456")));
    EXPECT_EQ(made.withdrawal.amount, amount);
    EXPECT_FALSE(made.replayed);
    // The same id with the same content returns the first withdrawal, marked as replayed. A client
    // that lost the answer can therefore repeat its request without making a second withdrawal.
    const auto again = finish(account.create_withdrawal(amount, address, QStringLiteral("rid-1"), challenge.challenge,
                                                        QStringLiteral("123456")));
    EXPECT_TRUE(again.replayed);
    EXPECT_EQ(again.withdrawal.id, made.withdrawal.id);
    // The request id is bound to its content. Sending rid-1 with 11 in place of 12.345678 is an
    // error, not a replay, so a reused id cannot pass off the old withdrawal as the new one.
    const auto other = task_test::failure<qv::account::AccountApiError>(account.create_withdrawal(
        wire::Decimal(11), address, QStringLiteral("rid-1"), challenge.challenge, QStringLiteral("123456")));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->reason(), QStringLiteral("request_mismatch"));

    const auto info = finish(account.referral());
    ASSERT_TRUE(info.withdrawal.active.has_value());
    EXPECT_EQ(info.withdrawals.front().order_id, made.withdrawal.order_id);

    // Transfers follow the same rule under an id of their own: the first call with rid-2 is new
    // and the second is a replay.
    const auto moved = finish(account.transfer_to_commission(wire::Decimal(5), QStringLiteral("rid-2")));
    EXPECT_FALSE(moved.replayed);
    EXPECT_TRUE(finish(account.transfer_to_commission(wire::Decimal(5), QStringLiteral("rid-2"))).replayed);
}

TEST_F(StandinDesk, ReportsAreCsvFilesNamedByTheService)
{
    qv::account::AccountApiClient account(options<qv::account::AccountApiOptions>());
    const qv::account::AccountMeta meta = finish(account.meta());
    ASSERT_FALSE(meta.reports.isEmpty());
    qv::account::ReportPeriod period;
    period.date_from = QDate(2025, 1, 1);
    period.date_to = QDate(2025, 1, 31);
    // The report code is taken from the metadata, so the test does not depend on which reports the
    // server lists, only on there being at least one.
    const qv::account::ReportFile file = finish(account.report(meta.reports.front().code, period));
    // The name joins the report code and both dates of the period: a code of "abc" would give
    // abc_2025-01-01_2025-01-31.csv.
    EXPECT_EQ(file.filename, meta.reports.front().code + QStringLiteral("_2025-01-01_2025-01-31.csv"));
    EXPECT_TRUE(file.content.startsWith("date,operation,amount,currency\n"));
    EXPECT_EQ(file.period_from, QDate(2025, 1, 1));
    EXPECT_EQ(file.period_to, QDate(2025, 1, 31));
}
