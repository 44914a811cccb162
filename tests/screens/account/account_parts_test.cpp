/*
 * Checks the small helpers and widgets behind the account dialogs: the countdown text, reading and
 * formatting amounts, choosing a currency's network, the address box and the paid dialog. The
 * helpers are tested as plain functions over tables of input and expected text. The widget tests
 * click real buttons and then look at the clipboard, the toasts and the dialog result, so they
 * need a running QApplication.
 */
#include "qv_term_desktop/screens/account/account_parts.h"

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include "support/testkit.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qv::screens::account;
using qv::Decimal;

namespace {

Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// The network helpers accept this local type, so they must be templates that go by member names,
// and renaming a member they read stops the build. The rows in the Networks test fill it by
// position, so the order of members matters as well.
struct Net {
    int chain_asset_id = 0;
    int currency_id = 0;
    QString currency_code;
    int chain_id = 0;
    QString chain_name;
    QString chain_short_name;
};

// Counts the toasts among all top-level windows, including any left by earlier tests. Callers
// therefore compare with a count taken beforehand, not with zero.
int toasts()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<qv::widgets::Toast*>(w) ? 1 : 0;
    return n;
}

}  // namespace

TEST(DialogParts, RemainingTime)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    // Part seconds are cut off, so 59,900 ms shows 00:59. Minutes run past 60 without an hours
    // field, so two hours is 120:00, and a time already past stays at 00:00.
    const std::pair<qint64, const char*> cases[] = {
        {59'900, "00:59"}, {60'000, "01:00"}, {7'200'000, "120:00"}, {0, "00:00"}, {-5'000, "00:00"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(remaining_text(now.addMSecs(ms), now), QString::fromLatin1(text)) << ms;
    EXPECT_EQ(remaining_text(std::nullopt, now), QStringLiteral("00:00"));
}

TEST(DialogParts, TypedAmounts)
{
    // A lone comma is read as the decimal point, and spaces and the currency mark are dropped. A
    // comma beside a point is ambiguous and gives no value, as do "inf" and "nan", which a decimal
    // parser could take for numbers.
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"12,5", "12.5"},          {" 1 000 usdt", "1000"}, {"$25", "25"},
        {"USDC 7.25", "7.25"},     {"3 usd", "3"},          {"1e2", "1E+2"},
        {"1,234.5", std::nullopt},  // a thousands comma beside a decimal point
        {"usdt", std::nullopt},    {"", std::nullopt},      {"abc", std::nullopt},
        {"inf", std::nullopt},     {"nan", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto got = parse_amount(QString::fromUtf8(text));
        // Must stop the test on a mismatch, because the next step dereferences the expected value
        // whenever a result came back.
        ASSERT_EQ(got.has_value(), expected.has_value()) << text;
        if (got) {
            // Compares the written form, which tells 1E+2 from 100 where a numeric comparison
            // would not.
            EXPECT_EQ(got->to_sci_string(), dec(*expected).to_sci_string()) << text;
        }
    }
    // hasMatch() also finds a match inside a longer text, so the pattern has to be anchored for
    // "-1" to fail. Empty text and "0." must pass, since a user goes through them while typing.
    // The limits are 12 digits before the separator and 8 after it.
    const QRegularExpression pattern(AMOUNT_PATTERN);
    for (const char* ok : {"", "123456789012", "1,12345678", "0."})
        EXPECT_TRUE(pattern.match(QString::fromLatin1(ok)).hasMatch()) << ok;
    for (const char* bad : {"1234567890123", "1.123456789", "1.2.3", "-1"})
        EXPECT_FALSE(pattern.match(QString::fromLatin1(bad)).hasMatch()) << bad;
}

TEST(DialogParts, AmountTexts)
{
    // The plain form drops trailing zeros and writes exponents out. The grouped form cuts the
    // fraction toward zero without rounding: 1999.99 gives 1 999, and -1234.5 gives -1 234, not -1
    // 235.
    const struct {
        const char* value;
        const char* plain;
        const char* grouped;
    } cases[] = {
        {"100", "100", "100"},
        {"1.50", "1.5", "1"},
        {"0.000001", "0.000001", "0"},
        {"1234567.89", "1234567.89", "1 234 567"},
        {"1999.99", "1999.99", "1 999"},
        {"1E+6", "1000000", "1 000 000"},
        {"-1234.5", "-1234.5", "-1 234"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_amount(dec(c.value)), QString::fromLatin1(c.plain)) << c.value;
        EXPECT_EQ(grouped_amount(dec(c.value)), QString::fromLatin1(c.grouped)) << c.value;
    }
}

TEST(DialogParts, Networks)
{
    const std::vector<Net> all{
        {1, 1, QStringLiteral("USDC"), 10, QStringLiteral("Ethereum"), QStringLiteral("ETH")},
        {2, 2, QStringLiteral("BTC"), 20, QStringLiteral("Bitcoin"), QStringLiteral("BTC")},
        {3, 3, QStringLiteral("USDT"), 30, QStringLiteral("Tron"), QStringLiteral("TRX")},
        {4, 3, QStringLiteral("USDT"), 10, QStringLiteral("Ethereum"), QStringLiteral("ETH")},
    };
    // USDT leads although its rows come last, and its two rows give one code.
    EXPECT_EQ(currency_codes(all), (QStringList{"USDT", "USDC", "BTC"}));
    EXPECT_EQ(currency_codes(std::vector<Net>(all.begin(), all.begin() + 2)), (QStringList{"USDC", "BTC"}));
    const std::vector<Net> usdt = networks_of(all, QStringLiteral("USDT"));
    ASSERT_EQ(usdt.size(), 2u);
    EXPECT_EQ(usdt[0].chain_asset_id, 3);

    // The user's chain is kept when the new currency has it, else the default chain by name.
    EXPECT_EQ(pick_network(usdt, std::optional<Net>(all[0]), QStringLiteral("trx"))->chain_asset_id, 4);
    // Chain 20 is not among the USDT rows, so the default name decides, matched without regard to
    // case.
    EXPECT_EQ(pick_network(usdt, std::optional<Net>(all[1]), QStringLiteral("trx"))->chain_asset_id, 3);
    // With neither a current chain nor a known default, the first row is taken.
    EXPECT_EQ(pick_network(usdt, std::nullopt, QStringLiteral("none"))->chain_asset_id, 3);
    EXPECT_FALSE(pick_network(std::vector<Net>{}, std::nullopt, QStringLiteral("TRX")).has_value());
}

TEST(DialogParts, AddressBoxCopiesOnlyAnAddress)
{
    AddressBox box(QStringLiteral("Address"), QStringLiteral("Copy"));
    box.show();
    // Known text shows that a click before set_address() leaves the clipboard alone.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    const int before = toasts();
    box.copy_button()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("untouched"));
    EXPECT_EQ(toasts(), before);

    // Markup in an address must stay visible as typed and be copied unchanged, hence the plain
    // text format. The contract line set next must not end up in the copy.
    box.set_address(QStringLiteral("TXYZ<b>1</b>"));
    box.set_contract(QStringLiteral("USDT · Tron · …a1b2c3d4"));
    EXPECT_EQ(box.address_label()->textFormat(), Qt::PlainText);
    box.copy_button()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("TXYZ<b>1</b>"));
    EXPECT_EQ(toasts(), before + 1);
    EXPECT_EQ(box.objectName(), QStringLiteral("topupBox"));
}

TEST(DialogParts, PaidDialogAcceptsOnOk)
{
    PaidDialog dialog({QStringLiteral("Payment"), QStringLiteral("Paid"), QStringLiteral("$25"),
                       QStringLiteral("Thank you"), QStringLiteral("OK")});
    EXPECT_EQ(dialog.width(), 420);
    EXPECT_TRUE(dialog.isModal());
    // show() returns at once, where exec() would block before the click could be made.
    dialog.show();
    dialog.ok_button()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
