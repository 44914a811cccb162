#include "qv_term_desktop/wire/reuse.h"
#include "qv_term_desktop/wire/value_tokens.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv::wire {

namespace detail {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) noexcept
{
    h ^= v * 0x9E3779B97F4A7C15ull;
    h = (h << 31) | (h >> 33);
    return h * 0xC2B2AE3D27D4EB4Full;
}

}  // namespace

char* FrameBuffer::prepare(std::size_t wanted)
{
    const std::size_t needed = wanted + simdjson::SIMDJSON_PADDING;
    if (needed > capacity) {
        // A little more than asked, so a frame that grows slowly does not reallocate each time.
        const std::size_t grown = needed + needed / 8;
        data.reset(new char[grown]);
        capacity = grown;
    }
    size = wanted;
    std::memset(data.get() + wanted, 0, simdjson::SIMDJSON_PADDING);
    return data.get();
}

void MemoEntries::index()
{
    std::size_t shortest = PREFIX;
    for (const auto& e : entries) {
        shortest = std::min<std::size_t>(shortest, e.size);
    }
    if (!entries.empty() && shortest != prefix) {
        prefix = shortest;
        for (auto& e : entries) {
            e.key = prefix_key(e.bytes, e.bytes + e.size, prefix);
        }
    }
    std::size_t n = 16;
    while (n < entries.size() * 2) {
        n *= 2;
    }
    buckets.assign(n, NONE);
    // Entries earlier in the list come first in their bucket.
    for (std::size_t i = entries.size(); i-- > 0;) {
        auto& bucket = buckets[entries[i].key & (n - 1)];
        entries[i].chain = bucket;
        bucket = static_cast<std::uint32_t>(i);
    }
}

void MemoEntries::own_bytes()
{
    std::size_t total = 0;
    for (const auto& e : entries) {
        total += e.size;
    }
    auto bytes = std::make_shared<std::string>();
    bytes->reserve(total);
    std::vector<std::size_t> offsets;
    offsets.reserve(entries.size());
    for (const auto& e : entries) {
        offsets.push_back(bytes->size());
        bytes->append(e.bytes, e.size);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].bytes = bytes->data() + offsets[i];
    }
    keep = std::move(bytes);
    owned = true;
}

MemoBase*& ReuseRead::slot(const void* type)
{
    for (auto& [key, memo] : reader->memos_) {
        if (key == type) {
            return memo;
        }
    }
    reader->memos_.emplace_back(type, nullptr);
    return reader->memos_.back().second;
}

bool outermost_list(const ReuseRead& read) noexcept
{
    return read.list_depth == 0;
}

// The document's place in its token list is its own; a class derived from it may name it, and the
// member pointer so formed reaches it in any document.
struct DocumentTokens : od::document {
    static od::json_iterator& of(od::document& document) noexcept { return document.*(&DocumentTokens::iter); }
};

// The same for a value: its place in the document's token list.
struct ValueTokens : od::value {
    static od::json_iterator& of(od::value& v) noexcept { return (v.*(&ValueTokens::iter)).json_iter(); }
};

od::json_iterator& value_tokens(od::value& v) noexcept
{
    return ValueTokens::of(v);
}

void attach_document(ReuseRead& read, od::document& document) noexcept
{
    read.tokens = &DocumentTokens::of(document);
}

std::uint64_t prefix_key(const char* at, const char* end, std::size_t prefix) noexcept
{
    const std::size_t n = std::min<std::size_t>(prefix, static_cast<std::size_t>(end - at));
    std::uint64_t h = n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at + i, 8);
        h = mix(h, word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, at + i, n - i);
    return mix(h, tail);
}

std::string_view plain_token(od::value& v) noexcept
{
    const std::string_view token = v.raw_json_token();
    if (token.empty() || token.front() == '{' || token.front() == '[') {
        return {};
    }
    return trim_token(token);
}

void record_extent(const ReuseRead& read, od::token_position first, const char* start, std::uint32_t& size,
                   std::uint32_t& tokens) noexcept
{
    const od::token_position now = read.tokens->position();
    if (now <= first || *start != '{') {
        return;
    }
    // The record's last token is its closing brace.
    const char* last = reinterpret_cast<const char*>(read.tokens->peek(now - 1));
    if (last < start || last >= read.end || *last != '}') {
        return;
    }
    size = static_cast<std::uint32_t>(last + 1 - start);
    tokens = static_cast<std::uint32_t>(now - first);
}

bool skip_value(od::json_iterator& it, const char* start, const char* end, std::uint32_t size,
                std::uint32_t tokens) noexcept
{
    // Each token starts at a byte of its own, so a value has at most as many tokens as bytes,
    // and its last token lies inside the token list.
    if (tokens == 0 || tokens > size || size > static_cast<std::size_t>(end - start)) {
        return false;
    }
    const od::token_position first = it.position();
    const od::token_position last = first + (tokens - 1);
    if (reinterpret_cast<const char*>(it.peek(first)) != start ||
        reinterpret_cast<const char*>(it.peek(last)) != start + size - 1) {
        return false;
    }
    // Where skipping the value leaves the parser: past its closing brace or bracket, back at the
    // depth it stands at. The depth steps keep each call's own expectation of the depth before it.
    const auto depth = it.depth();
#if SIMDJSON_DEVELOPMENT_CHECKS
    // With its own checks on, the parser expects a move at a depth to come after the start it
    // noted last there: note the value's start, as starting to read the value would.
    it.set_start_position(depth, first);
#endif
    it.ascend_to(depth - 1);
    it.reenter_child(last + 1, depth);
    it.ascend_to(depth - 1);
    return true;
}

bool skip_known(ReuseRead& read, const char* start, std::uint32_t size, std::uint32_t tokens) noexcept
{
    return skip_value(*read.tokens, start, read.end, size, tokens);
}

}  // namespace detail

FrameReader::FrameReader()
{
#if defined(__GLIBC__)
    // Frames of several megabytes come every second. Left to itself, glibc hands the record
    // lists' memory back to the system after each frame and faults it in again for the next
    // (thousands of page faults a frame); keep it in the heap instead.
    static const bool tuned = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
        return true;
    }();
    (void)tuned;
#endif
}

FrameReader::~FrameReader()
{
    for (auto& [type, memo] : memos_) {
        delete memo;
    }
}

void FrameReader::load(std::string_view json)
{
    if (!spare_ || spare_.use_count() != 1) {
        spare_ = std::make_shared<detail::FrameBuffer>();
    }
    char* out = spare_->prepare(json.size());
    std::memcpy(out, json.data(), json.size());
}

void FrameReader::load(const QString& json)
{
    if (!spare_ || spare_.use_count() != 1) {
        spare_ = std::make_shared<detail::FrameBuffer>();
    }
    // Converted a piece at a time, so the buffer needs about the frame's size and not three
    // times it; each piece as QString::toUtf8() converts it, so the bytes are those a fresh
    // read of the same text sees.
    constexpr qsizetype PIECE = 1 << 16;
    detail::FrameBuffer& buffer = *spare_;
    buffer.prepare(static_cast<std::size_t>(json.size()));
    std::size_t size = 0;
    const QStringView text(json);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype n = std::min(PIECE, text.size() - at);
        if (at + n < text.size() && text[at + n - 1].isHighSurrogate()) {
            --n;  // keep a surrogate pair in one piece
        }
        const QByteArray piece = text.mid(at, n).toUtf8();
        const auto bytes = static_cast<std::size_t>(piece.size());
        if (size + bytes + simdjson::SIMDJSON_PADDING > buffer.capacity) {
            std::unique_ptr<char[]> kept(std::move(buffer.data));
            buffer.capacity = 0;
            buffer.prepare((size + bytes) + (size + bytes) / 4);
            std::memcpy(buffer.data.get(), kept.get(), size);
        }
        std::memcpy(buffer.data.get() + size, piece.constData(), bytes);
        size += bytes;
        at += n;
    }
    buffer.size = size;
    std::memset(buffer.data.get() + size, 0, simdjson::SIMDJSON_PADDING);
}

void FrameReader::parse_loaded(void (*read)(od::value&, void*), void* out)
{
    std::shared_ptr<detail::FrameBuffer> frame = std::move(spare_);
    detail::ReuseRead reuse;
    reuse.reader = this;
    reuse.frame = ++frames_;
    reuse.begin = frame->data.get();
    reuse.end = reuse.begin + frame->size;
    try {
        detail::read_padded(detail::thread_parser(),
                            simdjson::padded_string_view(reuse.begin, frame->size, frame->capacity), read, out, &reuse);
    } catch (...) {
        for (auto& [type, memo] : memos_) {
            memo->discard();
        }
        spare_ = std::move(frame);
        throw;
    }
    const std::shared_ptr<const void> kept = frame;
    for (auto& [type, memo] : memos_) {
        memo->commit(reuse.frame, kept);
    }
    spare_ = std::move(buffer_);
    buffer_ = std::move(frame);
}

}  // namespace qv::wire
