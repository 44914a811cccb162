#pragma once

// JSON trees read from outside (refused replies, the update feed, per-user files, replies kept
// as trees). A tree's copying, printing and comparison recurse once per level of nesting, so
// hostile nesting would overflow the stack: such text is refused before any tree is built.

#include "qv_term_desktop/wire/json.h"

#include <string_view>

namespace qv::wire {

// The deepest nesting of arrays and objects a tree from outside may have.
inline constexpr int MAX_TREE_DEPTH = 256;

// Whether no array or object in `text` is nested deeper than `limit` levels. Brackets inside
// strings do not count; the text need not be valid JSON. Linear, without recursion.
bool nesting_within(std::string_view text, int limit = MAX_TREE_DEPTH);

// The tree of `text`; a discarded value (is_discarded()) when the text is not one JSON value or
// is nested deeper than MAX_TREE_DEPTH.
Json bounded_tree(std::string_view text);

// As bounded_tree, but a refusal throws ValidationError with the rule "json" (malformed) or
// "json_depth" (nested too deep).
Json bounded_tree_or_throw(std::string_view text);

}  // namespace qv::wire
