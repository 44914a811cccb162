#pragma once

// How each kind of field value is read from received JSON, written into a JSON tree, checked
// against its declared limits and printed for logs. Models are a kind too (anything with a
// `schema()`), so nesting, lists and nullables compose.

#include "qv_term_desktop/wire/constraints.h"
#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/enums.h"
#include "qv_term_desktop/wire/json.h"
#include "qv_term_desktop/wire/scalars.h"
#include "qv_term_desktop/wire/small_map.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::wire {

template <class M>
class Schema;

template <class T>
concept Model = requires
{
    {
        T::schema()
        } -> std::same_as<const Schema<T>&>;
};

// ---- failures ---------------------------------------------------------------------------------

[[noreturn]] void fail(std::string rule, std::string message, std::map<std::string, std::string> params = {});
[[noreturn]] void fail_kind(std::string_view expected);
[[noreturn]] void fail_json(simdjson::error_code error);

// What a parser result holds, used where it stands; malformed JSON fails here. Copying a value
// out through get() reads back, in one load, what was just stored in two, which stalls on every
// item and field of a frame.
template <class T>
T& held(simdjson::simdjson_result<T>& result)
{
    if (const auto error = result.error()) {
        fail_json(error);
    }
    return result.value_unsafe();
}

// The JSON kind of a value; malformed JSON fails here.
od::json_type kind_of(od::value& v);
// The members of an object value; a value of another kind fails with "type".
od::object object_of(od::value& v);
// A token with the JSON blanks after it left out (the raw token of a value runs up to the next one).
inline std::string_view trim_token(std::string_view token) noexcept
{
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t')) {
        token.remove_suffix(1);
    }
    return token;
}
// Whether a value is null. Asked of every nullable field, and most are not null, which their
// first byte tells: that much is inline, the rest is not.
bool is_null_token(od::value& v);
inline bool is_null(od::value& v)
{
    const std::string_view token = v.raw_json_token();
    return (token.empty() || token.front() == 'n') && is_null_token(v);
}
// Reads through a value nobody takes (a member the model does not declare) only to make sure it
// is well-formed JSON: a malformed frame is refused wherever the fault lies.
void check_skipped(od::value& v);

// Checks one limit against a count (length or items) or a number.
void check_count(const Constraint& c, std::int64_t count, bool items);
void check_number(const Constraint& c, const Decimal& value);

// ---- scalar readers (out of line) -------------------------------------------------------------

bool read_bool(od::value& v);
std::int64_t read_int(od::value& v, unsigned flags);
QString read_text(od::value& v);
Decimal read_decimal(od::value& v);
QDateTime read_datetime(od::value& v);
QUuid read_uuid(od::value& v);
Json read_any(od::value& v);
std::string_view read_enum_text(od::value& v);
[[noreturn]] void fail_enum(std::span<const std::string_view> allowed);

std::string qstring_utf8(const QString& s);

// ---- reuse of unchanged records (reuse.h) -----------------------------------------------------

namespace detail {

struct ReuseRead;
// The FrameReader read in progress on this thread, or null.
ReuseRead* active_reuse() noexcept;
// Whether a list read now is an outermost one, whose records may be taken from earlier frames.
bool outermost_list(const ReuseRead& read) noexcept;
template <class T>
void read_reusing(ReuseRead& read, od::array& array, QList<T>& out);

}  // namespace detail

// ---- codecs -----------------------------------------------------------------------------------

// Values are handed down by reference, never copied: as with held(), a copy of a value the
// parser has just stored stalls, and a frame hands down a value for every field it holds.
template <class T>
struct Codec;

template <>
struct Codec<bool> {
    static void read(od::value& v, bool& out, unsigned) { out = read_bool(v); }
    static Json write(bool v) { return v; }
    static void print(bool v, std::string& out) { out += v ? "True" : "False"; }
    static void check(bool, const Constraint&) {}
};

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) struct Codec<I> {
    static void read(od::value& v, I& out, unsigned flags)
    {
        const std::int64_t value = read_int(v, flags);
        if (!std::in_range<I>(value)) {
            fail("int_range", "integer out of range");
        }
        out = static_cast<I>(value);
    }
    static Json write(I v) { return v; }
    static void print(I v, std::string& out) { out += std::to_string(v); }
    static void check(I v, const Constraint& c) { check_number(c, Decimal(static_cast<long long>(v))); }
};

template <>
struct Codec<QString> {
    static void read(od::value& v, QString& out, unsigned) { out = read_text(v); }
    static Json write(const QString& v) { return qstring_utf8(v); }
    static void print(const QString& v, std::string& out) { append_quoted(out, qstring_utf8(v)); }
    static void check(const QString& v, const Constraint& c) { check_count(c, code_points(v), false); }
};

template <>
struct Codec<Decimal> {
    static void read(od::value& v, Decimal& out, unsigned) { out = read_decimal(v); }
    static Json write(const Decimal& v) { return v.to_sci_string(); }
    static void print(const Decimal& v, std::string& out) { out += v.to_sci_string(); }
    static void check(const Decimal& v, const Constraint& c) { check_number(c, v); }
};

template <>
struct Codec<QDateTime> {
    static void read(od::value& v, QDateTime& out, unsigned) { out = read_datetime(v); }
    static Json write(const QDateTime& v) { return format_datetime(v); }
    static void print(const QDateTime& v, std::string& out) { append_quoted(out, format_datetime(v)); }
    static void check(const QDateTime&, const Constraint&) {}
};

template <>
struct Codec<QUuid> {
    static void read(od::value& v, QUuid& out, unsigned) { out = read_uuid(v); }
    static Json write(const QUuid& v) { return format_uuid(v); }
    static void print(const QUuid& v, std::string& out) { append_quoted(out, format_uuid(v)); }
    static void check(const QUuid&, const Constraint&) {}
};

template <>
struct Codec<Json> {
    static void read(od::value& v, Json& out, unsigned) { out = read_any(v); }
    static Json write(const Json& v) { return v; }
    static void print(const Json& v, std::string& out) { out += v.dump(); }
    static void check(const Json&, const Constraint&) {}
};

template <WireEnum E>
struct Codec<E> {
    static void read(od::value& v, E& out, unsigned)
    {
        const std::string_view text = read_enum_text(v);
        if (const auto value = enum_from_text<E>(text)) {
            out = *value;
            return;
        }
        std::vector<std::string_view> allowed;
        for (const auto& entry : enum_entries<E>()) {
            allowed.push_back(entry.second);
        }
        fail_enum(allowed);
    }
    static Json write(E v) { return std::string(enum_text(v)); }
    static void print(E v, std::string& out) { append_quoted(out, enum_text(v)); }
    static void check(E, const Constraint&) {}
};

// Any text is taken; one outside the table is kept as received and written back unchanged.
template <OpenWireEnum E>
struct Codec<OpenEnum<E>> {
    static void read(od::value& v, OpenEnum<E>& out, unsigned) { out = OpenEnum<E>::from_text(read_enum_text(v)); }
    static Json write(const OpenEnum<E>& v) { return qstring_utf8(v.text()); }
    static void print(const OpenEnum<E>& v, std::string& out) { append_quoted(out, qstring_utf8(v.text())); }
    static void check(const OpenEnum<E>& v, const Constraint& c) { check_count(c, code_points(v.text()), false); }
};

template <class T>
struct Codec<std::optional<T>> {
    static void read(od::value& v, std::optional<T>& out, unsigned flags)
    {
        if (is_null(v)) {
            out.reset();
            return;
        }
        Codec<T>::read(v, out.emplace(), flags);
    }
    static Json write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : Json(nullptr); }
    static void print(const std::optional<T>& v, std::string& out)
    {
        if (v) {
            Codec<T>::print(*v, out);
        } else {
            out += "None";
        }
    }
    static void check(const std::optional<T>& v, const Constraint& c)
    {
        if (v) {
            Codec<T>::check(*v, c);
        }
    }
    static void check_nested(const std::optional<T>& v)
    {
        if constexpr (requires { Codec<T>::check_nested(*v); }) {
            if (v) {
                Codec<T>::check_nested(*v);
            }
        }
    }
};

// Lists: one bad item fails the whole list, and the error names the item's index.
template <class L, class T>
struct ListCodec {
    // Lists of one kind mostly hold as many records as the last one read on this thread (a
    // row's two legs, a scan's rows): room for that many is made at once, one allocation.
    static std::size_t& last_size() noexcept
    {
        thread_local std::size_t size = 0;
        return size;
    }
    static void read(od::value& v, L& out, unsigned flags)
    {
        if (kind_of(v) != od::json_type::array) {
            fail_kind("a list");
        }
        od::array array;
        if (const auto error = v.get_array().get(array)) {
            fail_json(error);
        }
        out.clear();
        if constexpr (Model<T> && std::is_same_v<L, QList<T>>) {
            if (auto* reuse = detail::active_reuse(); reuse && detail::outermost_list(*reuse)) {
                detail::read_reusing(*reuse, array, out);
                return;
            }
        }
        // Records a QList may move as bytes grow by a reallocation, cheaper than counting first,
        // which walks every nested value of the list once more. Other items are counted first,
        // so they are built in place once and never moved while the list grows.
        constexpr bool MOVED_AS_BYTES = Model<T> && std::is_same_v<L, QList<T>> && QTypeInfo<T>::isRelocatable;
        if constexpr (MOVED_AS_BYTES) {
            // A longer list grows as it is read: room for up to 32 MB of records, 65,536 at least.
            constexpr std::size_t MOST = std::max<std::size_t>(1 << 16, (std::size_t{32} << 20) / sizeof(T));
            out.reserve(static_cast<qsizetype>(std::min(last_size(), MOST)));
        } else {
            std::size_t count = 0;
            if (const auto error = array.count_elements().get(count)) {
                fail_json(error);
            }
            out.reserve(static_cast<typename L::size_type>(count));
        }
        std::size_t index = 0;
        for (auto item : array) {
            od::value& element = held(item);
            // Read in place: records are large, a move per item would cost as much as reading it.
            out.emplace_back();
            try {
                Codec<T>::read(element, out.back(), flags);
            } catch (const ValidationError& e) {
                throw e.prefixed(std::to_string(index));
            }
            ++index;
        }
        if constexpr (MOVED_AS_BYTES) {
            last_size() = index;
            // A list far shorter than the one before gives back the room it did not use.
            if (out.capacity() > 2 * out.size() + 8) {
                out.squeeze();
            }
        }
    }
    static Json write(const L& v)
    {
        Json out = Json::array();
        for (const auto& item : v) {
            out.push_back(Codec<T>::write(item));
        }
        return out;
    }
    static void print(const L& v, std::string& out)
    {
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) {
                out += ", ";
            }
            first = false;
            Codec<T>::print(item, out);
        }
        out += ']';
    }
    static void check(const L& v, const Constraint& c) { check_count(c, static_cast<std::int64_t>(v.size()), true); }
    static void check_nested(const L& v)
    {
        if constexpr (requires(const T& x) { Codec<T>::check_nested(x); }) {
            std::size_t index = 0;
            for (const auto& item : v) {
                try {
                    Codec<T>::check_nested(item);
                } catch (const ValidationError& e) {
                    throw e.prefixed(std::to_string(index));
                }
                ++index;
            }
        }
    }
};

template <class T>
struct Codec<QList<T>> : ListCodec<QList<T>, T> {};
template <class T>
struct Codec<std::vector<T>> : ListCodec<std::vector<T>, T> {};

// How the keys of an object read as a map are read, written and printed.
template <class K>
struct MapKey;

// Text keys (maps by name): every member is kept, in the order written.
template <>
struct MapKey<QString> {
    static constexpr bool LAST_WINS = false;
    static QString parse(std::string_view key)
    {
        return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    }
    static std::string text(const QString& key) { return qstring_utf8(key); }
    static void print(const QString& key, std::string& out) { append_quoted(out, qstring_utf8(key)); }
};

// Integer keys written as decimal texts ({"2": "0.01"}): a key that is not an integer text makes
// the object invalid, and a repeated key keeps its last value (in the place of its first).
template <>
struct MapKey<std::int64_t> {
    static constexpr bool LAST_WINS = true;
    static std::int64_t parse(std::string_view key)
    {
        const auto number = parse_int_key(key);
        if (!number) {
            throw ValidationError(std::string(key), "int", "should be an integer");
        }
        return *number;
    }
    static std::string text(std::int64_t key) { return std::to_string(key); }
    static void print(std::int64_t key, std::string& out) { out += std::to_string(key); }
};

// A member's key as text: the bytes as they stand when they hold no escape, which saves copying
// the keys of many small maps, else unescaped.
std::string_view key_text(od::field& field);

// The keys of the maps last read on this thread, by position: lists of small maps (a chart's band
// points) repeat the same keys in the same order. A key that stands in the frame as the one
// remembered at its place is taken as it is, not parsed again; and a map whose keys all were, no
// more of them than the leading ones known to differ from each other, repeats no key.
template <class K>
class KeyMemo {
public:
    static constexpr std::size_t SIZE = 16;

    // The key of the member at `position`, its text in `text` (valid while the map is read);
    // clears `known` unless the key was the one remembered there.
    K key(std::size_t position, od::field& field, std::string_view& text, bool& known)
    {
        if (position < SIZE) {
            const Entry& entry = entries_[position];
            if (entry.set && stands_at(entry.text, field.key().raw())) {
                text = entry.text;
                return entry.key;
            }
        }
        known = false;
        text = key_text(field);
        if (position >= SIZE) {
            return MapKey<K>::parse(text);
        }
        Entry& entry = entries_[position];
        distinct_ = std::min(distinct_, position);
        entry.set = false;
        entry.key = MapKey<K>::parse(text);
        // Only a text without quote or backslash can be compared with the bytes of a key in place.
        if (text.find_first_of("\"\\") == std::string_view::npos) {
            entry.text.assign(text);
            entry.set = true;
        }
        return entry.key;
    }

    // Whether a map of `size` members, read with `known` as key() left it, may repeat a key.
    bool may_repeat(std::size_t size, bool known) const noexcept { return !known || size > distinct_; }
    // After a map of `size` members was looked through: whether it repeated a key.
    void looked_through(std::size_t size, bool repeated) noexcept { distinct_ = repeated ? 0 : std::min(size, SIZE); }

private:
    // Whether `raw` (just past a key's opening quote) holds exactly `text`, which has no quote
    // or backslash: stops at the first byte that differs, so never reads past the closing quote.
    static bool stands_at(std::string_view text, const char* raw) noexcept
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (raw[i] != text[i]) {
                return false;
            }
        }
        return raw[text.size()] == '"';
    }

    struct Entry {
        std::string text;
        K key{};
        bool set = false;
    };
    std::array<Entry, SIZE> entries_;
    std::size_t distinct_ = 0;  // the leading entries whose keys differ from each other
};

// Objects read as maps; members keep the order they were written in.
template <class Map, class K, class T>
struct MapCodec {
    static void read(od::value& v, Map& out, unsigned flags)
    {
        od::object object = object_of(v);
        out.clear();
        // Maps of one kind mostly have as many members as the last one read: one allocation.
        struct Memo {
            std::size_t last_size = 0;
            KeyMemo<K> keys;
        };
        thread_local Memo memo_here;
        Memo& memo = memo_here;
        out.reserve(std::min<std::size_t>(memo.last_size, KeyMemo<K>::SIZE));
        bool known = true;
        for (auto member : object) {
            od::field& field = held(member);
            std::string_view key;
            K name = memo.keys.key(out.size(), field, key, known);
            // Read in place: a value built apart and moved in costs a second write of every member.
            auto& item = out.emplace_back(std::move(name), T{});
            try {
                Codec<T>::read(field.value(), item.second, flags);
            } catch (const ValidationError& e) {
                throw e.prefixed(key);
            }
        }
        if constexpr (MapKey<K>::LAST_WINS) {
            if (memo.keys.may_repeat(out.size(), known)) {
                const std::size_t count = out.size();
                drop_repeats(out);
                memo.keys.looked_through(count, out.size() != count);
            }
        }
        memo.last_size = out.size();
    }
    static Json write(const Map& v)
    {
        Json out = Json::object();
        for (const auto& [key, value] : v) {
            out[MapKey<K>::text(key)] = Codec<T>::write(value);
        }
        return out;
    }
    static void print(const Map& v, std::string& out)
    {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : v) {
            if (!first) {
                out += ", ";
            }
            first = false;
            MapKey<K>::print(key, out);
            out += ": ";
            Codec<T>::print(value, out);
        }
        out += '}';
    }
    static void check(const Map& v, const Constraint& c) { check_count(c, static_cast<std::int64_t>(v.size()), true); }

private:
    // Folds each repeated key into its first place with the last value, in time linear in the
    // members (a hostile map may repeat one key many thousand times).
    static void drop_repeats(Map& out)
    {
        constexpr std::size_t SMALL = 16;
        std::size_t kept = 0;
        std::unordered_map<K, std::size_t> first;
        if (out.size() > SMALL) {
            first.reserve(out.size());
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::optional<std::size_t> seen;
            if (out.size() > SMALL) {
                const auto [at, fresh] = first.try_emplace(out[i].first, kept);
                if (!fresh) {
                    seen = at->second;
                }
            } else {
                for (std::size_t j = 0; j < kept; ++j) {
                    if (out[j].first == out[i].first) {
                        seen = j;
                        break;
                    }
                }
            }
            if (seen) {
                out[*seen].second = std::move(out[i].second);
            } else {
                if (kept != i) {
                    out[kept] = std::move(out[i]);
                }
                ++kept;
            }
        }
        out.erase(out.begin() + std::ptrdiff_t(kept), out.end());
    }
};

template <class K, class T>
requires requires
{
    MapKey<K>::LAST_WINS;
}
struct Codec<std::vector<std::pair<K, T>>> : MapCodec<std::vector<std::pair<K, T>>, K, T> {};

template <class K, class T, std::size_t N>
requires requires
{
    MapKey<K>::LAST_WINS;
}
struct Codec<SmallMap<K, T, N>> : MapCodec<SmallMap<K, T, N>, K, T> {};

template <Model M>
struct Codec<M> {
    static void read(od::value& v, M& out, unsigned) { M::schema().read(v, out); }
    static Json write(const M& v) { return M::schema().write(v); }
    static void print(const M& v, std::string& out) { M::schema().print(v, out); }
    static void check(const M&, const Constraint&) {}
    static void check_nested(const M& v) { M::schema().check(v); }
};

}  // namespace qv::wire
