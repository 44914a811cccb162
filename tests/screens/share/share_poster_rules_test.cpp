/*
 * Pins the rules that turn a pair block into poster data, and amounts, times and spreads into the
 * words on the poster. Data tests start from a complete block, change a few fields and read the
 * result of poster_data(); text tests call the formatting functions with exact expected strings.
 * Amounts are decimals built from text or whole numbers, so a half such as 0.845 is exact and the
 * rounding rule can be tested on it.
 */
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/share/share_poster_rules.h"

#include "screens/share/share_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qv::screens::share;
using namespace share_fixture;
using qv::contracts::ArbDirection;
using qv::contracts::BindingPairBlock;
using qv::contracts::LiveSpreadView;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(PosterData, OnlyCompleteBlocksCanBeShared)
{
    EXPECT_TRUE(can_share(open_block()));
    // Each entry clears one field of a fresh block, so a failure points at that field alone. The
    // spreads are not listed: a block without them can still be shared.
    const std::function<void(BindingPairBlock&)> gaps[] = {
        [](BindingPairBlock& b) { b.margin_usd.reset(); },    [](BindingPairBlock& b) { b.opened_at.reset(); },
        [](BindingPairBlock& b) { b.leg_b.reset(); },         [](BindingPairBlock& b) { b.leg_a.reset(); },
        [](BindingPairBlock& b) { b.total_usd.reset(); },     [](BindingPairBlock& b) { b.roi_pct.reset(); },
        [](BindingPairBlock& b) { b.arb_direction.reset(); },
    };
    for (const auto& gap : gaps) {
        BindingPairBlock block = open_block();
        gap(block);
        EXPECT_FALSE(can_share(block));
        // Both functions have to agree, since an incomplete block must give no data at all rather
        // than a poster with holes.
        EXPECT_FALSE(poster_data(block).has_value());
    }
}

TEST(PosterData, TitleBaseAndQuote)
{
    struct Case {
        const char* quote_a;
        const char* quote_b;
        const char* base;
        const char* asset;
        const char* want_base;
        const char* want_quote;
    };
    // Two different quotes become the common "USD", equal ones are kept, and two empty ones give
    // "USD" as well. An empty base falls back to the asset. The results are in capitals.
    const Case cases[] = {
        {"USDT", "USDC", "btc", "x", "BTC", "USD"},
        {"usdt", "usdt", "eth", "x", "ETH", "USDT"},
        {"", "", "sol", "x", "SOL", "USD"},
        {"USDT", "USDT", "", "pepe", "PEPE", "USDT"},
    };
    for (const Case& c : cases) {
        BindingPairBlock block = open_block();
        block.leg_a->quote = QString::fromLatin1(c.quote_a);
        block.leg_b->quote = QString::fromLatin1(c.quote_b);
        // Leg B keeps "btc" as its base, so a title of ETH shows that leg A's base decides.
        block.leg_a->base = QString::fromLatin1(c.base);
        block.leg_a->asset = QString::fromLatin1(c.asset);
        const auto data = poster_data(block);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->base, QString::fromLatin1(c.want_base)) << c.base;
        EXPECT_EQ(data->quote, QString::fromLatin1(c.want_quote)) << c.quote_a << "/" << c.quote_b;
    }
}

TEST(PosterData, LegsDirectionAndOpenState)
{
    BindingPairBlock block = open_block();
    // A missing side does not stop the sharing; that leg's side is just left as an empty text.
    block.leg_b->side.reset();
    block.leg_b->market = qv::contracts::MarketType::spot;
    block.leg_b->settle = QStringLiteral("USDT");
    const auto data = poster_data(block, QStringLiteral("https://t.me/bot?start=ref_1"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->legs[0], (PosterLeg{QStringLiteral("bybit"), QStringLiteral("short"), QStringLiteral("perp"), {}}));
    EXPECT_EQ(data->legs[1],
              (PosterLeg{QStringLiteral("okx"), QString(), QStringLiteral("spot"), QStringLiteral("USDT")}));
    EXPECT_EQ(data->direction, QStringLiteral("convergence"));
    EXPECT_TRUE(data->is_open);
    EXPECT_EQ(data->referral_url, QStringLiteral("https://t.me/bot?start=ref_1"));
    EXPECT_FALSE(poster_data(closed_block())->is_open);
}

TEST(PosterData, FundingOfBothLegsAgainstTheMargin)
{
    BindingPairBlock block = open_block();
    block.leg_a->funding_usd = Decimal(3);
    block.leg_b->funding_usd = Decimal(-5);
    auto data = poster_data(block);
    EXPECT_EQ(data->funding_usd, Decimal(-2));
    // -2 USD on a margin of 200 USD is -1 %.
    EXPECT_EQ(data->funding_pct, Decimal(-1));
    EXPECT_EQ(signed_pct_text(*data->funding_pct), "-1.00 %");

    // A zero margin is present, so the block can still be shared; only the percentage drops out,
    // which avoids a division by zero.
    block.margin_usd = Decimal(0);
    data = poster_data(block);
    EXPECT_EQ(data->funding_usd, Decimal(-2));
    EXPECT_FALSE(data->funding_pct) << "no share of a zero margin";

    // One unknown half makes the sum unknown; it is not counted as zero.
    block.leg_b->funding_usd.reset();
    EXPECT_FALSE(poster_data(block)->funding_usd);
}

TEST(PosterData, ExitSpreadOfAnOpenDealIsTheLiveOne)
{
    LiveSpreadView live;
    live.conv_entry = Decimal::from_string("0.004");
    live.div_entry = Decimal::from_string("0.25");  // its reciprocal: 1 / 1.25 - 1 = -0.2

    BindingPairBlock block = open_block();
    // Leaving a convergence deal uses div_entry, a fraction, turned round and made a percentage:
    // -0.2 * 100 = -20. The block's own 0.10 is ignored while the deal is open.
    EXPECT_EQ(poster_data(block, {}, &live)->exit_spread_pct, Decimal::from_string("-20"));
    block.arb_direction = ArbDirection::divergence;
    // A divergence deal leaves through conv_entry as it stands: 0.004 * 100 = 0.4, with no
    // reciprocal.
    EXPECT_EQ(poster_data(block, {}, &live)->exit_spread_pct, Decimal::from_string("0.4"));

    // Without a live row (or with half of one) an open deal has no exit spread yet.
    EXPECT_FALSE(poster_data(block)->exit_spread_pct);
    // The deal is a divergence by now and would need conv_entry alone, yet losing the other half
    // still removes the exit spread.
    live.div_entry.reset();
    EXPECT_FALSE(poster_data(block, {}, &live)->exit_spread_pct);
    EXPECT_EQ(poster_data(block)->entry_spread_pct, Decimal::from_string("0.85"));

    // A closed deal keeps its own exit spread whatever the live row says.
    EXPECT_EQ(poster_data(closed_block(), {}, &live)->exit_spread_pct, Decimal::from_string("0.10"));
}

TEST(PosterData, MomentAndProfit)
{
    const QDateTime now = utc("2025-01-30T12:30:00Z");
    EXPECT_EQ(poster_data(open_block(), {}, nullptr, now)->moment, now);
    // Taken before the call, so the default moment, the current time, cannot be earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EXPECT_GE(poster_data(open_block())->moment, before);

    BindingPairBlock block = closed_block();
    block.total_usd = Decimal(0);
    const auto data = poster_data(block, {}, nullptr, now);
    // The closing time wins over the moment passed in.
    EXPECT_EQ(data->moment, utc("2025-01-31T14:05:00Z"));
    EXPECT_TRUE(data->profitable()) << "a result of 0 counts as a profit";
    EXPECT_EQ(data->duration(), seconds(28 * 3600 + 5 * 60));
    // The ROI stays at +12.5, so the verdict comes from the total alone.
    block.total_usd = Decimal::from_string("-0.01");
    EXPECT_FALSE(poster_data(block)->profitable());
}

TEST(PosterTexts, TimeInPosition)
{
    // From one day up the text gives days and hours, from one hour up hours and minutes, and below
    // that minutes. The rest is cut, not rounded: 119.999 s is "1 min". A negative time reads as
    // zero.
    const std::pair<milliseconds, const char*> cases[] = {
        {seconds(86400 + 3600 + 60 + 1), "1 d 1 h"},
        {seconds(2 * 86400 + 5 * 3600 + 59 * 60), "2 d 5 h"},
        {seconds(3 * 3600), "3 h 0 min"},
        {seconds(3600 + 59 * 60 + 59), "1 h 59 min"},
        {seconds(59), "0 min"},
        {milliseconds(119'999), "1 min"},
        {seconds(-600), "0 min"},
    };
    for (const auto& [delta, want] : cases) {
        EXPECT_EQ(duration_text(delta), QString::fromLatin1(want)) << delta.count();
    }
}

TEST(PosterTexts, NumbersRoundHalfToEven)
{
    // In 12.345 the digit before the half is even and stays; in 12.355 it is odd and goes up to 6.
    // The sign comes from the unrounded value, so -0.004 keeps its minus, while zero gets a plus.
    const std::pair<const char*, const char*> pct[] = {
        {"12.345", "+12.34 %"}, {"12.355", "+12.36 %"},   {"-3.005", "-3.00 %"},    {"0", "+0.00 %"},
        {"-0.004", "-0.00 %"},  {"1234.5", "+1234.50 %"}, {"1E-999999", "+0.00 %"},
    };
    for (const auto& [value, want] : pct) {
        EXPECT_EQ(signed_pct_text(Decimal::from_string(value)), QString::fromUtf8(want)) << value;
    }
    // Dollars are grouped in threes, unlike percentages, and rounded first: 999.995 becomes
    // 1000.00 and only then gets its space.
    const std::pair<const char*, const char*> usd[] = {
        {"1234.5", "+1 234.50 USD"},           {"-0.004", "-0.00 USD"}, {"999.995", "+1 000.00 USD"},
        {"-1234567.125", "-1 234 567.12 USD"}, {"12", "+12.00 USD"},
    };
    for (const auto& [value, want] : usd) {
        EXPECT_EQ(signed_usd_text(Decimal::from_string(value)), QString::fromUtf8(want)) << value;
    }
    EXPECT_EQ(spread_text(Decimal::from_string("0.845")), "0.84 %");
    EXPECT_EQ(spread_text(Decimal::from_string("-1.5")), "-1.50 %");
    // An absent spread gives an empty text, which the layout can still place; a present one gets
    // no plus sign.
    EXPECT_EQ(spread_text(std::nullopt), "");
}

TEST(PosterTexts, HostileMagnitudesStayShort)
{
    // A value a service could send but no deal can have: written in short scientific form, not
    // as a billion digits.
    const QString text = signed_usd_text(Decimal::from_string("1E+999999999"));
    EXPECT_LT(text.size(), 40);
    EXPECT_TRUE(text.startsWith(u'+'));
    // Even written out in full, these 30 digits with sign, decimals and " %" take 36 characters,
    // so the limit allows the plain form.
    EXPECT_LT(signed_pct_text(Decimal::from_string("-123456789012345678901234567890.5")).size(), 40);
}

TEST(PosterTexts, MomentInUtcByLanguage)
{
    // 17:05 at +03:00 is 14:05 UTC: the text converts the time and does not just relabel it.
    const QDateTime at = QDateTime::fromString(QStringLiteral("2025-01-31T17:05:00+03:00"), Qt::ISODate);
    qv::i18n::set_language(QStringLiteral("en"));
    EXPECT_EQ(moment_text(at), "2025-01-31 14:05 UTC");
    // The year is padded to four digits.
    EXPECT_EQ(moment_text(utc("0987-03-04T05:06:00Z")), "0987-03-04 05:06 UTC");
    qv::i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(moment_text(at), "31.01.2025 14:05 UTC");
    // The language is shared by the whole process, so English is put back for the tests that
    // follow.
    qv::i18n::set_language(QStringLiteral("en"));
}

TEST(PosterData, BackgroundFiles)
{
    EXPECT_EQ(background_file(QStringLiteral("glass"), true), "bg-glass-up.webp");
    EXPECT_EQ(background_file(QStringLiteral("wave"), false), "bg-wave-down.webp");
    // The asset directory differs between machines, so just the end of the path is compared.
    EXPECT_TRUE(background_path(QStringLiteral("rings"), true).endsWith(u"/posters/bg-rings-up.webp"));
}
