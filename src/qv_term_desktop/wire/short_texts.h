#pragma once

#include <QString>

#include <string_view>

namespace qv::wire::detail {

// Texts of up to this many bytes are shared through this thread's table of short texts.
inline constexpr std::size_t SHORT_TEXT_MAX = 24;

// The text as a QString, shared with the last records that held the same text: exchanges,
// symbols, statuses and currencies repeat across thousands of records of a frame. A text seen
// again and again is moved into storage kept for the life of the process, a few hundred KB at
// most, so that its copies and their destruction no longer count references.
QString short_text(std::string_view text);

}  // namespace qv::wire::detail
