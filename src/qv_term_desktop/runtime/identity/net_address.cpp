/*
 * Brings IP addresses, given as text or as a decimal integer, to one normal spelling, so that
 * different spellings of an IPv6 address can be compared as text. Input is first parsed into four
 * octets or eight 16-bit groups, and the result is written anew from those numbers; only an IPv6
 * zone is carried over as it came. No state is kept between calls, and input that does not parse
 * gives an empty optional.
 */
#include "qv_term_desktop/runtime/identity/net_address.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::identity {
namespace {

using Groups = std::array<std::uint16_t, 8>;

bool parse_ipv4(std::string_view text, std::array<std::uint8_t, 4>& out)
{
    std::size_t part = 0;
    std::size_t i = 0;
    while (part < 4) {
        const std::size_t start = i;
        unsigned value = 0;
        // Reads up to four digits, one more than an octet may have: "1234" is then refused by its
        // length, and value cannot pass 9999 however long the input is.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 4) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
        }
        const std::size_t length = i - start;
        // A lone "0" passes, while "01" is refused for its leading zero and "256" for its range.
        if (length == 0 || length > 3 || value > 255 || (length > 1 && text[start] == '0')) {
            return false;
        }
        out[part++] = static_cast<std::uint8_t>(value);
        if (part < 4) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
    }
    // Text left after the fourth octet, as in "1.2.3.4.", makes the whole address invalid.
    return i == text.size();
}

QString ipv4_text(const std::array<std::uint8_t, 4>& o)
{
    return QStringLiteral("%1.%2.%3.%4").arg(o[0]).arg(o[1]).arg(o[2]).arg(o[3]);
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// One side of "::": groups separated by ':', the last possibly a dotted IPv4 part.
bool parse_side(std::string_view text, std::vector<std::uint16_t>& out, bool ipv4_allowed)
{
    // An empty side is valid because "::1" has nothing on the left and "::" nothing on either
    // side. Fully empty text also passes here, but parse_ipv6() then refuses it for not having
    // eight groups.
    if (text.empty()) {
        return true;
    }
    std::size_t i = 0;
    for (;;) {
        const std::size_t end = text.find(':', i);
        const std::string_view piece = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        if (end == std::string_view::npos && ipv4_allowed && piece.find('.') != std::string_view::npos) {
            std::array<std::uint8_t, 4> v4{};
            if (!parse_ipv4(piece, v4)) {
                return false;
            }
            out.push_back(static_cast<std::uint16_t>(v4[0] << 8 | v4[1]));
            out.push_back(static_cast<std::uint16_t>(v4[2] << 8 | v4[3]));
            return true;
        }
        // An empty piece comes from a stray colon, as in "1:". The limit of four digits keeps
        // value within 0xFFFF, so the narrowing below loses nothing.
        if (piece.empty() || piece.size() > 4) {
            return false;
        }
        unsigned value = 0;
        for (const char c : piece) {
            const int h = hex_value(c);
            if (h < 0) {
                return false;
            }
            value = value * 16 + static_cast<unsigned>(h);
        }
        out.push_back(static_cast<std::uint16_t>(value));
        if (end == std::string_view::npos) {
            return true;
        }
        i = end + 1;
    }
}

bool parse_ipv6(std::string_view text, Groups& groups)
{
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        if (!parse_side(text, head, true) || head.size() != 8) {
            return false;
        }
    } else {
        // Searching from gap + 1 rather than gap + 2 also catches ":::", where the second "::"
        // overlaps the first.
        if (text.find("::", gap + 1) != std::string_view::npos) {
            return false;
        }
        // At most seven groups may be written out, so "::" always stands for at least one zero
        // group.
        if (!parse_side(text.substr(0, gap), head, false) || !parse_side(text.substr(gap + 2), tail, true) ||
            head.size() + tail.size() > 7) {
            return false;
        }
    }
    groups.fill(0);
    std::size_t k = 0;
    for (const auto g : head) {
        groups[k++] = g;
    }
    // The tail is aligned to the end: "1::2:3" puts 1 in group 0, 2 and 3 in groups 6 and 7, and
    // leaves the zeros between them.
    for (std::size_t j = 0; j < tail.size(); ++j) {
        groups[8 - tail.size() + j] = tail[j];
    }
    return true;
}

QString ipv6_text(const Groups& g)
{
    // IPv4-mapped addresses keep their dotted tail.
    const bool mapped = g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xFFFF;
    const int count = mapped ? 6 : 8;
    int best = -1;
    int best_length = 0;
    for (int i = 0; i < count;) {
        if (g[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < count && g[static_cast<std::size_t>(j)] == 0) {
            ++j;
        }
        // The strict comparison keeps the first of equal runs: 1:0:0:2:0:0:3:4 is written as
        // "1::2:0:0:3:4".
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j;
    }
    if (best_length < 2) {
        best = -1;
    }
    QString out;
    for (int i = 0; i < count;) {
        if (i == best) {
            out += QStringLiteral("::");
            i += best_length;
            continue;
        }
        // The "::" already ends in a colon, so the group after it gets no separator.
        if (!out.isEmpty() && !out.endsWith(u':')) {
            out += u':';
        }
        out += QString::number(g[static_cast<std::size_t>(i)], 16);
        ++i;
    }
    if (mapped) {
        if (!out.endsWith(u':')) {
            out += u':';
        }
        out += QStringLiteral("%1.%2.%3.%4").arg(g[6] >> 8).arg(g[6] & 0xFF).arg(g[7] >> 8).arg(g[7] & 0xFF);
    }
    return out;
}

}  // namespace

std::optional<QString> ipv4_normal(std::string_view text)
{
    std::array<std::uint8_t, 4> octets{};
    if (!parse_ipv4(text, octets)) {
        return std::nullopt;
    }
    return ipv4_text(octets);
}

std::optional<QString> ipv6_normal(std::string_view text)
{
    std::string_view zone;
    // The zone is cut off before parsing and keeps its "%", which is why a size below 2 means an
    // empty zone.
    if (const std::size_t percent = text.find('%'); percent != std::string_view::npos) {
        zone = text.substr(percent);
        text = text.substr(0, percent);
        if (zone.size() < 2 || zone.find('%', 1) != std::string_view::npos ||
            zone.find('/') != std::string_view::npos) {
            return std::nullopt;
        }
        // With only printable ASCII let through, the Latin-1 conversion below gives back exactly
        // the same characters.
        for (const char c : zone) {
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                return std::nullopt;
            }
        }
    }
    Groups groups{};
    if (!parse_ipv6(text, groups)) {
        return std::nullopt;
    }
    return ipv6_text(groups) + QString::fromLatin1(zone.data(), static_cast<qsizetype>(zone.size()));
}

std::optional<QString> ip_of_integer(std::string_view digits)
{
    // The largest 128-bit value has 39 digits. Leading zeros count towards this length too.
    if (digits.empty() || digits.size() > 39) {
        return std::nullopt;
    }
    unsigned __int128 value = 0;
    const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const unsigned d = static_cast<unsigned>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently and turn a
        // number that is too large into some other address.
        if (value > (max - d) / 10) {
            return std::nullopt;
        }
        value = value * 10 + d;
    }
    if (value <= 0xFFFFFFFFu) {
        const auto v = static_cast<std::uint32_t>(value);
        return ipv4_text({static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    }
    Groups groups{};
    // The lowest 16 bits belong to the last group, so the groups are filled from the end.
    for (int i = 7; i >= 0; --i) {
        groups[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(value & 0xFFFF);
        value >>= 16;
    }
    return ipv6_text(groups);
}

}  // namespace qv::identity
