// An optional decimal keeps its flag inside the decimal; it must behave as the library's optional
// does in every transition, also for coefficients on the heap.

#include "qv_term_desktop/wire/decimal.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using qv::wire::Decimal;
using Opt = std::optional<Decimal>;

// Checks std::optional<Decimal> by building a state, making one transition and comparing the text
// that state() gives before and after. The first test runs copy, move, assignment, swap and
// comparison over each ordered pair of four sample values, so every step also meets a target that
// already holds something else. The second walks a single optional through filling and emptying,
// where each step starts from what the previous one left.
std::string state(const Opt& o)
{
    return o ? o->to_sci_string() : "none";
}

TEST(OptionalDecimal, CopiesMovesAndSwapsKeepWhatIsHeld)
{
    // Fails the build if the optional needs room of its own for the flag.
    static_assert(sizeof(Opt) == sizeof(Decimal));
    const Decimal big = Decimal::from_string("98765432109876543210987654321");  // past 2^64: on the heap
    const std::vector<Opt> values = {Opt(), Opt(Decimal::from_string("-12.50")), Opt(big), Opt(Decimal(0))};
    for (const Opt& a : values) {
        for (const Opt& b : values) {
            const std::string label = state(a) + " / " + state(b);
            const Opt copy(a);
            EXPECT_EQ(state(copy), state(a)) << label;
            Opt from(a);
            const Opt moved(std::move(from));
            EXPECT_EQ(state(moved), state(a)) << label;
            EXPECT_EQ(from.has_value(), a.has_value()) << label;  // a moved-from optional keeps its flag

            // Starting from b covers all four cases: empty or held, overwritten by empty or held.
            Opt assigned(b);
            assigned = a;
            EXPECT_EQ(state(assigned), state(a)) << label;
            Opt move_assigned(b);
            Opt source(a);
            move_assigned = std::move(source);
            EXPECT_EQ(state(move_assigned), state(a)) << label;

            Opt x(a);
            Opt y(b);
            x.swap(y);
            EXPECT_EQ(state(x), state(b)) << label;
            EXPECT_EQ(state(y), state(a)) << label;
            // x holds b and y holds a by now, so this second exchange brings a back to x.
            std::swap(x, y);
            EXPECT_EQ(state(x), state(a)) << label;

            // Comparing texts works here because the four samples are all written differently.
            EXPECT_EQ(a == b, state(a) == state(b)) << label;
            // Empty sorts below any held value, even -12.50, and is not less than another empty.
            EXPECT_EQ(a < b, !a.has_value() ? b.has_value() : b.has_value() && *a < *b) << label;
        }
    }
}

TEST(OptionalDecimal, EmptyAndHeldStatesAsTheLibraryHasThem)
{
    Opt o;
    EXPECT_FALSE(o.has_value());
    EXPECT_EQ(o, std::nullopt);
    EXPECT_THROW((void)o.value(), std::bad_optional_access);
    EXPECT_EQ(o.value_or(Decimal(7)), Decimal(7));

    o = 5;
    EXPECT_EQ(o, Decimal(5));
    EXPECT_EQ(o.value_or(Decimal(7)), Decimal(5));
    o = std::nullopt;
    EXPECT_FALSE(o);
    o.emplace();  // a zero held is not nothing
    ASSERT_TRUE(o);
    EXPECT_EQ(*o, Decimal(0));
    EXPECT_NE(o, std::nullopt);
    o.emplace(Decimal::from_string("123456789012345678901234567"));
    EXPECT_EQ(state(o), "123456789012345678901234567");
    o.reset();
    EXPECT_EQ(state(o), "none");
    o = Decimal::from_string("1E+3");
    // Empty braces make an empty optional, not a held zero.
    o = {};
    EXPECT_FALSE(o);

    const std::optional<int> three = 3;
    const Opt converted(three);
    EXPECT_EQ(converted, Decimal(3));
    EXPECT_FALSE(Opt(std::optional<int>()).has_value());
    // Equal numbers must hash alike whatever their trailing zeros, and a held value hashes as the
    // bare Decimal does.
    EXPECT_EQ(std::hash<Opt>{}(Opt(Decimal::from_string("1.0"))), std::hash<Decimal>{}(Decimal(1)));
    EXPECT_EQ(std::make_optional<Decimal>(2), Decimal(2));
}

}  // namespace
