/*
 * Checks when a large frame makes a heap trim due. Times are passed in by hand, so the interval's
 * edges are tested exactly and without waiting.
 */
#include "qv_term_desktop/runtime/process/heap_release.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::process;
using Clock = std::chrono::steady_clock;

TEST(HeapRelease, TrimsAfterALargeFrameAtMostOncePerInterval)
{
    ReleaseClock clock;
    const Clock::time_point t0{std::chrono::hours(1)};
    const std::chrono::milliseconds ms{1};
    EXPECT_FALSE(clock.due(LARGE_FRAME_BYTES - 1, t0)) << "a small frame never trims";
    EXPECT_TRUE(clock.due(LARGE_FRAME_BYTES, t0)) << "the first large frame trims";
    EXPECT_FALSE(clock.due(LARGE_FRAME_BYTES * 8, t0 + RELEASE_INTERVAL - ms));
    EXPECT_TRUE(clock.due(LARGE_FRAME_BYTES, t0 + RELEASE_INTERVAL));
    EXPECT_FALSE(clock.due(LARGE_FRAME_BYTES, t0 + RELEASE_INTERVAL)) << "one of two frames at once";
    // Small frames in between neither trim nor move the time of the last trim.
    EXPECT_FALSE(clock.due(1, t0 + RELEASE_INTERVAL * 3));
    // The last trim was at one interval, so two intervals is due again. Had the small frame at
    // three moved that time, this call would be refused.
    EXPECT_TRUE(clock.due(LARGE_FRAME_BYTES, t0 + RELEASE_INTERVAL * 2));
}

TEST(HeapRelease, AClockStartingNearZeroStillTrimsTheFirstFrame)
{
    ReleaseClock clock;
    // A last-trim time that simply began at zero would wrongly refuse this frame.
    EXPECT_TRUE(clock.due(LARGE_FRAME_BYTES, Clock::time_point{}));
    EXPECT_FALSE(clock.due(LARGE_FRAME_BYTES, Clock::time_point{} + RELEASE_INTERVAL / 2));
}
