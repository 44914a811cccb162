#pragma once

#include <QList>
#include <QtGlobal>

#include <utility>

// Cutting long tables into pages and the pager into blocks of page numbers; pages start at 1.
namespace qv::text {

inline constexpr int PAGE_ROWS = 50;   // rows per page
inline constexpr int PAGE_BLOCK = 10;  // page numbers per block of the pager

// Pages needed for `total` rows: at least 1, also for no rows or a page size of 0 or less.
int page_count(qsizetype total, int per_page = PAGE_ROWS);
// The page forced into 1 .. total_pages (1 when there are no pages).
int clamp_page(int page, int total_pages);
// The first row index and the row count of a page of `total` rows, the page clamped first.
std::pair<qsizetype, qsizetype> page_range(qsizetype total, int page, int per_page = PAGE_ROWS);

// The rows of one page (the page clamped to the rows' page count).
template <class Rows>
Rows page_slice(const Rows& rows, int page, int per_page = PAGE_ROWS)
{
    const auto [first, count] = page_range(qsizetype(rows.size()), page, per_page);
    return Rows(rows.begin() + first, rows.begin() + first + count);
}

// The page numbers of the block holding the current page, cut at the last page.
QList<int> page_numbers(int current, int total_pages, int block = PAGE_BLOCK);
// The first page of the previous block, at least 1.
int prev_block_page(int current, int total_pages, int block = PAGE_BLOCK);
// The first page of the next block, or the current page (clamped) in the last block.
int next_block_page(int current, int total_pages, int block = PAGE_BLOCK);

}  // namespace qv::text
