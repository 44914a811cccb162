#include "qv_term_desktop/wire/tree.h"

#include "qv_term_desktop/wire/validation_error.h"

#include <string>

namespace qv::wire {

bool nesting_within(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > limit) {
                return false;
            }
            break;
        case ']':
        case '}':
            // Unbalanced closers make the text malformed; the parser refuses it.
            depth = depth > 0 ? depth - 1 : 0;
            break;
        default:
            break;
        }
    }
    return true;
}

Json bounded_tree(std::string_view text)
{
    if (!nesting_within(text)) {
        return Json(Json::value_t::discarded);
    }
    return Json::parse(text, nullptr, false);
}

Json bounded_tree_or_throw(std::string_view text)
{
    if (!nesting_within(text)) {
        const std::string limit = std::to_string(MAX_TREE_DEPTH);
        throw ValidationError("", "json_depth", "nested deeper than " + limit + " levels", {{"limit", limit}});
    }
    Json tree = Json::parse(text, nullptr, false);
    if (tree.is_discarded()) {
        throw ValidationError("", "json", "malformed JSON");
    }
    return tree;
}

}  // namespace qv::wire
