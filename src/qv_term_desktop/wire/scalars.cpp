#include "qv_term_desktop/wire/scalars.h"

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

bool take(std::string_view text, std::size_t& pos, char c)
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Hex digit values by byte, -1 for anything else: UUIDs are read by the thousand per frame.
constexpr std::array<signed char, 256> HEX = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = static_cast<signed char>(10 + i);
        table['A' + i] = static_cast<signed char>(10 + i);
    }
    return table;
}();

int hex_value(char c)
{
    return HEX[static_cast<unsigned char>(c)];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, year 1 or later.
std::int64_t days_from_civil(int year, int month, int day) noexcept
{
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int of_era = y - era * 400;
    const int of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int of_era_days = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    return static_cast<std::int64_t>(era) * 146097 + of_era_days - 719468;
}

int days_in_month(int year, int month) noexcept
{
    static constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[static_cast<std::size_t>(month - 1)];
}

// The form nearly every received time has, "2026-12-20T08:00:00.123456Z" (fraction and "Z"
// optional), read straight into milliseconds; nullopt for any other form or value, which the
// full reader then judges.
std::optional<QDateTime> utc_datetime(std::string_view t)
{
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') {
        return std::nullopt;
    }
    int bad = 0;
    const auto num = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            const int digit = t[i] - '0';
            bad |= digit < 0 || digit > 9 ? 1 : 0;
            value = value * 10 + digit;
        }
        return value;
    };
    const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
    const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    if (bad || year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::size_t pos = 19;
    int msec = 0;
    if (pos < t.size() && t[pos] == '.') {
        const std::size_t first = ++pos;
        int scale = 100;
        for (; pos < t.size() && is_digit(t[pos]); ++pos) {
            if (pos - first < 3) {
                msec += (t[pos] - '0') * scale;
                scale /= 10;
            }
        }
        if (pos == first || pos - first > 9) return std::nullopt;
    }
    if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z')) ++pos;
    if (pos != t.size()) return std::nullopt;
    const std::int64_t msecs =
        ((days_from_civil(year, month, day) * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + msec;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

}  // namespace

std::optional<QDateTime> parse_datetime(std::string_view text)
{
    if (auto utc = utc_datetime(text)) {
        return utc;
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
            take(text, pos, ':');
            const auto om = digits(text, pos, 2);
            if (!om || *oh > 23 || *om > 59) return std::nullopt;
            offset_seconds = (*oh * 3600 + *om * 60) * (zone == '-' ? -1 : 1);
        } else {
            return std::nullopt;
        }
    }
    if (pos != text.size()) return std::nullopt;
    if (offset_seconds == 0) {
        return QDateTime(date, time, Qt::UTC);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset_seconds);
}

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
        const int a = offset < 0 ? -offset : offset;
        n = std::snprintf(buf.data(), buf.size(), "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<QUuid> parse_uuid(std::string_view text)
{
    // Where each byte's two hex digits stand in "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
    static constexpr std::array<std::uint8_t, 16> AT = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return std::nullopt;
    }
    std::array<int, 16> bytes{};
    int bad = 0;  // negative once any digit is not hex
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = hex_value(text[AT[i]]);
        const int lo = hex_value(text[AT[i] + 1u]);
        bad |= hi | lo;
        bytes[i] = hi * 16 + lo;
    }
    if (bad < 0) return std::nullopt;
    const auto u8 = [&](std::size_t i) { return static_cast<uchar>(bytes[i]); };
    const auto u16 = [&](std::size_t i) { return static_cast<ushort>(bytes[i] << 8 | bytes[i + 1]); };
    const auto u32 = static_cast<uint>(bytes[0]) << 24 | static_cast<uint>(bytes[1]) << 16 |
                     static_cast<uint>(bytes[2]) << 8 | static_cast<uint>(bytes[3]);
    return QUuid(u32, u16(4), u16(6), u8(8), u8(9), u8(10), u8(11), u8(12), u8(13), u8(14), u8(15));
}

std::string format_uuid(const QUuid& value)
{
    return value.toString(QUuid::WithoutBraces).toLower().toStdString();
}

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

std::optional<std::int64_t> parse_int_key(std::string_view text) noexcept
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        at = 1;
    }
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
        if (value < (MIN + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == MIN) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

}  // namespace qv::wire
