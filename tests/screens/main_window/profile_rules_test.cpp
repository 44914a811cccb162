/*
 * Covers the rules behind the profile's entries and texts as functions of plain values: the
 * account area, channel rows, expiry and link texts, amounts and the fee rate. Each case builds a
 * record, changes one or two of its fields and compares the result again, so later checks depend
 * on the fields set earlier in the same test. Language and time zone are shared by the whole
 * program, so tests set what they rely on.
 */
#include "qv_term_desktop/screens/main_window/profile_rules.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::screens::main_window;
using qv::state::Status;

namespace {

// Returns the first match, or a default Item when the key is absent, so callers never handle a
// missing entry separately.
Item item_of(const QList<Item>& all, const QString& key)
{
    for (const Item& item : all) {
        if (item.key == key) {
            return item;
        }
    }
    return {};
}

}  // namespace

TEST(ProfileItems, AccountAreaFollowsTheMetaAndTheFlagsStandApart)
{
    i18n::set_language(QStringLiteral("en"));
    const QStringList area{BUY, GIFT, WALLET, SUPPORT, REPORTS};

    // No meta and the status missing: the whole area must vanish, while the entries checked after
    // the loop depend on their own flags.
    auto missing = items({Status::missing, nullptr, std::nullopt, true, true, false});
    for (const QString& key : area) {
        EXPECT_FALSE(item_of(missing, key).visible) << key.toStdString();
    }
    EXPECT_TRUE(item_of(missing, TOP_UP).visible);
    EXPECT_FALSE(item_of(missing, SECURITY).visible);

    // While the first read runs, the entries keep their place but cannot be clicked, and the hint
    // says why.
    auto loading = items({Status::loading, nullptr, std::nullopt, true, false, true});
    for (const QString& key : area) {
        const Item item = item_of(loading, key);
        EXPECT_TRUE(item.visible && !item.enabled) << key.toStdString();
        EXPECT_EQ(item.hint, QStringLiteral("Loading…"));
    }
    EXPECT_EQ(item_of(items({Status::offline, nullptr, std::nullopt, true}), GIFT).hint,
              QStringLiteral("No connection to the server — retrying automatically"));
    EXPECT_FALSE(item_of(items({Status::loading, nullptr, std::nullopt, false}), BUY).visible) << "not live";

    qv::account::AccountMeta meta;
    // The least favourable status and flag are chosen on purpose: holding a meta outweighs both.
    auto held = items({Status::offline, &meta, std::nullopt, false});
    EXPECT_TRUE(item_of(held, BUY).enabled) << "a held meta keeps the buttons, also offline and not live";
    EXPECT_FALSE(item_of(held, SUPPORT).visible);
    EXPECT_FALSE(item_of(held, REPORTS).visible);
    // Only the link changes, so it alone must make the support entry appear.
    meta.support_url = QStringLiteral("https://t.me/support");
    EXPECT_TRUE(item_of(items({Status::ready, &meta, std::nullopt, true}), SUPPORT).visible);
}

TEST(ProfileItems, SubscriptionLabelBalanceTextAndOfflineNote)
{
    i18n::set_language(QStringLiteral("en"));
    qv::account::AccountMeta meta;
    meta.current.plan_code = QStringLiteral("free_premium");
    // The stored code "free" loses against the meta's "free_premium", which counts as a running
    // subscription.
    EXPECT_EQ(buy_label(&meta, QStringLiteral("free")), QStringLiteral("Extend the subscription"));
    meta.current.plan_code = QStringLiteral("free");
    EXPECT_EQ(buy_label(&meta, std::nullopt), QStringLiteral("Buy a subscription"));
    EXPECT_EQ(buy_label(nullptr, QStringLiteral("infinity")), QStringLiteral("Extend the subscription"));
    EXPECT_EQ(buy_label(nullptr, std::nullopt), QStringLiteral("Subscription"));

    qv::account::CommissionBalance balance;
    balance.available = wire::Decimal::from_string("12.5");
    balance.currency = QStringLiteral("EUR");
    // 12.5 becomes 12.50, and the record's EUR does not reach the text.
    EXPECT_EQ(balance_text(Status::ready, &balance), QStringLiteral("12.50 USD"));
    EXPECT_EQ(balance_text(Status::offline, nullptr), QStringLiteral("no connection"));
    EXPECT_EQ(balance_text(Status::loading, nullptr), QStringLiteral("…"));

    EXPECT_TRUE(offline_note({{Status::ready, true}, {Status::offline, false}}));
    // The offline entry has its flag set and the other is merely loading, so neither gives a
    // reason for the note.
    EXPECT_FALSE(offline_note({{Status::offline, true}, {Status::loading, false}}));
}

TEST(ProfileTexts, ChannelsExpiryLinksAndAmounts)
{
    // Dates are shown in the account's zone; an earlier test of the program may have set one.
    qv::text::reset();
    i18n::set_language(QStringLiteral("en"));
    const QList<qv::account::Channel> channels{
        {QStringLiteral("News"), QStringLiteral("https://t.me/news"), QStringLiteral("channel")},
        {QStringLiteral("Bot"), QStringLiteral("https://t.me/MoxBot"), QStringLiteral("bot")},
        {QStringLiteral("No link"), QString(), QStringLiteral("channel")}};
    // Spaces and the @ are removed from the bot name before its link is built. That link equals
    // the second channel's, which is dropped, and the third has no link, so the bot row and News
    // remain.
    const auto rows = sidebar_channels(QStringLiteral(" @MoxBot "), channels);
    ASSERT_EQ(rows.size(), 2) << "the bot's own link is not repeated, a channel without a link is left out";
    EXPECT_EQ(rows[0], (ChannelRow{SCREENER_BOT_TITLE, QStringLiteral("https://t.me/MoxBot"), QStringLiteral("bot")}));
    // Without a bot name there is no bot row either.
    EXPECT_TRUE(sidebar_channels(QString(), {}).isEmpty());

    qv::account::CurrentSubscription current;
    current.plan_code = QStringLiteral("free");
    // The free plan has no expiry text at all, whereas a paid plan without a date says so.
    EXPECT_EQ(sidebar_expiry(current), QString());
    current.plan_code = QStringLiteral("infinity");
    EXPECT_EQ(sidebar_expiry(current), QStringLiteral("no expiry"));
    // Half an hour before midnight UTC: a zone an hour ahead would already show 5 March, so the
    // expected date relies on the reset at the start.
    current.expires_at = QDateTime(QDate(2027, 3, 4), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(sidebar_expiry(current), QStringLiteral("until 2027-03-04"));
    i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(date_text(*current.expires_at), QStringLiteral("04.03.2027"));
    // Switched back because the language outlives this test.
    i18n::set_language(QStringLiteral("en"));

    // Spaces and the scheme are cut, and the rest is split before the question mark, which stays
    // with the second part.
    EXPECT_EQ(link_lines(QStringLiteral(" https://t.me/bot?start=ref_1 ")),
              (QPair<QString, QString>{QStringLiteral("t.me/bot"), QStringLiteral("?start=ref_1")}));
    EXPECT_EQ(link_lines(QStringLiteral("http://site/r/1")),
              (QPair<QString, QString>{QStringLiteral("site/r/1"), QString()}));
    // A missing amount counts as zero and the currency is trimmed.
    EXPECT_EQ(referral_amount_text(std::nullopt, QStringLiteral(" USDT ")), QStringLiteral("0.00 USDT"));
    // 3.456 is rounded to 3.46, and an empty currency leaves no trailing space.
    EXPECT_EQ(referral_amount_text(wire::Decimal::from_string("3.456"), QString()), QStringLiteral("3.46"));
}

TEST(ProfileTexts, FeeRateStrikesTheBaseRateAndTheReductionOfferFollowsThePlan)
{
    qv::account::CommissionBalance balance;
    // With no rates there is nothing to show, which is told by an empty optional and not by an
    // empty string.
    EXPECT_EQ(fee_rate_html(balance, QStringLiteral("#fff"), QStringLiteral("#888")), std::nullopt);
    // The rates are already percentages: 0.0500 is shown as 0.05 %, without its trailing zeros and
    // without multiplying by 100.
    balance.rate_effective = wire::Decimal::from_string("0.0500");
    balance.rate_base = wire::Decimal::from_string("0.1");
    const QString html = fee_rate_html(balance, QStringLiteral("#fff"), QStringLiteral("#888")).value();
    // The struck base rate must stand before the effective one.
    EXPECT_LT(html.indexOf(QStringLiteral("0.1 %")), html.indexOf(QStringLiteral("0.05 %")));
    EXPECT_TRUE(html.contains(QStringLiteral("line-through")));
    balance.plan_code = QStringLiteral("free");
    EXPECT_TRUE(offer_fee_reduction(balance));
    balance.plan_code = QStringLiteral("premium");
    EXPECT_FALSE(offer_fee_reduction(balance));
    balance.plan_code = QStringLiteral("free");
    // A rate of zero cannot be reduced, so even the free plan gets no offer.
    balance.rate_effective = wire::Decimal(0);
    EXPECT_FALSE(offer_fee_reduction(balance));
    // Without a base rate the effective one is still shown, but nothing is struck through.
    balance.rate_base.reset();
    balance.rate_effective = wire::Decimal::from_string("0.08");
    EXPECT_FALSE(fee_rate_html(balance, QStringLiteral("#fff"), QStringLiteral("#888"))
                     ->contains(QStringLiteral("line-through")));
}
