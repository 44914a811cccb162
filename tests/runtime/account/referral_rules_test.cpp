/*
 * Exercises the rules behind the referral balance: when it may be withdrawn, transferred or spent
 * on a plan, how typed amounts and addresses are checked, and how sums and withdrawal rows are
 * worded. Small builders fill in only the fields a rule reads, and each test compares the result
 * with the exact text shown to the user. For the block and amount checks an empty string means
 * nothing stands in the way. Language, time zone and account freeze are state outside the objects
 * passed in, so the fixture sets them before each test.
 */
#include "qv_term_desktop/runtime/account/referral_rules.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::account;
using namespace qv::account;

namespace {

// Amounts start as text, so values such as 25.49 or 50.000001 are exact, with no binary
// floating-point error at a limit.
Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// The code is stored as given, spaces and case included, which lets a test feed " USDT " or "usdt"
// to the currency matching.
PeriodPrice price(const char* code, const char* total)
{
    PeriodPrice p;
    p.currency_code = QString::fromLatin1(code);
    p.total = dec(total);
    return p;
}

// All prices go into a single period, so one period can offer several currencies side by side.
Plan plan(bool purchasable, QList<PeriodPrice> prices)
{
    Plan p;
    p.purchasable = purchasable;
    PlanPeriod period;
    period.prices = std::move(prices);
    p.periods = {period};
    return p;
}

// With no freeze set, a balance of at least `min` leaves no reason to block: withdrawals are
// enabled and no request is active.
ReferralInfo info_with(const char* balance, const char* min = "10")
{
    ReferralInfo info;
    info.wallet.balance = dec(balance);
    info.withdrawal.enabled = true;
    info.withdrawal.min_amount = dec(min);
    return info;
}

// The lowest USDT price that counts here is 25.5. "usdt" 30 and " USDT " 25.5 both match despite
// case and spaces, USD 5 is another currency, and USDT 1 belongs to a plan that cannot be bought.
AccountMeta payable_meta()
{
    AccountMeta meta;
    meta.plans = {plan(true, {price("usdt", "30"), price("USD", "5")}), plan(true, {price(" USDT ", "25.5")}),
                  plan(false, {price("USDT", "1")})};
    PaymentMethod balance;
    balance.kind = QStringLiteral("internal_balance");
    meta.methods = {balance};
    return meta;
}

class ReferralRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        i18n::set_language(QStringLiteral("en"));
        qv::text::set_user_timezone(std::nullopt);
        qv::state::freeze_state().reset();
    }
    // A freeze left behind would block later tests. Language and time zone need no reset here, as
    // SetUp sets them again.
    void TearDown() override { qv::state::freeze_state().reset(); }

    // A full day ahead, so the freeze cannot run out during a test.
    static void freeze() { qv::state::freeze_state().set_until(QDateTime::currentDateTimeUtc().addDays(1)); }
};

}  // namespace

// Several reasons hold at once and are removed one by one: disabled wins over frozen, and frozen
// wins over an active request.
TEST_F(ReferralRules, WithdrawBlockTakesTheFirstReasonInOrder)
{
    ReferralInfo info = info_with("10");
    EXPECT_EQ(withdraw_block(info), QString()) << "a balance equal to the minimum opens the withdrawal";

    info.withdrawal.enabled = false;
    freeze();
    EXPECT_EQ(withdraw_block(info), QStringLiteral("Withdrawals are unavailable right now. Please contact support."));

    info.withdrawal.enabled = true;
    Withdrawal active;
    active.id = 42;
    info.withdrawal.active = active;
    EXPECT_TRUE(withdraw_block(info).startsWith(QStringLiteral("Unavailable: the account is frozen until")));

    qv::state::freeze_state().reset();
    EXPECT_EQ(
        withdraw_block(info),
        QStringLiteral("Request 42 for 0 USDT is being processed — a new one can be created once it is completed"));
    // An order id replaces the numeric id in the text. The amount gets two decimals, while the
    // unset one above reads as plain 0.
    info.withdrawal.active->order_id = QStringLiteral("W-7");
    info.withdrawal.active->amount = dec("12.5");
    EXPECT_EQ(withdraw_block(info), QStringLiteral("Request W-7 for 12.50 USDT is being processed — a new one can be "
                                                   "created once it is completed"));

    info.withdrawal.active.reset();
    // One millionth short still blocks; rounding to two places first would give 10.00 and let it
    // through.
    info.wallet.balance = dec("9.999999");
    EXPECT_EQ(withdraw_block(info), QStringLiteral("The minimum withdrawal is 10 USDT"));
}

TEST_F(ReferralRules, TransferAndPayBlocks)
{
    EXPECT_EQ(transfer_block(info_with("0")), QStringLiteral("Nothing to transfer yet"));
    EXPECT_EQ(transfer_block(info_with("-1")), QStringLiteral("Nothing to transfer yet"));
    // The withdrawal minimum of 10 does not apply to transfers: any positive balance will do.
    EXPECT_EQ(transfer_block(info_with("0.01")), QString());

    AccountMeta meta = payable_meta();
    EXPECT_EQ(subscription_min(meta, QStringLiteral("USDT")), dec("25.5"));
    EXPECT_EQ(pay_block(info_with("25.5"), meta), QString());
    EXPECT_EQ(pay_block(info_with("25.49"), meta), QStringLiteral("Paying from the balance starts at 25.50 USDT"));

    // Three separate ways to have nothing payable, each giving the same text however large the
    // balance is.
    AccountMeta other_currency = meta;
    other_currency.plans = {plan(true, {price("BTC", "1")})};
    AccountMeta nothing_to_buy = meta;
    nothing_to_buy.plans = {plan(false, {price("USDT", "1")})};
    AccountMeta no_method = meta;
    no_method.methods.clear();
    for (const AccountMeta& m : {other_currency, nothing_to_buy, no_method}) {
        EXPECT_EQ(pay_block(info_with("1000"), m), QStringLiteral("Paying from the balance is unavailable right now"));
    }

    // The plan lock and the freeze hold together here, and the lock is the one reported.
    meta.current.can_change = false;
    freeze();
    EXPECT_EQ(pay_block(info_with("1000"), meta), QStringLiteral("This plan cannot be changed from here."));
    meta.current.can_change = true;
    EXPECT_TRUE(pay_block(info_with("1000"), meta).startsWith(QStringLiteral("Unavailable: the account is frozen")));
    EXPECT_TRUE(transfer_block(info_with("1000")).startsWith(QStringLiteral("Unavailable: the account is frozen")));
}

// Rounding comes before the test for a positive amount: 0.0000004 becomes 0 at six places and is
// refused, while 0.0000015 becomes 0.000002.
TEST_F(ReferralRules, TypedAmountsKeepSixPlaces)
{
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"10,5", "10.500000"},       {" 10.5 USDT ", "10.500000"}, {"1 000", "1000.000000"}, {"0.0000015", "0.000002"},
        {"0.0000025", "0.000002"},  // half to even
        {"12.3456789", "12.345679"}, {"0.0000004", std::nullopt},  {"0", std::nullopt},      {"-3", std::nullopt},
        {"abc", std::nullopt},       {"", std::nullopt},           {"NaN", std::nullopt},    {"Infinity", std::nullopt},
        {"1e999999", std::nullopt},  {"1.2.3", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        const std::optional<Decimal> got = parse_amount(QString::fromUtf8(text));
        if (!want) {
            EXPECT_FALSE(got) << text;
            continue;
        }
        ASSERT_TRUE(got) << text;
        // Compared as text because the trailing zeros matter: "10,5" must come out as 10.500000,
        // not 10.5.
        EXPECT_EQ(got->to_plain_string(), *want) << text;
    }
}

// Both bounds are inclusive: 10 passes a minimum of 10, and 50 passes a balance of 50. A missing
// number is reported first, even where the minimum exceeds the balance.
TEST_F(ReferralRules, AmountChecksInOrder)
{
    const Decimal balance = dec("50");
    EXPECT_EQ(amount_error(std::nullopt, balance, dec("100")), QStringLiteral("Enter the amount as a number"));
    EXPECT_EQ(amount_error(dec("5"), balance, dec("10"), QStringLiteral("USDT")),
              QStringLiteral("The minimum withdrawal is 10 USDT"));
    EXPECT_EQ(amount_error(dec("10"), balance, dec("10")), QString());
    EXPECT_EQ(amount_error(dec("50"), balance), QString());
    EXPECT_EQ(amount_error(dec("50.000001"), balance), QStringLiteral("The amount exceeds the available balance"));
}

// Accepted lengths run from 32 to 44 characters, counted after outer whitespace is trimmed.
TEST_F(ReferralRules, SolanaAddresses)
{
    const QString good = QStringLiteral("7EcDhSYGxXyscszYEp35KHN8vvw3svAuLKTzXwCFLtV");  // 43 characters
    EXPECT_TRUE(is_sol_address(good));
    EXPECT_TRUE(is_sol_address(QStringLiteral("  ") + good + QStringLiteral("\t")));
    EXPECT_TRUE(is_sol_address(QString(32, u'A')));
    EXPECT_TRUE(is_sol_address(QString(44, u'z')));
    EXPECT_FALSE(is_sol_address(QString(31, u'A')));
    EXPECT_FALSE(is_sol_address(QString(45, u'A')));
    // Base58 leaves out these four look-alikes. The total of 36 characters is within range, so
    // only the bad character can cause the refusal.
    for (const QChar bad : {u'0', u'O', u'I', u'l'}) {
        EXPECT_FALSE(is_sol_address(QString(35, u'A') + bad)) << QString(bad).toStdString();
    }
    // 35 characters with a space inside: trimming touches the ends only.
    EXPECT_FALSE(is_sol_address(QString(33, u'A') + QStringLiteral(" B")));
}

TEST_F(ReferralRules, RequestIdsAreFreshVersionFourUuids)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString id = new_request_id();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // The set drops duplicates, so a size of 20 means no id was repeated.
    EXPECT_EQ(seen.size(), 20);
}

// Ties round half to even: 0.125 gives 0.12 and 0.135 gives 0.14. `plain_text` rounds the same
// way, then drops trailing zeros after the point, so 0.005 becomes 0 but 100 stays 100.
TEST_F(ReferralRules, MoneyTexts)
{
    EXPECT_EQ(balance_text(dec("12.5"), QStringLiteral(" USDT ")), QStringLiteral("12.50 USDT"));
    EXPECT_EQ(balance_text(std::nullopt, QStringLiteral("USDT")), QStringLiteral("0.00 USDT"));
    EXPECT_EQ(balance_text(dec("0.125"), QString()), QStringLiteral("0.12"));
    EXPECT_EQ(balance_text(dec("0.135"), QStringLiteral("USDT")), QStringLiteral("0.14 USDT"));

    const std::pair<const char*, const char*> plain[] = {{"100", "100"},   {"100.000000", "100"}, {"12.50", "12.5"},
                                                         {"0.07", "0.07"}, {"0.004", "0"},        {"0.005", "0"},
                                                         {"0.015", "0.02"}};
    for (const auto& [value, text] : plain) EXPECT_EQ(plain_text(dec(value)), QString::fromLatin1(text)) << value;

    // What a money request sends keeps every significant decimal.
    const std::pair<const char*, const char*> exact[] = {
        {"12.345678", "12.345678"}, {"12.500000", "12.5"}, {"100.000000", "100"}, {"0.000001", "0.000001"}};
    for (const auto& [value, text] : exact) EXPECT_EQ(exact_text(dec(value)), QString::fromLatin1(text)) << value;
}

TEST_F(ReferralRules, PresetChipsAndShortTexts)
{
    EXPECT_EQ(preset_label(AmountPreset{25, dec("12.50")}, QStringLiteral("USDT")), QStringLiteral("12.5 USDT · 25 %"));
    EXPECT_EQ(preset_label(AmountPreset{100, dec("50")}, QStringLiteral("USDT")), QStringLiteral("50 USDT · all"));
    // A share above 100 percent is also labelled "all".
    EXPECT_EQ(preset_label(AmountPreset{150, dec("50")}, QStringLiteral("USDT")), QStringLiteral("50 USDT · all"));

    // Keeping 8 + 6 characters plus the ellipsis takes 15, so a 15-character address gains nothing
    // and stays whole; 16 is the first length to be cut.
    EXPECT_EQ(short_address(QStringLiteral("abcdefghijklmno"), 8, 6), QStringLiteral("abcdefghijklmno"));
    EXPECT_EQ(short_address(QStringLiteral("abcdefghijklmnop"), 8, 6), QStringLiteral("abcdefgh…klmnop"));
    EXPECT_EQ(short_address(std::nullopt), QString());
    EXPECT_EQ(short_address(QStringLiteral("  abc  ")), QStringLiteral("abc"));
}

// The note depends on the status: shortened hash, rejection reason or deadline. The full text
// prefers the hash, then the address, and is empty with neither.
TEST_F(ReferralRules, WithdrawalRows)
{
    Withdrawal done;
    done.status = STATUS_COMPLETED;
    done.tx_hash = QStringLiteral("5N3fK1a2b3c4d5e6f7g8h9");
    done.address = QStringLiteral("ADDR");
    EXPECT_EQ(status_text(done), QStringLiteral("Completed"));
    EXPECT_EQ(withdrawal_note(done), QStringLiteral("5N3fK1a2…f7g8h9"));
    EXPECT_EQ(withdrawal_full(done), *done.tx_hash);
    done.tx_hash.reset();
    EXPECT_EQ(withdrawal_note(done), QString());
    EXPECT_EQ(withdrawal_full(done), QStringLiteral("ADDR"));

    Withdrawal rejected;
    rejected.status = STATUS_REJECTED;
    rejected.rejection_reason = QStringLiteral("Wrong network");
    EXPECT_EQ(status_text(rejected), QStringLiteral("Rejected"));
    EXPECT_EQ(withdrawal_note(rejected), QStringLiteral("Wrong network"));
    EXPECT_EQ(withdrawal_full(rejected), QString());

    Withdrawal pending;
    EXPECT_EQ(status_text(pending), QStringLiteral("Pending"));
    EXPECT_EQ(withdrawal_note(pending), QString());
    pending.deadline = QDateTime(QDate(2026, 3, 5), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(withdrawal_note(pending), QStringLiteral("by 2026-03-05"));
    // The offset is in minutes: 23:30 UTC plus 60 is 00:30 the next day, so the date shown moves
    // from 5 to 6 March.
    qv::text::set_user_timezone(60);
    i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(withdrawal_note(pending), QStringLiteral("до 06.03.2026"));
    i18n::set_language(QStringLiteral("en"));
    qv::text::set_user_timezone(std::nullopt);

    // An unknown status is shown as received, not hidden or replaced.
    Withdrawal odd;
    odd.status = QStringLiteral("on_hold");
    EXPECT_EQ(status_text(odd), QStringLiteral("on_hold"));
}
