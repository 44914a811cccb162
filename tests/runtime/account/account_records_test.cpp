/*
 * Parses JSON literals into the account records and checks what the reader fills in, converts and
 * refuses. No client or server takes part: text goes through wire::parse, and the result is either
 * a record or a ValidationError. Absent fields take defaults or stay unset, integers and decimals
 * may arrive as strings or numbers, and decimals keep their written digits. One bad value deep
 * inside fails the whole answer, so a caller does not get a half-read record.
 */
#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace qv;
using namespace qv::account;

namespace {

// Errors from the parser pass straight through, which lets the tests expect ValidationError around
// this call.
template <class T>
T read(std::string_view json)
{
    return wire::parse<T>(json);
}

}  // namespace

// An empty object is a valid meta. Absent lists read as empty, the day and minute settings get
// working non-zero values, and optional fields stay unset, so a reader can tell "not sent" from
// zero.
TEST(AccountRecords, EmptyMetaHasItsDefaults)
{
    const auto meta = read<AccountMeta>("{}");
    EXPECT_TRUE(meta.plans.isEmpty());
    EXPECT_TRUE(meta.reports.isEmpty());
    EXPECT_EQ(meta.report_default_preset_days, 30);
    EXPECT_EQ(meta.invoice_timeout_minutes, 30);
    EXPECT_EQ(meta.gift_activation_days, 30);
    EXPECT_TRUE(meta.current.can_change);
    EXPECT_EQ(meta.current.days_left, 0);
    EXPECT_FALSE(meta.current.plan_code.has_value());
    EXPECT_FALSE(meta.has_pending_invoice.account);
    EXPECT_FALSE(meta.accounting_start.has_value());
    EXPECT_FALSE(meta.referral.balance.has_value());
}

TEST(AccountRecords, ReadsAFullMeta)
{
    // The text mixes forms on purpose: days_left, period_id and one report preset are integers
    // sent as strings, and unknown_key must be passed over without an error.
    const auto meta = read<AccountMeta>(R"({
        "current": {"plan_code": "premium", "expires_at": "2025-06-01T00:00:00Z", "days_left": "12", "bonus_days": 1.5},
        "plans": [{"id": 2, "code": "premium", "purchasable": true,
                   "permissions": [{"code": "bindings", "label": "Bindings", "value": "20", "status": "full"}],
                   "periods": [{"period_id": "7", "months": 3, "total": "29.90", "is_best": true,
                                "prices": [{"currency_id": 1, "currency_code": "USDT", "total": 29.9}]}]}],
        "methods": [{"id": 1, "code": "crypto", "kind": "crypto_wallet"}],
        "networks": [{"chain_asset_id": 3, "currency_id": 1, "decimals": null}],
        "report_presets": [7, "30", 90],
        "accounting_start": "2024-02-29",
        "channels": [{"title": "News", "url": "https://t.me/x"}],
        "unknown_key": {"ignored": true}
    })");
    EXPECT_EQ(meta.current.days_left, 12);
    EXPECT_EQ(meta.current.bonus_days->to_sci_string(), "1.5");
    ASSERT_EQ(meta.plans.size(), 1);
    EXPECT_EQ(meta.plans[0].periods[0].period_id, 7);
    // The string "29.90" keeps its trailing zero, while the same price sent as the JSON number
    // 29.9 reads back without one.
    EXPECT_EQ(meta.plans[0].periods[0].total->to_sci_string(), "29.90");
    EXPECT_EQ(meta.plans[0].periods[0].prices[0].total->to_sci_string(), "29.9");
    EXPECT_EQ(meta.plans[0].permissions[0].status, QStringLiteral("full"));
    EXPECT_EQ(meta.report_presets, (QList<std::int64_t>{7, 30, 90}));
    // 2024 is a leap year, so 29 February is a real date and is accepted.
    EXPECT_EQ(meta.accounting_start, QDate(2024, 2, 29));
    // The channel was sent without a kind, which reads as an empty string and not as an error.
    EXPECT_EQ(meta.channels[0].kind, QString());
}

TEST(AccountRecords, BadValuesFailTheWholeAnswer)
{
    struct Case {
        const char* name;
        const char* json;
    };
    // The faults sit at different depths, from the invoice itself to the gift inside it.
    // Conversion works one way: a string may become an integer, but a number is not taken for a
    // string uid, and "1.5" is no integer.
    const Case cases[] = {
        {"invoice without id", R"({"invoice":{"status":"pending"}})"},
        {"uid sent as a number", R"({"invoice":{"id":1,"gift":{"recipient_uid":42}}})"},
        {"id with a fraction", R"({"invoice":{"id":"1.5"}})"},
        {"amount that is no number", R"({"invoice":{"id":1,"received":"lots"}})"},
        {"date-time that is no date-time", R"({"invoice":{"id":1,"expires_at":"soon"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(read<InvoiceAnswer>(c.json), wire::ValidationError);
    }
    // A date must exist in the calendar, so 30 February fails although its form is right; the next
    // line shows that a date field takes no time part either.
    EXPECT_THROW(read<AccountMeta>(R"({"accounting_start":"2024-02-30"})"), wire::ValidationError);
    EXPECT_THROW(read<AccountMeta>(R"({"accounting_start":"2024-02-01T00:00:00Z"})"), wire::ValidationError);
    EXPECT_THROW(read<RecipientCheck>(R"({"ok":true,"uid":42})"), wire::ValidationError);
    // One bad gift fails the whole list.
    EXPECT_THROW(read<GiftsResult>(R"({"items":[{"id":1},{"mode":"to_any"}]})"), wire::ValidationError);
}

TEST(AccountRecords, InvoiceKeepsDecimalsAsWritten)
{
    // The id and received arrive as strings and final_amount as a number; the null expires_at is
    // accepted.
    const auto answer = read<InvoiceAnswer>(R"({"invoice":{"id":"5","received":"12.50","final_amount":30,
        "gift":{"mode":"to_any","code":"G-1","expires_at":null}}})");
    ASSERT_TRUE(answer.invoice);
    const AccountInvoice& invoice = *answer.invoice;
    EXPECT_EQ(invoice.id, 5);
    EXPECT_EQ(invoice.received.to_sci_string(), "12.50");
    EXPECT_EQ(invoice.final_amount->to_sci_string(), "30");
    EXPECT_EQ(invoice.purpose, QStringLiteral("subscription"));
    EXPECT_FALSE(invoice.paid);
    ASSERT_TRUE(invoice.gift);
    EXPECT_EQ(invoice.gift->code.value(), QStringLiteral("G-1"));
    // The id alone is enough for an invoice; received then reads as zero and needs no unset check.
    EXPECT_EQ(read<AccountInvoice>(R"({"id":1})").received.to_sci_string(), "0");
}

TEST(AccountRecords, ReferralDefaults)
{
    // With nothing sent, withdrawals are off, yet the asset, network and processing time still
    // have values to show.
    const auto rules = read<WithdrawalRules>("{}");
    EXPECT_FALSE(rules.enabled);
    EXPECT_EQ(rules.asset, QStringLiteral("USDT"));
    EXPECT_EQ(rules.network, QStringLiteral("Solana"));
    EXPECT_TRUE(rules.min_amount.is_zero());
    EXPECT_EQ(rules.processing_hours, 24);
    EXPECT_FALSE(rules.active.has_value());

    // The wallet has a balance but no hold, and the withdrawal has just its id; the gaps read as
    // zero and "pending".
    const auto info = read<ReferralInfo>(R"({"wallet":{"balance":"10.5"},"withdrawals":[{"id":3}]})");
    EXPECT_EQ(info.currency_code, QStringLiteral("USDT"));
    EXPECT_EQ(info.wallet.balance.to_sci_string(), "10.5");
    EXPECT_TRUE(info.wallet.hold.is_zero());
    ASSERT_EQ(info.withdrawals.size(), 1);
    EXPECT_EQ(info.withdrawals[0].status, QStringLiteral("pending"));
    // Not everything has a default: a preset with only its percentage and a creation answer with
    // only the replayed flag are refused.
    EXPECT_THROW(read<AmountPreset>(R"({"pct":25})"), wire::ValidationError);
    EXPECT_THROW(read<WithdrawalCreated>(R"({"replayed":true})"), wire::ValidationError);
}

TEST(AccountRecords, PaymentAnswers)
{
    // payment_id is left out here and stays unset, so code that reads it must check for it even
    // when paid is true.
    const auto paid = read<BalancePayment>(R"({"paid":true,"invoice_id":"9","amount":"4.99","replayed":true})");
    EXPECT_TRUE(paid.paid);
    EXPECT_EQ(paid.invoice_id, 9);
    EXPECT_TRUE(paid.replayed);
    EXPECT_FALSE(paid.payment_id.has_value());

    const auto promo = read<PromoResult>(R"({"invoice":{"id":2},"promo":{"code":"SPRING","percent":15}})");
    EXPECT_EQ(promo.promo.percent, 15);
    EXPECT_THROW(read<PromoResult>(R"({"promo":{}})"), wire::ValidationError);

    // A refused recipient is an ordinary answer with ok false and a detail to show, not an
    // exception.
    const auto recipient = read<RecipientCheck>(R"({"ok":false,"reason":"self","detail":"That is you"})");
    EXPECT_FALSE(recipient.ok);
    EXPECT_EQ(recipient.detail, QStringLiteral("That is you"));
    EXPECT_FALSE(recipient.name.has_value());
}
