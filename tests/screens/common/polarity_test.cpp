/*
 * Pins the colour chosen for a pair of direction words and the swap between the two pair
 * directions, where empty or unknown input falls back to one fixed result.
 */
#include "qv_term_desktop/screens/common/polarity.h"

#include <gtest/gtest.h>

using namespace qv::screens::common;

TEST(LevelsAndDirections, ColourAndInversion)
{
    EXPECT_EQ(level_color("long", ""), "#3b82f6");
    EXPECT_EQ(level_color("long", "long"), "#3b82f6");
    EXPECT_EQ(level_color("long", "short"), "#eab308");
    EXPECT_EQ(invert_direction("a_long_b_short"), "a_short_b_long");
    EXPECT_EQ(invert_direction("a_short_b_long"), "a_long_b_short");
    EXPECT_EQ(invert_direction(""), "a_long_b_short");
    EXPECT_EQ(invert_direction("sideways"), "a_long_b_short");
}
