#pragma once

#include <cstdint>

namespace qv::platform::win {

// Milliseconds from the last input's tick to now on the 32-bit tick counter, which wraps after
// about 49.7 days: unsigned subtraction modulo 2^32 stays right across one wrap.
constexpr std::uint32_t ticks_since(std::uint32_t now, std::uint32_t last_input)
{
    return now - last_input;
}

}  // namespace qv::platform::win
