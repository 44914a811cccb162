#pragma once

// JSON trees read from outside (refused replies, the update feed, per-user files, replies kept
// as trees). A tree's copying, printing and comparison recurse once per level of nesting, so
// hostile nesting would overflow the stack: such text is refused before any tree is built.
//
// Every tree reader holds one document to the same rules: the document ends where its bytes
// end (anything but white space after the value is refused, a NUL byte included: the tree
// parser would stop at it and take what came before); no byte-order mark in front; no integer
// beyond 64 bits (the tree would hold it as a rounded double and write another value back).

#include "qv_term_desktop/wire/json.h"

#include <string>
#include <string_view>

namespace qv::wire {

// The deepest nesting of arrays and objects a tree from outside may have.
inline constexpr int MAX_TREE_DEPTH = 256;

// Whether no array or object in `text` is nested deeper than `limit` levels. Brackets inside
// strings do not count; the text need not be valid JSON. Linear, without recursion.
bool nesting_within(std::string_view text, int limit = MAX_TREE_DEPTH);

// Why a text is no tree. `rule` is "json" (not one JSON value), "json_depth" (nested deeper
// than MAX_TREE_DEPTH) or "json_integer" (an integer beyond 64 bits); `message` says why in a
// few words and never quotes the text, which may hold secrets.
struct TreeRefusal {
    std::string rule;
    std::string message;
};

// The tree of `text`; a discarded value (is_discarded()) when the text is refused, with the
// reason in `why` when one is given. Any JSON value is a tree, scalars included.
Json bounded_tree(std::string_view text, TreeRefusal* why = nullptr);

// As bounded_tree, but a refusal throws ValidationError with the refusal's rule and message.
Json bounded_tree_or_throw(std::string_view text);

}  // namespace qv::wire
