#pragma once

// Reading up to eight ASCII digits at once from a 64-bit word (first character in the lowest
// byte). Received frames hold tens of thousands of numbers, UUIDs and times; checking and
// converting them a word at a time instead of a byte at a time is most of their cost.
// Shared by the scalar readers of wire/ only.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::wire::digit_words {

inline constexpr std::uint64_t ONES = 0x0101010101010101ULL;
inline constexpr std::uint64_t HIGH = ONES * 0x80;

// sizeof(W) bytes from p, the first in the lowest byte.
template <class W>
inline W load_le(const char* p) noexcept
{
    static_assert(sizeof(W) == 4 || sizeof(W) == 8);
    W w;
    std::memcpy(&w, p, sizeof(W));
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof(W) == 8) {
            w = __builtin_bswap64(w);
        } else {
            w = __builtin_bswap32(w);
        }
    }
    return w;
}

inline std::uint64_t load8(const char* p) noexcept
{
    return load_le<std::uint64_t>(p);
}
inline std::uint64_t load4(const char* p) noexcept
{
    return load_le<std::uint32_t>(p);
}

// The n bytes from p (n <= 8) as a word, zero above them; never reads past p + n.
inline std::uint64_t load_upto8(const char* p, std::size_t n) noexcept
{
    if (n >= 8) {
        return load8(p);
    }
    if (n >= 4) {
        // Two overlapping loads: the bytes they share are the same, so or-ing them is exact.
        return load4(p) | load4(p + n - 4) << (8 * (n - 4));
    }
    if (n == 0) {
        return 0;
    }
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
}

// Bit 7 of each byte of `low7` (bytes below 0x80) set when that byte is at least `lo`. No byte
// carries into the next: 0x7F + 0x80 is below 0x100.
inline std::uint64_t at_least(std::uint64_t low7, unsigned lo) noexcept
{
    return (low7 + ONES * (0x80 - lo)) & HIGH;
}

// Bit 7 set in each byte that is not an ASCII digit, clear in the others.
inline std::uint64_t non_digits(std::uint64_t w) noexcept
{
    const std::uint64_t low7 = w & ~HIGH;
    const std::uint64_t digit = at_least(low7, '0') & ~at_least(low7, '9' + 1) & ~w;
    return ~digit & HIGH;
}

// How many of the word's bytes, from the first, are digits (0 to 8).
inline int leading_digits(std::uint64_t w) noexcept
{
    const std::uint64_t mask = non_digits(w);
    return mask == 0 ? 8 : std::countr_zero(mask) >> 3;
}

// The value of eight digits already taken to 0..9 per byte, the first byte the most significant:
// pairs, then fours, then all eight, each step one multiplication.
inline std::uint32_t value8(std::uint64_t x) noexcept
{
    x = (x * (10 * 256 + 1)) >> 8;                                // even bytes: 10 * a + b
    x = ((x & 0x00FF00FF00FF00FFULL) * (100 * 65536 + 1)) >> 16;  // even 16-bit lanes: 100 * ab + cd
    return static_cast<std::uint32_t>(((x & 0x0000FFFF0000FFFFULL) * (10000 * 4294967296ULL + 1)) >> 32);
}

// The value of the first `count` bytes of `w` (1 to 8), which must be digits.
inline std::uint32_t value_of_leading(std::uint64_t w, int count) noexcept
{
    // Shifted up, the digits not taken fall off and zeros come in as leading zeros.
    return value8((w ^ (ONES * '0')) << (64 - 8 * count));
}

inline constexpr std::uint64_t POW10_UPTO8[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Bit i set when byte i of a word of non_digits() (or any mask of bit 7 per byte) has bit 7 set.
inline unsigned byte_mask(std::uint64_t high_bits) noexcept
{
    // Each byte's bit 7 moved to bit 0, then all eight gathered in the top byte by one product.
    return static_cast<unsigned>(((high_bits >> 7) * 0x0102040810204080ULL) >> 56);
}

inline constexpr std::array<std::uint64_t, 17> POW10_UPTO16 = [] {
    std::array<std::uint64_t, 17> table{};
    table[0] = 1;
    for (std::size_t i = 1; i < table.size(); ++i) {
        table[i] = table[i - 1] * 10;
    }
    return table;
}();

// The value of the `count` bytes at p (0 to 16), which must be digits; 16 bytes from p are read.
inline std::uint64_t value_of_digits(const char* p, int count) noexcept
{
    if (count <= 8) {
        return count == 0 ? 0 : value_of_leading(load8(p), count);
    }
    return value8(load8(p) ^ ONES * '0') * POW10_UPTO16[count - 8] + value_of_leading(load8(p + 8), count - 8);
}

// A short plain decimal text: ±coefficient × 10^exponent.
struct PlainDecimal {
    std::uint64_t coefficient = 0;
    std::int32_t exponent = 0;
    bool negative = false;
};

// Reads the `n` bytes at p (1 to 16) when they are a plain decimal text: an optional sign, then
// digits with at most one point among them, one digit at least (".5", "5.", "-0", "007"). A few
// word loads, whatever n: 32 bytes from p must be readable, as they are inside a received frame,
// which has room after its end. False for any other text (an exponent, a blank, a second point).
[[gnu::always_inline]] inline bool short_plain_decimal(const char* p, std::size_t n, PlainDecimal& out) noexcept
{
    const auto first = static_cast<unsigned char>(*p);
    const int sign = (first == '-' || first == '+') ? 1 : 0;
    const char* const digits = p + sign;
    const int length = static_cast<int>(n) - sign;
    // Bytes of the text after the sign that are not digits: none, or the point.
    const unsigned others =
        (byte_mask(non_digits(load8(digits))) | byte_mask(non_digits(load8(digits + 8))) << 8) & ((1u << length) - 1);
    if (others == 0) {
        if (length == 0) {
            return false;
        }
        out.coefficient = value_of_digits(digits, length);
        out.exponent = 0;
    } else {
        const int point = std::countr_zero(others);
        if ((others & (others - 1)) != 0 || digits[point] != '.' || length == 1) {
            return false;
        }
        // The digits before the point and those after it, each read whole.
        const int after = length - point - 1;
        out.coefficient =
            value_of_digits(digits, point) * POW10_UPTO16[after] + value_of_digits(digits + point + 1, after);
        out.exponent = -after;
    }
    out.negative = first == '-';
    return true;
}

// Eight hex digits of either case as their value, the first the most significant; false when any
// byte is not a hex digit.
inline bool hex8(std::uint64_t w, std::uint32_t& out) noexcept
{
    const std::uint64_t low7 = w & ~HIGH;
    const std::uint64_t digit = at_least(low7, '0') & ~at_least(low7, '9' + 1);
    const std::uint64_t lower = low7 | ONES * 0x20;  // letters in either case as lower case
    const std::uint64_t letter = at_least(lower, 'a') & ~at_least(lower, 'f' + 1);
    if (((digit | letter) & ~w & HIGH) != HIGH) {
        return false;
    }
    const std::uint64_t nibbles = (w & ONES * 0x0F) + (letter >> 7) * 9;
    std::uint64_t x = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FFULL;  // even bytes: pairs
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
    x = (x | (x >> 16)) & 0xFFFFFFFFULL;  // the four bytes in text order, first lowest
    out = __builtin_bswap32(static_cast<std::uint32_t>(x));
    return true;
}

// Thirty-two hex digits held eight to a word as four values of eight digits each; false when any
// byte is not a hex digit. All sixteen bytes of two words at once where the processor has SSE2.
inline bool hex32(const std::uint64_t (&words)[4], std::uint32_t (&out)[4]) noexcept
{
#if defined(__SSE2__)
    const auto values = [](std::uint64_t first, std::uint64_t second, int& valid) {
        const __m128i c = _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first));
        // Signed compares: bytes above 0x7F are negative and fall in neither range.
        const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
        const __m128i digit =
            _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
        const __m128i letter =
            _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
        valid &= _mm_movemask_epi8(_mm_or_si128(digit, letter));
        const __m128i nibbles =
            _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
        // Each 16-bit lane holds two digits, the first in its low byte: 16 * first + second.
        return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(nibbles, 4), _mm_set1_epi16(0xF0)),
                            _mm_srli_epi16(nibbles, 8));
    };
    int valid = 0xFFFF;
    const __m128i bytes = _mm_packus_epi16(values(words[0], words[1], valid), values(words[2], words[3], valid));
    if (valid != 0xFFFF) {
        return false;
    }
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes));
    const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes, bytes)));
    out[0] = __builtin_bswap32(static_cast<std::uint32_t>(low));
    out[1] = __builtin_bswap32(static_cast<std::uint32_t>(low >> 32));
    out[2] = __builtin_bswap32(static_cast<std::uint32_t>(high));
    out[3] = __builtin_bswap32(static_cast<std::uint32_t>(high >> 32));
    return true;
#else
    return hex8(words[0], out[0]) & hex8(words[1], out[1]) & hex8(words[2], out[2]) & hex8(words[3], out[3]);
#endif
}

}  // namespace qv::wire::digit_words
