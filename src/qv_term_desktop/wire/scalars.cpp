/*
 * Turns text into dates, UUIDs and 64-bit integer keys, writes dates and UUIDs back as text, and
 * offers two string helpers: a code point count and an escaped, quoted form. A date first goes
 * through a reader that checks and decodes eight characters at a time; what that one declines is
 * read again from the start, character by character, by a reader that accepts more forms. The
 * parsers must consume the whole text, and they report bad input by an empty optional or false
 * instead of throwing. The functions share no state.
 */
#include "qv_term_desktop/wire/scalars.h"

#include "qv_term_desktop/wire/digit_words.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace qv::wire {
namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t& pos, int count)
{
    // The length is checked before any character is read, and `pos` moves only once all the digits
    // are good, so a failed call leaves it where it was.
    if (pos + static_cast<std::size_t>(count) > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[pos + static_cast<std::size_t>(i)];
        if (!is_digit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(count);
    return value;
}

// Steps over `c` if it stands at `pos`, and otherwise leaves `pos` alone. A caller that tests the
// result makes the separator required; one that ignores it makes it optional.
bool take(std::string_view text, std::size_t& pos, char c)
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, year 1 or later.
std::int64_t days_from_civil(int year, int month, int day) noexcept
{
    // Years are counted from March, so a leap day falls at the end of its year and shifts no later
    // month. January and February therefore belong to the year before.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int of_era = y - era * 400;
    // March is month 0 here. For 1970-01-01, y is 1969, era 4 and of_era 369; of_year is (153 * 10
    // + 2) / 5 + 1 - 1 = 306, of_era_days 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    const int of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int of_era_days = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    return static_cast<std::int64_t>(era) * 146097 + of_era_days - 719468;
}

// `month` must be 1 to 12, as it indexes the table. 2000 is a leap year by the 400 rule, 1900 is
// not.
int days_in_month(int year, int month) noexcept
{
    static constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[static_cast<std::size_t>(month - 1)];
}

}  // namespace

// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction and an optional Z, taken as UTC either
// way, into milliseconds since 1970. False means only that the text is not a valid time of this
// shape; `msecs` is then left unset.
bool utc_msecs(std::string_view t, std::int64_t& msecs) noexcept
{
    using namespace digit_words;
    if (t.size() < 19) {
        return false;
    }
    // "YYYY-MM-", "DDTHH:MM" and "HH:MM:SS": each byte either a digit or the separator that
    // belongs there.
    struct Pattern {
        std::uint64_t digits;      // 0xFF in the bytes that hold digits
        std::uint64_t separators;  // the separators in their bytes, zero elsewhere
    };
    // The first character sits in the lowest byte, so the dashes of "YYYY-MM-" are bytes 4 and 7.
    constexpr Pattern DATE = {0x00FFFF00FFFFFFFFULL, 0x2D00000000000000ULL | 0x2DULL << 32};
    constexpr Pattern DAY_TIME = {0xFFFF00FFFF00FFFFULL, 0x3AULL << 40 | 0x54ULL << 16};
    constexpr Pattern TIME = {0xFFFF00FFFF00FFFFULL, 0x3AULL << 40 | 0x3AULL << 16};
    const auto matches = [](std::uint64_t w, Pattern p) {
        const std::uint64_t high_nibbles = p.digits & ONES * 0xF0;
        // One comparison checks that separator bytes match exactly and that digit bytes have the
        // high nibble 3. That still lets 0x3A to 0x3F through, which the next test catches: 0x3A +
        // 6 is 0x40.
        const std::uint64_t fixed = (w & (high_nibbles | ~p.digits)) == ((p.digits & ONES * '0') | p.separators);
        // With every digit byte in 0x30..0x3F, adding 6 carries nowhere and leaves 0x30..0x39 alone.
        const bool low = ((w + (p.digits & ONES * 6)) & high_nibbles) == (p.digits & ONES * '0');
        return fixed & low;
    };
    // The words cover characters 0-7, 8-15 and 11-18. The last two overlap so that no load goes
    // past the 19 characters checked above.
    const std::uint64_t a = load8(t.data());
    const std::uint64_t b = load8(t.data() + 8);
    const std::uint64_t c = load8(t.data() + 11);
    if (!(matches(a, DATE) & matches(b, DAY_TIME) & matches(c, TIME))) {
        return false;
    }
    // Pairs of digits: byte i of pairs(w) is 10 * digit i + digit i + 1.
    const auto pairs = [](std::uint64_t w, std::uint64_t digit_bytes) {
        // Digit bytes become 0 to 9 and the others zero. A pair is at most 99, so no byte carries
        // into the next. "2024" gives 20 in byte 0 and 24 in byte 2, hence 20 * 100 + 24.
        const std::uint64_t x = (w ^ ONES * '0') & digit_bytes;
        return x * 10 + (x >> 8);
    };
    const auto byte = [](std::uint64_t w, int i) { return static_cast<int>((w >> (8 * i)) & 0xFF); };
    const std::uint64_t pa = pairs(a, DATE.digits);
    const std::uint64_t pb = pairs(b, DAY_TIME.digits);
    const std::uint64_t pc = pairs(c, TIME.digits);
    const int year = byte(pa, 0) * 100 + byte(pa, 2), month = byte(pa, 5), day = byte(pb, 0);
    const int hour = byte(pb, 3), minute = byte(pb, 6), second = byte(pc, 6);
    // The month range must be tested before days_in_month() is called with it.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return false;
    }
    std::size_t pos = 19;
    int msec = 0;
    if (pos < t.size() && t[pos] == '.') {
        // One to nine digits, of which the first three count.
        const std::size_t first = ++pos;
        const std::uint64_t w = load_upto8(t.data() + first, std::min<std::size_t>(t.size() - first, 8));
        std::size_t count = static_cast<std::size_t>(leading_digits(w));
        // The word shows at most eight digits, so a ninth is looked for singly. Counting stops at
        // ten, which is enough to refuse the text.
        if (count == 8) {
            while (first + count < t.size() && count < 10 && is_digit(t[first + count])) {
                ++count;
            }
        }
        if (count == 0 || count > 9) {
            return false;
        }
        // Digits that are absent are masked to zero, so ".25" gives 2 * 100 + 5 * 10 + 0 = 250.
        const std::uint64_t x = (w ^ ONES * '0') & (count >= 3 ? 0xFFFFFFULL : count == 2 ? 0xFFFFULL : 0xFFULL);
        msec = byte(x, 0) * 100 + byte(x, 1) * 10 + byte(x, 2);
        pos = first + count;
    }
    if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z')) {
        ++pos;
    }
    if (pos != t.size()) {
        return false;
    }
    msecs = ((days_from_civil(year, month, day) * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + msec;
    return true;
}

std::optional<QDateTime> parse_datetime(std::string_view text)
{
    // A refusal here is not final: the code below also takes a date alone, 't' or a space before
    // the time, absent seconds, a comma before the fraction, and offsets.
    if (std::int64_t msecs = 0; utc_msecs(text, msecs)) {
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    }
    std::size_t pos = 0;
    const auto year = digits(text, pos, 4);
    if (!year || !take(text, pos, '-')) return std::nullopt;
    const auto month = digits(text, pos, 2);
    if (!month || !take(text, pos, '-')) return std::nullopt;
    const auto day = digits(text, pos, 2);
    if (!day) return std::nullopt;
    const QDate date(*year, *month, *day);
    if (!date.isValid()) return std::nullopt;

    int hour = 0, minute = 0, second = 0, msec = 0;
    // With nothing after the date, the time stays midnight and the zone UTC. Once a separator is
    // there, hour and minute are both required.
    if (pos < text.size()) {
        const char sep = text[pos];
        if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
        ++pos;
        const auto h = digits(text, pos, 2);
        if (!h || !take(text, pos, ':')) return std::nullopt;
        const auto m = digits(text, pos, 2);
        if (!m) return std::nullopt;
        hour = *h;
        minute = *m;
        if (take(text, pos, ':')) {
            const auto s = digits(text, pos, 2);
            if (!s) return std::nullopt;
            second = *s;
            if (take(text, pos, '.') || take(text, pos, ',')) {
                int count = 0;
                int scale = 100;
                while (pos < text.size() && is_digit(text[pos])) {
                    // Digits after the third are counted but dropped, not rounded: ".1239" gives
                    // 100 + 20 + 3 = 123.
                    if (count < 3) {
                        msec += (text[pos] - '0') * scale;
                        scale /= 10;
                    }
                    ++count;
                    ++pos;
                }
                if (count == 0 || count > 9) return std::nullopt;
            }
        }
    }
    // Refuses what the two-digit reads let through, such as hour 24 or second 60.
    const QTime time(hour, minute, second, msec);
    if (!time.isValid()) return std::nullopt;

    int offset_seconds = 0;
    if (pos < text.size()) {
        const char zone = text[pos];
        if (zone == 'Z' || zone == 'z') {
            ++pos;
        } else if (zone == '+' || zone == '-') {
            ++pos;
            const auto oh = digits(text, pos, 2);
            if (!oh) return std::nullopt;
            // The colon is optional: "+0530" and "+05:30" read alike.
            take(text, pos, ':');
            const auto om = digits(text, pos, 2);
            if (!om || *oh > 23 || *om > 59) return std::nullopt;
            // "-05:30" gives (5 * 3600 + 30 * 60) * -1 = -19800.
            offset_seconds = (*oh * 3600 + *om * 60) * (zone == '-' ? -1 : 1);
        } else {
            return std::nullopt;
        }
    }
    if (pos != text.size()) return std::nullopt;
    if (offset_seconds == 0) {
        return QDateTime(date, time, Qt::UTC);
    }
    // Date and time are kept as written, as the wall clock at that offset, and are not converted
    // to UTC.
    return QDateTime(date, time, Qt::OffsetFromUTC, offset_seconds);
}

// Writes the date and time as `value` holds them, followed by its offset from UTC, with
// milliseconds only when they are not zero.
std::string format_datetime(const QDateTime& value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    std::array<char, 48> buf{};
    int n = std::snprintf(buf.data(), buf.size(), "%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(),
                          t.hour(), t.minute(), t.second());
    std::string out(buf.data(), static_cast<std::size_t>(n));
    if (t.msec() != 0) {
        n = std::snprintf(buf.data(), buf.size(), ".%03d", t.msec());
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    const int offset = value.offsetFromUtc();
    if (offset == 0) {
        out += 'Z';
    } else {
        // The sign is written once, so the divisions work on the magnitude: -19800 gives 5 and 30,
        // hence "-05:30".
        const int a = offset < 0 ? -offset : offset;
        n = std::snprintf(buf.data(), buf.size(), "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<QUuid> parse_uuid(std::string_view text)
{
    using namespace digit_words;
    // The length test comes first, since the dash tests index up to 23.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return std::nullopt;
    }
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" as four words of eight hex digits each.
    const char* p = text.data();
    // The loads step over the dashes: the second word joins the groups at 9 and 14, the third the
    // group at 19 and the first four digits at 24, and the last takes the remaining eight.
    const std::uint64_t words[4] = {load8(p), load4(p + 9) | load4(p + 14) << 32, load4(p + 19) | load4(p + 24) << 32,
                                    load8(p + 28)};
    std::uint32_t v[4];
    if (!hex32(words, v)) {
        return std::nullopt;
    }
    // Byte `at` of a word, counted from its most significant end.
    const auto u8 = [&v](int word, int at) { return static_cast<uchar>(v[word] >> (24 - 8 * at)); };
    return QUuid(v[0], static_cast<ushort>(v[1] >> 16), static_cast<ushort>(v[1]), u8(2, 0), u8(2, 1), u8(2, 2),
                 u8(2, 3), u8(3, 0), u8(3, 1), u8(3, 2), u8(3, 3));
}

std::string format_uuid(const QUuid& value)
{
    return value.toString(QUuid::WithoutBraces).toLower().toStdString();
}

// Counts characters as code points, not UTF-16 units: a letter and an emoji outside the basic
// plane are three units but count 2. A surrogate without its partner counts as one.
qsizetype code_points(const QString& text)
{
    qsizetype count = 0;
    const auto* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A low surrogate that follows a high one belongs to the same code point.
        if (!(QChar::isLowSurrogate(p[i]) && i > 0 && QChar::isHighSurrogate(p[i - 1]))) {
            ++count;
        }
    }
    return count;
}

void append_quoted(std::string& out, std::string_view utf8)
{
    out += '\'';
    for (const char c : utf8) {
        switch (c) {
        case '\'':
            out += "\\'";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast keeps UTF-8 bytes of 0x80 and above out of this branch where char is
            // signed; as negative values they would be escaped and not copied.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '\'';
}

// Reads a whole decimal int64 with an optional minus. A plus sign or a space is refused, leading
// zeros are accepted, and "-0" gives 0.
std::optional<std::int64_t> parse_int_key(std::string_view text) noexcept
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        at = 1;
    }
    // Refuses both the empty text and a lone "-".
    if (at == text.size()) {
        return std::nullopt;
    }
    // Accumulated as a negative number so the smallest int64 fits too.
    std::int64_t value = 0;
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        // Tested before the multiplication, which could otherwise overflow. The division rounds
        // toward zero, so the bound is exact: after -922337203685477580 a digit 8 still fits and
        // gives MIN, while a 9 is refused.
        if (value < (MIN + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // MIN has no positive counterpart, so "9223372036854775808" is refused although it fits
        // with a minus.
        if (value == MIN) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

}  // namespace qv::wire
