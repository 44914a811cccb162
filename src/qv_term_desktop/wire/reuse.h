#pragma once

// Reading the frames of one stream, where most records of a frame are byte for byte the records
// of the frame before (positions and orders mostly do not change from one second to the next).
// A FrameReader remembers, per record type, the records of the lists it read and the bytes each
// was read from. A record of a later list whose bytes equal a remembered record's bytes is that
// record again: reading is a pure function of the bytes, so the copy is exactly what a fresh read
// would give, validation included. Anything else is read afresh.
//
// Only items of the outermost lists of models take part (the blocks of a frame); records inside
// a record are part of its bytes.

#include "qv_term_desktop/wire/schema.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qv::wire {

class FrameReader;

namespace detail {

// A received frame in a buffer with the padding the reader needs past its end.
struct FrameBuffer {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;

    // Room for `size` bytes and the padding; keeps the old allocation when it is large enough.
    char* prepare(std::size_t size);
};

// One remembered record: where its bytes are, which list item it became, the hash of its first
// bytes, by which candidates are found, and where its plain values stood.
struct MemoEntry {
    std::uint64_t key = 0;
    const char* bytes = nullptr;
    std::uint32_t size = 0;
    std::uint32_t list = 0;
    std::uint32_t index = 0;
    std::uint32_t chain = 0;  // the next entry of the same bucket
    std::uint32_t first_span = 0;
    std::uint32_t span_count = 0;
    std::uint32_t tokens = 0;  // how many of the parser's tokens its bytes make
};

// The entries of the records of one type, with a bucket table over their keys.
struct MemoEntries {
    static constexpr std::uint32_t NONE = 0xffffffffu;
    std::vector<MemoEntry> entries;
    SpanBuffer spans;  // the entries' spans, each entry's in one run
    std::vector<std::uint32_t> buckets;
    std::shared_ptr<const void> keep;  // owns the bytes the entries point into
    bool owned = false;                // keep is storage of its own, not a frame
    // How many first bytes make a key: as many as the shortest record has, at most PREFIX.
    std::size_t prefix = PREFIX;
    static constexpr std::size_t PREFIX = 128;

    void index();
    std::uint32_t first(std::uint64_t key) const noexcept
    {
        return buckets.empty() ? NONE : buckets[key & (buckets.size() - 1)];
    }
    // Moves the bytes into storage of their own, so the frame they came from can go.
    void own_bytes();
};

class MemoBase {
public:
    virtual ~MemoBase() = default;
    // After a frame read in full: what it read becomes what is remembered; a type the frame did
    // not carry keeps its records, in bytes of its own.
    virtual void commit(std::uint64_t frame, const std::shared_ptr<const void>& buffer) = 0;
    virtual void discard() = 0;
};

template <class T>
class Memo final : public MemoBase {
public:
    MemoEntries now;
    std::vector<QList<T>> now_lists;
    MemoEntries next;
    std::vector<QList<T>> next_lists;
    std::uint64_t next_frame = 0;

    void commit(std::uint64_t frame, const std::shared_ptr<const void>& buffer) override
    {
        if (next_frame == frame) {
            now = std::move(next);
            now_lists = std::move(next_lists);
            now.keep = buffer;
            now.index();
        } else if (!now.owned && now.keep && now.keep != buffer) {
            now.own_bytes();
        }
        discard();
    }
    void discard() override
    {
        next = {};
        next_lists.clear();
        next_frame = 0;
    }
};

// What the list codec sees of the read in progress.
struct ReuseRead {
    FrameReader* reader = nullptr;
    std::uint64_t frame = 0;
    const char* begin = nullptr;
    const char* end = nullptr;
    od::json_iterator* tokens = nullptr;  // the document's place in its token list
    int list_depth = 0;                   // lists entered; only the outermost ones take part

    MemoBase*& slot(const void* type);
};

void attach_document(ReuseRead& read, od::document& document) noexcept;

// This thread's parser, shared by every read on it.
od::parser& thread_parser();

// Reads a padded document with `read`, as parse() does; with `reuse` set, the outermost lists
// of records take part in reuse.
void read_padded(od::parser& parser, simdjson::padded_string_view json, void (*read)(od::value&, void*), void* out,
                 ReuseRead* reuse);

std::uint64_t prefix_key(const char* at, const char* end, std::size_t prefix) noexcept;

// The parser's place in the token list; at an item not read yet, the item's first token.
inline od::token_position token_here(const ReuseRead& read) noexcept
{
    return read.tokens->position();
}
// Sets how many bytes and tokens the record that began at `start` and token `first` took, now
// that it has been read; leaves both as they were when that cannot be told or the item is not
// an object.
void record_extent(const ReuseRead& read, od::token_position first, const char* start, std::uint32_t& size,
                   std::uint32_t& tokens) noexcept;
// Moves the parser past the record at `start`, whose bytes equal those of a record read before
// that took `tokens` tokens and `size` bytes, as skipping it token by token would: equal bytes
// make equal tokens. False, and nothing moved, when the tokens there do not end where the bytes
// do.
bool skip_known(ReuseRead& read, const char* start, std::uint32_t size, std::uint32_t tokens) noexcept;

template <class T>
Memo<T>& memo_of(ReuseRead& read)
{
    MemoBase*& slot = read.slot(&T::schema());
    if (!slot) {
        slot = new Memo<T>();
    }
    auto& memo = static_cast<Memo<T>&>(*slot);
    if (memo.next_frame != read.frame) {
        memo.discard();
        memo.next_frame = read.frame;
        memo.next.prefix = memo.now.prefix;
        memo.next.spans.reserve(memo.now.spans.size() + memo.now.spans.size() / 16 + 64);
    }
    return memo;
}

// Room for the items of an outermost list: as many as the same list had in the frame before,
// or counted when there was none.
template <class T>
void reserve_list(const Memo<T>& memo, std::size_t list, od::array& array, QList<T>& out)
{
    std::size_t count = 0;
    if (list < memo.now_lists.size()) {
        // Counting would walk every record once more; a list that grew past this only moves its
        // records once.
        count = static_cast<std::size_t>(memo.now_lists[list].size());
        count += count / 16 + 4;
    } else if (const auto error = array.count_elements().get(count)) {
        fail_json(error);
    }
    out.reserve(static_cast<qsizetype>(count));
}

// Reads the items of an outermost list of records, taking remembered records where the bytes
// are the same, and fields of the record that stood at the same place where only some of the
// bytes are.
template <class T>
void read_reusing(ReuseRead& read, od::array& array, QList<T>& out)
{
    Memo<T>& memo = memo_of<T>(read);
    const MemoEntries& before = memo.now;
    const auto list = static_cast<std::uint32_t>(memo.next_lists.size());
    reserve_list(memo, list, array, out);
    // The entry expected next: lists mostly keep their order, so first the one at the same place.
    std::uint32_t guess = list == 0 && !before.entries.empty() ? 0 : MemoEntries::NONE;
    MemoEntries& next = memo.next;
    next.entries.reserve(next.entries.size() + static_cast<std::size_t>(out.capacity()));
    std::size_t index = 0;
    for (auto item : array) {
        od::value& element = held(item);
        const od::token_position first = token_here(read);
        const char* start = element.raw_json_token().data();
        const auto left = static_cast<std::size_t>(read.end - start);
        const auto same = [&](std::uint32_t at) {
            const MemoEntry& e = before.entries[at];
            return e.size <= left && std::memcmp(start, e.bytes, e.size) == 0;
        };
        // The key is only made when the record after the last one taken is not this one: equal
        // bytes have equal keys.
        std::uint32_t found = MemoEntries::NONE;
        std::uint64_t key = 0;
        const bool record = *start == '{';
        const bool guessed = record && guess < before.entries.size();
        if (guessed && same(guess)) {
            found = guess;
            key = before.entries[found].key;
        } else {
            key = prefix_key(start, read.end, before.prefix);
            if (record) {
                for (auto at = before.first(key); at != MemoEntries::NONE; at = before.entries[at].chain) {
                    if (before.entries[at].key == key && same(at)) {
                        found = at;
                        break;
                    }
                }
            }
        }
        const auto first_span = static_cast<std::uint32_t>(next.spans.size());
        std::uint32_t size = 0;
        std::uint32_t tokens = 0;
        if (found != MemoEntries::NONE) {
            // The same bytes make the same record. Its tokens are jumped over at once; should
            // that not fit, the array skips the unread value token by token.
            const MemoEntry& e = before.entries[found];
            out.push_back(memo.now_lists[e.list].at(e.index));  // at(): never detach the shared list
            next.spans.append(before.spans.data() + e.first_span, e.span_count);
            size = e.size;
            tokens = skip_known(read, start, e.size, e.tokens) ? e.tokens : 0;
            guess = found + 1;
        } else {
            out.emplace_back();
            Donor<T> donor;
            if (guessed) {
                const MemoEntry& e = before.entries[guess];
                donor = {&memo.now_lists[e.list].at(e.index), e.bytes, before.spans.data() + e.first_span,
                         e.span_count};
            }
            ++read.list_depth;
            try {
                T::schema().read_from(element, out.back(), guessed ? &donor : nullptr, &next.spans, start);
            } catch (const ValidationError& e) {
                --read.list_depth;
                throw e.prefixed(std::to_string(index));
            }
            --read.list_depth;
            record_extent(read, first, start, size, tokens);
            if (guess != MemoEntries::NONE) {
                ++guess;  // a record changed in its place
            }
        }
        if (size > 0 && tokens > 0) {
            next.entries.push_back({key, start, size, list, static_cast<std::uint32_t>(index), MemoEntries::NONE,
                                    first_span, static_cast<std::uint32_t>(next.spans.size()) - first_span, tokens});
        } else {
            next.spans.truncate(first_span);
        }
        ++index;
    }
    memo.next_lists.push_back(out);  // shares the items, copies nothing
}

}  // namespace detail

// Reads the frames of one stream, one after the other (never two at once). Keeps the records of
// the last frames and the buffers they were read from: about twice the largest frame.
class FrameReader {
public:
    FrameReader();
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // As parse<T>(), with the same results and the same failures.
    template <class T>
    T read(std::string_view json)
    {
        load(json);
        return read_loaded<T>();
    }
    template <class T>
    T read(const QByteArray& json)
    {
        return read<T>(std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
    }
    // Text frames arrive as UTF-16; they are turned into UTF-8 straight into the buffer.
    template <class T>
    T read(const QString& json)
    {
        load(json);
        return read_loaded<T>();
    }

private:
    friend struct detail::ReuseRead;

    void load(std::string_view json);
    void load(const QString& json);
    void parse_loaded(void (*read)(od::value&, void*), void* out);

    template <class T>
    T read_loaded()
    {
        T out{};
        parse_loaded([](od::value& v, void* target) { Codec<T>::read(v, *static_cast<T*>(target), 0); }, &out);
        return out;
    }

    std::shared_ptr<detail::FrameBuffer> buffer_;  // the last frame read, whose bytes are remembered
    std::shared_ptr<detail::FrameBuffer> spare_;   // the next frame is loaded here
    std::vector<std::pair<const void*, detail::MemoBase*>> memos_;
    std::uint64_t frames_ = 0;
};

}  // namespace qv::wire
