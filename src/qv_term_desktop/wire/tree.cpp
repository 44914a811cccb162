#include "qv_term_desktop/wire/tree.h"

#include "qv_term_desktop/wire/validation_error.h"

#include <optional>

namespace qv::wire {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool is_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Follows the strings of a JSON text one character at a time, so that what they hold is not
// taken for structure or numbers.
class StringTracker {
public:
    // Whether `c` belongs to a string: its opening or closing quote, or a character inside it.
    bool takes(char c) noexcept
    {
        if (!in_string_) {
            in_string_ = c == '"';
            return in_string_;
        }
        if (escaped_) {
            escaped_ = false;
        } else if (c == '\\') {
            escaped_ = true;
        } else if (c == '"') {
            in_string_ = false;
        }
        return true;
    }

private:
    bool in_string_ = false;
    bool escaped_ = false;
};

// Whether an integer token (optional '-', then digits) lies beyond what the tree holds exactly:
// above 2^64 - 1, or below -2^63.
bool wider_than_64_bits(std::string_view token) noexcept
{
    const bool negative = !token.empty() && token.front() == '-';
    std::string_view digits = token.substr(negative ? 1 : 0);
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    const std::string_view bound =
        negative ? std::string_view("9223372036854775808") : std::string_view("18446744073709551615");
    return digits.size() > bound.size() || (digits.size() == bound.size() && digits > bound);
}

// The first fault of `text` that the tree parser would let through or could not hold: a
// byte-order mark, a NUL byte, nesting past the limit, an integer beyond 64 bits. Linear, without
// recursion; the text need not be valid JSON (the parser refuses what else is wrong).
std::optional<TreeRefusal> text_fault(std::string_view text)
{
    if (text.starts_with(BYTE_ORDER_MARK)) {
        return TreeRefusal{"json", "malformed JSON: a byte-order mark before the value"};
    }
    // A raw NUL is valid nowhere in JSON text, strings included.
    if (text.find('\0') != std::string_view::npos) {
        return TreeRefusal{"json", "malformed JSON: a NUL byte"};
    }
    if (!nesting_within(text)) {
        const std::string limit = std::to_string(MAX_TREE_DEPTH);
        return TreeRefusal{"json_depth", "nested deeper than " + limit + " levels"};
    }
    StringTracker strings;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (strings.takes(c)) {
            continue;
        }
        if (c != '-' && !is_digit(c)) {
            continue;
        }
        // A number token: the longest run of the characters a number is made of.
        const std::size_t start = i;
        bool integer = true;
        while (i < text.size() && (is_digit(text[i]) || text[i] == '-' || text[i] == '+' || text[i] == '.' ||
                                   text[i] == 'e' || text[i] == 'E')) {
            integer = integer && (is_digit(text[i]) || (text[i] == '-' && i == start));
            ++i;
        }
        if (integer && wider_than_64_bits(text.substr(start, i - start))) {
            return TreeRefusal{"json_integer", "an integer beyond 64 bits"};
        }
        --i;
    }
    return std::nullopt;
}

}  // namespace

bool nesting_within(std::string_view text, int limit)
{
    int depth = 0;
    StringTracker strings;
    for (const char c : text) {
        if (strings.takes(c)) {
            continue;
        }
        switch (c) {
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

Json bounded_tree(std::string_view text, TreeRefusal* why)
{
    std::optional<TreeRefusal> refusal = text_fault(text);
    if (!refusal) {
        try {
            return Json::parse(text);
        } catch (const Json::parse_error& e) {
            refusal = TreeRefusal{"json", "malformed JSON at byte " + std::to_string(e.byte)};
        } catch (const Json::exception&) {
            // A number beyond the range of a double.
            refusal = TreeRefusal{"json", "malformed JSON: a number out of range"};
        }
    }
    if (why) {
        *why = std::move(*refusal);
    }
    return Json(Json::value_t::discarded);
}

Json bounded_tree_or_throw(std::string_view text)
{
    TreeRefusal why;
    Json tree = bounded_tree(text, &why);
    if (tree.is_discarded()) {
        std::map<std::string, std::string> params;
        if (why.rule == "json_depth") {
            params.emplace("limit", std::to_string(MAX_TREE_DEPTH));
        }
        throw ValidationError("", why.rule, why.message, std::move(params));
    }
    return tree;
}

}  // namespace qv::wire
