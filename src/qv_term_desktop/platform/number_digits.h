#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::platform::detail {

// Room for the digits of any 64-bit number in any base from 2 up.
using DigitBuffer = std::array<char, 64>;

// The decimal or hexadecimal digits of a number, written into `room` without the C library's
// formatting, so that a fault handler can use it; the result points into `room`.
constexpr std::string_view number_digits(std::uint64_t value, unsigned base, DigitBuffer& room)
{
    std::size_t at = room.size();
    do {
        room[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && at > 0);
    return {room.data() + at, room.size() - at};
}

}  // namespace qv::platform::detail
