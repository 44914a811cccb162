/*
 * Checks the arithmetic of paged tables: how many pages a row count needs, which rows a page shows
 * and which page numbers a pager offers. Pages count from 1, and a page out of range is moved to
 * the nearest existing one, so callers may pass a stale page after the rows have shrunk.
 */
#include "qv_term_desktop/runtime/text/paging.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace qv::text;

TEST(Paging, PageCountAndClamp)
{
    // There is at least one page, even for no rows or a size of zero or less. A partly filled page
    // counts: 51 rows at 50 a page need 2.
    const std::tuple<qsizetype, int, int> counts[] = {
        {0, 50, 1}, {50, 50, 1}, {51, 50, 2}, {120, 50, 3}, {1, 50, 1}, {10, 0, 1}, {10, -5, 1}, {-3, 50, 1},
    };
    for (const auto& [total, per, pages] : counts) {
        EXPECT_EQ(page_count(total, per), pages) << total << "/" << per;
    }
    EXPECT_EQ(page_count(51), 2);
    const std::tuple<int, int, int> clamps[] = {{0, 5, 1}, {-2, 5, 1}, {3, 5, 3}, {9, 5, 5}, {4, 0, 1}, {1, -1, 1}};
    for (const auto& [page, pages, out] : clamps) {
        EXPECT_EQ(clamp_page(page, pages), out) << page << " of " << pages;
    }
}

TEST(Paging, SliceClampsThePageToTheRows)
{
    std::vector<int> rows(120);
    std::iota(rows.begin(), rows.end(), 0);
    // Page 9 lies past the end and becomes the last page, which holds the remaining rows 100 to
    // 119.
    const auto last = page_slice(rows, 9);
    ASSERT_EQ(last.size(), 20u);
    EXPECT_EQ(last.front(), 100);
    EXPECT_EQ(last.back(), 119);
    EXPECT_EQ(page_slice(rows, 0).front(), 0);
    EXPECT_EQ(page_slice(rows, 2, 50).front(), 50);
    EXPECT_EQ(page_slice(rows, 2, 50).size(), 50u);
    EXPECT_TRUE(page_slice(std::vector<int>{}, 3).empty());
    EXPECT_TRUE(page_slice(rows, 1, 0).empty());
    const QList<QString> names{"a", "b", "c"};
    EXPECT_EQ(page_slice(names, 2, 2), QList<QString>{"c"});
}

TEST(Paging, BlocksOfPageNumbers)
{
    // Blocks start at fixed pages 1, 11, 21, not around the current page: page 10 still belongs to
    // the first block. Page 40 of 25 is clamped to 25 first and so shows 21 to 25.
    EXPECT_EQ(page_numbers(13, 25), (QList<int>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(page_numbers(23, 25), (QList<int>{21, 22, 23, 24, 25}));
    EXPECT_EQ(page_numbers(1, 3), (QList<int>{1, 2, 3}));
    EXPECT_EQ(page_numbers(10, 25), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(page_numbers(40, 25), (QList<int>{21, 22, 23, 24, 25}));
    EXPECT_TRUE(page_numbers(13, 0).isEmpty());
    EXPECT_EQ(page_numbers(5, 9, 4), (QList<int>{5, 6, 7, 8}));

    // The two ends differ. With no earlier block the previous move goes to page 1, even from page
    // 3. With no later block the next move stays on the current page, clamped to the last: 21 of
    // 25 stays 21, and 99 of 30 gives 30.
    const std::tuple<int, int, int, int> moves[] = {
        // current, pages, previous block, next block
        {3, 25, 1, 11},  {13, 25, 1, 21}, {25, 25, 11, 25}, {21, 25, 11, 21}, {11, 20, 1, 11},
        {10, 20, 1, 11}, {1, 1, 1, 1},    {0, 0, 1, 1},     {99, 30, 11, 30},
    };
    for (const auto& [current, pages, prev, next] : moves) {
        EXPECT_EQ(prev_block_page(current, pages), prev) << current << " of " << pages;
        EXPECT_EQ(next_block_page(current, pages), next) << current << " of " << pages;
    }
    // A block size below one counts as one rather than dividing by zero.
    EXPECT_EQ(page_numbers(3, 5, 0), QList<int>{3});
}
