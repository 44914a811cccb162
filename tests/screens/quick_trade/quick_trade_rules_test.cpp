/*
 * Checks the plain rules behind a manual trade on two legs: the volume step both can share, the
 * flooring of a typed volume to it, the quote lines, the labels and the texts shown for a result.
 * Everything is built in memory from decimal strings, so expected values are exact and neither a
 * server nor a widget is needed. The parts build on each other: the step found for the 0.004 and
 * 0.006 legs is the one the warning later names and floors to. Results are filled in by hand and
 * read back through the summary, the refusal check and the unsigned check.
 */
#include "qv_term_desktop/screens/quick_trade/quick_trade_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::screens::quick_trade {
namespace {

using contracts::Direction;
using contracts::LegName;
using contracts::ManualAction;
using contracts::ManualLegResult;
using contracts::ManualScope;
using contracts::TradeSide;

Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// An empty step leaves step_base unset, which is a separate case from a step of zero; the tests
// below need both.
std::optional<BindingLeg> leg(std::optional<const char*> step, const char* mult = "1")
{
    BindingLeg l;
    l.exchange = QStringLiteral("bybit");
    l.symbol = QStringLiteral("BTCUSDT");
    if (step) {
        l.step_base = dec(*step);
    }
    l.base_multiplier = dec(mult);
    return l;
}

TEST(QuickTradeModel, CommonStepOfTheLegsInDisplayUnits)
{
    struct Case {
        const char* name;
        std::optional<BindingLeg> a;
        std::optional<BindingLeg> b;
        std::optional<const char*> step;
    };
    // The common step is the smallest volume that is a whole multiple of both steps: 0.012 is
    // three times 0.004 and twice 0.006, while 0.006 or 0.008 would fit only one leg. A missing
    // leg, an unset step, a zero and a negative step give no common step at all, not the other
    // leg's step.
    const std::vector<Case> cases = {
        {"fractions", leg("0.004"), leg("0.006"), "0.012"},
        {"multiplied legs", leg("1", "1000"), leg("0.001"), "1"},
        {"a leg without a step", leg(std::nullopt), leg("0.01"), std::nullopt},
        {"a zero step", leg("0"), leg("0.01"), std::nullopt},
        {"a negative step", leg("-0.01"), leg("0.01"), std::nullopt},
        {"a missing leg", std::nullopt, leg("0.01"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto step = common_step(c.a, c.b);
        // ASSERT leaves the test on a mismatch, so the dereference below is reached only when both
        // values are present.
        ASSERT_EQ(step.has_value(), c.step.has_value());
        if (c.step) {
            EXPECT_EQ(*step, dec(*c.step));
        }
    }
}

TEST(QuickTradeModel, StepWarningNamesTheFlooredVolumeThatIsSent)
{
    const auto a = leg("0.004");
    const auto b = leg("0.006");
    // 0.05 / 0.012 is a little over 4, so four whole steps remain: 4 × 0.012 = 0.048. The text
    // must name this floored volume, not the typed one.
    EXPECT_EQ(step_warning(dec("0.05"), a, b),
              QStringLiteral("volume isn't a multiple of the pair step 0.012 base. Risk of position desync. "
                             "0.048 base will be sent."));
    EXPECT_EQ(floored_volume(dec("0.05"), dec("0.012")), dec("0.048"));
    // Less than one step floors to zero; without a step there is nothing to floor to, and the
    // volume passes through unchanged.
    EXPECT_EQ(floored_volume(dec("0.011"), dec("0.012")), Decimal(0));
    EXPECT_EQ(floored_volume(dec("0.05"), std::nullopt), dec("0.05"));
    EXPECT_FALSE(step_warning(dec("0.048"), a, b));  // a whole multiple
    EXPECT_FALSE(step_warning(dec("0"), a, b));
    // Without a usable common step no volume can be called uneven, so there is no warning either.
    EXPECT_FALSE(step_warning(dec("0.05"), leg(std::nullopt), b));
    EXPECT_FALSE(step_warning(dec("0.05"), leg("0"), b));
}

TEST(QuickTradeModel, QuoteLines)
{
    // The single line uses the mean when both prices are known: 2 × (100 + 102) / 2 = 202. With
    // one price it uses that one alone: 2 × 102.00005 = 204.0001. The flag switches to a line per
    // leg, where a leg without a price shows a dash and doesn't borrow the other's.
    EXPECT_EQ(quote_line(dec("0"), dec("100"), dec("102"), false, {}, {}), QStringLiteral("≈ — USD"));
    EXPECT_EQ(quote_line(dec("2"), dec("100"), dec("102"), false, {}, {}), QStringLiteral("≈ 202 USD"));
    EXPECT_EQ(quote_line(dec("2"), std::nullopt, dec("102.00005"), false, {}, {}), QStringLiteral("≈ 204.0001 USD"));
    EXPECT_EQ(quote_line(dec("2"), std::nullopt, std::nullopt, false, {}, {}), QStringLiteral("≈ — USD"));
    EXPECT_EQ(quote_line(dec("1.5"), dec("10"), std::nullopt, true, QStringLiteral("BYBIT"), QStringLiteral("B")),
              QStringLiteral("≈ 15 USD · BYBIT\n≈ — USD · B"));
    EXPECT_EQ(quote_estimate(dec("-1"), dec("10")), std::nullopt);
}

TEST(QuickTradeModel, DirectionAndLegLabels)
{
    EXPECT_EQ(polarity(QStringLiteral("a_long_b_short")),
              std::make_pair(QStringLiteral("LONG"), QStringLiteral("SHORT")));
    EXPECT_EQ(polarity(QStringLiteral("a_short_b_long")),
              std::make_pair(QStringLiteral("SHORT"), QStringLiteral("LONG")));
    // An empty direction reads the same as a_short_b_long.
    EXPECT_EQ(polarity(QString()), std::make_pair(QStringLiteral("SHORT"), QStringLiteral("LONG")));
    EXPECT_EQ(leg_label(leg("1")), QStringLiteral("BYBIT:BTCUSDT"));
    EXPECT_EQ(leg_label(std::nullopt), QStringLiteral("—"));
}

TEST(QuickTradeModel, BuildInputConvertsToConfigUnitsAndRefusesNonPositive)
{
    // The last argument is the multiplier: a typed 2 with a multiplier of 10 becomes a size_base
    // of 20. Left out, as in the open call below, it keeps the volume at 2.
    const auto in = build_input(ManualAction::close, ManualScope::a, dec("2"), Direction::a_short_b_long, dec("10"));
    EXPECT_EQ(in.size_base, dec("20"));
    EXPECT_EQ(in.action, ManualAction::close);
    EXPECT_EQ(in.scope, ManualScope::a);
    EXPECT_EQ(in.direction, Direction::a_short_b_long);
    EXPECT_EQ(build_input(ManualAction::open, ManualScope::both, dec("2")).size_base, dec("2"));
    for (const char* bad : {"0", "-1"}) {
        try {
            build_input(ManualAction::open, ManualScope::both, dec(bad));
            // Reached only if nothing was thrown. An exception of another type passes the catch
            // and fails the test as well.
            ADD_FAILURE() << bad << " was accepted";
        } catch (const VolumeError& e) {
            EXPECT_EQ(e.text(), QStringLiteral("Volume must be greater than zero"));
        }
    }
}

// The defaults describe a leg that was not placed, so a failing leg needs little more than a code.
// A and B get different exchanges so that a summary which mixes the legs up shows in the text.
ManualLegResult leg_result(LegName name, bool placed, TradeSide side = TradeSide::none, const char* size = "0",
                           const char* code = "", std::optional<QString> message = std::nullopt)
{
    ManualLegResult l;
    l.leg = name;
    l.exchange = name == LegName::A ? QStringLiteral("bybit") : QStringLiteral("okx");
    l.symbol = QStringLiteral("ETHUSDT");
    l.side = side;
    l.size_base = dec(size);
    l.placed = placed;
    l.code = QString::fromLatin1(code);
    l.message = std::move(message);
    return l;
}

TEST(QuickTradeModel, ResultSummaries)
{
    ManualTradeResult half;
    half.total = 2;
    half.placed = 1;
    half.legs = {leg_result(LegName::A, true, TradeSide::buy, "0.5"),
                 leg_result(LegName::B, false, TradeSide::none, "0", "manual_insufficient_funds")};
    // A placed leg is listed with side, size and market, a failed one with the sentence for its
    // code. One placed leg out of two still counts as refused.
    EXPECT_EQ(result_summary(half), QStringLiteral("Open: sent 1/2 — A BUY 0.5 BYBIT:ETHUSDT · B: not enough funds on "
                                                   "the exchange — top up or reduce the lot"));
    EXPECT_TRUE(refused(half));
    EXPECT_FALSE(is_unsigned(half));

    ManualTradeResult message_only;
    // With no legs and no counts the message stands alone as the summary, and it isn't a refusal.
    message_only.message = QStringLiteral("Nothing to close");
    EXPECT_EQ(result_summary(message_only), QStringLiteral("Nothing to close"));
    EXPECT_FALSE(refused(message_only));

    ManualTradeResult closed;
    closed.action = ManualAction::close;
    closed.total = 1;
    closed.placed = 1;
    // A message on a placed leg is added in brackets and doesn't turn the result into a refusal.
    closed.legs = {leg_result(LegName::B, true, TradeSide::sell, "2", "", QStringLiteral("partial fill"))};
    EXPECT_EQ(result_summary(closed), QStringLiteral("Close: sent 1/1 — B SELL 2 OKX:ETHUSDT (partial fill)"));
    EXPECT_FALSE(refused(closed));

    // Counts that agree but a leg that did not place still count as refused.
    ManualTradeResult silent;
    silent.total = 1;
    silent.placed = 1;
    silent.legs = {leg_result(LegName::A, false)};
    EXPECT_EQ(result_summary(silent), QStringLiteral("Open: sent 1/1 — A: not sent"));
    EXPECT_TRUE(refused(silent));

    ManualTradeResult unsigned_result;
    unsigned_result.total = 2;
    // The code alone doesn't decide: mandate_refused counts as unsigned with the reason
    // no_mandate, but not with old_version further down.
    auto refusal = leg_result(LegName::A, false, TradeSide::none, "0", "mandate_refused");
    refusal.params = {{QStringLiteral("reason"), wire::Json("no_mandate")}};
    unsigned_result.legs = {refusal};
    EXPECT_TRUE(is_unsigned(unsigned_result));
    EXPECT_EQ(result_summary(unsigned_result), QStringLiteral("Open: sent 0/2 — A: The binding is not signed"));
    refusal.params = {{QStringLiteral("reason"), wire::Json("old_version")}};
    // The list holds a copy of the leg, so the changed params must be put in again.
    unsigned_result.legs = {refusal};
    EXPECT_FALSE(is_unsigned(unsigned_result));
}

}  // namespace
}  // namespace qv::screens::quick_trade
