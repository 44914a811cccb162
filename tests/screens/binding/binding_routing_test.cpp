/*
 * Checks how route_charts shares out level fills, average lines and reference lines between the
 * entry and the exit chart. input_of builds one input with five fills over both polarities, and
 * each test varies the show mode, the preferences or the active polarity and compares the
 * resulting plan. keys reduces fills to side and index, so both the choice and the order of levels
 * are checked.
 */
#include "qv_term_desktop/screens/binding/binding_routing.h"

#include "support/gtest_printers.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::screens::binding {
namespace {

using contracts::BindingPairBlock;
using contracts::PairLegView;
using contracts::PositionSide;

// The polarity says which leg is short. open_position() has leg a short and leg b long, so it
// agrees with this one, which input_of also makes active.
constexpr const char* CONV = "a_short_b_long";
constexpr const char* DIV = "a_long_b_short";

// The spread is a fraction, not a percentage: "0.004" comes out as 0.400% in a label.
LevelFillView fill(std::int64_t idx, const char* side, const char* polarity, const char* gross)
{
    LevelFillView f;
    f.idx = idx;
    f.side = wire::OpenEnum<contracts::FillSide>::from_text(side);
    f.polarity = contracts::LevelPolarity::from_text(polarity);
    f.spread_gross = Decimal::from_string(std::string_view(gross));
    f.spread_net = f.spread_gross;
    f.lot_base = Decimal(1);
    return f;
}

std::vector<std::pair<QString, std::int64_t>> keys(const QList<LevelFillView>& fills)
{
    std::vector<std::pair<QString, std::int64_t>> out;
    for (const auto& f : fills) {
        out.emplace_back(f.side.text(), f.idx);
    }
    return out;
}

BindingPositionView open_position()
{
    PairLegView a;
    a.side = PositionSide::short_;
    // Current volume equals entry volume, so nothing of the position is closed yet.
    a.entry_volume_base = Decimal(1);
    a.current_volume_base = Decimal(1);
    PairLegView b = a;
    b.side = PositionSide::long_;
    BindingPairBlock block;
    block.leg_a = a;
    block.leg_b = b;
    block.entry_spread_pct = Decimal::from_string("0.5");
    block.exit_spread_pct = Decimal::from_string("0.2");
    BindingPositionView view;
    view.blocks = {block};
    return view;
}

RouteInput input_of(const QString& show, const BindingPositionView* position)
{
    RouteInput input;
    // With the first polarity active, fills 0, 1 and 2 belong to the plan, and 3 and 4 have to be
    // filtered out.
    input.fills = {fill(0, "entry", CONV, "0.004"), fill(1, "entry", CONV, "0.006"), fill(2, "exit", CONV, "0.001"),
                   fill(3, "entry", DIV, "0.002"), fill(4, "exit", DIV, "0.009")};
    // Only the pointer is stored, so the caller's position must live as long as the input; the
    // tests keep it in a local variable.
    input.position = position;
    input.active = QString::fromLatin1(CONV);
    input.show = show;
    // Hands back the suggested colour, so the colours in the plan are the defaults that
    // route_charts picks.
    input.level_color = [](std::int64_t, const QString& fallback) { return fallback; };
    input.avg_entry_color = QStringLiteral("#00ff00");
    return input;
}

TEST(BindingRouting, CombinedPutsEverythingOnTheEntryChart)
{
    const auto position = open_position();
    const RoutePlan plan = route_charts(input_of(QStringLiteral("combined"), &position));
    using Keys = std::vector<std::pair<QString, std::int64_t>>;
    EXPECT_EQ(keys(plan.entry.levels.fills),
              (Keys{{QStringLiteral("entry"), 0}, {QStringLiteral("entry"), 1}, {QStringLiteral("exit"), 2}}));
    EXPECT_TRUE(plan.entry.levels.by_side);
    // Ranks run center-out per side, as the levels panel counts them.
    EXPECT_EQ(plan.entry.levels.side_ranks.at({QStringLiteral("entry"), 0}), 1);
    // The smaller spread ranks first: 0.004 is 1 and 0.006 is 2. The exit side starts again at 1,
    // which is why the ranks are keyed by side as well as index.
    EXPECT_EQ(plan.entry.levels.side_ranks.at({QStringLiteral("entry"), 1}), 2);
    EXPECT_EQ(plan.entry.levels.side_ranks.at({QStringLiteral("exit"), 2}), 1);
    EXPECT_TRUE(plan.entry.avg_entry);
    EXPECT_TRUE(plan.entry.avg_exit);
    EXPECT_TRUE(plan.exit.levels.fills.isEmpty());
    // The unused exit chart still carries the active polarity as its reference.
    EXPECT_EQ(plan.exit.levels.reference, QString::fromLatin1(CONV));
    EXPECT_FALSE(plan.exit.avg_entry);
    EXPECT_FALSE(plan.exit.avg_exit);
    EXPECT_TRUE(plan.exit_refs.isEmpty());
}

TEST(BindingRouting, SplitModesDrawEntryReferencesOnTheExitChart)
{
    const auto position = open_position();
    // The three modes must give the same plan.
    for (const char* show : {"both", "entry", "exit"}) {
        SCOPED_TRACE(show);
        const RoutePlan plan = route_charts(input_of(QString::fromLatin1(show), &position));
        using Keys = std::vector<std::pair<QString, std::int64_t>>;
        EXPECT_EQ(keys(plan.entry.levels.fills), (Keys{{QStringLiteral("entry"), 0}, {QStringLiteral("entry"), 1}}));
        EXPECT_EQ(keys(plan.exit.levels.fills), (Keys{{QStringLiteral("exit"), 2}}));
        // Each chart holds a single side here, so ranks are looked up by index alone.
        EXPECT_FALSE(plan.entry.levels.by_side);
        EXPECT_EQ(plan.entry.levels.index_ranks.at(1), 2);
        EXPECT_TRUE(plan.entry.avg_entry);
        EXPECT_FALSE(plan.entry.avg_exit);
        EXPECT_TRUE(plan.exit.avg_exit);
        // Two entry levels and the average entry line. The assertion guards the indexing that
        // follows.
        ASSERT_EQ(plan.exit_refs.size(), 3);
        EXPECT_EQ(plan.exit_refs[0].key, QStringLiteral("entry-0"));
        EXPECT_EQ(plan.exit_refs[0].label, QStringLiteral("Entry 1 · 0.400%"));
        // The gross spread times 100: 0.004 becomes 0.4, and the label shows it with three
        // decimals.
        EXPECT_DOUBLE_EQ(plan.exit_refs[0].value_pct, 0.4);
        EXPECT_EQ(plan.exit_refs[0].color, QStringLiteral("#3b82f6"));
        EXPECT_EQ(plan.exit_refs[0].role, QStringLiteral("level_entry"));
        EXPECT_EQ(plan.exit_refs[2].key, QStringLiteral("avg-entry"));
        EXPECT_EQ(plan.exit_refs[2].role, QStringLiteral("avg_entry"));
        EXPECT_EQ(plan.exit_refs[2].color, QStringLiteral("#00ff00"));
    }
}

TEST(BindingRouting, PreferencesAndNoPolarityYet)
{
    const auto position = open_position();
    auto input = input_of(QStringLiteral("both"), &position);
    input.show_avg_entry = false;
    const RoutePlan off = route_charts(input);
    EXPECT_FALSE(off.entry.avg_entry);
    EXPECT_EQ(off.exit_refs.size(), 2);  // no average reference without the average entry line
    EXPECT_TRUE(off.exit.avg_exit);

    // Before the first detail every level is drawn, unfiltered and unmirrored.
    input.active.clear();
    const RoutePlan early = route_charts(input);
    // With no active polarity both kinds pass: entries 0, 1 and 3, exits 2 and 4. Filtering on an
    // empty polarity would leave the charts blank.
    EXPECT_EQ(early.entry.levels.fills.size(), 3);
    EXPECT_EQ(early.exit.levels.fills.size(), 2);
    EXPECT_TRUE(early.entry.levels.reference.isEmpty());

    // The same input gives an equal plan, which the screen uses to skip redrawing.
    EXPECT_EQ(route_charts(input), early);
}

}  // namespace
}  // namespace qv::screens::binding
