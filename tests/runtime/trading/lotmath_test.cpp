/*
 * Checks the decimal arithmetic behind lot sizes, prices and tickers of a pair whose legs may
 * count the base coin in different multiples. `display_mult` picks the common multiplier, and the
 * conversion functions move amounts and prices to and from it. `pair_step`, `step_ok`,
 * `round_to_step` and `lot_issue` deal with the order step, the last one turning a bad lot into a
 * message. The ticker functions cut the coin name out of a symbol and choose which leg names the
 * pair. Numbers are written as text and parsed by `d`, so no double blurs an input.
 */
#include "qv_term_desktop/runtime/trading/lotmath.h"

#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"
#include "support/gtest_printers.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qv;
using namespace qv::trading;

namespace {

Decimal d(const char* text)
{
    return Decimal::from_string(text);
}

// A null pointer in a case table stands for a missing value and must not reach `d`.
std::optional<Decimal> od(const char* text)
{
    if (text == nullptr) {
        return std::nullopt;
    }
    return d(text);
}

// Used in failure messages, where a missing value has to be printable too.
std::string show(const std::optional<Decimal>& v)
{
    return v ? v->to_sci_string() : std::string("null");
}

TEST(LotMath, DisplayMultiplierCountsMissingAndZeroAsOne)
{
    // The result is the larger of the two multipliers. A missing partner counts as 1, so 0.5 with
    // nothing beside it gives 1.
    const struct {
        const char* a;
        const char* b;
        const char* expected;
    } cases[] = {
        {nullptr, "10", "10"}, {"0", "0", "1"},      {nullptr, nullptr, "1"},
        {"0.5", nullptr, "1"}, {"100", "10", "100"}, {"1", "1000", "1000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_mult(od(c.a), od(c.b)), d(c.expected)) << show(od(c.a)) << " " << show(od(c.b));
    }
}

TEST(LotMath, UnitsConvertThroughTheDisplayMultiplier)
{
    EXPECT_EQ(to_display(d("50"), d("10")), d("5"));
    EXPECT_EQ(to_config(d("5"), d("10")), d("50"));
    EXPECT_EQ(to_display(d("50"), d("1")), d("50"));
    EXPECT_EQ(to_config(d("5"), d("1")), d("5"));
    // A multiplier below 1 does not scale: 50 stays 50 and does not become 100.
    EXPECT_EQ(to_display(d("50"), d("0.5")), d("50"));
    EXPECT_EQ(to_display(std::nullopt, d("10")), std::nullopt);
    EXPECT_EQ(to_config(std::nullopt, d("10")), std::nullopt);
    // A third is rounded to 28 digits, not to a double.
    EXPECT_EQ(to_display(d("1"), d("3"))->to_sci_string(), "0.3333333333333333333333333333");
    // Exact digits survive a round trip that a double would blur.
    EXPECT_EQ(to_config(to_display(d("0.123456789012345678901"), d("1000")), d("1000")), d("0.123456789012345678901"));
}

TEST(LotMath, DisplayPriceScalesOnlyLegsOfAnotherMultiplier)
{
    // The price is multiplied by the display multiplier over that of the leg: 0.5 × 10 / 1 = 5,
    // and further down 7 × 1000 / 100 = 70. A leg multiplier of zero or less leaves the price as
    // it is, which also avoids a division by zero.
    EXPECT_EQ(display_price(d("0.5"), d("1"), d("10")), d("5"));
    EXPECT_EQ(display_price(d("0.5"), d("10"), d("10")), d("0.5"));
    EXPECT_EQ(display_price(d("0.5"), d("0"), d("10")), d("0.5"));
    EXPECT_EQ(display_price(d("0.5"), d("-1"), d("10")), d("0.5"));
    EXPECT_EQ(display_price(d("7"), d("100"), d("1000")), d("70"));
    EXPECT_EQ(display_price(std::nullopt, d("1"), d("10")), std::nullopt);
}

TEST(LotMath, PairStepIsTheLeastCommonMultipleOfExactFractions)
{
    // Both steps are brought to whole numbers of one common unit: 0.25 and 0.1 are 25 and 10
    // hundredths, whose least common multiple is 50, hence 0.5. A missing, zero or negative step
    // on either side gives no common step.
    const struct {
        const char* a;
        const char* b;
        const char* expected;  // null: no step
    } cases[] = {
        {"0.3", "0.2", "0.6"},    {"0.001", "0.01", "0.01"}, {"0.01", "0.001", "0.01"},      {"0", "0.1", nullptr},
        {"0.1", "-0.1", nullptr}, {nullptr, "0.1", nullptr}, {"0.1", nullptr, nullptr},      {"0.25", "0.1", "0.5"},
        {"1", "1", "1"},          {"4", "6", "12"},          {"0.0004", "0.0006", "0.0012"}, {"1E-30", "1", "1"},
        {"0.1", "0.10", "0.1"},
    };
    for (const auto& c : cases) {
        const std::optional<Decimal> got = pair_step(od(c.a), od(c.b));
        EXPECT_EQ(got, od(c.expected)) << show(od(c.a)) << " " << show(od(c.b)) << " gave " << show(got);
    }
}

TEST(LotMath, StepCheckIsAnExactRemainder)
{
    // A missing, zero or negative step means there is nothing to check, and a negative value
    // passes as well. For 1E+40 and 0.3, counted in tenths, 10^41 divided by 3 leaves 1, while
    // 3E+40 divides evenly; a rounded quotient could not tell them apart.
    const struct {
        const char* value;
        const char* step;
        bool ok;
    } cases[] = {
        {"0.3", "0.1", true},
        {"0.35", "0.1", false},
        {"-0.35", "0.1", true},
        {"0", "0.1", true},
        {"0.35", nullptr, true},
        {"0.35", "0", true},
        {"0.35", "-0.1", true},
        {"0.0006", "0.0002", true},
        {"1.000000000000000000000000000001", "0.1", false},
        // A quotient of more digits than the arithmetic carries is still checked exactly.
        {"1E+40", "0.3", false},
        {"3E+40", "0.3", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(step_ok(d(c.value), od(c.step)), c.ok) << c.value << " / " << show(od(c.step));
    }
}

TEST(LotMath, RoundToStepTakesHalvesAwayFromZero)
{
    // 0.25 / 0.1 is 2.5 and goes to 3 steps, so 0.3; rounding halves to even would give 0.2. The
    // sign does not matter: -0.35 goes to -0.4. Without a usable step the value comes back
    // unchanged.
    const struct {
        const char* value;
        const char* step;
        const char* expected;
    } cases[] = {
        {"0.35", "0.1", "0.4"}, {"0.349", "0.1", "0.3"},   {"-0.35", "0.1", "-0.4"},
        {"0.25", "0.1", "0.3"}, {"0.3", "0.1", "0.3"},     {"7", "5", "5"},
        {"7.5", "5", "10"},     {"0.35", nullptr, "0.35"}, {"0.35", "0", "0.35"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_to_step(d(c.value), od(c.step)), d(c.expected)) << c.value << " / " << show(od(c.step));
    }
}

TEST(LotMath, LotIssueNamesTheMinimumOrTheStep)
{
    // The arguments are the lot, the minimum and the step, the last two optional.
    const auto min = lot_issue(d("0.05"), d("0.1"), std::nullopt);
    ASSERT_TRUE(min);
    EXPECT_EQ(min->kind, "min");
    EXPECT_EQ(min->text, "The lot is below the minimum order size; increase the lot to at least 0.1");

    // 0.15 is above the minimum but is one and a half steps; the recommendation comes from
    // rounding that half up to two steps, 0.2.
    const auto step = lot_issue(d("0.15"), d("0.1"), d("0.1"));
    ASSERT_TRUE(step);
    EXPECT_EQ(step->kind, "step");
    EXPECT_EQ(step->text, "Lots must be multiples of 0.1. Recommended: round to 0.2");

    // Numbers are written without an exponent or trailing zeros.
    const auto plain = lot_issue(d("0.0000015"), d("1E-6"), d("0.0000010"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text, "Lots must be multiples of 0.000001. Recommended: round to 0.000002");
    const auto minimum = lot_issue(d("5"), d("1.0E+1"), std::nullopt);
    ASSERT_TRUE(minimum);
    EXPECT_EQ(minimum->text, "The lot is below the minimum order size; increase the lot to at least 10");

    // A lot of zero or less raises no issue even though it lies below the minimum.
    EXPECT_EQ(lot_issue(d("0"), d("0.1"), d("0.1")), std::nullopt);
    EXPECT_EQ(lot_issue(d("-1"), d("0.1"), d("0.1")), std::nullopt);
    EXPECT_EQ(lot_issue(d("0.2"), d("0.1"), d("0.1")), std::nullopt);
    // A minimum of zero sets no limit, and below, without a step, 0.15 passes on the minimum
    // alone.
    EXPECT_EQ(lot_issue(d("0.05"), d("0"), d("0.05")), std::nullopt);
    EXPECT_EQ(lot_issue(d("0.15"), d("0.1"), std::nullopt), std::nullopt);
}

TEST(LotMath, TickersCutTheQuoteOffTheSymbol)
{
    // The quote is matched at the end of the symbol without regard to case, and the ticker comes
    // out in upper case. There is no ticker when the quote is empty, does not match, or leaves
    // nothing but a separator.
    const struct {
        const char* symbol;
        const char* quote;
        std::optional<QString> ticker;
    } cases[] = {
        {"btcusdt", "usdt", QStringLiteral("BTC")},
        {"BTCUSDT", "USDT", QStringLiteral("BTC")},
        {"USDT", "USDT", std::nullopt},
        {"BTCUSDT", "", std::nullopt},
        {"BTCUSDC", "USDT", std::nullopt},
        {"1000PEPEUSDT", "usdt", QStringLiteral("1000PEPE")},
        // Separators some exchanges write between base and quote are not part of the base.
        {"BTC_USDT", "USDT", QStringLiteral("BTC")},
        {"btc-usdt", "usdt", QStringLiteral("BTC")},
        {"ETH/USDC", "USDC", QStringLiteral("ETH")},
        {"_USDT", "USDT", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ticker_of(c.symbol, c.quote), c.ticker) << c.symbol << " " << c.quote;
    }
}

TEST(LotMath, DisplayTickerFollowsTheLegOfTheLargestMultiplier)
{
    const TradedLeg big{"1000PEPEUSDT", "USDT", d("1000")};
    const TradedLeg small{"PEPEUSDT", "USDT", d("1")};
    // This symbol does not end in its quote, so no ticker can be cut from it.
    const TradedLeg big_without_ticker{"1000PEPE-PERP", "USDT", d("1000")};
    // A missing multiplier counts as 1, which ties this leg with `small`.
    const TradedLeg plain{"PEPEUSDC", "USDC", std::nullopt};

    EXPECT_EQ(display_ticker({big, small}), QStringLiteral("1000PEPE"));
    EXPECT_EQ(display_ticker({small, big}), QStringLiteral("1000PEPE"));
    // The largest leg decides even when only the other leg has a ticker.
    EXPECT_EQ(display_ticker({big_without_ticker, small}), std::nullopt);
    // Among legs of the same multiplier the first with a ticker wins.
    EXPECT_EQ(display_ticker({big_without_ticker, big}), QStringLiteral("1000PEPE"));
    EXPECT_EQ(display_ticker({plain, small}), QStringLiteral("PEPE"));
    EXPECT_EQ(display_ticker({}), std::nullopt);
}

TEST(LotMath, PairTickerTakesBindingLegsAndInstruments)
{
    contracts::BindingLeg a;
    a.symbol = "1000SHIBUSDT";
    a.quote = "USDT";
    a.base_multiplier = d("1000");
    // The multiplier is left unset and must rank below the 1000 of the other leg, so `a` names the
    // pair in either order.
    contracts::InstrumentView b;
    b.symbol = "SHIBUSDT";
    b.quote = "USDT";
    EXPECT_EQ(pair_ticker(traded_leg(a), traded_leg(b)), QStringLiteral("1000SHIB"));
    EXPECT_EQ(pair_ticker(traded_leg(b), traded_leg(a)), QStringLiteral("1000SHIB"));
    // Both legs are required: `a` could name the pair by itself, yet a missing partner on either
    // side gives no ticker.
    EXPECT_EQ(pair_ticker(traded_leg(std::optional<contracts::BindingLeg>{}), traded_leg(b)), std::nullopt);
    EXPECT_EQ(pair_ticker(traded_leg(a), std::nullopt), std::nullopt);
}

}  // namespace
