#include "qv_term_desktop/wire/small_map.h"

#include "qv_term_desktop/wire/decimal.h"

#include <gtest/gtest.h>

#include <QList>

#include <cstdint>
#include <string_view>
#include <utility>

namespace qv::wire::test {
namespace {

using Map = SmallMap<std::int64_t, Decimal, 2>;

// A coefficient past 2^64 lives on the heap: a member copied or moved wrongly shows (under the
// sanitizers too) as a lost or doubly freed block.
Decimal long_value(int i)
{
    return Decimal::from_string(std::string_view("123456789012345678901234567890")) + Decimal(i);
}

Map filled(int n)
{
    Map map;
    for (int i = 0; i < n; ++i) {
        map.emplace_back(i, long_value(i));
    }
    return map;
}

void expect_filled(const Map& map, int n)
{
    ASSERT_EQ(map.size(), std::size_t(n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(map[std::size_t(i)].first, i);
        EXPECT_EQ(map[std::size_t(i)].second, long_value(i));
    }
}

// Members inside the value and past its room: copies, moves and assignments between the two
// kinds keep every member in order and leave the moved-from map empty and usable.
TEST(SmallMap, MembersInsideAndPastTheRoomCopyAndMove)
{
    for (const int n : {0, 1, 2, 3, 9}) {
        SCOPED_TRACE(n);
        const Map original = filled(n);
        expect_filled(original, n);
        EXPECT_EQ(original.is_inline(), n <= 2);

        Map copy = original;
        expect_filled(copy, n);
        EXPECT_EQ(copy, original);
        Map moved = std::move(copy);
        expect_filled(moved, n);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): left empty on purpose
        copy.emplace_back(7, Decimal(7));
        EXPECT_EQ(copy.size(), 1u);

        for (const int other : {0, 2, 5}) {
            Map assigned = filled(other);
            assigned = original;
            EXPECT_EQ(assigned, original);
            Map taken = filled(other);
            taken = Map(original);
            EXPECT_EQ(taken, original);
        }
        Map self = original;
        self = *&self;
        EXPECT_EQ(self, original);
    }
    Map listed = {{2, Decimal(1)}, {3, Decimal(2)}, {4, Decimal(3)}};
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed.back().first, 4);
    listed.erase(listed.begin() + 1, listed.end());
    EXPECT_EQ(listed, (Map{{2, Decimal(1)}}));
    listed.clear();
    EXPECT_TRUE(listed.empty());
}

struct Holder {
    int tag = 0;
    Map values;
};

}  // namespace
}  // namespace qv::wire::test

Q_DECLARE_TYPEINFO(qv::wire::test::Holder, Q_RELOCATABLE_TYPE);

namespace qv::wire::test {
namespace {

// Records holding maps are moved as bytes while a QList grows and when it inserts in front;
// members inside the value and on the heap both survive it.
TEST(SmallMap, RecordsHoldingOneMoveAsBytes)
{
    QList<Holder> records;
    for (int i = 0; i < 200; ++i) {
        records.append(Holder{i, filled(i % 5)});
    }
    records.insert(0, Holder{-1, filled(4)});
    records.removeAt(50);
    ASSERT_EQ(records.size(), 200);
    expect_filled(records.front().values, 4);
    for (qsizetype at = 1; at < records.size(); ++at) {
        const int i = records[at].tag;
        EXPECT_EQ(i, at < 50 ? at - 1 : at);
        expect_filled(records[at].values, i % 5);
    }
}

}  // namespace
}  // namespace qv::wire::test
