/*
 * Turns a row total into pages and pages into pager blocks by stateless integer arithmetic. Page
 * numbers count from 1, row indexes from 0. A requested page is clamped before use, so one left
 * over from a longer table lands on the last existing page.
 */
#include "qv_term_desktop/runtime/text/paging.h"

#include <algorithm>

namespace qv::text {
namespace {

int block_start(int current, int total_pages, int block)
{
    const int c = clamp_page(current, total_pages);
    // Integer division drops the position inside the block: page 17 with blocks of 10 gives 16 /
    // 10 * 10 + 1 = 11. A block of 0 would divide by zero, so callers pass it through usable_block
    // first.
    return (c - 1) / block * block + 1;
}

// A block of fewer than one page cannot be shown; it counts as one.
int usable_block(int block)
{
    return std::max(1, block);
}

}  // namespace

int page_count(qsizetype total, int per_page)
{
    if (per_page <= 0 || total <= 0) {
        return 1;
    }
    return int((total + per_page - 1) / per_page);
}

int clamp_page(int page, int total_pages)
{
    return std::max(1, std::min(page, std::max(1, total_pages)));
}

std::pair<qsizetype, qsizetype> page_range(qsizetype total, int page, int per_page)
{
    if (total <= 0 || per_page <= 0) {
        return {0, 0};
    }
    const int p = clamp_page(page, page_count(total, per_page));
    const qsizetype first = qsizetype(p - 1) * per_page;
    // The last page may be short: 120 rows at 50 per page give page 3 the range {100, 20}.
    return {first, std::min<qsizetype>(per_page, total - first)};
}

QList<int> page_numbers(int current, int total_pages, int block)
{
    block = usable_block(block);
    const int start = block_start(current, total_pages, block);
    // With no pages the end falls below the start and the list stays empty.
    const int end = std::min(start + block - 1, total_pages);
    QList<int> pages;
    for (int p = start; p <= end; ++p) {
        pages.append(p);
    }
    return pages;
}

int prev_block_page(int current, int total_pages, int block)
{
    block = usable_block(block);
    return std::max(1, block_start(current, total_pages, block) - block);
}

int next_block_page(int current, int total_pages, int block)
{
    block = usable_block(block);
    const int next = block_start(current, total_pages, block) + block;
    return next <= total_pages ? next : clamp_page(current, total_pages);
}

}  // namespace qv::text
