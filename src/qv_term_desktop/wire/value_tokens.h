#pragma once

// The parser's token list under a value, for readers that jump over a value whose bytes they have
// read before instead of walking its tokens again.

#include "qv_term_desktop/wire/json.h"

#include <cstdint>

namespace qv::wire::detail {

// The document's place in its token list, as the value `v` sees it.
od::json_iterator& value_tokens(od::value& v) noexcept;

// Jumps over the value that starts at `start`, the next token of `tokens`, when it is `size`
// bytes making `count` tokens (as the same bytes made before); `end` is where the document's
// tokens end. False, and nothing moved, when the tokens there are not laid out so.
bool skip_value(od::json_iterator& tokens, const char* start, const char* end, std::uint32_t size,
                std::uint32_t count) noexcept;

}  // namespace qv::wire::detail
