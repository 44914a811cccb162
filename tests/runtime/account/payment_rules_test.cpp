#include "qv_term_desktop/runtime/account/payment_rules.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::account;

namespace {

Decimal dec(const char* text)
{
    return Decimal::from_string(text);
}

PeriodPrice price(const char* code, std::optional<Decimal> total)
{
    PeriodPrice p;
    p.currency_code = QString::fromUtf8(code);
    p.total = std::move(total);
    return p;
}

PlanPeriod period(std::int64_t id, QList<PeriodPrice> prices, std::optional<Decimal> total = std::nullopt)
{
    PlanPeriod p;
    p.period_id = id;
    p.months = id;
    p.months_label = QStringLiteral("%1 mo").arg(id);
    p.prices = std::move(prices);
    p.total = std::move(total);
    return p;
}

Plan plan(std::int64_t id, QList<PlanPeriod> periods, bool purchasable = true)
{
    Plan p;
    p.id = id;
    p.code = QStringLiteral("plan%1").arg(id);
    p.title = QStringLiteral("Plan %1").arg(id);
    p.purchasable = purchasable;
    p.periods = std::move(periods);
    return p;
}

class PaymentRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        i18n::set_language(QStringLiteral("en"));
        qv::text::set_user_timezone(std::nullopt);
    }
    void TearDown() override
    {
        i18n::set_language(QStringLiteral("en"));
        qv::text::set_user_timezone(std::nullopt);
    }
};

}  // namespace

TEST_F(PaymentRules, MoneyIsWrittenWholeOrWithTwoDecimalsHalfToEven)
{
    struct Case {
        const char* value;
        const char* money;
    };
    for (const Case& c : {Case{"150.00", "150"}, Case{"150", "150"}, Case{"12.5", "12.50"}, Case{"12.345", "12.34"},
                          Case{"12.355", "12.36"}, Case{"0.005", "0.00"}, Case{"-3.125", "-3.12"}}) {
        EXPECT_EQ(money_text(dec(c.value)), QString::fromUtf8(c.money)) << c.value;
    }
    EXPECT_EQ(amount_text(dec("150"), QStringLiteral("  USDT ")), QStringLiteral("150 USDT"));
    EXPECT_EQ(amount_text(dec("9.9"), QString()), QStringLiteral("9.90"));
    EXPECT_EQ(referral_amount_text(std::nullopt, QStringLiteral("USDT")), QStringLiteral("0.00 USDT"));
    EXPECT_EQ(referral_amount_text(dec("2.665"), QStringLiteral("USDT")), QStringLiteral("2.66 USDT"));
    EXPECT_EQ(referral_amount_text(dec("7"), QStringLiteral("  ")), QStringLiteral("7.00"));
}

TEST_F(PaymentRules, PricesMatchTheCodeLooselyAndSkipPricesWithoutTotal)
{
    const PlanPeriod p = period(1, {price("USDT", std::nullopt), price(" usdt ", dec("30")), price("USDT", dec("25"))});
    EXPECT_EQ(price_in(p, QStringLiteral("USDT")), dec("30"));
    EXPECT_EQ(price_in(p, QStringLiteral(" usdt")), dec("30"));
    EXPECT_EQ(price_in(p, QStringLiteral("USDC")), std::nullopt);

    const Plan priced = plan(1, {period(1, {price("USDT", dec("30"))}), period(3, {price("USDT", dec("29.99"))}),
                                 period(6, {price("USDC", dec("5"))})});
    EXPECT_EQ(cheapest_total(priced, QStringLiteral("USDT")), dec("29.99"));
    struct Case {
        std::optional<Decimal> balance;
        const char* currency;
        bool covers;
    };
    for (const Case& c : {Case{dec("29.99"), "USDT", true}, Case{dec("29.98"), "USDT", false},
                          Case{std::nullopt, "USDT", false}, Case{dec("1000"), "BTC", false}}) {
        EXPECT_EQ(balance_covers(c.balance, priced, QString::fromUtf8(c.currency)), c.covers)
            << (c.balance ? c.balance->to_plain_string() : "null") << " " << c.currency;
    }
    EXPECT_EQ(cheapest_total(priced, QStringLiteral("BTC")), std::nullopt);
    EXPECT_TRUE(period_tiles(priced, QStringLiteral("BTC")).isEmpty());
}

TEST_F(PaymentRules, PeriodTilesShowPerMonthOnlyForTheOwnTotalAndNotesOnlyWhenDiscounted)
{
    PlanPeriod own = period(3, {price("USDT", dec("90"))}, dec("90"));
    own.per_month = dec("30");
    own.discount_percent = 10;
    own.economy_text = QStringLiteral("save 10 USD");
    own.free_days_text = QStringLiteral("+3 days");
    own.is_best = true;
    PlanPeriod other_currency = period(6, {price("USDT", dec("170"))}, dec("180"));
    other_currency.per_month = dec("30");
    other_currency.economy_text = QStringLiteral("ignored without a discount");
    const PlanPeriod unpriced = period(12, {price("USDC", dec("300"))}, dec("300"));

    const QList<PeriodTile> tiles = period_tiles(plan(1, {own, unpriced, other_currency}), QStringLiteral("USDT"));
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles[0], (PeriodTile{3,
                                    3,
                                    QStringLiteral("3 mo"),
                                    dec("90"),
                                    QStringLiteral("90 USD"),
                                    QStringLiteral("30 USD"),
                                    QStringLiteral("−10%"),
                                    {QStringLiteral("save 10 USD"), QStringLiteral("+3 days")},
                                    true}));
    EXPECT_EQ(
        tiles[1],
        (PeriodTile{
            6, 6, QStringLiteral("6 mo"), dec("170"), QStringLiteral("170 USD"), QString(), QString(), {}, false}));

    const Plan p = plan(1, {own, other_currency});
    EXPECT_EQ(period_of(p, 6), &p.periods[1]);
    EXPECT_EQ(period_of(p, 7), nullptr);
    EXPECT_EQ(period_of(p, std::nullopt), nullptr);
}

TEST_F(PaymentRules, StepsAndMethodsFollowTheKindAndThePurpose)
{
    EXPECT_EQ(purchase_steps(QStringLiteral("internal_balance")), (QStringList{"plan", "method", "confirm"}));
    EXPECT_EQ(purchase_steps(QStringLiteral("crypto_wallet")), (QStringList{"plan", "method", "setup", "pay"}));
    EXPECT_EQ(purchase_steps(QString()), (QStringList{"plan", "method", "setup", "pay"}));
    EXPECT_EQ(step_keys(gift_steps()),
              (QStringList{"account.step.recipient", "account.step.plan", "account.step.setup", "account.step.pay"}));
    EXPECT_EQ(step_keys({QStringLiteral("odd")}), QStringList{QStringLiteral("odd")});
    EXPECT_EQ(t(step_keys({STEP_CONFIRM}).front()), QStringLiteral("Confirmation"));

    const QList<PaymentMethod> methods = {{1, QStringLiteral("crypto_wallet"), QStringLiteral("crypto_wallet")},
                                          {2, QStringLiteral("referral_balance"), QStringLiteral("internal_balance")},
                                          {3, QStringLiteral("other"), QStringLiteral("crypto_wallet")}};
    struct Case {
        const char* purpose;
        bool from_balance;
        QList<std::int64_t> ids;
    };
    for (const Case& c : {Case{"subscription", false, {1, 3}}, Case{"subscription", true, {2}},
                          Case{"gift", true, {1, 3}}, Case{"gift", false, {1, 3}}}) {
        QList<std::int64_t> ids;
        for (const PaymentMethod& m : methods_for(methods, QString::fromUtf8(c.purpose), c.from_balance)) {
            ids.append(m.id);
        }
        EXPECT_EQ(ids, c.ids) << c.purpose << " " << c.from_balance;
    }
}

TEST_F(PaymentRules, PlansThatCannotBeBoughtComeFirstInTheirOrder)
{
    const QList<Plan> shown =
        plans_for_display({plan(1, {}, true), plan(2, {}, false), plan(3, {}, true), plan(4, {}, false)});
    QList<std::int64_t> ids;
    for (const Plan& p : shown) {
        ids.append(p.id);
    }
    EXPECT_EQ(ids, (QList<std::int64_t>{2, 4, 1, 3}));
    EXPECT_EQ(buy_label_for(QStringLiteral("free_premium")), QStringLiteral("Extend the subscription"));
    EXPECT_EQ(buy_label_for(QStringLiteral("free")), QStringLiteral("Buy a subscription"));
    EXPECT_EQ(buy_label_for(std::nullopt), QStringLiteral("Buy a subscription"));
}

TEST_F(PaymentRules, RecipientIdsAreTenDigitsNotStartingWithZero)
{
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c :
         {Case{"1234567890", true}, Case{"  1234567890 ", true}, Case{"0123456789", false}, Case{"123456789", false},
          Case{"12345678901", false}, Case{"12345 67890", false}, Case{"١٢٣٤٥٦٧٨٩٠", false}}) {
        EXPECT_EQ(is_valid_uid(QString::fromUtf8(c.text)), c.valid) << c.text;
    }
    EXPECT_EQ(uid_digits(QStringLiteral("12a34")), QStringLiteral("1234"));
    EXPECT_EQ(uid_digits(QStringLiteral("1234567890123")), QStringLiteral("1234567890"));
    EXPECT_EQ(uid_digits(QStringLiteral("UID: 98-76")), QStringLiteral("9876"));
}

TEST_F(PaymentRules, LinksSplitAtTheQueryAndChannelsKeepTheFirstOfEachLink)
{
    using Lines = QPair<QString, QString>;
    EXPECT_EQ(link_lines(QStringLiteral("https://host/r/5?x=1")), (Lines{"host/r/5", "?x=1"}));
    EXPECT_EQ(link_lines(QStringLiteral(" http://host/r/5 ")), (Lines{"host/r/5", ""}));
    EXPECT_EQ(link_lines(QStringLiteral("https://http://a?b?c")), (Lines{"a", "?b?c"}));
    EXPECT_EQ(link_lines(QStringLiteral("   ")), (Lines{"", ""}));

    const Channel a{QStringLiteral("A"), QStringLiteral("https://a"), QStringLiteral("news")};
    const Channel a2{QStringLiteral("A2"), QStringLiteral("https://a"), QStringLiteral("news")};
    const Channel b{QStringLiteral("B"), QStringLiteral("https://b"), QStringLiteral("chat")};
    const Channel bot_copy{QStringLiteral("Bot"), QStringLiteral("https://t.me/Mox"), QStringLiteral("bot")};
    const Channel empty{QStringLiteral("E"), QString(), QStringLiteral("chat")};
    const Channel bot{SCREENER_BOT_TITLE, QStringLiteral("https://t.me/Mox"), QStringLiteral("bot")};
    EXPECT_EQ(sidebar_channels(QStringLiteral(" @@Mox "), {a, bot_copy, a2, empty, b}), (QList<Channel>{bot, a, b}));
    EXPECT_EQ(sidebar_channels(QStringLiteral("@"), {a, b}), (QList<Channel>{a, b}));
}

TEST_F(PaymentRules, SubscriptionLinesUseTheAccountsDayAndLanguage)
{
    CurrentSubscription current;
    current.plan_code = QStringLiteral("free");
    EXPECT_EQ(subscription_tail(current), QString());
    EXPECT_EQ(sidebar_expiry(current), QString());
    EXPECT_EQ(paid_until_text(current), QStringLiteral("no expiry"));
    current.plan_code = QStringLiteral("infinity");
    EXPECT_EQ(subscription_tail(current), QStringLiteral("no expiry"));

    current.plan_code = QStringLiteral("premium");
    current.expires_at = QDateTime(QDate(2027, 3, 4), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(subscription_tail(current), QStringLiteral("valid until 2027-03-04"));
    current.days_left = 1;
    EXPECT_EQ(subscription_tail(current), QStringLiteral("valid until 2027-03-04 · 1 day left"));
    EXPECT_EQ(sidebar_expiry(current), QStringLiteral("until 2027-03-04"));

    // Three hours east the subscription ends on the next day.
    qv::text::set_user_timezone(180);
    i18n::set_language(QStringLiteral("ru"));
    current.days_left = 3;
    EXPECT_EQ(paid_until_text(current), QStringLiteral("до 05.03.2027"));
    EXPECT_EQ(subscription_tail(current), QStringLiteral("действует до 05.03.2027 · осталось 3 дня"));
    current.expires_at.reset();
    EXPECT_EQ(paid_until_text(current), QStringLiteral("бессрочная"));
}

TEST_F(PaymentRules, AnInvoiceNamesItsPlanAndPeriodFromTheMetaOrItself)
{
    AccountMeta meta;
    meta.plans = {plan(7, {period(3, {})}), plan(8, {period(1, {})})};
    meta.plans[1].title.clear();
    struct Case {
        std::optional<std::int64_t> plan_id;
        std::optional<std::int64_t> period_id;
        std::optional<std::int64_t> months;
        const char* text;
    };
    for (const Case& c : {Case{7, 3, 3, "Plan 7 · 3 mo"}, Case{7, 99, 6, "Plan 7 · 6 months"}, Case{7, 99, 0, "Plan 7"},
                          Case{8, 1, std::nullopt, "plan8-code · 1 mo"}, Case{99, 3, 1, "plan8-code · 1 month"},
                          Case{std::nullopt, std::nullopt, std::nullopt, "plan8-code"}}) {
        AccountInvoice invoice;
        invoice.plan_id = c.plan_id;
        invoice.plan_code = QStringLiteral("plan8-code");
        invoice.period_id = c.period_id;
        invoice.months = c.months;
        EXPECT_EQ(plan_period_text(invoice, meta), QString::fromUtf8(c.text)) << c.text;
    }
    AccountInvoice bare;
    bare.months = 2;
    EXPECT_EQ(plan_period_text(bare, meta), QStringLiteral("2 months"));
}

TEST_F(PaymentRules, TermsBecomeLevelledParagraphsWithOnlyPlainEmphasisTags)
{
    const QString text = QStringLiteral("1. Rules\n"
                                        "  Payouts:\n"
                                        "  monthly &amp; <b>on time</b>\n"
                                        "\n"
                                        "2) Limits <a href=\"x\">link</a>\r\n"
                                        "  <B>loud</B> &#x41;&unknown; <code>c</code>");
    const QString p = QStringLiteral("<p style=\"margin-top:%1px; margin-bottom:0px; margin-left:%2px;\">%3</p>");
    const QString expected =
        p.arg(2).arg(0).arg(QStringLiteral("1. Rules")) + p.arg(2).arg(16).arg(QStringLiteral("Payouts:")) +
        p.arg(2).arg(32).arg(QStringLiteral("–&nbsp;monthly &amp; <b>on time</b>")) +
        p.arg(10).arg(0).arg(QStringLiteral("2) Limits &lt;a href=\"x\"&gt;link&lt;/a&gt;")) +
        p.arg(2).arg(16).arg(QStringLiteral("–&nbsp;&lt;B&gt;loud&lt;/B&gt; A&amp;unknown; <code>c</code>"));
    EXPECT_EQ(terms_html(text), expected);
    EXPECT_EQ(terms_html(QStringLiteral("  \n\n")), QString());
    // Only a top-level numbered line after the first paragraph gets the wide gap.
    EXPECT_TRUE(terms_html(QStringLiteral("3. First")).startsWith(QStringLiteral("<p style=\"margin-top:2px;")));
    EXPECT_EQ(terms_html(QStringLiteral("&lt;script&gt;")), p.arg(2).arg(0).arg(QStringLiteral("&lt;script&gt;")));
}
