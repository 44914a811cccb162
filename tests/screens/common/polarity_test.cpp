#include "qv_term_desktop/screens/common/polarity.h"

#include <gtest/gtest.h>

using namespace qv::screens::common;
using qv::contracts::LevelPolarity;

TEST(LevelsAndDirections, ColourAndInversion)
{
    const auto pol = [](const char* text) { return LevelPolarity::from_text(text); };
    EXPECT_EQ(level_color(pol("long"), pol("")), "#3b82f6");
    EXPECT_EQ(level_color(pol("long"), pol("long")), "#3b82f6");
    EXPECT_EQ(level_color(pol("long"), pol("short")), "#eab308");
    EXPECT_EQ(invert_direction("a_long_b_short"), "a_short_b_long");
    EXPECT_EQ(invert_direction("a_short_b_long"), "a_long_b_short");
    EXPECT_EQ(invert_direction(""), "a_long_b_short");
    EXPECT_EQ(invert_direction("sideways"), "a_long_b_short");
}
