/*
 * Checks that number_digits turns unsigned 64-bit values into text in a given base, from zero up
 * to the largest value.
 */
#include "qv_term_desktop/platform/number_digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using qv::platform::detail::DigitBuffer;
using qv::platform::detail::number_digits;

TEST(NumberDigits, WritesEveryNumberWholeInItsBase)
{
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t value;
        unsigned base;
        std::string digits;
    };
    // The largest value in base 2 takes 64 digits, the most that can occur, and zero must give one
    // digit instead of empty text.
    const Case cases[] = {
        {0, 10, "0"},
        {0, 16, "0"},
        {7, 10, "7"},
        {1234567890, 10, "1234567890"},
        {0xdeadbeef, 16, "deadbeef"},
        {MAX, 10, "18446744073709551615"},
        {MAX, 16, "ffffffffffffffff"},
        {MAX, 2, std::string(64, '1')},
    };
    for (const Case& c : cases) {
        DigitBuffer room;
        // Filled beforehand, so a result reaching into unwritten room would show '#'.
        room.fill('#');
        EXPECT_EQ(number_digits(c.value, c.base, room), c.digits) << c.value << " in base " << c.base;
    }
}

}  // namespace
