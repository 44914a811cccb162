/*
 * Tests the palette data and the functions on it: looking up names, cycling, mixing colours,
 * deriving chart colours and building banner sheets. The active palette is shared by the whole
 * process, and colors() reads it, with LEGACY as the fallback while none is set. The banner
 * functions tint against that active palette, so their test sets it first. The other tests work on
 * palettes passed or named directly.
 */
#include "qv_term_desktop/kit/design/tokens.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace qv::design {
namespace {

TEST(DesignTokens, NothingIsActiveBeforeTheDesignLayerIsApplied)
{
    // Once set, a palette can't be unset, so this state can only be seen before another test in
    // the process has applied one.
    if (active()) GTEST_SKIP() << "a palette was applied earlier in this process";
    EXPECT_EQ(colors().name, QStringLiteral("legacy"));
    EXPECT_EQ(colors().bg, LEGACY.bg);
}

TEST(DesignTokens, ResolveMapsCurrentEarlierAndUnknownNames)
{
    // Matching is exact: INK in capitals counts as unknown and reaches ink only as the fallback.
    // LEGACY can't be chosen by name either, so legacy ends at ink too.
    const std::pair<const char*, const char*> cases[] = {
        {"ink", "ink"},       {"linen", "linen"}, {"sand", "sand"},    {"coal", "ink"},
        {"coal-safe", "ink"}, {"paper", "linen"}, {"day", "linen"},    {"legacy", "ink"},
        {"", "ink"},          {"INK", "ink"},     {"midnight", "ink"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(resolve(QString::fromLatin1(name)).name, QLatin1String(expected)) << name;
    }
}

// The name is resolved before the step is taken: paper becomes linen, whose successor is sand. An
// unknown name counts as ink and so gives linen.
TEST(DesignTokens, NextPaletteFollowsTheCycleAfterResolving)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ink", "linen"},  {"linen", "sand"}, {"sand", "ink"},
        {"paper", "sand"}, {"coal", "linen"}, {"whatever", "linen"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(next_palette(QString::fromLatin1(name)).name, QLatin1String(expected)) << name;
    }
}

TEST(DesignTokens, MixRoundsHalvesToEvenAndClampsTheWeight)
{
    struct Case {
        const char* color;
        const char* ground;
        double weight;
        const char* expected;
    };
    // Each channel is color * weight + ground * (1 - weight). For #EAB308 over black at 0.16 that
    // is 234 * 0.16 = 37.44, 179 * 0.16 = 28.64 and 8 * 0.16 = 1.28, rounded to 37, 29 and 1, or
    // #251d01.
    const Case cases[] = {
        {"#ffffff", "#000000", 0.5, "#808080"},   // 127.5 -> 128
        {"#050505", "#000000", 0.5, "#020202"},   // 2.5 -> 2
        {"#070707", "#000000", 0.5, "#040404"},   // 3.5 -> 4
        {"#123456", "#abcdef", 1.5, "#123456"},   // weight above 1 keeps the colour
        {"#123456", "#abcdef", -1.0, "#abcdef"},  // weight below 0 keeps the ground
        {"#EAB308", "#000000", 0.16, "#251d01"},  // upper-case input, lower-case output
        {"#ef4444", "#0a0a0a", 0.0, "#0a0a0a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mix(QString::fromLatin1(c.color), QString::fromLatin1(c.ground), c.weight), QLatin1String(c.expected))
            << c.color << " over " << c.ground << " at " << c.weight;
    }
}

TEST(DesignTokens, ChartColoursComeFromThePalette)
{
    const ChartColors ink = INK.chart();
    EXPECT_EQ(ink.plate_rgba, (std::array<int, 4>{0, 0, 0, 200}));
    EXPECT_EQ(ink.plot_bg_overlay, QStringLiteral("rgba(0, 0, 0, 0.55)"));
    EXPECT_EQ(ink.plot_bg, INK.bg);
    EXPECT_EQ(ink.up, INK.profit);
    EXPECT_EQ(ink.down, INK.loss);
    EXPECT_EQ(ink.axis, INK.text_faint);
    EXPECT_EQ(ink.grid, INK.border);

    const ChartColors linen = LINEN.chart();
    // The plate and the overlay share the same three channels but not the opacity: the plate's
    // alpha is 200 of 255, the overlay's 0.62 is a fraction.
    EXPECT_EQ(linen.plate_rgba, (std::array<int, 4>{247, 246, 243, 200}));
    EXPECT_EQ(LINEN.plot_bg_overlay(), QStringLiteral("rgba(247, 246, 243, 0.62)"));
}

TEST(DesignTokens, EveryPaletteColourIsLowerCaseHexAndReachableByRole)
{
    static const QRegularExpression hex(QStringLiteral("^#[0-9a-f]{6}$"));
    for (const Palette* p : {&INK, &LINEN, &SAND, &LEGACY}) {
        // An assertion, because a shorter list would let the loop below pass with roles left
        // unchecked.
        ASSERT_EQ(Palette::role_names().size(), 20);
        for (const QString& role : Palette::role_names()) {
            EXPECT_TRUE(hex.match(p->role(role)).hasMatch()) << p->name.toStdString() << " " << role.toStdString();
        }
    }
    EXPECT_EQ(INK.role(u"text_muted"), QStringLiteral("#a6a6a6"));
    EXPECT_EQ(SAND.role(u"loss_soft"), QStringLiteral("#9e4d43"));
    // An unknown role gives the text colour and no error, so a misspelt role goes unnoticed unless
    // is_role is asked first.
    EXPECT_EQ(INK.role(u"no_such_role"), INK.text);
    // A palette has a name, but it is not a colour and so not a role.
    EXPECT_FALSE(Palette::is_role(u"name"));
}

TEST(DesignTokens, AccentContrastsByConstructionInTheSelectablePalettes)
{
    for (const Palette& p : palettes()) {
        // Text on the accent takes the canvas colour, so the accent has to stand out from the
        // background for both uses. LEGACY is not in palettes() and is not held to this.
        EXPECT_EQ(p.accent_text, p.bg) << p.name.toStdString();
    }
    ASSERT_EQ(palettes().size(), 3);
    EXPECT_EQ(palettes()[0].name, QStringLiteral("ink"));
    EXPECT_EQ(palettes()[2].name, QStringLiteral("sand"));
    // Unlike resolve, this lookup has no fallback: a name outside the selectable palettes gives
    // null, which the caller must handle.
    EXPECT_EQ(find_palette(u"legacy"), nullptr);
}

TEST(DesignTokens, FontStacksQuoteTheFamily)
{
    EXPECT_EQ(TYPE.ui_stack(), QStringLiteral("\"Inter\", Segoe UI, sans-serif"));
    EXPECT_EQ(TYPE.mono_stack(), QStringLiteral("\"JetBrains Mono\", Cascadia Mono, Consolas, monospace"));
    EXPECT_TRUE(TYPE.brand_stack().startsWith(QStringLiteral("\"Unbounded\", ")));
}

TEST(DesignTokens, SetActiveKeepsPointersValidAcrossSwitches)
{
    set_active(&INK);
    const Palette* first = active();
    ASSERT_NE(first, nullptr);
    Palette custom = SAND;
    custom.name = QStringLiteral("custom");
    set_active(&custom);
    EXPECT_EQ(colors().name, QStringLiteral("custom"));
    EXPECT_EQ(first->name, QStringLiteral("ink"));  // still readable after the switch
    // A null argument is ignored, so code that has once seen an active palette may go on relying
    // on one.
    set_active(nullptr);                            // never resets to null
    EXPECT_EQ(active()->name, QStringLiteral("custom"));
    // custom ends with this test, so a lasting palette is made active again for those that follow.
    set_active(&INK);
    // Choosing INK again yields the same address as the first time, not just an equal palette.
    EXPECT_EQ(active(), first);
}

TEST(DesignTokens, BannerSheetsTintTheCanvas)
{
    set_active(&INK);
    const QString label = banner_qss(INK.warn);
    // The fill is 16 % of the warning colour over the canvas, while the left edge below keeps it
    // at full strength.
    EXPECT_TRUE(label.contains(QStringLiteral("background: ") + mix(INK.warn, INK.bg, 0.16)));
    EXPECT_TRUE(label.contains(QStringLiteral("border-left: 3px solid #eab308")));
    EXPECT_TRUE(label.contains(QStringLiteral("padding: 5px 10px")));
    const QString frame = banner_frame_qss(INK.loss, u"lockBanner");
    EXPECT_TRUE(frame.contains(QStringLiteral("QFrame#lockBanner {")));
    // The child selector limits the transparent background to labels directly inside this frame,
    // so the frame's tint shows through them.
    EXPECT_TRUE(frame.contains(QStringLiteral("QFrame#lockBanner > QLabel { background: transparent;")));
    // Mixed over surface and not over bg as the banners are, and with a slightly higher weight.
    EXPECT_EQ(external_row_bg(), mix(INK.warn, INK.surface, 0.18));
}

}  // namespace
}  // namespace qv::design
