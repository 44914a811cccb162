/*
 * Checks the free functions behind the levels screen with hand-built levels and exact decimals,
 * without a panel, server or event loop. Spreads enter as fractions and come out in texts as
 * percent, so 0.006 reads 0.6. The polarity and side of a level decide in which direction its
 * spread is crossed, and this in turn decides which levels are nearest to the centre for sorting,
 * ranking and the net range. Lots, limits and steps are tested for missing, zero and negative
 * values as well as for ordinary ones.
 */
#include "qv_term_desktop/screens/levels/levels_rules.h"

#include "qv_term_desktop/kit/design/tokens.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::screens::levels {
namespace {

// Parsed from text to stay exact: the rounding cases need true ties such as 0.125, and the other
// tests compare results for equality.
Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// Limit, filled amount and the sliding fields stay at their defaults, so a test sets only what its
// rule looks at. The net is 0 unless given.
LevelFillView fill(std::int64_t idx, const char* side, const char* polarity, const char* gross, const char* net = "0")
{
    LevelFillView f;
    f.idx = idx;
    f.side = wire::OpenEnum<contracts::FillSide>::from_text(side);
    f.polarity = contracts::LevelPolarity::from_text(polarity);
    f.spread_gross = dec(gross);
    f.spread_net = dec(net);
    return f;
}

// Reduces levels to their indexes, so that a failed order check prints short lists.
std::vector<std::int64_t> idxs(const QList<LevelFillView>& fills)
{
    std::vector<std::int64_t> out;
    for (const auto& f : fills) {
        out.push_back(f.idx);
    }
    return out;
}

constexpr const char* CONV = "a_short_b_long";
constexpr const char* DIV = "a_long_b_short";

TEST(LevelsModel, PercentTextsRoundHalfToEvenAndSignOnlyNonZero)
{
    struct Case {
        const char* fraction;
        const char* plain;
        const char* sign;
    };
    // 0.00125 is 0.125 percent, a tie that goes to the even 0.12, while 0.135 goes to 0.14. A
    // value that rounds away keeps its minus in pct2, as in -0.004 to "-0", but signed_pct2 shows
    // a bare 0 for it.
    const std::vector<Case> cases = {
        {"0.00125", "0.12", "+0.12"},
        {"0.00135", "0.14", "+0.14"},
        {"0.006", "0.6", "+0.6"},
        {"-0.001", "-0.1", "-0.1"},
        {"0.00004", "0", "0"},
        {"-0.00004", "-0", "0"},
        {"0", "0", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pct2(dec(c.fraction)), QString::fromLatin1(c.plain)) << c.fraction;
        EXPECT_EQ(signed_pct2(dec(c.fraction)), QString::fromLatin1(c.sign)) << c.fraction;
    }
    // The two conversions undo each other: one multiplies by 100, the other divides by it.
    EXPECT_EQ(pct(dec("0.0123")), dec("1.23"));
    EXPECT_EQ(fraction(dec("1.23")), dec("0.0123"));
}

TEST(LevelsModel, ModesAndWhenFilledChoices)
{
    const auto modes = mode_options();
    ASSERT_EQ(modes.size(), 3);
    // Each option pairs the short label with the value that goes to the service, so the second
    // half must keep its exact spelling.
    EXPECT_EQ(modes[0], std::make_pair(QStringLiteral("CRS"), QStringLiteral("crossing")));
    EXPECT_EQ(modes[1], std::make_pair(QStringLiteral("HLD"), QStringLiteral("while_holds")));
    EXPECT_EQ(modes[2], std::make_pair(QStringLiteral("ONE"), QStringLiteral("once")));
    EXPECT_EQ(mode_item_title(u"once"), QStringLiteral("Only once"));
    EXPECT_TRUE(mode_info_html().startsWith(u"<b>CRS — Crossing</b><br>The lot is filled only"));
    // Two separators mean three paragraphs, one for each mode.
    EXPECT_EQ(mode_info_html().count(u"<br><br>"), 2);

    LevelFillView f;
    // The match is exact and case-sensitive: "DISARM" is not recognised and falls back to keep.
    for (const auto& [given, seen] : std::vector<std::pair<const char*, const char*>>{
             {"disarm", "disarm"}, {"keep", "keep"}, {"DISARM", "keep"}, {"", "keep"}}) {
        f.on_full = wire::OpenEnum<contracts::FillOnFull>::from_text(given);
        EXPECT_EQ(on_full_of(f), QString::fromLatin1(seen)) << given;
    }
}

TEST(LevelsModel, StatusTextOnlyRangeExitLevelsWaitOrShowTheFloorClamp)
{
    auto entry = fill(1, "entry", CONV, "0.005", "0.0031");
    // The sliding and waiting flags have a meaning only on exit levels. If they counted here, the
    // status would be "awaiting position" instead of the net.
    entry.sliding = true;  // ignored on an entry level
    entry.awaiting_entry = true;
    EXPECT_EQ(status_label(entry), QStringLiteral("net 0.31%"));
    EXPECT_FALSE(is_sliding(entry));

    auto range = fill(2, "exit", CONV, "0", "0.002");
    range.sliding = true;
    range.awaiting_entry = true;
    // Waiting replaces the net altogether, while the floor clamp below is only appended to it.
    EXPECT_EQ(status_label(range), QStringLiteral("awaiting position"));
    range.awaiting_entry = false;
    range.clamped_by_floor = true;
    EXPECT_EQ(status_label(range), QStringLiteral("net 0.2% · floor-clamped"));
    // No range has been set yet, which reads as 0 percent.
    EXPECT_EQ(range_pct(range), Decimal(0));
    range.range_from_entry = dec("0.015");
    EXPECT_EQ(range_pct(range), dec("1.5"));
}

TEST(LevelsModel, FillTextAndLimitMultiples)
{
    auto f = fill(1, "entry", CONV, "0.005");
    // Without a filled amount and a limit there is no text at all.
    EXPECT_EQ(fill_label(f), QString());
    f.filled_base = dec("1.500");
    f.limit_base = dec("3.0");
    // Trailing zeros are dropped: 1.500 becomes 1.5 and 3.0 becomes 3.
    EXPECT_EQ(fill_label(f), QStringLiteral("filled 1.5/3"));

    // The multiple and the limit convert both ways through the lot: 0.5 × 3 = 1.5 and 1.5 / 0.5 =
    // 3. A lot of zero or less, or a missing limit, gives 0.
    EXPECT_EQ(limit_from_mult(dec("0.5"), dec("3")), dec("1.5"));
    EXPECT_EQ(mult_from_limit(dec("0.5"), dec("1.5")), dec("3"));
    EXPECT_EQ(mult_from_limit(dec("0"), dec("5")), Decimal(0));  // no division by zero
    EXPECT_EQ(mult_from_limit(dec("-1"), dec("5")), Decimal(0));
    EXPECT_EQ(mult_from_limit(dec("2"), std::nullopt), Decimal(0));
}

TEST(LevelsModel, BindingMinimumAndStepAreInDisplayUnits)
{
    // Without a binding the minimum is 0 and there is no step, so callers may pass null.
    EXPECT_EQ(binding_min_step(nullptr).minimum, Decimal(0));
    EXPECT_FALSE(binding_min_step(nullptr).step);

    contracts::BindingDetail b;
    b.min_order_base_a = dec("1000");
    b.min_order_base_b = dec("2000");
    contracts::BindingLeg a;
    a.step_base = dec("1");
    a.base_multiplier = dec("1000");  // 1 unit of A is 1000 of the asset
    contracts::BindingLeg bl;
    bl.step_base = dec("0.001");
    b.leg_a = a;
    b.leg_b = bl;
    // The larger of the two minimum orders counts, since both legs have to accept the lot. A's
    // step of 1 is 1000 config units after its multiplier, and a common step has to fit both legs.
    const MinStep ms = binding_min_step(&b);
    EXPECT_EQ(ms.minimum, dec("2"));  // 2000 config units / 1000
    ASSERT_TRUE(ms.step);
    EXPECT_EQ(*ms.step, dec("1"));  // lcm(1000, 0.001) = 1000 config units

    // A step known for one leg only gives no common step, rather than the step of the other leg.
    b.leg_b->step_base.reset();
    EXPECT_FALSE(binding_min_step(&b).step);
    b.leg_b.reset();  // a missing leg counts multiplier 1 and has no step
    EXPECT_EQ(binding_min_step(&b).minimum, dec("2"));
}

// The checks run in a fixed order and stop at the first finding, so a level reports one issue even
// when several apply. A case without a kind expects no issue.
TEST(LevelsModel, LevelIssueFirstFindingWins)
{
    struct Case {
        const char* name;
        const char* lot;
        std::optional<const char*> limit;
        const char* minimum;
        std::optional<const char*> step;
        std::optional<const char*> kind;
        const char* text;
    };
    // In the second case the limit of 0.05 is also below the lot of 0.1, yet only the minimum is
    // reported. Steps round halves up, unlike the percent texts: 1.25 / 0.5 = 2.5 goes to 3,
    // giving 1.5, and 5 / 2 = 2.5 goes to 3, giving 6. With a lot of zero the minimum is not
    // applied.
    const std::vector<Case> cases = {
        {"clean", "1", "3", "0.5", "0.5", std::nullopt, ""},
        {"below the minimum beats the limit", "0.1", "0.05", "0.5", std::nullopt, "min",
         "The lot is below the minimum order size; increase the lot to at least 0.5"},
        {"lot off the step", "0.7", std::nullopt, "0", "0.5", "lot_step",
         "Lots must be multiples of 0.5. Recommended: round to 0.5"},
        {"limit below the lot", "2", "1", "0", std::nullopt, "limit",
         "Level limit is below the lot — won't fit even one lot"},
        {"limit off the step, halves up", "1", "1.25", "0", "0.5", "limit_step",
         "Limit must be a multiple of 0.5. Recommended: round to 1.5"},
        {"zero lot checks the limit against the step only", "0", "5", "1", "2", "limit_step",
         "Limit must be a multiple of 2. Recommended: round to 6"},
        {"zero lot, limit on the step", "0", "4", "1", "2", std::nullopt, ""},
        {"a zero limit counts as none", "2", "0", "0", "0.5", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto issue = level_issue(dec(c.lot), c.limit ? std::optional(dec(*c.limit)) : std::nullopt,
                                       dec(c.minimum), c.step ? std::optional(dec(*c.step)) : std::nullopt);
        if (!c.kind) {
            // The streamed text is evaluated only when the expectation fails, and then the issue
            // holds a value.
            EXPECT_FALSE(issue) << issue->text.toStdString();
            continue;
        }
        ASSERT_TRUE(issue);
        EXPECT_EQ(issue->kind, QString::fromLatin1(*c.kind));
        EXPECT_EQ(issue->text, QString::fromUtf8(c.text));
    }
}

TEST(LevelsModel, CenterOutOrderAndRanks)
{
    // Two levels share 0.004 and are given with the higher index first, so the result shows that
    // ties are ordered by index and not by input order.
    const QList<LevelFillView> conv_entries = {fill(3, "entry", CONV, "0.006"), fill(5, "entry", CONV, "0.004"),
                                               fill(2, "entry", CONV, "0.004")};
    EXPECT_EQ(idxs(center_out_sorted(conv_entries)), (std::vector<std::int64_t>{2, 5, 3}));

    QList<LevelFillView> conv_exits = conv_entries;
    for (auto& f : conv_exits) {
        f.side = contracts::FillSide::exit;
    }
    // Exits run from the highest gross down, but the tie is still ordered by rising index: 2 comes
    // before 5.
    EXPECT_EQ(idxs(center_out_sorted(conv_exits)), (std::vector<std::int64_t>{3, 2, 5}));

    // Divergence flips both sides.
    QList<LevelFillView> div_entries = conv_entries;
    for (auto& f : div_entries) {
        f.polarity = contracts::LevelPolarity::from_text(DIV);
    }
    EXPECT_EQ(idxs(center_out_sorted(div_entries)), (std::vector<std::int64_t>{3, 2, 5}));
    EXPECT_FALSE(crossed_downward(fill(0, "exit", DIV, "0")));
    EXPECT_TRUE(crossed_downward(fill(0, "entry", DIV, "0")));

    // Ranks start at 1 and follow the sorted order. Levels with equal gross get ranks of their
    // own, 1 and 2, rather than sharing one.
    EXPECT_EQ(center_out_ranks(conv_entries), (std::map<std::int64_t, int>{{2, 1}, {5, 2}, {3, 3}}));
    EXPECT_TRUE(center_out_ranks({}).empty());
}

TEST(LevelsModel, NetRangeNeedsBothSides)
{
    // Divergence: exit gross − entry gross − 2 × (entry gross − entry net) of the nearest levels.
    const QList<LevelFillView> div = {fill(0, "entry", DIV, "0.002", "0.001"), fill(1, "entry", DIV, "0.001", "0"),
                                      fill(0, "exit", DIV, "0.010", "0.009"), fill(1, "exit", DIV, "0.02", "0.01")};
    // Nearest divergence entry is the highest gross (crossed downward): 0.002.
    EXPECT_EQ(range_net(div), dec("0.006"));

    const QList<LevelFillView> conv = {fill(0, "entry", CONV, "0.006", "0.004"),
                                       fill(0, "exit", CONV, "0.007", "0.005")};
    // Convergence is not computed like divergence: the formula above would give 0.007 − 0.006 − 2
    // × 0.002 = −0.003 for these levels.
    EXPECT_EQ(range_net(conv), dec("-0.001"));

    EXPECT_FALSE(range_net({conv[0]}));
    EXPECT_FALSE(range_net({conv[1]}));
    EXPECT_FALSE(range_net({}));
}

TEST(LevelsModel, RangeSummaryLines)
{
    auto e1 = fill(0, "entry", CONV, "0.006", "0.004");
    e1.limit_base = dec("15000");
    auto e2 = fill(1, "entry", CONV, "0.008", "0.006");  // no limit counts 0
    const auto x = fill(0, "exit", CONV, "0.007", "0.005");

    // Entry only: the total line alone, in display units, with the estimate.
    EXPECT_EQ(range_summary({e1, e2}, dec("2"), dec("10"), QStringLiteral("BTC")),
              QString::fromUtf8("Total entry limit: <b>1\u00A0500 BTC ≈ 3\u00A0000.00 USD</b>"));
    // A zero total shows no estimate, even with a price.
    EXPECT_EQ(range_summary({e2}, dec("2")), QStringLiteral("Total entry limit: <b>0 base</b>"));

    // A negative range is wrapped in the loss colour; the ticker is escaped.
    const QString text = range_summary({e1, x}, std::nullopt, Decimal(1), QStringLiteral("<i>X</i>"));
    EXPECT_EQ(text, QStringLiteral("Net spread range: <span style=\"color:") + design::colors().loss +
                        QStringLiteral(
                            "\"><b>-0.1%</b></span><br>Total entry limit: <b>15\u00A0000 &lt;i&gt;X&lt;/i&gt;</b>"));

    auto de = fill(0, "entry", DIV, "0.002", "0.001");
    const auto dx = fill(0, "exit", DIV, "0.010", "0.009");
    // A positive range gets an explicit plus sign and no colour span around it.
    EXPECT_TRUE(range_summary({de, dx}).startsWith(u"Net spread range: <b>+0.6%</b><br>"));
}

}  // namespace
}  // namespace qv::screens::levels
