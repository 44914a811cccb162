#pragma once

// A model declares its fields once, in order, in a Schema; reading, writing, checking and the
// printed form all come from that one table:
//
//   const wire::Schema<BindingLeg>& BindingLeg::schema()
//   {
//       static const wire::Schema<BindingLeg> s("BindingLeg",
//           wire::field("exchange", &BindingLeg::exchange, wire::REQUIRED),
//           wire::field("market", &BindingLeg::market),
//           wire::field("step_base", &BindingLeg::step_base, wire::OPTIONAL, wire::gt(0)));
//       return s;
//   }
//
// Defaults are the struct's own member initialisers: a field without REQUIRED may be absent and
// then keeps its initial value. A model that extends another lists `wire::inherit(Base::schema())`
// first, so the base's fields come first in the same order.

#include "qv_term_desktop/wire/codec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::wire {

namespace detail {

// Where a plain value (a text, number or literal) of a record's field stood in the bytes the
// record was read from: the field, the value's offset from the record's first byte, its length.
struct FieldSpan {
    std::uint16_t field;
    std::uint16_t size;
    std::uint32_t at;
};

// The spans of the records of a list, record after record. Appending is a store: room for a
// record's spans is made once before it is read (a record has at most one per field).
class SpanBuffer {
public:
    SpanBuffer() = default;
    SpanBuffer(SpanBuffer&& other) noexcept
        : data_(std::move(other.data_)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0))
    {}
    SpanBuffer& operator=(SpanBuffer&& other) noexcept
    {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    std::size_t size() const noexcept { return size_; }
    const FieldSpan* data() const noexcept { return data_.get(); }
    void reserve(std::size_t total)
    {
        if (total > capacity_) {
            auto grown = std::make_unique_for_overwrite<FieldSpan[]>(total);
            if (size_ > 0) {
                std::memcpy(grown.get(), data_.get(), size_ * sizeof(FieldSpan));
            }
            data_ = std::move(grown);
            capacity_ = total;
        }
    }
    // Room for `more` spans past the end, growing by half at least.
    void make_room(std::size_t more)
    {
        if (size_ + more > capacity_) {
            reserve(std::max(size_ + more, capacity_ + capacity_ / 2));
        }
    }
    // Only where make_room() has made room for it.
    void push_in_room(FieldSpan span) noexcept { data_[size_++] = span; }
    void append(const FieldSpan* from, std::size_t count)
    {
        make_room(count);
        if (count > 0) {
            std::memcpy(data_.get() + size_, from, count * sizeof(FieldSpan));
        }
        size_ += count;
    }
    void truncate(std::size_t size) noexcept { size_ = std::min(size, size_); }

private:
    std::unique_ptr<FieldSpan[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A record read earlier from other bytes, with the spans of its plain values. A field of the
// record being read whose value has the same bytes has the same value, and is taken from it.
template <class M>
struct Donor {
    const M* record = nullptr;
    const char* bytes = nullptr;
    const FieldSpan* spans = nullptr;
    std::uint32_t count = 0;
};

// The bytes of a plain value, blanks after it left out; empty for an object or a list, whose
// bytes the reader does not see whole.
std::string_view plain_token(od::value& v) noexcept;

// Whether two runs of n bytes are equal; plain values are short, so word by word in place.
inline bool same_bytes(const char* a, const char* b, std::size_t n) noexcept
{
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) {
            return false;
        }
    }
    for (; n > 0; ++a, ++b, --n) {
        if (*a != *b) {
            return false;
        }
    }
    return true;
}

}  // namespace detail

template <class M>
class FieldBase {
public:
    FieldBase(std::string_view key, unsigned flags) : key_(key), flags_(flags) {}
    virtual ~FieldBase() = default;

    std::string_view key() const noexcept { return key_; }
    bool required() const noexcept { return (flags_ & REQUIRED) != 0; }
    bool secret() const noexcept { return (flags_ & SECRET) != 0; }
    unsigned flags() const noexcept { return flags_; }

    virtual void read(od::value& v, M& model) const = 0;
    // Copies this field's value from another record of the same model.
    virtual void take(const M& from, M& to) const = 0;
    virtual Json write(const M& model) const = 0;
    virtual void print(const M& model, std::string& out) const = 0;
    virtual void check(const M& model) const = 0;

protected:
    std::string_view key_;
    unsigned flags_;
};

template <class M, class T>
class Field final : public FieldBase<M> {
public:
    Field(std::string_view key, T M::*member, unsigned flags, std::vector<Constraint> rules)
        : FieldBase<M>(key, flags), member_(member), rules_(std::move(rules))
    {}

    void read(od::value& v, M& model) const override
    {
        T& target = model.*member_;
        Codec<T>::read(v, target, this->flags_);
        for (const auto& rule : rules_) {
            Codec<T>::check(target, rule);
        }
    }
    void take(const M& from, M& to) const override { to.*member_ = from.*member_; }
    Json write(const M& model) const override { return Codec<T>::write(model.*member_); }
    void print(const M& model, std::string& out) const override
    {
        if (this->secret()) {
            out += "'**********'";
        } else {
            Codec<T>::print(model.*member_, out);
        }
    }
    void check(const M& model) const override
    {
        const T& value = model.*member_;
        for (const auto& rule : rules_) {
            Codec<T>::check(value, rule);
        }
        if constexpr (requires { Codec<T>::check_nested(value); }) {
            Codec<T>::check_nested(value);
        }
    }

private:
    T M::*member_;
    std::vector<Constraint> rules_;
};

// A base model's field seen from a model that extends it.
template <class D, class B>
class InheritedField final : public FieldBase<D> {
public:
    explicit InheritedField(const FieldBase<B>& base) : FieldBase<D>(base.key(), base.flags()), base_(base) {}

    void read(od::value& v, D& model) const override { base_.read(v, model); }
    void take(const D& from, D& to) const override { base_.take(from, to); }
    Json write(const D& model) const override { return base_.write(model); }
    void print(const D& model, std::string& out) const override { base_.print(model, out); }
    void check(const D& model) const override { base_.check(model); }

private:
    const FieldBase<B>& base_;
};

// What `field()` declares; the schema binds it to its model type.
template <class Owner, class T>
struct FieldDecl {
    std::string_view key;
    T Owner::*member;
    unsigned flags;
    std::vector<Constraint> rules;
};

template <class Owner, class T, class... C>
FieldDecl<Owner, T> field(std::string_view key, T Owner::*member, unsigned flags = OPTIONAL, C... rules)
{
    return {key, member, flags, {rules...}};
}

template <class B>
struct InheritDecl {
    const Schema<B>& base;
};

template <class B>
InheritDecl<B> inherit(const Schema<B>& base)
{
    return {base};
}

template <class M>
class Schema {
public:
    using AfterCheck = std::function<void(const M&)>;

    template <class... D>
    explicit Schema(std::string_view name, D&&... decls) : name_(name)
    {
        (add(std::forward<D>(decls)), ...);
        index_keys();
    }

    // Rules over several fields, run after every field has been read or checked; they throw
    // through `wire::fail`.
    Schema& after(AfterCheck check)
    {
        after_ = std::move(check);
        return *this;
    }

    std::string_view name() const noexcept { return name_; }
    const std::vector<std::unique_ptr<FieldBase<M>>>& fields() const noexcept { return fields_; }

    void read(od::value& v, M& out) const { read_from(v, out, nullptr, nullptr, nullptr); }
    // As read(); with `spans` set, the spans of the record's plain values (offsets from `start`,
    // where the record's bytes begin) are added to it, and with `donor` set too, fields whose
    // value bytes equal the donor's are copied from it instead of read again. A record that
    // carries a key twice adds no spans: the donor's value of such a key need not be the one
    // its first bytes say.
    void read_from(od::value& v, M& out, const detail::Donor<M>* donor, detail::SpanBuffer* spans,
                   const char* start) const;
    Json write(const M& model) const
    {
        Json out = Json::object();
        for (const auto& f : fields_) {
            out[std::string(f->key())] = f->write(model);
        }
        return out;
    }
    void print(const M& model, std::string& out) const
    {
        out += name_;
        out += '(';
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (i > 0) {
                out += ", ";
            }
            out += fields_[i]->key();
            out += '=';
            fields_[i]->print(model, out);
        }
        out += ')';
    }
    // Every limit of every field, nested models included, then the after-check.
    void check(const M& model) const
    {
        for (const auto& f : fields_) {
            try {
                f->check(model);
            } catch (const ValidationError& e) {
                throw e.prefixed(f->key());
            }
        }
        run_after(model);
    }

private:
    static constexpr std::size_t MAX_FIELDS = 256;

    template <class Owner, class T>
    void add(FieldDecl<Owner, T>&& decl)
    {
        T M::*member = decl.member;  // a base's member seen from this model
        push(std::make_unique<Field<M, T>>(decl.key, member, decl.flags, std::move(decl.rules)));
    }
    template <class B>
    void add(InheritDecl<B>&& decl)
    {
        for (const auto& f : decl.base.fields()) {
            push(std::make_unique<InheritedField<M, B>>(*f));
        }
        base_after_.push_back([&base = decl.base](const M& model) { base.run_after(model); });
    }

    // Reading marks the fields seen in a bit set of MAX_FIELDS bits, inherited fields included.
    void push(std::unique_ptr<FieldBase<M>> field)
    {
        if (fields_.size() >= MAX_FIELDS) {
            throw std::logic_error("a model has more fields than a schema holds");
        }
        // Keys are compared in place inside the frame, up to their closing quote.
        if (field->key().find_first_of("\"\\") != std::string_view::npos) {
            throw std::logic_error("a declared key holds a quote or backslash");
        }
        fields_.push_back(std::move(field));
    }

    template <class>
    friend class Schema;

    void run_after(const M& model) const
    {
        for (const auto& base : base_after_) {
            base(model);
        }
        if (after_) {
            after_(model);
        }
    }

    std::size_t find(std::string_view key, std::size_t hint) const noexcept
    {
        // Fields mostly arrive in declared order: start looking after the last one found.
        const std::size_t n = fields_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = (hint + i) % n;
            if (fields_[at]->key() == key) {
                return at;
            }
        }
        return n;
    }

    static std::uint64_t key_hash(const char* key, std::size_t size) noexcept
    {
        std::uint64_t h = size * 0x9E3779B97F4A7C15ull;
        for (std::size_t i = 0; i < size; ++i) {
            h = (h ^ static_cast<unsigned char>(key[i])) * 0x100000001B3ull;
        }
        return h ^ (h >> 32);
    }

    // The table from a key's hash to its field, the keys' patterns, the order in which fields
    // arrive and the required ones, built once the schema holds all its fields.
    void index_keys()
    {
        const std::size_t n = fields_.size();
        patterns_.assign(n, KeyPattern{});
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view key = fields_[i]->key();
            KeyPattern& p = patterns_[i];
            if (key.size() + 1 <= sizeof p.bytes) {
                std::memcpy(p.bytes, key.data(), key.size());
                p.bytes[key.size()] = '"';
                std::memset(p.mask, 0xff, key.size() + 1);
                p.fits = true;
            }
            if (fields_[i]->required()) {
                required_[i / 64] |= std::uint64_t{1} << (i % 64);
            }
        }
        // Until records tell otherwise, fields follow in declared order.
        next_ = std::vector<std::atomic<std::uint16_t>>(n + 1);
        for (std::size_t i = 0; i < n; ++i) {
            next_[i].store(static_cast<std::uint16_t>(i + 1), std::memory_order_relaxed);
        }
        next_[n].store(0, std::memory_order_relaxed);

        std::size_t size = 16;
        while (size < fields_.size() * 4) {
            size *= 2;
        }
        table_.assign(size, 0);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const std::string_view key = fields_[i]->key();
            std::size_t at = key_hash(key.data(), key.size()) & (size - 1);
            while (table_[at] != 0) {
                at = (at + 1) & (size - 1);
            }
            table_[at] = static_cast<std::uint16_t>(i + 1);
        }
    }

    // Whether the key standing at `raw` (just past its opening quote) is field `at`'s key: its
    // bytes followed by the closing quote. Declared keys hold no quote or backslash, so that is
    // the whole key, unescaped. A short key is compared as two masked words; the frame is padded
    // well past its end, so 16 bytes can always be loaded there.
    bool key_at(const char* raw, std::size_t at) const noexcept
    {
        const KeyPattern& p = patterns_[at];
        if (p.fits) {
            std::uint64_t have[2];
            std::uint64_t want[2];
            std::uint64_t mask[2];
            std::memcpy(have, raw, sizeof have);
            std::memcpy(want, p.bytes, sizeof want);
            std::memcpy(mask, p.mask, sizeof mask);
            return (((have[0] & mask[0]) ^ want[0]) | ((have[1] & mask[1]) ^ want[1])) == 0;
        }
        // Stops at the first byte that differs, so never reads past the key's closing quote.
        const std::string_view key = fields_[at]->key();
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (raw[i] != key[i]) {
                return false;
            }
        }
        return raw[key.size()] == '"';
    }

    // The field of a key as it stands in the frame (`raw` points just past its opening quote);
    // fields_.size() when none. `expected` is tried first. A key written with escapes sets
    // `escaped` and is looked up again once unescaped.
    std::size_t find_raw(const char* raw, std::size_t expected, bool& escaped) const noexcept
    {
        const std::size_t n = fields_.size();
        escaped = false;
        if (expected < n && key_at(raw, expected)) {
            return expected;
        }
        std::size_t size = 0;
        while (raw[size] != '"' && raw[size] != '\\') {
            ++size;
        }
        escaped = raw[size] == '\\';
        if (escaped || n == 0) {
            return n;
        }
        const std::size_t mask = table_.size() - 1;
        for (std::size_t at = key_hash(raw, size) & mask; table_[at] != 0; at = (at + 1) & mask) {
            const std::size_t field = table_[at] - 1u;
            if (fields_[field]->key().size() == size && key_at(raw, field)) {
                return field;
            }
        }
        return n;
    }

    // A declared key with its closing quote, as it stands in a frame, and which of its bytes count.
    struct KeyPattern {
        char bytes[16] = {};
        unsigned char mask[16] = {};
        bool fits = false;  // the key and its quote take at most 16 bytes
    };

    std::string_view name_;
    std::vector<std::unique_ptr<FieldBase<M>>> fields_;
    std::vector<std::uint16_t> table_;  // field index + 1, 0 for an empty slot
    std::vector<KeyPattern> patterns_;
    // The field that followed each field (the last entry: the first field) in the last record
    // read, tried first for the next key: records of a frame carry the same fields in the same
    // order, mostly a few of the declared ones. Only a guess, shared by every thread that reads.
    mutable std::vector<std::atomic<std::uint16_t>> next_;
    std::array<std::uint64_t, MAX_FIELDS / 64> required_{};
    std::vector<std::function<void(const M&)>> base_after_;
    AfterCheck after_;
};

template <class M>
void Schema<M>::read_from(od::value& v, M& out, const detail::Donor<M>* donor, detail::SpanBuffer* spans,
                          const char* start) const
{
    od::object object = object_of(v);
    const std::size_t n = fields_.size();
    std::array<std::uint64_t, MAX_FIELDS / 64> seen{};
    std::size_t last = n;  // the field read last; n before the first
    const std::size_t first_span = spans ? spans->size() : 0;
    if (spans) {
        spans->make_room(n);
    }
    bool twice = false;        // a key came twice: no spans for this record
    std::uint32_t cursor = 0;  // the donor's span expected next: fields mostly keep their order
    for (auto member : object) {
        od::field& field = held(member);
        const od::raw_json_string raw_key = field.key();
        // Keys are compared as they stand in the frame; only a key written with escapes is
        // unescaped first (it may still name a declared field).
        const std::size_t expected = next_[last].load(std::memory_order_relaxed);
        bool escaped = false;
        std::size_t at = find_raw(raw_key.raw(), expected, escaped);
        if (escaped) {
            std::string_view key;
            if (const auto error = field.unescaped_key().get(key)) {
                fail_json(error);
            }
            at = find(key, last == n ? 0 : last + 1);
        }
        od::value& value = field.value();
        if (at == n) {
            check_skipped(value);  // keys the model does not declare are skipped, but must be JSON
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << (at % 64);
        std::string_view token;
        if (spans && !twice) {
            if ((seen[at / 64] & bit) != 0) {
                twice = true;
            } else {
                token = detail::plain_token(value);
            }
        }
        bool taken = false;
        if (donor && !token.empty()) {
            for (std::uint32_t i = 0; i < donor->count; ++i) {
                const std::uint32_t j = (cursor + i) % donor->count;
                const detail::FieldSpan& span = donor->spans[j];
                if (span.field == at) {
                    if (span.size == token.size() &&
                        detail::same_bytes(donor->bytes + span.at, token.data(), span.size)) {
                        fields_[at]->take(*donor->record, out);
                        taken = true;
                    }
                    cursor = j + 1;
                    break;
                }
            }
        }
        if (!taken) {
            try {
                fields_[at]->read(value, out);
            } catch (const ValidationError& e) {
                throw e.prefixed(fields_[at]->key());
            }
        }
        if (!token.empty() && token.size() <= 0xffff) {
            spans->push_in_room({static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(token.size()),
                                 static_cast<std::uint32_t>(token.data() - start)});
        }
        seen[at / 64] |= bit;
        if (at != expected) {
            next_[last].store(static_cast<std::uint16_t>(at), std::memory_order_relaxed);
        }
        last = at;
    }
    for (std::size_t w = 0; w < seen.size(); ++w) {
        if ((seen[w] & required_[w]) != required_[w]) {
            // The first required field missing, in declared order.
            const std::uint64_t missing = required_[w] & ~seen[w];
            const std::size_t i = w * 64 + static_cast<std::size_t>(__builtin_ctzll(missing));
            throw ValidationError(std::string(fields_[i]->key()), "missing", "field required");
        }
    }
    if (twice) {
        spans->truncate(first_span);
    }
    run_after(out);
}

}  // namespace qv::wire
