#include "qv_term_desktop/wire/short_texts.h"

#include <QArrayData>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::wire::detail {

namespace {

// Texts of up to this many bytes go through the table of short texts.
constexpr std::size_t TABLE_TEXT_MAX = 24;

// Writes the bytes as UTF-16 code units while they are ASCII, as received texts mostly are;
// false at the first byte that is not (what was written then counts for nothing).
bool widen_ascii(const char* from, std::size_t n, char16_t* to) noexcept
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        if (_mm_movemask_epi8(bytes) != 0) {
            return false;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
    if (i + 8 <= n) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i));
        if (_mm_movemask_epi8(bytes) != 0) {
            return false;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(bytes, zero));
        i += 8;
    }
#endif
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(from[i]);
        if (c >= 0x80) {
            return false;
        }
        to[i] = c;
    }
    return true;
}

QString text_of(std::string_view text)
{
    const auto n = static_cast<qsizetype>(text.size());
    QString out(n, Qt::Uninitialized);
    if (!widen_ascii(text.data(), text.size(), reinterpret_cast<char16_t*>(out.data()))) {
        out = QString::fromUtf8(text.data(), n);
    }
    return out;
}

// Blocks of UTF-16 that texts read on this thread are laid out in, one after the other, each
// closed by a zero as every QString's is: one allocation for dozens of texts. A text counts a
// reference to its block, so the block goes with the last text over it and the thread's hold;
// a text kept long keeps its whole block. Texts that share a block are shared QStrings: one that
// is changed is copied first; one left alone with its block may grow into the room after it,
// which no other text uses any more.
class TextBlocks {
public:
    explicit TextBlocks(qsizetype units) : units_(units) {}
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;
    ~TextBlocks() { release(); }

    // Texts far shorter than a block.
    QString make(std::string_view text)
    {
        const auto n = static_cast<qsizetype>(text.size());
        if (n >= units_) {
            return text_of(text);
        }
        if (end_ - next_ < n + 1) {
            renew();
        }
        if (!widen_ascii(text.data(), text.size(), next_)) {
            return QString::fromUtf8(text.data(), n);
        }
        next_[n] = u'\0';
        block_->ref();
        QString out(QString::DataPointer(block_, next_, n));
        next_ += n + 1;
        return out;
    }

private:
    void renew()
    {
        release();
        const auto [block, units] = QTypedArrayData<char16_t>::allocate(units_);
        if (!block) {
            throw std::bad_alloc();
        }
        block_ = block;
        next_ = units;
        end_ = units + units_;
    }
    void release() noexcept
    {
        if (block_ && !block_->deref()) {
            QTypedArrayData<char16_t>::deallocate(block_);
        }
        block_ = nullptr;
        next_ = end_ = nullptr;
    }

    const qsizetype units_;
    QTypedArrayData<char16_t>* block_ = nullptr;
    char16_t* next_ = nullptr;
    char16_t* end_ = nullptr;
};

// Storage for the texts that repeat most, never given back: a QString over it (fromRawData)
// copies and destroys without touching a reference count, which a frame does tens of thousands
// of times. Bounded, so texts that never repeat cannot grow it; once full, texts stay ordinary.
class LastingTexts {
public:
    static constexpr std::size_t CAPACITY = 256 * 1024;  // UTF-16 units

    // A lasting copy of `text`, or `text` itself when there is no room left.
    static QString keep(const QString& text)
    {
        const auto units = static_cast<std::size_t>(text.size()) + 1;  // with a closing zero
        std::size_t at = used_.load(std::memory_order_relaxed);
        do {
            if (at + units > CAPACITY) {
                return text;
            }
        } while (!used_.compare_exchange_weak(at, at + units, std::memory_order_relaxed));
        char16_t* const into = storage() + at;
        std::memcpy(into, text.constData(), (units - 1) * sizeof(char16_t));
        into[units - 1] = u'\0';
        return QString::fromRawData(reinterpret_cast<const QChar*>(into), text.size());
    }

private:
    static char16_t* storage()
    {
        // Made once and kept: the texts over it may live as long as the process.
        static char16_t* const units = new char16_t[CAPACITY];
        return units;
    }
    static inline std::atomic<std::size_t> used_{0};
};

// Each thread keeps a small table of the last short texts it made and hands out shared copies,
// so a frame of thousands of records holds a few hundred texts. A slot wanted by another text is
// simply overwritten; the table never grows.
class ShortTexts {
public:
    QString get(std::string_view text)
    {
        const Words words = words_of(text);
        const std::uint64_t h = (text.size() * 0xD6E8FEB86659FD93ull) ^ (words.w[0] * 0x9E3779B97F4A7C15ull) ^
                                (words.w[1] * 0xC2B2AE3D27D4EB4Full) ^ (words.w[2] * 0x165667B19E3779F9ull);
        Set& set = sets_[(h >> 40) & (SETS - 1)];
        for (std::uint8_t way = 0; way < 2; ++way) {
            const Words& held = set.words[way];
            if (set.length[way] == text.size() && held.w[0] == words.w[0] && held.w[1] == words.w[1] &&
                held.w[2] == words.w[2] && !set.texts[way].isNull()) {
                set.last_used = way;
                if (set.seen[way] < LASTING_AFTER && ++set.seen[way] == LASTING_AFTER && !text.empty()) {
                    set.texts[way] = LastingTexts::keep(set.texts[way]);
                }
                return set.texts[way];
            }
        }
        // Two texts that meet in one set both stay; a third takes the place of the one used less lately.
        const std::uint8_t way = set.last_used ^ 1;
        set.texts[way] = blocks_.make(text);
        set.length[way] = static_cast<std::uint8_t>(text.size());
        set.seen[way] = 0;
        set.words[way] = words;
        set.last_used = way;
        return set.texts[way];
    }

private:
    // A text met this many times more is kept lasting: ids met once or twice do not fill it.
    static constexpr std::uint8_t LASTING_AFTER = 8;

    // A text of up to TABLE_TEXT_MAX bytes as up to three words loaded from it, overlapping where
    // it is not a multiple of eight long and never past its end: for texts of one length, equal
    // words are equal bytes.
    struct Words {
        std::uint64_t w[3] = {0, 0, 0};
    };
    static Words words_of(std::string_view text) noexcept
    {
        const char* p = text.data();
        const std::size_t n = text.size();
        Words out;
        if (n >= 8) {
            std::memcpy(&out.w[0], p, 8);
            std::memcpy(&out.w[1], p + (n <= 16 ? n - 8 : 8), 8);
            if (n > 16) {
                std::memcpy(&out.w[2], p + n - 8, 8);
            }
        } else if (n >= 4) {
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + n - 4, 4);
            out.w[0] = first | std::uint64_t{last} << 32;
        } else if (n > 0) {
            const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
            out.w[0] = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
        }
        return out;
    }

    // A frame holds several hundred distinct short texts (a symbol per binding, names), a scan
    // of 2,000 pairs several thousand (tickers, base assets, chart symbols): room for about eight
    // thousand, two to a set, so that the texts of one answer are still there for the next one
    // (and soon lasting) rather than pushing each other out. 512 KB per reading thread.
    static constexpr std::size_t SETS = 4096;
    // What a lookup compares in one cache line, the texts it hands out in the next.
    struct alignas(128) Set {
        std::uint8_t length[2] = {0, 0};
        std::uint8_t seen[2] = {0, 0};
        std::uint8_t last_used = 0;
        Words words[2];
        alignas(64) QString texts[2];
    };
    // The table's texts, in small blocks: a text that stays in the table keeps its block. At
    // most one block per slot stays for the table (4 MB), mostly far fewer, as texts read
    // together are mostly replaced together.
    TextBlocks blocks_{256};
    // On the heap, made by the first text a thread reads: threads that read no frame pay nothing.
    std::unique_ptr<Set[]> sets_ = std::make_unique<Set[]>(SETS);
};

}  // namespace

QString short_text(std::string_view text)
{
    if (text.size() <= TABLE_TEXT_MAX) {
        thread_local ShortTexts table;
        return table.get(text);
    }
    if (text.size() > SHORT_TEXT_MAX) {
        return text_of(text);
    }
    // Keys, links and formulas, which seldom repeat.
    thread_local TextBlocks blocks(1024);
    return blocks.make(text);
}

}  // namespace qv::wire::detail
