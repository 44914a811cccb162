#include "qv_term_desktop/runtime/api/seen_block.h"

#include <gtest/gtest.h>

#include <QList>

namespace qv::api {
namespace {

using Block = std::shared_ptr<const QList<int>>;

Block block(int value)
{
    return std::make_shared<const QList<int>>(QList<int>{value});
}

TEST(SeenBlock, TheSameSharedValueIsNoChangeAndAnotherOneIs)
{
    SeenBlock seen;
    EXPECT_FALSE(seen.take(nullptr));  // new: a frame without the block changes nothing
    const Block a = block(1);
    EXPECT_TRUE(seen.take(a));
    EXPECT_FALSE(seen.take(a));
    EXPECT_TRUE(seen.take(block(1)));  // an equal value is still a new block
    EXPECT_TRUE(seen.take(nullptr));   // the block went away
    EXPECT_FALSE(seen.take(nullptr));

    seen.take(a);
    seen.reset();
    EXPECT_FALSE(seen.take(nullptr));
    seen.forget();
    EXPECT_TRUE(seen.take(nullptr));  // after forgetting, even no block is news
    EXPECT_FALSE(seen.take(nullptr));
}

TEST(SeenBlock, AFrameBlockDroppedEverywhereElseCannotComeBackAsTheSameOne)
{
    // The frames that carried the first block are gone (a hidden view keeps only the latest):
    // were only its address kept, the next block could be allocated at that address and pass
    // for it. Holding the block keeps the address taken.
    SeenBlock seen;
    Block first = block(1);
    const void* address = first.get();
    seen.take(std::move(first));
    for (int i = 0; i < 64; ++i) {
        Block next = block(2);
        EXPECT_NE(next.get(), address);
        EXPECT_TRUE(seen.take(next));
        address = next.get();
    }
}

TEST(SeenBlock, AGroupChangesWhenAnyOfItsBlocksDoesAndTakesThemAll)
{
    std::array<SeenBlock, 3> seen;
    forget_all(seen);
    const Block a = block(1);
    const Block b = block(2);
    EXPECT_TRUE(take_all(seen, {a, b, nullptr}));
    EXPECT_FALSE(take_all(seen, {a, b, nullptr}));
    const Block c = block(3);
    EXPECT_TRUE(take_all(seen, {c, b, nullptr}));  // the first changed: the others are taken too
    EXPECT_FALSE(take_all(seen, {c, b, nullptr}));
    EXPECT_TRUE(take_all(seen, {c, b, a}));
}

}  // namespace
}  // namespace qv::api
