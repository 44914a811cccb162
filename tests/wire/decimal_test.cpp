/*
 * Checks a decimal number type that keeps a sign, a coefficient and an exponent as written, from
 * reading and printing through arithmetic, rounding and conversions to equality and hashing. Most
 * tests are tables: a text goes in through d(), an operation runs, and sci() turns the result back
 * into text to compare with the expected one. Comparing text matters because the type's own
 * equality goes by value and would accept 12.5 where 12.50 is due. The tests keep no state between
 * them and can run in any order; they share just the small helpers and the list of roundings.
 * Expected results of the plain operators are rounded to 28 significant digits, half to even.
 */
#include "qv_term_desktop/wire/decimal.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using qv::wire::Decimal;
using qv::wire::DecimalError;
using qv::wire::Rounding;

// Throws DecimalError on text that does not read as a number, so a mistyped table entry fails its
// test instead of passing as some default value.
Decimal d(std::string_view text)
{
    return Decimal::from_string(text);
}
// Shows the exponent as well as the value: 1.0 and 1.00 are equal under == but print differently
// here.
std::string sci(const Decimal& v)
{
    return v.to_sci_string();
}

// The order is a contract with the quantize table below, whose expected strings are picked by the
// index into this array. Reordering one without the other compares results of different roundings.
constexpr std::array<Rounding, 7> ALL_ROUNDINGS = {Rounding::half_even, Rounding::half_up, Rounding::half_down,
                                                   Rounding::down,      Rounding::up,      Rounding::floor,
                                                   Rounding::ceiling};

// --- reading text ---------------------------------------------------------------------------

TEST(DecimalParse, KeepsEveryDigitAndTheExponent)
{
    // The coefficient is written without sign or leading zeros, and the exponent is the power of
    // ten of its last digit: 12.50 is 1250 with exponent -2. The sign has a field of its own
    // because a zero can carry one too.
    struct Case {
        const char* text;
        const char* sci;
        const char* coefficient;
        std::int64_t exponent;
        bool negative;
    };
    // The printed form turns to E notation when the exponent is above 0, or when the first digit
    // stands more than six places after the point. So 0.000001 stays plain and 0.0000001 prints as
    // 1E-7, while 123E+3 prints as 1.23E+5 although its stored exponent stays 3.
    const Case cases[] = {
        {"12.50", "12.50", "1250", -2, false},
        {"-0", "-0", "0", 0, true},
        {"0.000", "0.000", "0", -3, false},
        {"-.0e-0", "-0.0", "0", -1, true},
        {".5", "0.5", "5", -1, false},
        {"5.", "5", "5", 0, false},
        {"+7", "7", "7", 0, false},
        {"1E+2", "1E+2", "1", 2, false},
        {"1e2", "1E+2", "1", 2, false},
        {"1E-7", "1E-7", "1", -7, false},
        {"-0.0000001", "-1E-7", "1", -7, true},
        {"0.000001", "0.000001", "1", -6, false},
        {"123E+3", "1.23E+5", "123", 3, false},
        {"0E-8", "0E-8", "0", -8, false},
        {"00123.4500", "123.4500", "1234500", -4, false},
        {"1.5e-0", "1.5", "15", -1, false},
        {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678",
         "12345678901234567890123456789012345678", 0, false},
        {"-123456789012345678901234567890123456789.5", "-123456789012345678901234567890123456789.5",
         "1234567890123456789012345678901234567895", -1, true},
        {"1E+999999999", "1E+999999999", "1", 999'999'999, false},
        {"0.1E-999999998", "1E-999999999", "1", -999'999'999, false},
        {"1e-000000000000000000000000000007", "1E-7", "1", -7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Decimal v = d(c.text);
        EXPECT_EQ(sci(v), c.sci);
        EXPECT_EQ(v.coefficient_string(), c.coefficient);
        EXPECT_EQ(v.exponent(), c.exponent);
        EXPECT_EQ(v.is_negative(), c.negative);
        // Must be an ASSERT: the next line dereferences an optional from the same text, this time
        // read through the QString overload.
        ASSERT_TRUE(Decimal::parse(c.text).has_value());
        EXPECT_EQ(sci(*Decimal::parse(QString::fromLatin1(c.text))), c.sci);
        // The sci string reads back as the same digits and exponent.
        const Decimal back = d(sci(v));
        // Field by field rather than with ==, which would let a changed exponent through.
        EXPECT_EQ(back.coefficient_string(), v.coefficient_string());
        EXPECT_EQ(back.exponent(), v.exponent());
        EXPECT_EQ(back.is_negative(), v.is_negative());
    }
}

// Each text goes through both ways of refusing: from_string() throws, parse() returns an empty
// optional.
TEST(DecimalParse, RefusesTextThatIsNotANumber)
{
    // The embedded zero byte needs the explicit length 2; as a plain C string the text would end
    // after the 1 and read as a valid number. 0.1E-999999999 fails by one, since its coefficient 1
    // needs the exponent -1000000000. A zero coefficient does not excuse an exponent out of range,
    // and the 4000 nines are far more than a 64-bit exponent could hold.
    const std::string cases[] = {
        "", " ", " 1", "1 ", "NaN", "nan", "Infinity", "inf", "-Infinity", "1e", "1e+", "e5", "--1", "+-1", "1.2.3",
        "0x10", ".", "-", "+", "1,5", "1_000", "1e1.5", "1e--1", std::string("1\0", 2),
        // exponents beyond the range, also once the point is counted
        "1E+1000000000", "1E-1000000000", "0.1E-999999999", "10E+999999999.", "1e999999999999", "1e-999999999999",
        "0e99999999999999999999999999999999999999", "1e" + std::string(4000, '9')};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Decimal::from_string(text), DecimalError);
        EXPECT_FALSE(Decimal::parse(text).has_value());
        EXPECT_FALSE(Decimal::parse(QString::fromStdString(text)).has_value());
    }
    // Characters that look like digits, a minus or a space but are not ASCII: fullwidth 1 and 2,
    // the U+2212 minus followed by a plain 1, a no-break space after a 1, and an Arabic-Indic
    // digit. A reader built on Unicode digit classes would accept some of them.
    const char16_t* wide_cases[] = {u"\uFF11\uFF12", u"\u22121", u"1\u00A0", u"\u0661"};
    for (const char16_t* text : wide_cases) {
        EXPECT_THROW(Decimal::from_string(QStringView(text)), DecimalError);
        EXPECT_FALSE(Decimal::parse(QStringView(text)).has_value());
    }
    EXPECT_EQ(sci(Decimal::from_string(QStringView(u"-12.50"))), "-12.50");
}

// Plain numbers (sign, digits, one point) are read several digits at a time, the longest of them
// by the full reader: at every length across the 19 digits kept inline, with the point at every
// place, with leading zeros and with an exponent, the value is the digits as written.
TEST(DecimalParse, PlainNumbersAtEveryLengthAndPointPlace)
{
    // The expected coefficient: leading zeros go, but a text of zeros alone keeps one, so 000
    // gives 0 and not an empty string.
    const auto significant = [](const std::string& digits) {
        const auto first = digits.find_first_not_of('0');
        return first == std::string::npos ? std::string("0") : digits.substr(first);
    };
    // Three sources of 23 digits: one with no leading zero, one with nine of them, so that the
    // written length and the significant length part ways, and one of zeros only. Prefixes of 1 to
    // 22 digits cross the limit of 19 from both sides.
    for (const std::string source : {"98765432109876543210987", "00000000012345678900001", "00000000000000000000000"}) {
        for (std::size_t n = 1; n <= 22; ++n) {
            const std::string digits = source.substr(0, n);
            for (std::size_t point = 0; point <= n + 1; ++point) {  // n + 1: no point
                const bool has_point = point <= n;
                const std::string body = has_point ? digits.substr(0, point) + "." + digits.substr(point) : digits;
                for (const char* sign : {"", "-", "+"}) {
                    for (const auto& [suffix, shift] : {std::pair<const char*, int>{"", 0}, {"E+3", 3}, {"e-2", -2}}) {
                        const std::string text = sign + body + suffix;
                        SCOPED_TRACE(text);
                        const auto read = Decimal::parse(text);
                        ASSERT_TRUE(read.has_value());
                        EXPECT_EQ(read->coefficient_string(), significant(digits));
                        // Digits after the point lower the exponent and the suffix shifts it. With
                        // n = 5, point = 2 and E+3 the text is 98.765E+3: -(5 - 2) + 3 = 0, with
                        // coefficient 98765.
                        EXPECT_EQ(read->exponent(), (has_point ? -static_cast<std::int64_t>(n - point) : 0) + shift);
                        // Holds for the source of zeros as well: -000 reads as a negative zero.
                        EXPECT_EQ(read->is_negative(), std::string(sign) == "-");
                        EXPECT_EQ(sci(d(text)), sci(*read));
                    }
                }
                // Any other byte in place of a digit or the point refuses the text.
                for (std::size_t at = 0; at < body.size(); ++at) {
                    // The slash and the colon are the ASCII neighbours of 0 and 9, where a range
                    // check off by one would show. 0xB0 is the byte of 0 with its high bit set,
                    // which catches a digit test that works on several bytes at once and loses
                    // that bit.
                    for (const char bad : {'/', ':', ' ', 'x', ',', '\0', '\xB0'}) {
                        std::string text = body;
                        text[at] = bad;
                        EXPECT_FALSE(Decimal::parse(text).has_value()) << text;
                    }
                }
            }
        }
    }
    // Texts without a digit, with a second point, with two signs, or with a sign after the digit.
    for (const char* bad : {".", "-.", "+.", "..", "1..", ".1.", "1.2.", "-", "+", "--1", "-+1", "1-", "1+"}) {
        EXPECT_FALSE(Decimal::parse(bad).has_value()) << bad;
    }
}

TEST(DecimalParse, BoundsLongTextAndFailsFast)
{
    // Exactly 4096 digits, the longest text accepted here; the same text with one more digit is
    // refused below.
    const std::string longest = "1" + std::string(4095, '7');
    const Decimal v = d(longest);
    EXPECT_EQ(v.digits(), 4096);
    EXPECT_EQ(v.coefficient_string(), longest);
    // Long in characters but with a single significant digit: 4093 zeros after the point put the 1
    // at place 4094, hence the exponent.
    EXPECT_EQ(sci(d("0." + std::string(4093, '0') + "1")), "1E-4094");
    EXPECT_THROW(d(longest + "7"), DecimalError);
    EXPECT_THROW(Decimal::from_string(QString::fromStdString(longest + "7")), DecimalError);
    EXPECT_FALSE(Decimal::parse(std::string(100000, '1')).has_value());

    // Thousands of digits stay cheap: parse, compare, add, print.
    const auto start = std::chrono::steady_clock::now();
    // The comparison, the sum and the printing meet a 4096-digit operand on each of the 200
    // rounds, so a cost that grows steeply with length breaks the time limit below.
    for (int i = 0; i < 200; ++i) {
        const Decimal a = d(longest);
        EXPECT_TRUE(a > Decimal(1));
        // Reading keeps all 4096 digits, whereas the sum is cut to the working precision. The
        // limit belongs to the operation, not to the stored value.
        EXPECT_EQ((a + Decimal(1)).digits(), Decimal::PRECISION);
        EXPECT_EQ(a.to_sci_string(), longest);  // exponent 0: written without one
        EXPECT_FALSE(Decimal::parse("1e" + std::string(4000, '9')).has_value());
    }
    // A steady clock is not moved by changes of the system time. The bound is wide on purpose for
    // a slow machine: it averages 25 ms a round.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// --- writing text ---------------------------------------------------------------------------

TEST(DecimalText, SciAndPlainStrings)
{
    struct Case {
        const char* text;
        const char* sci;
        const char* plain;
    };
    // The plain form writes the exponent out as zeros, so 1E+2 and 10E+1 both become 100. A zero
    // keeps its places after the point, as 0E-8 does, but gets no zeros before it: 0E+2 is just 0.
    const Case cases[] = {
        {"0.50", "0.50", "0.50"},
        {"1E-7", "1E-7", "0.0000001"},
        {"5E-7", "5E-7", "0.0000005"},
        {"0.0000050", "0.0000050", "0.0000050"},
        {"1E+2", "1E+2", "100"},
        {"10E+1", "1.0E+2", "100"},
        {"-0", "-0", "-0"},
        {"123.456", "123.456", "123.456"},
        {"0E-8", "0E-8", "0.00000000"},
        {"0E+2", "0E+2", "0"},
        {"123E+3", "1.23E+5", "123000"},
        {"1.23E-10", "1.23E-10", "0.000000000123"},
        {"-12.345E+1", "-123.45", "-123.45"},
        {"-0.0099009900990099009900990099", "-0.0099009900990099009900990099", "-0.0099009900990099009900990099"},
        {"12345678901234567890123456789012345678901234567890E-3", "12345678901234567890123456789012345678901234567.890",
         "12345678901234567890123456789012345678901234567.890"},
        {"12345678901234567890123456789012345678901234567890E+3",
         "1.2345678901234567890123456789012345678901234567890E+52",
         "12345678901234567890123456789012345678901234567890000"},
        // a plain form that would need a billion zeros falls back to the sci string
        {"1E+999999999", "1E+999999999", "1E+999999999"},
        {"-1E-999999999", "-1E-999999999", "-1E-999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Decimal v = d(c.text);
        EXPECT_EQ(sci(v), c.sci);
        EXPECT_EQ(v.to_plain_string(), c.plain);
        EXPECT_EQ(v.to_qstring(), QString::fromLatin1(c.sci));
        // Only the value survives this trip, so == is the right check: 1E+2 returns from 100 with
        // exponent 0 instead of 2.
        EXPECT_EQ(d(v.to_plain_string()), v);  // the plain form reads back as the same value
    }
}

// --- arithmetic -------------------------------------------------------------------------------

enum class Op { add, sub, mul, div };

// The operands are texts so that their exponents are part of the case, and the expected string
// fixes the exponent of the result as well as its value.
struct ArithCase {
    const char* a;
    Op op;
    const char* b;
    const char* expected;
};

// Runs one row of a table. Rows that must throw cannot go through here, since nothing catches the
// DecimalError; they are checked next to the loops.
void check_arith(const ArithCase& c)
{
    SCOPED_TRACE(std::string(c.a) + " op " + c.b);
    const Decimal a = d(c.a);
    const Decimal b = d(c.b);
    Decimal r;
    switch (c.op) {
    case Op::add:
        r = a + b;
        break;
    case Op::sub:
        r = a - b;
        break;
    case Op::mul:
        r = a * b;
        break;
    case Op::div:
        r = a / b;
        break;
    }
    EXPECT_EQ(sci(r), c.expected);
}

TEST(DecimalArith, AddAndSubtract)
{
    // An exact sum takes the smaller exponent of the two, so 12.50 + 0.5 is 13.00. Past 28 digits
    // it is rounded half to even: 1E+28 - 0.1 is 9999999999999999999999999999.9 and rounds up to
    // 1E+28, but with 0.6 the tail is .4 and is dropped. Operands are not rounded beforehand: the
    // two 50-digit numbers in the last row share their first 28 digits, yet their difference is 1,
    // not 0. Exponents two billion apart cannot be lined up by writing out zeros.
    const ArithCase cases[] = {
        {"12.50", Op::add, "0.5", "13.00"},
        {"1E+2", Op::add, "1", "101"},
        {"0.1", Op::add, "0.2", "0.3"},
        {"-5", Op::add, "3", "-2"},
        {"3", Op::sub, "5", "-2"},
        // zeros: exponent is the smaller one, the sign is negative only for -0 + -0
        {"-0", Op::add, "0", "0"},
        {"-0", Op::add, "-0", "-0"},
        {"0", Op::sub, "0", "0"},
        {"-0", Op::sub, "0", "-0"},
        {"1", Op::add, "-1", "0"},
        {"-1", Op::sub, "-1", "0"},
        {"1.00", Op::sub, "1", "0.00"},
        {"0E+5", Op::add, "1.5", "1.5"},
        {"1E+5", Op::add, "0E-2", "100000.00"},
        // carries and borrows across the 28-digit boundary
        {"9999999999999999999999999999", Op::add, "1", "1.000000000000000000000000000E+28"},
        {"10000000000000000000000000000", Op::sub, "1", "9999999999999999999999999999"},
        {"1E+28", Op::sub, "0.1", "1.000000000000000000000000000E+28"},
        {"1E+28", Op::sub, "0.6", "9999999999999999999999999999"},
        {"1234567890123456789012345678", Op::add, "0.5", "1234567890123456789012345678"},
        {"1234567890123456789012345677", Op::add, "0.5", "1234567890123456789012345678"},
        {"1234567890123456789012345678", Op::add, "0.51", "1234567890123456789012345679"},
        {"1234567890123456789012345678", Op::sub, "0.5", "1234567890123456789012345678"},
        // far apart exponents: the small side only steers the rounding
        {"1E+100", Op::add, "1E-100", "1.000000000000000000000000000E+100"},
        {"1E+100", Op::sub, "1E-100", "1.000000000000000000000000000E+100"},
        {"1E+100", Op::add, "0E-100", "1.000000000000000000000000000E+100"},
        {"1.000000000000000000000000000E+100", Op::sub, "4E+72", "9.999999999999999999999999996E+99"},
        {"1E+999999999", Op::sub, "1E-999999999", "1.000000000000000000000000000E+999999999"},
        {"5E-999999999", Op::add, "1E+999999999", "1.000000000000000000000000000E+999999999"},
        // long operands are rounded in the result
        {"123456789012345678901234567890", Op::add, "0", "1.234567890123456789012345679E+29"},
        {"12345678901234567890123456789012345678901234567890", Op::add, "1", "1.234567890123456789012345679E+49"},
        {"12345678901234567890123456789012345678901234567890", Op::sub,
         "12345678901234567890123456789012345678901234567889", "1"},
    };
    for (const ArithCase& c : cases) check_arith(c);
}

TEST(DecimalArith, Multiply)
{
    // Exponents add and signs combine even for a zero: 0.00 times -1.0 has exponent -2 + -1 = -3,
    // giving -0.000. At the smallest exponent the digits that no longer fit are rounded off, so
    // 0.1 of the last unit goes to 0 and 0.6 of it goes to 1.
    const ArithCase cases[] = {
        {"1.20", Op::mul, "3", "3.60"},
        {"1.5", Op::mul, "1.5", "2.25"},
        {"-2", Op::mul, "-3", "6"},
        {"0.1", Op::mul, "0.1", "0.01"},
        {"1E+2", Op::mul, "1E+3", "1E+5"},
        {"-0", Op::mul, "5", "-0"},
        {"0.00", Op::mul, "-1.0", "-0.000"},
        {"12345678901234567890", Op::mul, "12345678901234567890", "1.524157875323883675019051999E+38"},
        {"99999999999999999999", Op::mul, "99999999999999999999", "9.999999999999999999800000000E+39"},
        {"1E-999999999", Op::mul, "0.1", "0E-999999999"},  // underflows to zero at the smallest exponent
        {"-6E-999999999", Op::mul, "0.1", "-1E-999999999"},
    };
    for (const ArithCase& c : cases) check_arith(c);
    // The range limits the stored exponent, not the size of the number. Here the product is 90
    // with exponent 999999999, and only the printed exponent goes past the limit.
    EXPECT_EQ(sci(d("9E+999999999") * d("10")), "9.0E+1000000000");  // 90E+999999999 still fits
    // The same value as above, but here the exponents add up to 1000000000, which is refused; the
    // product is not rewritten as 90E+999999999 to make it fit.
    EXPECT_THROW(d("9E+999999999") * d("1E+1"), DecimalError);
}

TEST(DecimalArith, Divide)
{
    // An exact quotient aims at the dividend's exponent minus the divisor's and leaves it only as
    // far as the digits require. 1.00 / 2 aims at -2 and stays 0.50; 5 / 0.5 aims at 1 and gives
    // 1E+1; 1 / 4 aims at 0 but needs two places. A quotient that does not end is rounded to 28
    // significant digits, counted from the first nonzero one.
    const ArithCase cases[] = {
        {"1", Op::div, "4", "0.25"},
        {"6", Op::div, "2", "3"},
        {"1", Op::div, "3", "0.3333333333333333333333333333"},
        {"2", Op::div, "3", "0.6666666666666666666666666667"},
        {"-1", Op::div, "3", "-0.3333333333333333333333333333"},
        {"1", Op::div, "7", "0.1428571428571428571428571429"},
        {"100", Op::div, "10", "10"},
        {"1E+2", Op::div, "10", "1E+1"},
        {"5", Op::div, "0.5", "1E+1"},
        {"7", Op::div, "7.0", "1"},
        {"1.00", Op::div, "2", "0.50"},
        {"2.40E+6", Op::div, "2", "1.20E+6"},
        {"1000", Op::div, "1", "1000"},
        {"2.4", Op::div, "-1", "-2.4"},
        {"0", Op::div, "-5", "-0"},
        {"0.00", Op::div, "1", "0.00"},
        {"1", Op::div, "98765432109876543210987654321", "1.012499999886093750001423828E-29"},
        {"1.000000000000000000000000000000000", Op::div, "1", "1.000000000000000000000000000"},
        {"12345678901234567890123456789012345678901234567890", Op::div, "10", "1.234567890123456789012345679E+48"},
    };
    for (const ArithCase& c : cases) check_arith(c);
    // Shows where rounding takes place in a chain: the quotient becomes
    // 0.9900990099009900990099009901 first, and the subtraction is then exact. That leaves 26
    // significant digits, not 28 freshly computed ones.
    EXPECT_EQ(sci(Decimal(1) / (Decimal(1) + d("0.01")) - Decimal(1)), "-0.0099009900990099009900990099");
    EXPECT_THROW(Decimal(1) / Decimal(0), DecimalError);
    // Zero by zero is an error too, and a divisor written 0.00 counts as zero.
    EXPECT_THROW(Decimal(0) / d("0.00"), DecimalError);
}

TEST(DecimalArith, DivideWithPrecisionAndRounding)
{
    struct Case {
        const char* a;
        const char* b;
        int precision;
        Rounding rounding;
        const char* expected;
    };
    // Precision means significant digits, not places: 10 / 3 to one digit, rounded up, is 4. 1 / 8
    // = 0.125 is an exact tie at two digits, so it separates the three half roundings, and its
    // negative separates floor from ceiling. The rows with 40 and 50 digits show that the argument
    // replaces the usual 28 and is not capped by it.
    const Case cases[] = {
        {"2", "3", 5, Rounding::down, "0.66666"},
        {"2", "3", 5, Rounding::half_up, "0.66667"},
        {"1", "8", 2, Rounding::half_even, "0.12"},
        {"1", "8", 2, Rounding::half_up, "0.13"},
        {"1", "8", 2, Rounding::half_down, "0.12"},
        {"-1", "8", 2, Rounding::floor, "-0.13"},
        {"-1", "8", 2, Rounding::ceiling, "-0.12"},
        {"10", "3", 1, Rounding::up, "4"},
        {"1", "3", 50, Rounding::half_even, "0.33333333333333333333333333333333333333333333333333"},
        {"2", "3", 40, Rounding::half_even, "0.6666666666666666666666666666666666666667"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sci(d(c.a).divide(d(c.b), c.precision, c.rounding)), c.expected);
    }
    // At least one digit has to be asked for.
    EXPECT_THROW(Decimal(1).divide(Decimal(3), 0, Rounding::half_even), DecimalError);
    EXPECT_THROW(Decimal(1).divide(Decimal(0), 5, Rounding::half_even), DecimalError);
}

TEST(DecimalArith, DivideIntegerAndRemainder)
{
    struct Case {
        const char* a;
        const char* b;
        const char* quotient;
        const char* remainder;
    };
    // The quotient is cut toward zero and the remainder takes the sign of the dividend: -7 by 3
    // gives -2 and -1, as -2 * 3 - 1 = -7. A zero keeps its sign, so -1 by 3 has the quotient -0.
    // The remainder carries the smaller exponent of the two operands, hence 0.0 for 7.5 by 2.5.
    const Case cases[] = {
        {"7", "3", "2", "1"},        {"-7", "3", "-2", "-1"},
        {"7", "-3", "-2", "1"},      {"7.5", "2.5", "3", "0.0"},
        {"1", "0.3", "3", "0.1"},    {"3.6", "1.3", "2", "1.0"},
        {"10", "0.3", "33", "0.1"},  {"2", "3", "0", "2"},
        {"-1", "3", "-0", "-1"},     {"-6", "3", "-2", "-0"},
        {"0", "5", "0", "0"},        {"1E-5", "1E+5", "0", "0.00001"},
        {"1E+5", "7", "14285", "5"}, {"1E+27", "1", "1000000000000000000000000000", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " // " + c.b);
        EXPECT_EQ(sci(d(c.a).divide_integer(d(c.b))), c.quotient);
        EXPECT_EQ(sci(d(c.a).remainder(d(c.b))), c.remainder);
    }
    EXPECT_THROW(d("1E+30").divide_integer(Decimal(1)), DecimalError);  // quotient needs > 28 digits
    // The remainder itself would be a single digit, but the whole quotient behind it has 30
    // digits, and that is what gets refused.
    EXPECT_THROW(d("1E+30").remainder(d("7")), DecimalError);
    EXPECT_THROW(Decimal(5).remainder(Decimal(0)), DecimalError);
    EXPECT_THROW(Decimal(5).divide_integer(d("-0")), DecimalError);
}

// --- rounding ---------------------------------------------------------------------------------

TEST(DecimalRounding, QuantizeInEveryRounding)
{
    struct Case {
        const char* value;
        std::int64_t exponent;
        // half_even, half_up, half_down, down, up, floor, ceiling
        std::array<const char*, 7> expected;
    };
    // 2.5 is a tie and 2.51 is not, so half_down gives 2 and then 3: digits after the 5 count.
    // Rounding can add a digit (999.96 becomes 1000.0) or leave nothing but a signed zero (-0.001
    // becomes -0.00). A positive target exponent rounds to the left of the point: 12.5 at exponent
    // 1 is 1.25 tens, so 1E+1, or 2E+1 when rounding up.
    const Case cases[] = {
        {"2.5", 0, {"2", "3", "2", "2", "3", "2", "3"}},
        {"-2.5", 0, {"-2", "-3", "-2", "-2", "-3", "-3", "-2"}},
        {"3.5", 0, {"4", "4", "3", "3", "4", "3", "4"}},
        {"2.51", 0, {"3", "3", "3", "2", "3", "2", "3"}},
        {"-1.005", -2, {"-1.00", "-1.01", "-1.00", "-1.00", "-1.01", "-1.01", "-1.00"}},
        {"1.0051", -2, {"1.01", "1.01", "1.01", "1.00", "1.01", "1.00", "1.01"}},
        {"-0.001", -2, {"-0.00", "-0.00", "-0.00", "-0.00", "-0.01", "-0.01", "-0.00"}},
        {"12.5", 1, {"1E+1", "1E+1", "1E+1", "1E+1", "2E+1", "1E+1", "2E+1"}},
        {"999.96", -1, {"1000.0", "1000.0", "1000.0", "999.9", "1000.0", "999.9", "1000.0"}},
        {"-999.96", -1, {"-1000.0", "-1000.0", "-1000.0", "-999.9", "-1000.0", "-1000.0", "-999.9"}},
        {"1.2", -3, {"1.200", "1.200", "1.200", "1.200", "1.200", "1.200", "1.200"}},
        {"123.456", 5, {"0E+5", "0E+5", "0E+5", "0E+5", "1E+5", "0E+5", "1E+5"}},
        {"-123.456", 5, {"-0E+5", "-0E+5", "-0E+5", "-0E+5", "-1E+5", "-1E+5", "-0E+5"}},
        {"-0", -2, {"-0.00", "-0.00", "-0.00", "-0.00", "-0.00", "-0.00", "-0.00"}},
        {"12345678901234567890.12345678901234567890",
         -2,
         {"12345678901234567890.12", "12345678901234567890.12", "12345678901234567890.12", "12345678901234567890.12",
          "12345678901234567890.13", "12345678901234567890.12", "12345678901234567890.13"}},
        // a coefficient of 2^64 and more, given more places (nothing to round)
        {"123456789012345678901",
         -2,
         {"123456789012345678901.00", "123456789012345678901.00", "123456789012345678901.00",
          "123456789012345678901.00", "123456789012345678901.00", "123456789012345678901.00",
          "123456789012345678901.00"}},
        {"-18446744073709551.616",
         -5,
         {"-18446744073709551.61600", "-18446744073709551.61600", "-18446744073709551.61600",
          "-18446744073709551.61600", "-18446744073709551.61600", "-18446744073709551.61600",
          "-18446744073709551.61600"}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < ALL_ROUNDINGS.size(); ++i) {
            SCOPED_TRACE(std::string(c.value) + " rounding #" + std::to_string(i));
            // One index picks both the rounding and its expected string, which is why the two
            // lists must keep the same order.
            EXPECT_EQ(sci(d(c.value).quantize(c.exponent, ALL_ROUNDINGS[i])), c.expected[i]);
        }
    }
    EXPECT_EQ(sci(d("1.005").quantize(-2, Rounding::half_up)), "1.01");
    // Only the exponent of the argument counts, here -2; its digits play no part.
    EXPECT_EQ(sci(d("1.2345").quantize_like(d("0.01"), Rounding::half_even)), "1.23");
    // One digit before the point and 27 after it make exactly 28, the most a result may hold. One
    // more place is refused in the next test.
    EXPECT_EQ(sci(Decimal(1).quantize(-27, Rounding::half_even)), "1." + std::string(27, '0'));
}

TEST(DecimalRounding, QuantizeRefusesResultsBeyondThePrecision)
{
    // The target exponent is a demand, so a result that cannot meet it within 28 digits is an
    // error and is not shortened: 1E+30 with exponent 0 would need 31 digits.
    EXPECT_THROW(d("1E+30").quantize(0, Rounding::half_even), DecimalError);
    EXPECT_THROW(Decimal(1).quantize(-28, Rounding::half_even), DecimalError);
    EXPECT_THROW(Decimal(1).quantize(-2'000'000'000, Rounding::half_even), DecimalError);
    EXPECT_THROW(Decimal(1).quantize(Decimal::MAX_EXPONENT + 1, Rounding::half_even), DecimalError);
    // Nothing has to be rounded here, as the value already has exponent 0; its 41 digits alone are
    // the reason.
    EXPECT_THROW(d("1" + std::string(40, '0')).quantize(0, Rounding::down), DecimalError);
    // carrying into a 29th digit is refused as well
    EXPECT_THROW(d("9999999999999999999999999999.9").quantize(0, Rounding::up), DecimalError);
    // A zero has no significant digits to run out of, so 30 places are fine although 28 is the
    // limit for other values.
    EXPECT_EQ(sci(d("0E+5").quantize(-30, Rounding::half_even)), "0E-30");
}

TEST(DecimalRounding, RoundToDigitsAndNormalize)
{
    EXPECT_EQ(sci(d("123.456").round_to_digits(4, Rounding::half_even)), "123.5");
    // The carry turns 9.99 into 10.0, which has three digits; one zero is given up to keep to two.
    EXPECT_EQ(sci(d("9.99").round_to_digits(2, Rounding::half_even)), "10");
    EXPECT_EQ(sci(d("-9.99").round_to_digits(2, Rounding::down)), "-9.9");
    // A zero keeps its exponent, and the next line shows that a value shorter than the limit is
    // not padded.
    EXPECT_EQ(sci(d("0.000").round_to_digits(1, Rounding::up)), "0.000");
    EXPECT_EQ(sci(d("1.5").round_to_digits(10, Rounding::up)), "1.5");
    EXPECT_EQ(sci(d("12345678901234567890123456789012345678901234567890").round_to_digits(3, Rounding::floor)),
              "1.23E+49");
    EXPECT_THROW(Decimal(1).round_to_digits(0, Rounding::half_even), DecimalError);

    // Trailing zeros move into the exponent, while a zero drops to exponent 0 and keeps its sign.
    // In the last row only one of two zeros can move: 100E+999999998 becomes 10E+999999999, and
    // the next step would leave the range.
    const std::pair<const char*, const char*> normalized[] = {
        {"1.500", "1.5"},
        {"100", "1E+2"},
        {"0.000", "0"},
        {"-0.00", "-0"},
        {"0E+7", "0"},
        {"-12.3400", "-12.34"},
        {"1000000000000000000000000000000000000000000000", "1E+45"},
        {"120000000000000000000000000000000000000000000000000E-2", "1.2E+48"},
        {"100E+999999998", "1.0E+1000000000"},  // the exponent stops at the largest allowed
    };
    for (const auto& [text, expected] : normalized) {
        SCOPED_TRACE(text);
        EXPECT_EQ(sci(d(text).normalize()), expected);
    }
}

// --- properties and conversions ----------------------------------------------------------------

TEST(DecimalProperties, IntegralityDigitsAndInt64)
{
    // adjusted is the power of ten of the first digit, digits - 1 + exponent: -2.50E+1 has 3
    // digits and exponent -1, so 1. sign is 0 for any zero, even -0. value is empty when the
    // number has a fraction or does not fit 64 signed bits.
    struct Case {
        std::string text;
        bool integer;
        int digits;
        std::int64_t adjusted;
        int sign;
        std::optional<long long> value;
    };
    // The rows around 9223372036854775807 test both ends of the range, which are not symmetric:
    // 9223372036854775808 fits only with a minus. The 41-digit coefficient with E-40 is the number
    // 1 and must convert, so neither the length of the coefficient nor a negative exponent may
    // decide by itself.
    const Case cases[] = {
        {"1.00", true, 3, 0, 1, 1},
        {"1.01", false, 3, 0, 1, std::nullopt},
        {"1E+2", true, 1, 2, 1, 100},
        {"100E-2", true, 3, 0, 1, 1},
        {"0.5", false, 1, -1, 1, std::nullopt},
        {"-0", true, 1, 0, 0, 0},
        {"0.000", true, 1, -3, 0, 0},
        {"-2.50E+1", true, 3, 1, -1, -25},
        {"9223372036854775807", true, 19, 18, 1, LLONG_MAX},
        {"922337203685477580.7E+1", true, 19, 18, 1, LLONG_MAX},
        {"9223372036854775808", true, 19, 18, 1, std::nullopt},
        {"-9223372036854775808", true, 19, 18, -1, LLONG_MIN},
        {"-9223372036854775809", true, 19, 18, -1, std::nullopt},
        {"1E+19", true, 1, 19, 1, std::nullopt},
        {"1" + std::string(40, '0') + "E-40", true, 41, 0, 1, 1},
        {"-12345678901234567890123456789012345678901234567890E-30", false, 50, 19, -1, std::nullopt},
        {"12345678901234567890123456789012345678901234567890", true, 50, 49, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Decimal v = d(c.text);
        EXPECT_EQ(v.is_integer(), c.integer);
        EXPECT_EQ(v.digits(), c.digits);
        EXPECT_EQ(v.adjusted(), c.adjusted);
        EXPECT_EQ(v.sign(), c.sign);
        EXPECT_EQ(v.is_zero(), c.sign == 0);
        EXPECT_EQ(v.to_int64(), c.value);
    }
}

TEST(DecimalProperties, ConstructionNegationAndDouble)
{
    // The magnitude of LLONG_MIN does not fit a long long, so negating the argument in that type
    // would overflow. ULLONG_MAX on the next line needs the unsigned route.
    EXPECT_EQ(sci(Decimal(LLONG_MIN)), "-9223372036854775808");
    EXPECT_EQ(sci(Decimal(ULLONG_MAX)), "18446744073709551615");
    EXPECT_EQ(sci(Decimal(-5)), "-5");
    EXPECT_EQ(sci(Decimal()), "0");
    EXPECT_EQ(sci(Decimal::from_parts(true, 1250, -2)), "-12.50");
    EXPECT_THROW(Decimal::from_parts(false, 1, Decimal::MIN_EXPONENT - 1), DecimalError);

    EXPECT_EQ(sci(-d("1.50")), "-1.50");
    EXPECT_EQ(sci(-d("0")), "0");  // as 0 - x: zero negates to +0
    EXPECT_EQ(sci(-d("-0.00")), "0.00");
    EXPECT_EQ(sci(d("-1.50").abs()), "1.50");
    EXPECT_EQ(sci(d("-0").abs()), "0");
    const std::string long_digits = "123456789012345678901234567890123456789012345";
    EXPECT_EQ(sci(-d(long_digits)), "-" + long_digits);  // exact, not rounded

    EXPECT_EQ(d("0.1").to_double(), 0.1);
    EXPECT_EQ(d("-12.50").to_double(), -12.5);
    // Exact comparison is intended: the result has to be the double nearest to the 30-digit value,
    // not merely close to it.
    EXPECT_EQ(d("123456789012345678901234567890").to_double(), 1.2345678901234568e29);
    // Beyond the range of a double the conversion gives infinity or zero instead of throwing.
    EXPECT_EQ(d("1E+400").to_double(), INFINITY);
    EXPECT_EQ(d("1E-400").to_double(), 0.0);
    // -0.0 == 0.0 holds for doubles, so a lost sign is visible only through signbit().
    EXPECT_TRUE(std::signbit(d("-1E-400").to_double()));
    // Short values take a direct route; it must give the same nearest double as the text does.
    for (const char* text : {"0.0012345", "-3.25E+5", "9007199254740993", "9007199254740993E-5", "1E-22", "7E+22",
                             "0.30000000000000004", "-0", "123456789.123456789", "2.5E-23"}) {
        // strtod() on the printed text is the reference. Among the inputs, 9007199254740993 is
        // 2^53 + 1, which no double holds, and 1E-22 and 7E+22 sit at 10^22, the largest power of
        // ten a double holds exactly; a shortcut by one multiplication or division is exact only
        // within such limits.
        EXPECT_EQ(d(text).to_double(), std::strtod(d(text).to_sci_string().c_str(), nullptr)) << text;
    }
    EXPECT_TRUE(std::signbit(d("-0").to_double()));
}

// --- equality, order, hashing -----------------------------------------------------------------

TEST(DecimalEquality, ByValueAcrossRepresentations)
{
    const std::string one_long = "1" + std::string(50, '0') + "E-50";
    // Each inner list is one value in several spellings, and the lists must stay in increasing
    // order because their indexes serve as the expected comparison. The value with a 1 at the 39th
    // place stands apart from 1, so a comparison that rounds to 28 digits would fail.
    const std::vector<std::vector<std::string>> groups = {
        {"-1E+51", "-1" + std::string(51, '0')},
        {"-12.5", "-12.50", "-1.25E+1", "-125000000000000000000000000000000000000000000E-43"},
        {"-0.001", "-1E-3"},
        {"0", "-0", "0E+5", "0.000", "-0E-999999999"},
        {"1E-999999999"},
        {"0.1", "0.10", "1E-1"},
        {"1", "1.0", "1.00", "100E-2", "0.1E+1", one_long},
        {"1.000000000000000000000000000000000000001"},
        {"1E+2", "100", "100.0"},
        {"18446744073709551616", "1.8446744073709551616E+19"},
        {"12345678901234567890123456789012345678901234567890",
         "1234567890123456789012345678901234567890123456789000E-2"},
        {"1E+999999999", "10E+999999998"},
    };
    std::unordered_set<Decimal> set;
    QSet<Decimal> qset;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const std::string& text : groups[g]) {
            const Decimal a = d(text);
            set.insert(a);
            qset.insert(a);
            for (std::size_t h = 0; h < groups.size(); ++h) {
                for (const std::string& other : groups[h]) {
                    SCOPED_TRACE(text + " vs " + other);
                    const Decimal b = d(other);
                    EXPECT_EQ(a == b, g == h);
                    // Comparing the two indexes gives the expected ordering, so each pair is
                    // checked in both directions, and a value is also checked against itself.
                    EXPECT_EQ(a <=> b, g <=> h);  // the groups are listed in increasing order
                    if (g == h) {
                        // Hashes are compared only inside a group: equal values must agree or a
                        // set would keep both, whereas different values are allowed to collide.
                        EXPECT_EQ(a.hash(), b.hash());
                        EXPECT_EQ(qHash(a, 7), qHash(b, 7));
                    }
                }
            }
        }
    }
    // The spellings of a group must collapse into one entry, which needs equality and hash to work
    // together.
    EXPECT_EQ(set.size(), groups.size());
    EXPECT_EQ(static_cast<std::size_t>(qset.size()), groups.size());
}

// Coefficients below 2^64 are held inline, larger ones on the heap: values on either side of that
// limit, and values that cross it in arithmetic, keep every digit and compare and hash by value
// whichever way they are held.
TEST(DecimalEquality, ValuesAcrossTheInlineLimitStayExact)
{
    const std::string max = "18446744073709551615";  // 2^64 - 1
    const std::string next = "18446744073709551616";
    struct Case {
        std::string text;
        std::string sci;
        int digits;
    };
    // Both sides of the limit have 20 digits, so the digit count alone cannot say how a value is
    // held. With next and E+999999980 the first digit lands on 999999980 + 19 = 999999999.
    const Case cases[] = {
        {max, max, 20},
        {"-" + max, "-" + max, 20},
        {next, next, 20},
        {"9999999999999999999", "9999999999999999999", 19},
        {"99999999999999999999", "99999999999999999999", 20},
        {"0." + max, "0." + max, 20},
        {max + "E-40", "1.8446744073709551615E-21", 20},
        {"-0." + std::string(20, '0') + next, "-1.8446744073709551616E-21", 20},
        {std::string(38, '9'), std::string(38, '9'), 38},
        {"1" + std::string(38, '0'), "1" + std::string(38, '0'), 39},
        {next + "E+999999980", "1.8446744073709551616E+999999999", 20},
        {"123456789012345678901234567890.5", "123456789012345678901234567890.5", 31},
        // Leading zeros count as written digits but not as significant ones.
        {"0.0000000000000000001", "1E-19", 1},
        {"000000000000000000007", "7", 1},
        {"-0.0000000000000000000", "-0E-19", 1},
        {"0000000000" + max, max, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Decimal v = d(c.text);
        EXPECT_EQ(sci(v), c.sci);
        EXPECT_EQ(v.digits(), c.digits);
        EXPECT_EQ(d(sci(v)), v);
        EXPECT_EQ(sci(d(sci(v))), c.sci);  // the printed form reads back to the same digits
        // A copy has to carry the digits whether they are inline or on the heap.
        const Decimal copy = v;
        EXPECT_EQ(sci(copy), c.sci);
    }

    // The same value written with a coefficient beyond the limit and with one within it.
    const std::vector<std::pair<std::string, std::string>> same = {
        {"18446744073709551620", "1844674407370955162E+1"},
        {"1000000000000000000000000", "1E+24"},
        {"-184467440737095516150E-1", "-" + max},
        {"0." + max + "0", "0." + max},
    };
    for (const auto& [wide, narrow] : same) {
        SCOPED_TRACE(wide);
        EXPECT_EQ(d(wide), d(narrow));
        EXPECT_EQ(d(wide) <=> d(narrow), std::strong_ordering::equal);
        EXPECT_EQ(d(wide).hash(), d(narrow).hash());
        // Stripping zeros must bring both spellings to the same coefficient and exponent, which is
        // stricter than the equality above.
        EXPECT_EQ(sci(d(wide).normalize()), sci(d(narrow).normalize()));
    }
    // Neighbours one unit apart but held in different ways; for the negative pair the order turns
    // round.
    EXPECT_LT(d(max), d(next));
    EXPECT_LT(d("-" + next), d("-" + max));
    EXPECT_GT(d("1844674407370955161.6"), d("1844674407370955161.5"));

    // Arithmetic that crosses the limit in both directions.
    EXPECT_EQ(sci(d(max) + Decimal(1)), next);
    EXPECT_EQ(sci(d(next) - Decimal(1)), max);
    // 2^32 times 2^32 is 2^64, the first value past the limit. Both factors are small, and a plain
    // 64-bit product would wrap to 0.
    EXPECT_EQ(sci(Decimal(4294967296LL) * Decimal(4294967296LL)), next);
    EXPECT_EQ(sci(d(max) * d(max)), "3.402823669209384634264811193E+38");
    EXPECT_EQ(sci(d(next) / Decimal(2)), "9223372036854775808");
    EXPECT_EQ(sci(d(max).quantize(-5, Rounding::half_even)), max + ".00000");
    // A tie that carries over the limit: 18446744073709551615 is odd, so half_even goes up to the
    // even ...616.
    EXPECT_EQ(sci(d(max + ".5").quantize(0, Rounding::half_even)), next);
    EXPECT_EQ(sci(d(next + ".4").quantize(0, Rounding::down)), next);
    // 3 * 6148914691236517205 is 2^64 - 1, which leaves the remainder 1 checked on the next line.
    EXPECT_EQ(sci(d(next).divide_integer(Decimal(3))), "6148914691236517205");
    EXPECT_EQ(sci(d(next).remainder(Decimal(3))), "1");
    // Held inline does not mean it fits a signed 64-bit integer, whose range ends near half of
    // this value.
    EXPECT_EQ(d(max).to_int64(), std::nullopt);
    EXPECT_EQ(d(next + "E-1").to_double(), 1844674407370955161.6);
    EXPECT_EQ(Decimal(ULLONG_MAX), d(max));
}

TEST(DecimalEquality, CopiesAndMovesKeepLongValues)
{
    // Fifty digits, well past the inline limit, so the coefficient is on the heap and a copy or
    // move has to deal with its ownership.
    const Decimal original = d("98765432109876543210987654321098765432109876543210");
    Decimal copy = original;
    EXPECT_EQ(copy, original);
    // The moved-from copy is not read again; only the target and the original are compared.
    Decimal moved = std::move(copy);
    EXPECT_EQ(moved, original);
    Decimal assigned;
    assigned = moved;
    // Adding zero is still an operation and rounds to 28 digits, so this changes assigned and must
    // leave moved alone.
    assigned += Decimal(0);
    EXPECT_EQ(sci(assigned), "9.876543210987654321098765432E+49");
    // A short value replaces a long one in the same object, which takes the coefficient from the
    // heap back to inline.
    assigned = Decimal(3);
    EXPECT_EQ(sci(assigned), "3");
    // Checked last, after assigned was rounded and overwritten: if the two shared their digits,
    // the change would show here.
    EXPECT_EQ(moved.coefficient_string(), "98765432109876543210987654321098765432109876543210");
}

}  // namespace
