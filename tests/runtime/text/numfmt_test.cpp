/*
 * Checks how decimal numbers become display text: plain, rounded to four places, grouped by
 * threes, and in scientific form when the exponent is huge. Numbers enter as text, so the
 * exponents and trailing zeros of a case reach the formatter, and the output is compared character
 * by character.
 */
#include "qv_term_desktop/runtime/text/numfmt.h"

#include <gtest/gtest.h>

using qv::Decimal;

namespace {

// Parsing text instead of a double keeps each digit: 1.23455 has to be an exact tie for the
// rounding cases to mean anything.
Decimal d(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// Writes the no-break spaces of a text as "_" so expectations stay readable.
QString visible(QString text)
{
    return text.replace(QChar(qv::text::NBSP), u'_');
}

}  // namespace

// Zeros go only after the decimal point: 120.00E+1 is 1200 and keeps both of its zeros. A zero
// keeps its sign, so -0.0 gives -0, and the 39-digit case would lose digits in a double.
TEST(Fmt, NumWritesEveryDigitWithoutExponentOrTrailingZeros)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1.500", "1.5"},
        {"0.00", "0"},
        {"2E+2", "200"},
        {"-0.0", "-0"},
        {"100", "100"},
        {"1E+3", "1000"},
        {"0E+2", "0"},
        {"-0", "-0"},
        {"1E-7", "0.0000001"},
        {"-12.3400", "-12.34"},
        {"0.10", "0.1"},
        {"10.0", "10"},
        {"123456789012345678901234567890.123456789", "123456789012345678901234567890.123456789"},
        {"1.2E-3", "0.0012"},
        {"-5E-1", "-0.5"},
        {"120.00E+1", "1200"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(qv::text::num(d(in)), QString::fromLatin1(out)) << in;
    }
}

// A tie goes to the even digit: 2.00005 lies midway between 2.0000 and 2.0001 and becomes 2, while
// 2.00015 becomes 2.0002. 2.000050001 is just past the tie and goes up. Trailing zeros are dropped
// after rounding.
TEST(Fmt, QuoteRoundsHalfToEvenAtFourPlaces)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1.23456", "1.2346"},
        {"2.00005", "2"},
        {"2.00015", "2.0002"},
        {"2.000050001", "2.0001"},
        {"-1.23455", "-1.2346"},
        {"0.99995", "1"},
        {"9999.99995", "10000"},
        {"0.00004", "0"},
        {"-0.00004", "-0"},
        {"1E+30", "1000000000000000000000000000000"},
        {"5", "5"},
        {"1.2", "1.2"},
        {"0.000049999", "0"},
        {"0.00005", "0"},
        {"0.00015", "0.0002"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(qv::text::quote(d(in)), QString::fromLatin1(out)) << in;
    }
}

// With places given the number is rounded half to even and padded; without them trailing zeros are
// dropped. Grouping comes after rounding: -999999.995 at two places carries into a seventh digit
// and needs a second separator.
TEST(Fmt, GroupedSplitsTheWholePartByThrees)
{
    struct Case {
        const char* in;
        std::optional<int> places;
        const char* out;
    };
    const Case cases[] = {
        {"1234567.5", {}, "1_234_567.5"},
        {"-1234.5", 2, "-1_234.50"},
        {"999", {}, "999"},
        {"0.001", 2, "0.00"},
        {"1000", {}, "1_000"},
        {"100000", {}, "100_000"},
        {"1E+6", {}, "1_000_000"},
        {"-999999.995", 2, "-1_000_000.00"},
        {"1234.5", 0, "1_234"},
        {"1235.5", 0, "1_236"},
        {"12.3456", 6, "12.345600"},
        {"-0.004", 2, "-0.00"},
        {"1234.5000", {}, "1_234.5"},
        {"0", 3, "0.000"},
        {"0E+3", 1, "0.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible(qv::text::grouped(d(c.in), c.places)), QString::fromLatin1(c.out)) << c.in;
    }
    // The separator really is U+00A0 and the minus an ASCII hyphen.
    EXPECT_EQ(qv::text::grouped(d("-1234.5"), 2), QStringLiteral("-1\u00a0234.50"));
}

TEST(Fmt, LotAndMarketShort)
{
    EXPECT_EQ(qv::text::lot(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(qv::text::lot(std::nullopt, u"n/a"), QStringLiteral("n/a"));
    EXPECT_EQ(qv::text::lot(d("0.50")), QStringLiteral("0.5"));
    // Only the exact words perp and spot are changed; any other text comes back as it is.
    EXPECT_EQ(qv::text::market_short(QStringLiteral("perp")), QStringLiteral("Perp"));
    EXPECT_EQ(qv::text::market_short(QStringLiteral("spot")), QStringLiteral("Spot"));
    EXPECT_EQ(qv::text::market_short(QStringLiteral("Perp")), QStringLiteral("Perp"));
    EXPECT_EQ(qv::text::market_short(QStringLiteral("margin")), QStringLiteral("margin"));
}

// A received number may carry any exponent up to 999 999 999: its text stays short.
TEST(Fmt, HugeExponentsAreWrittenInScientificForm)
{
    using qv::text::grouped;
    using qv::text::num;
    using qv::text::quote;
    EXPECT_EQ(num(d("1E+999999999")), QStringLiteral("1E+999999999"));
    // The mantissa is brought to one digit before the point, so -25 becomes -2.5 and the exponent
    // rises by one.
    EXPECT_EQ(num(d("-25E-999999999")), QStringLiteral("-2.5E-999999998"));
    // The requested places have no effect in scientific form.
    EXPECT_EQ(grouped(d("1E+999999999"), 2), QStringLiteral("1E+999999999"));
    EXPECT_EQ(quote(d("7E+5000")), QStringLiteral("7E+5000"));
    // Small enough to round away at the places shown: an ordinary zero.
    EXPECT_EQ(quote(d("3E-999999999")), QStringLiteral("0"));
    EXPECT_EQ(grouped(d("-3E-999999999"), 2), QStringLiteral("-0.00"));
    EXPECT_EQ(grouped(d("6E-3"), 2), QStringLiteral("0.01")) << "a kept digit still rounds up";
    // Within the bound the fixed form keeps every digit.
    EXPECT_EQ(num(d("1E+40")).size(), 41);
}
