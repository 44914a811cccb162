/*
 * Reads strict JSON into a JsonValue tree and writes such a tree in two fixed byte forms.
 * parse_json runs a one-pass recursive parser that gives either a whole tree or null. Numbers stay
 * in the tree as their source text, so long integers lose no digits, and fractions are brought to
 * a single spelling only on writing. canonical and dump_ascii share write_tree and differ only in
 * the Style they pass; both throw when a fraction or exponent number does not fit a double.
 */
#include "qv_term_desktop/runtime/identity/json_tree.h"

#include "qv_term_desktop/wire/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unordered_set>

namespace qv::identity {
namespace {

// Recursive descent over one cursor, pos_, which is never reset, so a parser serves for one run.
// The methods return false at the first error and may leave the cursor and their output half way;
// run then throws the partial tree away. The text is only viewed and must outlive the parser.
class Parser {
public:
    Parser(std::string_view text, int max_depth) : s_(text), max_depth_(max_depth) {}

    std::optional<JsonValue> run()
    {
        skip();
        JsonValue value;
        if (!parse_value(value, 0)) {
            return std::nullopt;
        }
        skip();
        // Text left after the value refuses the document. This is also what catches "01": the
        // number ends after the 0 and the 1 remains.
        if (pos_ != s_.size()) {
            return std::nullopt;
        }
        return value;
    }

private:
    void skip()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // Near the end substr returns fewer characters, so a cut word such as "tru" is just a
    // mismatch. What follows the word is left for the caller to judge.
    bool literal(std::string_view word)
    {
        if (s_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    // depth is the number of containers around this value. With max_depth 1, "[1]" passes, but in
    // "[[1]]" the inner array arrives with depth 1 and is refused. The limit also bounds the
    // recursion, and with it the stack that a nested text can use.
    bool parse_value(JsonValue& out, int depth)
    {
        if (pos_ >= s_.size()) {
            return false;
        }
        const char c = s_[pos_];
        if (c == '{') {
            return depth < max_depth_ && parse_object(out, depth + 1);
        }
        if (c == '[') {
            return depth < max_depth_ && parse_array(out, depth + 1);
        }
        if (c == '"') {
            std::string text;
            if (!parse_string(text)) {
                return false;
            }
            out = JsonValue::string(std::move(text));
            return true;
        }
        if (c == 't' || c == 'f') {
            const bool value = c == 't';
            if (!literal(value ? "true" : "false")) {
                return false;
            }
            out = JsonValue::boolean(value);
            return true;
        }
        if (c == 'n') {
            out = JsonValue::null();
            return literal("null");
        }
        // Everything else is tried as a number, so a stray character such as ']' or ',' fails
        // there.
        return parse_number(out);
    }

    // Entered with the cursor on the opening brace, which parse_value has already seen.
    bool parse_object(JsonValue& out, int depth)
    {
        ++pos_;
        out = JsonValue::object();
        std::unordered_set<std::string> seen;
        skip();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        // After a comma the loop demands another name, so a trailing comma as in {"a":1,} is
        // refused.
        for (;;) {
            skip();
            std::string name;
            if (pos_ >= s_.size() || s_[pos_] != '"' || !parse_string(name)) {
                return false;
            }
            if (!seen.insert(name).second) {
                return false;  // a name twice: which one counts is ambiguous
            }
            skip();
            if (pos_ >= s_.size() || s_[pos_] != ':') {
                return false;
            }
            ++pos_;
            skip();
            JsonValue value;
            if (!parse_value(value, depth)) {
                return false;
            }
            out.add(std::move(name), std::move(value));
            skip();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return false;
        }
    }

    bool parse_array(JsonValue& out, int depth)
    {
        ++pos_;
        out = JsonValue::array();
        skip();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        // A trailing comma is refused here too: in "[1,]" parse_value meets the ']' and finds no
        // value.
        for (;;) {
            skip();
            JsonValue value;
            if (!parse_value(value, depth)) {
                return false;
            }
            out.push(std::move(value));
            skip();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return false;
        }
    }

    // Encodes one code point in its shortest form: U+20AC becomes the bytes E2 82 AC. Surrogates
    // are not checked here; parse_string has to join or refuse them first.
    static void put_utf8(std::string& out, char32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(char32_t& out)
    {
        // Checks the room for all four digits at once, so the loop can read without testing the
        // end again.
        if (pos_ + 4 > s_.size()) {
            return false;
        }
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<char32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<char32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<char32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // One UTF-8 sequence starting at pos_ (shortest form, no surrogates, at most U+10FFFF).
    bool utf8_char(std::string& out)
    {
        // The high bits of the first byte tell how many continuation bytes follow and which of its
        // own bits belong to the code point. A stray continuation byte (80 to BF) or one from F8
        // up matches no case.
        const auto b0 = static_cast<unsigned char>(s_[pos_]);
        int extra = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++pos_;
            return true;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1;
            cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2;
            cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3;
            cp = b0 & 0x07;
        } else {
            return false;
        }
        // The last byte of the sequence sits at pos_ + extra, so a sequence cut off by the end of
        // the text is refused before it is read.
        if (pos_ + static_cast<std::size_t>(extra) >= s_.size()) {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(s_[pos_ + static_cast<std::size_t>(i)]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // The smallest code point for each number of extra bytes. C0 AF decodes to 2F, which is
        // below 80 and so should have been one byte; such longer spellings are refused.
        static constexpr char32_t MIN[] = {0, 0x80, 0x800, 0x10000};
        if (cp < MIN[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        out.append(s_.substr(pos_, static_cast<std::size_t>(extra) + 1));
        pos_ += static_cast<std::size_t>(extra) + 1;
        return true;
    }

    // Appends the decoded text to out. Succeeds only at the closing quote; running out of text is
    // a failure.
    bool parse_string(std::string& out)
    {
        ++pos_;  // the opening quote
        while (pos_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            // Control characters must be written as escapes; a raw line feed or tab inside a
            // string is refused.
            if (c < 0x20) {
                return false;
            }
            if (c != '\\') {
                // Moves the cursor past the whole sequence, so the next turn starts on a character
                // boundary.
                if (!utf8_char(out)) {
                    return false;
                }
                continue;
            }
            ++pos_;
            if (pos_ >= s_.size()) {
                return false;
            }
            const char e = s_[pos_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t cp = 0;
                if (!hex4(cp)) {
                    return false;
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    char32_t low = 0;
                    if (pos_ + 2 > s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
                        return false;
                    }
                    pos_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return false;
                }
                put_utf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // Checks the grammar and keeps the token as it was written, without converting it, so neither
    // size nor precision matters at this point.
    bool parse_number(JsonValue& out)
    {
        const std::size_t start = pos_;
        // Returns how many digits it passed, so that zero can be refused wherever at least one
        // digit is required.
        auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
                ++pos_;
            }
            return pos_ - from;
        };
        if (pos_ < s_.size() && s_[pos_] == '-') {
            ++pos_;
        }
        // A leading zero stands alone; digits after it are not taken and make the caller fail.
        if (pos_ < s_.size() && s_[pos_] == '0') {
            ++pos_;
        } else if (digits() == 0) {
            return false;
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (digits() == 0) {
                return false;
            }
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) {
                ++pos_;
            }
            if (digits() == 0) {
                return false;
            }
        }
        out = JsonValue::number(std::string(s_.substr(start, pos_ - start)));
        return true;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    int max_depth_;
};

// The shortest text that reads back as the same double, written the way the signers write it.
std::string float_text(const std::string& token)
{
    const double value = std::strtod(token.c_str(), nullptr);
    // A token such as "1e400" is valid JSON, so the parser lets it through; strtod turns it into
    // infinity and it is refused here, on writing.
    if (!std::isfinite(value)) {
        throw std::invalid_argument("a number beyond the range of a double");
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string sci(buffer, result.ptr);
    const bool negative = sci[0] == '-';
    if (negative) {
        sci.erase(0, 1);
    }
    const std::size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exponent = std::atoi(sci.c_str() + e + 1);
    // The significant digits without the point; the exponent alone then decides where the point
    // goes.
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    std::string out = negative ? "-" : "";
    // Plain notation for exponents -4 to 15. 0.0001 has exponent -4 and gets three zeros after
    // "0."; 1.5 splits its digits "15" after the first; 1e2 has one digit for three places, is
    // filled up with zeros and ends in ".0", which keeps it a fraction when read back.
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits + std::string(whole - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, whole) + "." + digits.substr(whole);
            }
        }
        return out;
    }
    out += mantissa;
    char exp_text[16];
    // At least two exponent digits and an explicit sign: "1e+16", "1e-05".
    std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + exp_text;
}

// Integers keep their digits as text and never pass through a double. Only "-0" changes, while
// "-0.0" goes through float_text and keeps its sign.
std::string integer_text(const std::string& token)
{
    return token == "-0" ? "0" : token;
}

void ascii_string(std::string& out, const std::string& text)
{
    out += '"';
    char buffer[16];
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            // Inside this switch continue goes on with the for loop, so a character with a short
            // escape skips the code below.
            switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
            }
            if (c < 0x20 || c == 0x7F) {
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
            continue;
        }
        // The tree holds valid UTF-8 (the parser and the builders make sure of it).
        const int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
        // Keeps the payload bits of the first byte; the loop then adds six bits for each
        // continuation byte, without reading past the end of the text.
        char32_t cp = c & (extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07);
        for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            std::snprintf(buffer, sizeof buffer, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                          static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        } else {
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
        }
        out += buffer;
    }
    out += '"';
}

// How a tree is written: the separators, how strings are quoted, and whether an object's
// members are sorted by name (UTF-8 byte order, which is code-point order) or kept in order.
struct Style {
    const char* item_sep;
    const char* name_sep;
    // Quotes and escapes one string; write_tree uses it for member names as well as for string
    // values.
    void (*string)(std::string& out, const std::string& text);
    bool sorted;
};

// Appends to out and calls itself for nested values. float_text may throw half way, but canonical
// and dump_ascii build into a local string, so no partial text gets out.
void write_tree(std::string& out, const JsonValue& value, const Style& style)
{
    switch (value.kind()) {
    case JsonValue::Kind::null:
        out += "null";
        break;
    case JsonValue::Kind::boolean:
        out += value.as_bool() ? "true" : "false";
        break;
    case JsonValue::Kind::number:
        out += value.is_integer() ? integer_text(value.text()) : float_text(value.text());
        break;
    case JsonValue::Kind::string:
        style.string(out, value.text());
        break;
    case JsonValue::Kind::array: {
        out += '[';
        bool first = true;
        for (const JsonValue& item : value.items()) {
            out += first ? "" : style.item_sep;
            first = false;
            write_tree(out, item, style);
        }
        out += ']';
        break;
    }
    case JsonValue::Kind::object: {
        // Sorting pointers leaves the tree itself untouched and copies no members.
        std::vector<const std::pair<std::string, JsonValue>*> members;
        for (const auto& member : value.members()) {
            members.push_back(&member);
        }
        if (style.sorted) {
            // Compares bytes as unsigned: where char is signed, a name starting with a non-ASCII
            // letter would otherwise sort before the ASCII names.
            std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
                return std::lexicographical_compare(
                    a->first.begin(), a->first.end(), b->first.begin(), b->first.end(),
                    [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
            });
        }
        out += '{';
        bool first = true;
        for (const auto* member : members) {
            out += first ? "" : style.item_sep;
            first = false;
            style.string(out, member->first);
            out += style.name_sep;
            write_tree(out, member->second, style);
        }
        out += '}';
        break;
    }
    }
}

void canonical_string(std::string& out, const std::string& text)
{
    wire::append_json_string(out, text);
}

// An object with b = [1, 2] and then a = 1 is written {"a":1,"b":[1,2]} in this style and {"b":
// [1, 2], "a": 1} in the next. Separators and order are part of the bytes, so a change here alters
// every text that is hashed or signed from them.
const Style CANONICAL{",", ":", canonical_string, true};
const Style ASCII{", ", ": ", ascii_string, false};

}  // namespace

JsonValue JsonValue::boolean(bool value)
{
    JsonValue v;
    v.kind_ = Kind::boolean;
    v.flag_ = value;
    return v;
}

// The text is taken unchecked and later written out, so it has to be a valid JSON number token, as
// the parser and integer supply.
JsonValue JsonValue::number(std::string text)
{
    JsonValue v;
    v.kind_ = Kind::number;
    v.text_ = std::move(text);
    return v;
}

JsonValue JsonValue::integer(long long value)
{
    return number(std::to_string(value));
}

// The bytes must be valid UTF-8, because ascii_string decodes them without checking.
JsonValue JsonValue::string(std::string utf8)
{
    JsonValue v;
    v.kind_ = Kind::string;
    v.text_ = std::move(utf8);
    return v;
}

JsonValue JsonValue::array(std::vector<JsonValue> items)
{
    JsonValue v;
    v.kind_ = Kind::array;
    v.items_ = std::move(items);
    return v;
}

JsonValue JsonValue::object(Members members)
{
    JsonValue v;
    v.kind_ = Kind::object;
    v.members_ = std::move(members);
    return v;
}

// Goes by the spelling, not the value: "1.0" and "1e3" are not integers.
bool JsonValue::is_integer() const noexcept
{
    return kind_ == Kind::number && text_.find_first_of(".eE") == std::string::npos;
}

std::optional<long long> JsonValue::as_int64() const noexcept
{
    if (!is_integer()) {
        return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
    // Out of range and not fully read both give null: 9223372036854775808 is an integer in the
    // tree but has no 64-bit value.
    if (error != std::errc() || end != text_.data() + text_.size()) {
        return std::nullopt;
    }
    return value;
}

// Returns the first member with that name in insertion order. The pointer goes into this value's
// own storage, so adding a member may invalidate it.
const JsonValue* JsonValue::find(std::string_view name) const noexcept
{
    for (const auto& [key, value] : members_) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// Does not look for an existing name, so a builder must add each name once; the parser refuses a
// text with a repeated one. Returns the object itself for chaining.
JsonValue& JsonValue::add(std::string name, JsonValue value)
{
    members_.emplace_back(std::move(name), std::move(value));
    return *this;
}

JsonValue& JsonValue::push(JsonValue value)
{
    items_.push_back(std::move(value));
    return *this;
}

std::optional<JsonValue> parse_json(std::string_view text, int max_depth)
{
    return Parser(text, max_depth).run();
}

// Member order in the source does not affect the result, and neither does the spelling of a
// fraction: 1.50 and 1.5 both come out as 1.5.
QByteArray canonical(const JsonValue& value)
{
    std::string out;
    write_tree(out, value, CANONICAL);
    return QByteArray::fromStdString(out);
}

// Keeps the members in the order they were added, so the same content built in another order gives
// different bytes.
QByteArray dump_ascii(const JsonValue& value)
{
    std::string out;
    write_tree(out, value, ASCII);
    return QByteArray::fromStdString(out);
}

}  // namespace qv::identity
