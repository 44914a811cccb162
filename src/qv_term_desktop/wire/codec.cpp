#include "qv_term_desktop/wire/codec.h"

#include "qv_term_desktop/wire/digit_words.h"
#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/reuse.h"
#include "qv_term_desktop/wire/short_texts.h"
#include "qv_term_desktop/wire/tree.h"

#include <simdjson.h>

#include <cctype>
#include <cstring>

namespace qv::wire {
namespace {

std::string_view get_string(od::value& v)
{
    std::string_view text;
    if (const auto error = v.get_string().get(text)) {
        fail_json(error);
    }
    return text;
}

// JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?. Decimal text is
// looser (".5", "5.", "01"), so a number token is held to this before it is read as one.
bool is_json_number(std::string_view t) noexcept
{
    std::size_t i = 0;
    const auto digit = [&](std::size_t at) { return at < t.size() && t[at] >= '0' && t[at] <= '9'; };
    if (i < t.size() && t[i] == '-') ++i;
    if (!digit(i)) return false;
    if (t[i] == '0') {
        ++i;
    } else {
        while (digit(i)) ++i;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    return i == t.size();
}

// The exact text of a JSON number token, as the sender wrote it; a token that is no JSON number
// ("-", "01", "1.") makes the frame malformed.
std::string_view number_token(od::value& v)
{
    const std::string_view token = trim_token(v.raw_json_token());
    if (!is_json_number(token)) {
        fail_json(simdjson::NUMBER_ERROR);
    }
    return token;
}

// Whether `t` is exactly one JSON value (RFC 8259), surrounding blanks allowed. UTF-8 and raw
// control characters are already checked for the whole frame. Iterative, so a hostile depth
// costs a byte per level and never the stack.
bool is_json_value(std::string_view t)
{
    const std::size_t n = t.size();
    std::size_t i = 0;
    std::string open;  // the containers entered, '{' or '['
    const auto blanks = [&] {
        while (i < n && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    };
    const auto string = [&] {
        for (++i; i < n; ++i) {
            const char c = t[i];
            if (c == '"') {
                ++i;
                return true;
            }
            if (c == '\\') {
                if (++i >= n) return false;
                if (t[i] == 'u') {
                    for (int k = 0; k < 4; ++k) {
                        if (++i >= n || !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
                    }
                } else if (std::string_view("\"\\/bfnrt").find(t[i]) == std::string_view::npos) {
                    return false;
                }
            }
        }
        return false;
    };
    const auto atom = [&] {
        const std::size_t start = i;
        while (i < n && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '-' || t[i] == '+' || t[i] == '.'))
            ++i;
        const std::string_view token = t.substr(start, i - start);
        return token == "true" || token == "false" || token == "null" || is_json_number(token);
    };
    for (;;) {
        // A value.
        blanks();
        if (i >= n) return false;
        if (t[i] == '{' || t[i] == '[') {
            const char kind = t[i++];
            blanks();
            if (i < n && t[i] == (kind == '{' ? '}' : ']')) {
                ++i;
            } else {
                open.push_back(kind);
                if (kind == '{') {
                    if (i >= n || t[i] != '"' || !string()) return false;
                    blanks();
                    if (i >= n || t[i++] != ':') return false;
                }
                continue;
            }
        } else if (t[i] == '"') {
            if (!string()) return false;
        } else if (!atom()) {
            return false;
        }
        // What follows a value: a comma, the end of its container, or the end of the text.
        for (;;) {
            blanks();
            if (open.empty()) return i == n;
            if (i >= n) return false;
            const char c = t[i++];
            if (c == ',') {
                if (open.back() == '{') {
                    blanks();
                    if (i >= n || t[i] != '"' || !string()) return false;
                    blanks();
                    if (i >= n || t[i++] != ':') return false;
                }
                break;
            }
            if (c != (open.back() == '{' ? '}' : ']')) return false;
            open.pop_back();
        }
    }
}

// Whether `t` is one well-formed JSON scalar with blanks around it. A scalar holds no raw control
// character (a string may not, and nothing else has room for one).
bool is_lone_scalar(std::string_view t)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    if (t.empty() || t.front() == '{' || t.front() == '[') return false;
    for (const char c : t) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return is_json_value(t);
}

void check_skipped_value(od::value& v)
{
    std::string_view raw = v.raw_json_token();
    simdjson::error_code error = simdjson::SUCCESS;
    if (!raw.empty() && raw.front() == '{') {
        od::object object;
        if (!(error = v.get_object().get(object))) {
            error = object.raw_json().get(raw);
        }
    } else if (!raw.empty() && raw.front() == '[') {
        od::array array;
        if (!(error = v.get_array().get(array))) {
            error = array.raw_json().get(raw);
        }
    }
    if (error) {
        fail_json(error);
    }
    if (!is_json_value(raw)) {
        fail("json", "malformed JSON");
    }
}
std::string bound_text(const Constraint& c)
{
    return c.bound.to_sci_string();
}

}  // namespace

void fail(std::string rule, std::string message, std::map<std::string, std::string> params)
{
    throw ValidationError({}, std::move(rule), std::move(message), std::move(params));
}

void fail_kind(std::string_view expected)
{
    fail("type", "should be " + std::string(expected), {{"expected", std::string(expected)}});
}

void fail_json(simdjson::error_code error)
{
    fail("json", std::string("malformed JSON: ") + simdjson::error_message(error));
}

od::json_type kind_of(od::value& v)
{
    od::json_type type;
    if (const auto error = v.type().get(type)) {
        fail_json(error);
    }
    return type;
}

void check_count(const Constraint& c, std::int64_t count, bool items)
{
    const auto limit = c.bound.to_int64().value_or(0);
    const std::string noun = items ? " items" : " characters";
    switch (c.kind) {
    case Constraint::Kind::min_length:
        if (count < limit) {
            fail("min_length", "should have at least " + std::to_string(limit) + noun,
                 {{"limit", std::to_string(limit)}});
        }
        break;
    case Constraint::Kind::max_length:
        if (count > limit) {
            fail("max_length", "should have at most " + std::to_string(limit) + noun,
                 {{"limit", std::to_string(limit)}});
        }
        break;
    default:
        break;
    }
}

void check_number(const Constraint& c, const Decimal& value)
{
    switch (c.kind) {
    case Constraint::Kind::gt:
        if (!(value > c.bound)) {
            fail("gt", "should be greater than " + bound_text(c), {{"limit", bound_text(c)}});
        }
        break;
    case Constraint::Kind::ge:
        if (!(value >= c.bound)) {
            fail("ge", "should be greater than or equal to " + bound_text(c), {{"limit", bound_text(c)}});
        }
        break;
    case Constraint::Kind::lt:
        if (!(value < c.bound)) {
            fail("lt", "should be less than " + bound_text(c), {{"limit", bound_text(c)}});
        }
        break;
    case Constraint::Kind::le:
        if (!(value <= c.bound)) {
            fail("le", "should be less than or equal to " + bound_text(c), {{"limit", bound_text(c)}});
        }
        break;
    default:
        break;
    }
}

od::object object_of(od::value& v)
{
    if (kind_of(v) != od::json_type::object) {
        fail_kind("an object");
    }
    od::object object;
    if (const auto error = v.get_object().get(object)) {
        fail_json(error);
    }
    return object;
}

std::string_view key_text(od::field& field)
{
    // The parser checked every string of the input: the key's closing quote is there.
    const char* start = field.key().raw();
    const char* end = start;
    while (*end != '"' && *end != '\\') {
        ++end;
    }
    if (*end == '"') {
        return {start, std::size_t(end - start)};
    }
    std::string_view key;
    if (const auto error = field.unescaped_key().get(key)) {
        fail_json(error);
    }
    return key;
}

void check_skipped(od::value& v)
{
    check_skipped_value(v);
}

bool is_null_token(od::value& v)
{
    bool null = false;
    if (const auto error = v.is_null().get(null)) {
        fail_json(error);
    }
    return null;
}

bool read_bool(od::value& v)
{
    bool value = false;
    if (const auto error = v.get_bool().get(value)) {
        if (error == simdjson::INCORRECT_TYPE) {
            fail_kind("a boolean");
        }
        fail_json(error);
    }
    return value;
}

std::int64_t read_int(od::value& v, unsigned flags)
{
    const auto type = kind_of(v);
    std::optional<Decimal> number;
    if (type == od::json_type::number) {
        od::number_type nt;
        if (const auto error = v.get_number_type().get(nt)) {
            fail_json(error);
        }
        if (nt == od::number_type::signed_integer) {
            std::int64_t value = 0;
            if (const auto error = v.get_int64().get(value)) {
                fail_json(error);
            }
            return value;
        }
        // Big integers and integral numbers written with a fraction or exponent ("1.0", "1e3").
        number = Decimal::parse(number_token(v));
    } else if (type == od::json_type::string && (flags & INT_TEXT) != 0) {
        number = Decimal::parse(get_string(v));
    } else {
        fail_kind("an integer");
    }
    if (!number || !number->is_integer()) {
        fail("int", "should be an integer");
    }
    const auto value = number->to_int64();
    if (!value) {
        fail("int_range", "integer out of range");
    }
    return *value;
}

namespace {

// Set while a document without a single backslash is read: none of its texts has an escape, so
// none needs looking through for one.
thread_local bool document_without_escapes = false;

// The text of a string token that needs unescaping (or is not plainly one): simdjson copies it
// out. Kept apart so the usual case below stays small enough to inline.
[[gnu::noinline]] bool unescaped_text(od::value& v, std::string_view& text)
{
    if (const auto error = v.get_string().get(text)) {
        if (error == simdjson::INCORRECT_TYPE) {
            return false;
        }
        fail_json(error);
    }
    return true;
}

// The text of a JSON string into `text`; false when the value is of another kind.
inline bool string_if_text(od::value& v, std::string_view& text)
{
    // Most texts hold no escape: they are taken where they stand in the frame, not copied out.
    std::string_view token = v.raw_json_token();
    if (token.empty() || token.front() != '"') {
        return false;
    }
    if (token.back() != '"') {
        token = trim_token(token);
    }
    if (token.size() >= 2 && token.back() == '"' &&
        (document_without_escapes || token.find('\\') == std::string_view::npos)) {
        text = std::string_view(token.data() + 1, token.size() - 2);
        return true;
    }
    return unescaped_text(v, text);
}

// The text of a JSON string; another kind fails as not being `kind`.
inline std::string_view text_of(od::value& v, std::string_view kind)
{
    std::string_view text;
    if (!string_if_text(v, text)) {
        fail_kind(kind);
    }
    return text;
}

}  // namespace

QString read_text(od::value& v)
{
    const std::string_view text = text_of(v, "a text");
    if (text.size() <= detail::SHORT_TEXT_MAX) {
        return detail::short_text(text);
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// Every decimal that is not a short plain text in quotes.
[[gnu::noinline]] Decimal read_any_decimal(od::value& v)
{
    std::string_view text;
    if (!string_if_text(v, text)) {
        if (kind_of(v) != od::json_type::number) {
            fail_kind("a decimal");
        }
        text = number_token(v);
    }
    if (auto value = Decimal::parse(text)) {
        return std::move(*value);
    }
    fail("decimal", "should be a decimal number");
}

}  // namespace

Decimal read_decimal(od::value& v)
{
    // Nearly every decimal received is a short plain text in quotes, read where it stands.
    const std::string_view token = v.raw_json_token();
    if (token.size() >= 3 && token.size() <= 18 && token.front() == '"' && token.back() == '"') {
        if (digit_words::PlainDecimal plain;
            digit_words::short_plain_decimal(token.data() + 1, token.size() - 2, plain)) {
            return Decimal::from_parts(plain.negative, plain.coefficient, plain.exponent);
        }
    }
    return read_any_decimal(v);
}

QDateTime read_datetime(od::value& v)
{
    const std::string_view text = text_of(v, "a date-time text");
    if (std::int64_t msecs = 0; utc_msecs(text, msecs)) {
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    }
    auto value = parse_datetime(text);
    if (!value) {
        fail("datetime", "should be an ISO 8601 date-time");
    }
    return std::move(*value);
}

QUuid read_uuid(od::value& v)
{
    const auto value = parse_uuid(text_of(v, "a UUID text"));
    if (!value) {
        fail("uuid", "should be a hyphenated UUID");
    }
    return *value;
}

Json read_any(od::value& v)
{
    std::string_view raw;
    simdjson::error_code error = simdjson::SUCCESS;
    switch (kind_of(v)) {
    case od::json_type::object: {
        od::object object;
        error = v.get_object().get(object);
        if (!error) {
            error = object.raw_json().get(raw);
        }
        break;
    }
    case od::json_type::array: {
        od::array array;
        error = v.get_array().get(array);
        if (!error) {
            error = array.raw_json().get(raw);
        }
        break;
    }
    default:
        raw = trim_token(v.raw_json_token());
        break;
    }
    if (error) {
        fail_json(error);
    }
    // Free JSON is kept as a tree, whose printing and comparison recurse: hostile depth is refused,
    // and the value's own text is held to the tree readers' rules (a NUL inside a scalar token).
    return bounded_tree_or_throw(raw);
}

std::string_view read_enum_text(od::value& v)
{
    return text_of(v, "a text");
}

void fail_enum(std::span<const std::string_view> allowed)
{
    std::string list;
    for (const auto& name : allowed) {
        if (!list.empty()) {
            list += ", ";
        }
        list += '\'';
        list += name;
        list += '\'';
    }
    fail("enum", "should be one of " + list, {{"allowed", list}});
}

std::string qstring_utf8(const QString& s)
{
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

namespace detail {

namespace {
thread_local ReuseRead* active = nullptr;
}

ReuseRead* active_reuse() noexcept
{
    return active;
}

void read_padded(od::parser& parser, simdjson::padded_string_view json, void (*read)(od::value&, void*), void* out,
                 ReuseRead* reuse)
{
    od::document doc;
    if (const auto error = parser.iterate(json).get(doc)) {
        fail_json(error);
    }
    od::value root;
    if (const auto error = doc.get_value().get(root)) {
        if (error == simdjson::SCALAR_DOCUMENT_AS_VALUE && is_lone_scalar(std::string_view(json.data(), json.size()))) {
            fail("type", "should be an object or an array, not a lone value", {{"expected", "an object or an array"}});
        }
        fail_json(error);
    }
    struct Active {
        ReuseRead* outer = active;
        explicit Active(ReuseRead* now) { active = now; }
        ~Active() { active = outer; }
    } scope(reuse);
    // One pass over the whole document spares a search of each text.
    struct NoEscapes {
        bool outer = document_without_escapes;
        explicit NoEscapes(bool now) { document_without_escapes = now; }
        ~NoEscapes() { document_without_escapes = outer; }
    } escapes(std::memchr(json.data(), '\\', json.size()) == nullptr);
    if (reuse) {
        attach_document(*reuse, doc);
    }
    read(root, out);
    // Past the last token the location is out of bounds; anything else is trailing content.
    if (!doc.current_location().error()) {
        fail("json", "malformed JSON: content after the value");
    }
}

od::parser& thread_parser()
{
    // One parser per thread: its buffers grow to the largest document seen and are reused.
    thread_local od::parser parser;
    return parser;
}

void parse_document(std::string_view json, std::size_t allocated, void (*read)(od::value&, void*), void* out)
{
    if (allocated >= json.size() + READ_PADDING) {
        read_padded(thread_parser(), simdjson::padded_string_view(json.data(), json.size(), allocated), read, out,
                    nullptr);
        return;
    }
    const simdjson::padded_string padded(json);
    read_padded(thread_parser(), padded, read, out, nullptr);
}

}  // namespace detail
}  // namespace qv::wire
