/*
 * Checks the colour-and-opacity value through tables of inputs and expected results: reading hex
 * text, scaling the opacity, converting to and from HSV, and the JSON record. Colours come out as
 * lower-case #rrggbb whichever way they were made, so the tests can compare them as plain strings.
 */
#include "qv_term_desktop/kit/widgets/swatch.h"

#include "support/gtest_printers.h"

#include <gtest/gtest.h>

using namespace qv::widgets;

TEST(Swatch, ParseHexAcceptsSixOrThreeDigitsOnly)
{
    // Three digits are doubled one by one, so ABC gives #aabbcc. Blanks are dropped around the
    // text but not within it, and at most one # may lead.
    const struct {
        const char* text;
        std::optional<QString> expected;
    } cases[] = {
        {"#8b5cf6", QStringLiteral("#8b5cf6")},
        {"8B5CF6", QStringLiteral("#8b5cf6")},
        {"  #8b5CF6 \t", QStringLiteral("#8b5cf6")},
        {"ABC", QStringLiteral("#aabbcc")},
        {"#0f0", QStringLiteral("#00ff00")},
        {"#12345", std::nullopt},
        {"1234567", std::nullopt},
        {"#ggg000", std::nullopt},
        {"##123456", std::nullopt},
        {"# 123456", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(Swatch, OpacityOn255ScaleRoundsHalvesToEven)
{
    // 30 % is 76.5 and 70 % is 178.5: rounding halves away from zero would give 77 and 179.
    const std::pair<int, int> cases[] = {{10, 26},   {30, 76}, {50, 128}, {70, 178}, {90, 230},
                                         {100, 255}, {0, 0},   {-20, 0},  {400, 255}};
    // To even can also mean up: 10 % is 25.5 and gives 26, 50 % is 127.5 and gives 128.
    // Percentages outside 0 to 100 stop at 0 and 255.
    for (const auto& [alpha, expected] : cases)
        EXPECT_EQ((Swatch{QStringLiteral("#000000"), alpha}.alpha255()), expected) << alpha;
}

TEST(Swatch, HsvConversions)
{
    // The hue is a fraction of the full circle, so green sits at one third and blue at two. It is
    // clamped, not wrapped: -0.5 becomes 0 and gives red, where wrapping to 0.5 would give cyan.
    const struct {
        double h, s, v;
        const char* color;
    } forward[] = {
        {0.0, 1.0, 1.0, "#ff0000"},
        {1.0, 1.0, 1.0, "#ff0000"},  // a hue of 1 is red again
        {1.0 / 3, 1.0, 1.0, "#00ff00"},
        {2.0 / 3, 1.0, 1.0, "#0000ff"},
        {0.5, 0.0, 0.0, "#000000"},
        {0.5, 0.0, 1.0, "#ffffff"},
        {-0.5, 2.0, 1.5, "#ff0000"},  // each input clamped to 0..1
        // Channels that land on x.5 round to the even neighbour: 76.5 -> 76, 178.5 -> 178.
        {0.0, 0.0, 0.3, "#4c4c4c"},
        {0.0, 0.0, 0.7, "#b2b2b2"},
    };
    for (const auto& c : forward) EXPECT_EQ(from_hsv(c.h, c.s, c.v), QString::fromLatin1(c.color)) << c.color;

    // The way back must hit the same hex digits, so the HSV values need enough precision for each
    // channel to round to where it began. The grey has no hue of its own and must survive too.
    for (const char* color : {"#3b82f6", "#ef4444", "#22c55e", "#c9c9c9", "#8b5cf6"}) {
        const Hsv hsv = to_hsv(QString::fromLatin1(color));
        EXPECT_EQ(from_hsv(hsv.h, hsv.s, hsv.v), QString::fromLatin1(color)) << "round trip " << color;
    }
    const Hsv blue = to_hsv(u"#0000ff");
    EXPECT_DOUBLE_EQ(blue.h, 2.0 / 3);
    EXPECT_DOUBLE_EQ(blue.s, 1.0);
    EXPECT_DOUBLE_EQ(blue.v, 1.0);
    // Text that is no colour gives three zeros instead of an error.
    const Hsv junk = to_hsv(u"not a colour");
    EXPECT_EQ(junk.h + junk.s + junk.v, 0.0);
}

TEST(Swatch, RecordsReadWithClampsAndDefaults)
{
    using qv::wire::Json;
    // A record's opacity is held to 10..100, so 5 becomes 10 and 150 becomes 100. Whole numbers
    // far beyond an int must still land on the nearer limit, which a plain narrowing cast would
    // not ensure. A string or a fraction counts as no opacity and gives 100, while a bad or absent
    // colour yields no swatch at all.
    const struct {
        const char* json;
        std::optional<Swatch> expected;
    } cases[] = {
        {R"({"color": "#AABBCC", "alpha": 40})", Swatch{QStringLiteral("#aabbcc"), 40}},
        {R"({"color": "abc", "alpha": 5})", Swatch{QStringLiteral("#aabbcc"), 10}},
        {R"({"color": "#aabbcc", "alpha": 150})", Swatch{QStringLiteral("#aabbcc"), 100}},
        {R"({"color": "#aabbcc", "alpha": 1e30})", Swatch{QStringLiteral("#aabbcc"), 100}},
        {R"({"color": "#aabbcc", "alpha": 18446744073709551615})", Swatch{QStringLiteral("#aabbcc"), 100}},
        {R"({"color": "#aabbcc", "alpha": -9223372036854775808})", Swatch{QStringLiteral("#aabbcc"), 10}},
        {R"({"color": "#aabbcc"})", Swatch{QStringLiteral("#aabbcc"), 100}},
        {R"({"color": "#aabbcc", "alpha": "50"})", Swatch{QStringLiteral("#aabbcc"), 100}},
        {R"({"color": "#aabbcc", "alpha": 50.5})", Swatch{QStringLiteral("#aabbcc"), 100}},
        {R"({"color": "#aabbc", "alpha": 50})", std::nullopt},
        {R"({"color": 123456})", std::nullopt},
        {R"({"alpha": 50})", std::nullopt},
        {R"(["#aabbcc", 50])", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = from_record(Json::parse(c.json));
        // Stops the test on a mismatch, because reading an empty expected value below would be
        // undefined.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.json;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.json;
        }
    }
    // The exact text is compared, so the key order and the lack of spaces are part of what is
    // checked.
    EXPECT_EQ(to_record(Swatch{QStringLiteral("#112233"), 40}).dump(), R"({"color":"#112233","alpha":40})");
}
