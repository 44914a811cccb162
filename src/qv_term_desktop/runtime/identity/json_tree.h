#pragma once

#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A JSON tree for what is signed or verified: objects keep their member order and every number
// keeps its own text, so a received text can be written again byte for byte in canonical form
// (integers of any size, "1.0" apart from "1").
namespace qv::identity {

class JsonValue {
public:
    enum class Kind { null, boolean, number, string, array, object };
    using Members = std::vector<std::pair<std::string, JsonValue>>;

    JsonValue() = default;
    static JsonValue null() { return {}; }
    static JsonValue boolean(bool value);
    // `text` must be a JSON number token.
    static JsonValue number(std::string text);
    static JsonValue integer(long long value);
    static JsonValue string(std::string utf8);
    static JsonValue array(std::vector<JsonValue> items = {});
    static JsonValue object(Members members = {});

    Kind kind() const noexcept { return kind_; }
    bool is_null() const noexcept { return kind_ == Kind::null; }
    bool is_bool() const noexcept { return kind_ == Kind::boolean; }
    bool is_number() const noexcept { return kind_ == Kind::number; }
    bool is_string() const noexcept { return kind_ == Kind::string; }
    bool is_array() const noexcept { return kind_ == Kind::array; }
    bool is_object() const noexcept { return kind_ == Kind::object; }
    // A number without fraction or exponent.
    bool is_integer() const noexcept;

    bool as_bool() const noexcept { return flag_; }
    // The number's token or the string's UTF-8 text.
    const std::string& text() const noexcept { return text_; }
    const std::vector<JsonValue>& items() const noexcept { return items_; }
    const Members& members() const noexcept { return members_; }
    // The integer's value when it fits.
    std::optional<long long> as_int64() const noexcept;

    // The member of that name, or null.
    const JsonValue* find(std::string_view name) const noexcept;
    // Appends a member (objects) or an item (arrays).
    JsonValue& add(std::string name, JsonValue value);
    JsonValue& push(JsonValue value);

private:
    Kind kind_ = Kind::null;
    bool flag_ = false;
    std::string text_;
    std::vector<JsonValue> items_;
    Members members_;
};

// Strict JSON: one value with white space around it; valid UTF-8; no lone surrogates; no
// member name twice in one object; at most `max_depth` levels of nesting. Null otherwise.
std::optional<JsonValue> parse_json(std::string_view text, int max_depth = 32);

// Canonical bytes: members sorted by name (code points) at every depth, no white space,
// strings with only '"', '\\' and the controls escaped (\b \f \n \r \t, others \u00xx),
// integers exactly as they are, other numbers in the shortest form that reads back as the same
// double (positional with a fractional digit for decimal exponents -4..15, else "1e+16").
// UTF-8. Throws std::invalid_argument for a number no double can hold.
QByteArray canonical(const JsonValue& value);

// One line with ", " between elements and ": " after names, every character beyond ASCII (and
// DEL) escaped as \u with four lower-case hex digits (surrogate pairs beyond the basic plane);
// members in their order.
QByteArray dump_ascii(const JsonValue& value);

}  // namespace qv::identity
