#include "qv_term_desktop/platform/idle_time.h"
#include "qv_term_desktop/platform/windows/idle_ticks.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(WindowsIdleTime, TicksSinceInputWrapModulo32Bits)
{
    using qv::platform::win::ticks_since;
    struct Case {
        std::uint32_t now;
        std::uint32_t last;
        std::uint32_t idle;
    };
    const Case cases[] = {
        {5000, 2000, 3000},
        {2000, 2000, 0},
        {0x00000010u, 0xFFFFFFF0u, 0x20},         // the counter wrapped after the input
        {0x00000000u, 0xFFFFFFFFu, 1},            // one tick across the wrap
        {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu},  // the longest idle the counter can tell
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ticks_since(c.now, c.last), c.idle) << c.now << " " << c.last;
    }
}

TEST(WindowsIdleTime, SystemIdleIsBoundedByTheTickCount)
{
    const auto idle = qv::platform::system_idle_ms();
    ASSERT_TRUE(idle.has_value());
    EXPECT_LE(*idle, 0xFFFFFFFFull);
}

}  // namespace
