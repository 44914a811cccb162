#pragma once

// Shared by the decimal's source files only; nothing outside wire/ includes this.

#include "qv_term_desktop/wire/decimal.h"

#include <array>
#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <string_view>
#include <utility>

namespace qv::wire {

using u128 = unsigned __int128;
using BigInt = boost::multiprecision::cpp_int;
// Sums and products of two inline coefficients (below 10^76) are worked out here, off the heap.
using u256 = boost::multiprecision::uint256_t;

namespace decimal_detail {

// Working coefficients below 10^38 are held in 128 bits; stored ones below 2^64 live inline,
// the rest in a BigInt.
inline constexpr int INLINE_DIGITS = 38;

inline constexpr std::array<u128, INLINE_DIGITS + 1> POW10 = [] {
    std::array<u128, INLINE_DIGITS + 1> table{};
    table[0] = 1;
    for (std::size_t i = 1; i < table.size(); ++i) table[i] = table[i - 1] * 10;
    return table;
}();
inline constexpr u128 INLINE_LIMIT = POW10[INLINE_DIGITS];

int digits_of(u128 value) noexcept;  // value < 10^38
int digits_of(const u256& value);
int digits_of(const BigInt& value);
const u256& pow10_wide(std::int64_t n);  // n in [0, 77]
BigInt pow10_big(std::int64_t n);

// Removes up to `limit` trailing zeros, returns how many went.
std::int64_t strip_zeros(u128& c, std::int64_t limit) noexcept;
std::int64_t strip_zeros(u256& c, std::int64_t limit);
std::int64_t strip_zeros(BigInt& c, std::int64_t limit);

inline void divmod(u128 n, u128 d, u128& q, u128& r) noexcept
{
    q = n / d;
    r = n % d;
}
template <class C>
void divmod(const C& n, const C& d, C& q, C& r)
{
    boost::multiprecision::divide_qr(n, d, q, r);
}
inline bool is_odd(u128 v) noexcept
{
    return (v & 1) != 0;
}
template <class C>
bool is_odd(const C& v)
{
    return boost::multiprecision::bit_test(v, 0);
}

template <class C>
C pow10_as(std::int64_t n)
{
    if constexpr (std::is_same_v<C, u128>) {
        return POW10[static_cast<std::size_t>(n)];
    } else if constexpr (std::is_same_v<C, u256>) {
        return pow10_wide(n);
    } else {
        return pow10_big(n);
    }
}

}  // namespace decimal_detail

// The largest coefficient a decimal holds inline.
inline constexpr u128 INLINE_MAX = ~std::uint64_t{0};

struct Decimal::Big {
    BigInt value;  // always above INLINE_MAX
    int digits = 0;
};

struct Decimal::Ops {
    // Build a value whose exponent is already known to be in range.
    static Decimal make(bool negative, u128 coefficient, std::int64_t exponent);
    static Decimal make(bool negative, const u256& coefficient, std::int64_t exponent);
    static Decimal make(bool negative, BigInt coefficient, std::int64_t exponent, int digits = 0);
    static BigInt wide(const Decimal& d);

    // ±coefficient × 10^exponent rounded to `precision` significant digits; results below the
    // smallest exponent are rounded there (toward zero as the rounding says), results above the
    // largest exponent are refused.
    template <class C>
    static Decimal rounded(bool negative, C coefficient, std::int64_t exponent, std::int64_t precision,
                           Rounding rounding);

    static Decimal add(const Decimal& a, const Decimal& b, bool negate_b);
    template <class C>
    static Decimal signed_sum(bool xn, C x, bool yn, C y, std::int64_t exponent);
    template <class C>
    static Decimal quotient(bool negative, const C& numerator, const C& denominator, std::int64_t exponent,
                            std::int64_t ideal, int precision, Rounding rounding);
    // The integer quotient and the remainder of a / b.
    static std::pair<Decimal, Decimal> divide_integer_parts(const Decimal& a, const Decimal& b);
    static std::strong_ordering compare_magnitude(const Decimal& a, const Decimal& b);

    // Returns nullptr on success, else the reason the text is refused.
    static const char* parse_ascii(std::string_view text, Decimal& out);
    // The form nearly every received number has, an optional sign and at most nineteen digits with
    // at most one point, read a word at a time; false (out untouched) for any other text, which
    // parse_ascii then reads in full. Tried first by the readers of text.
    static bool parse_plain(std::string_view text, Decimal& out) noexcept;
    // Writes the coefficient's digits of a small value to `out` (40 bytes), returns the count.
    static int write_small_digits(u128 value, char* out) noexcept;
};

}  // namespace qv::wire
