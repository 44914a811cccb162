#pragma once

#include <QString>

#include <string_view>

namespace qv::wire::detail {

// Texts of up to this many bytes are made by short_text(); longer ones get an allocation each.
inline constexpr std::size_t SHORT_TEXT_MAX = 128;

// The text as a QString. Texts of up to 24 bytes are shared with the last records that held the
// same text: exchanges, symbols, statuses and currencies repeat across thousands of records of a
// frame. A text seen again and again is moved into storage kept for the life of the process, a
// few hundred KB at most, so that its copies and their destruction no longer count references.
// Texts are laid out one after the other in blocks this thread shares out, a few dozen texts to
// an allocation; longer ones (keys, links, formulas), which seldom repeat, only that way.
QString short_text(std::string_view text);

}  // namespace qv::wire::detail
