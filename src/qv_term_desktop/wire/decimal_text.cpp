// Reading and writing decimal text.

#include <QString>
#include <QStringView>
#include <algorithm>
#include <bit>
#include <charconv>

#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/decimal_internal.h"
#include "qv_term_desktop/wire/digit_words.h"

namespace qv::wire {

using namespace decimal_detail;

namespace {

// Longer text is refused before anything is allocated: no price, size or rate comes close, and it
// bounds the memory and time one hostile value can cost (a coefficient of 4096 digits still parses
// in microseconds).
constexpr std::size_t MAX_TEXT_LENGTH = 4096;
// to_plain_string writes at most this many padding zeros; beyond it gives the sci string, so a
// value like 1E+999999999 cannot ask for a gigabyte of text.
constexpr std::int64_t MAX_PLAIN_ZEROS = 4096;
// Exponent digits stop accumulating here: anything larger is out of range anyway.
constexpr std::int64_t EXPONENT_SATURATION = 1'000'000'000'000;

constexpr const char* NOT_A_NUMBER = "not a decimal number";
constexpr const char* OUT_OF_RANGE = "decimal exponent out of range";
constexpr const char* TOO_LONG = "decimal text too long";

bool is_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

[[noreturn]] void refuse(const char* reason, std::string_view text)
{
    constexpr std::size_t shown = 40;
    std::string message = reason;
    message += ": \"";
    message.append(text.substr(0, shown));
    if (text.size() > shown) message += "...";
    message += '"';
    throw DecimalError(message);
}

// The text of a UTF-16 view as ASCII, or nullptr when it holds anything else (the number
// grammar is pure ASCII, so other characters can only make it invalid).
const char* to_ascii(QStringView text, char* buffer) noexcept
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u > 0x7F) return nullptr;
        buffer[i] = static_cast<char>(u);
    }
    return buffer;
}

// The digits of a plain number, gathered up to eight bytes at a time.
struct PlainDigits {
    std::uint64_t value = 0;  // exact while count is at most 19, which is all that is kept
    int count = 0;
    int point_at = -1;  // digits before the point, once there is one

    // Takes `length` (1 to 8) bytes at `at`: all digits, or digits around the one point; false
    // for anything else (an exponent, a second point, a sign).
    [[gnu::always_inline]] bool take(const char* at, std::size_t length) noexcept
    {
        using namespace digit_words;
        std::uint64_t w = load_upto8(at, length);
        const std::uint64_t others = non_digits(w) & (HIGH >> (8 * (8 - length)));
        auto taken = static_cast<int>(length);
        if (others != 0) {
            const int point = std::countr_zero(others) >> 3;
            if ((others & (others - 1)) != 0 || point_at >= 0 || ((w >> (8 * point)) & 0xFF) != '.') {
                return false;
            }
            // The point taken out, the digits after it move down one byte.
            const std::uint64_t below = (std::uint64_t{1} << (8 * point)) - 1;
            w = (w & below) | ((w >> 8) & ~below);
            point_at = count + point;
            if (--taken == 0) {
                return true;
            }
        }
        value = value * POW10_UPTO8[taken] + value_of_leading(w, taken);  // wraps only past 19 digits
        count += taken;
        return true;
    }
};

void append_zeros(std::string& out, std::int64_t n)
{
    out.append(static_cast<std::size_t>(n), '0');
}

}  // namespace

int Decimal::Ops::write_small_digits(u128 value, char* out) noexcept
{
    constexpr std::uint64_t chunk = 10'000'000'000'000'000'000ULL;  // 10^19
    if ((value >> 64) == 0) {
        return static_cast<int>(std::to_chars(out, out + 40, static_cast<std::uint64_t>(value)).ptr - out);
    }
    // value < 10^38: a high part below 10^19 and a low part of exactly 19 digits
    const auto hi = static_cast<std::uint64_t>(value / chunk);
    const auto lo = static_cast<std::uint64_t>(value % chunk);
    char* p = std::to_chars(out, out + 40, hi).ptr;
    char low[20];
    const int n = static_cast<int>(std::to_chars(low, low + 20, lo).ptr - low);
    for (int i = n; i < 19; ++i) *p++ = '0';
    for (int i = 0; i < n; ++i) *p++ = low[i];
    return static_cast<int>(p - out);
}

[[gnu::always_inline]] inline bool Decimal::Ops::parse_plain(std::string_view text, Decimal& out) noexcept
{
    // A sign, nineteen digits and a point at the most.
    if (text.empty() || text.size() > 21) {
        return false;
    }
    const char* p = text.data();
    const bool negative = *p == '-';
    if (negative || *p == '+') {
        ++p;
    }
    std::size_t left = static_cast<std::size_t>(text.data() + text.size() - p);
    PlainDigits digits;
    for (; left > 8; p += 8, left -= 8) {
        if (!digits.take(p, 8)) {
            return false;
        }
    }
    if (left == 0 || !digits.take(p, left)) {
        return false;
    }
    if (digits.count == 0 || digits.count > 19) {
        return false;
    }
    out.set_big(nullptr);
    out.small_ = digits.value;
    out.exponent_ = digits.point_at < 0 ? 0 : digits.point_at - digits.count;
    out.negative_ = negative;
    return true;
}

const char* Decimal::Ops::parse_ascii(std::string_view text, Decimal& out)
{
    if (text.size() > MAX_TEXT_LENGTH) return TOO_LONG;
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // The digits are gathered in 64 bits as they are checked: exact while there are at most 19,
    // which nearly every received price, size and amount has.
    std::uint64_t gathered = 0;
    const char* const digits_begin = p;
    for (; p != end && is_digit(*p); ++p) gathered = gathered * 10 + static_cast<std::uint64_t>(*p - '0');
    std::int64_t digit_count = p - digits_begin;
    std::int64_t fraction_length = 0;
    if (p != end && *p == '.') {
        ++p;
        const char* const fraction_begin = p;
        for (; p != end && is_digit(*p); ++p) gathered = gathered * 10 + static_cast<std::uint64_t>(*p - '0');
        fraction_length = p - fraction_begin;
        digit_count += fraction_length;
    }
    const char* const digits_end = p;
    if (digit_count == 0) return NOT_A_NUMBER;

    std::int64_t exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p != end && (*p == '+' || *p == '-')) {
            exponent_negative = *p == '-';
            ++p;
        }
        if (p == end || !is_digit(*p)) return NOT_A_NUMBER;
        for (; p != end && is_digit(*p); ++p) {
            if (exponent < EXPONENT_SATURATION) exponent = exponent * 10 + (*p - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (p != end) return NOT_A_NUMBER;
    exponent -= fraction_length;
    if (exponent < MIN_EXPONENT || exponent > MAX_EXPONENT) return OUT_OF_RANGE;
    if (digit_count <= 19) {
        out.set_big(nullptr);
        out.small_ = gathered;
        out.exponent_ = static_cast<std::int32_t>(exponent);
        out.negative_ = negative;
        return nullptr;
    }

    // Skip leading zeros (and the point among them) so only significant digits count.
    const char* q = digits_begin;
    while (q != digits_end && (*q == '0' || *q == '.')) {
        if (*q == '0') --digit_count;
        ++q;
    }
    // Nineteen digits at a time in 64 bits, then folded into the wide accumulator.
    auto accumulate = [q, digits_end](auto& acc, auto&& scale) {
        std::uint64_t chunk = 0;
        int length = 0;
        for (const char* r = q; r != digits_end; ++r) {
            if (*r == '.') continue;
            chunk = chunk * 10 + static_cast<std::uint64_t>(*r - '0');
            if (++length == 19) {
                acc = acc * scale(19) + chunk;
                chunk = 0;
                length = 0;
            }
        }
        acc = acc * scale(length) + chunk;
    };
    if (digit_count <= INLINE_DIGITS) {
        u128 acc = 0;
        accumulate(acc, [](int n) { return POW10[static_cast<std::size_t>(n)]; });
        out = make(negative, acc, exponent);
    } else {
        BigInt acc = 0;
        const BigInt chunk_scale = pow10_big(19);
        accumulate(acc, [&chunk_scale](int n) { return n == 19 ? chunk_scale : pow10_big(n); });
        out = make(negative, std::move(acc), exponent, static_cast<int>(digit_count));
    }
    return nullptr;
}

Decimal Decimal::from_string(std::string_view text)
{
    Decimal d;
    if (Ops::parse_plain(text, d)) return d;
    if (const char* reason = Ops::parse_ascii(text, d)) refuse(reason, text);
    return d;
}

Decimal Decimal::from_string(QStringView text)
{
    if (static_cast<std::size_t>(text.size()) > MAX_TEXT_LENGTH) refuse(TOO_LONG, text.left(40).toUtf8().toStdString());
    char buffer[MAX_TEXT_LENGTH];
    const char* ascii = to_ascii(text, buffer);
    if (ascii == nullptr) refuse(NOT_A_NUMBER, text.left(40).toUtf8().toStdString());
    return from_string(std::string_view(ascii, static_cast<std::size_t>(text.size())));
}

std::optional<Decimal> Decimal::parse(std::string_view text) noexcept
{
    std::optional<Decimal> out(std::in_place);
    if (Ops::parse_plain(text, *out)) return out;
    try {
        if (Ops::parse_ascii(text, *out) != nullptr) out.reset();
        return out;
    } catch (...) {  // only allocation can fail here
        return std::nullopt;
    }
}

std::optional<Decimal> Decimal::parse(QStringView text) noexcept
{
    if (static_cast<std::size_t>(text.size()) > MAX_TEXT_LENGTH) return std::nullopt;
    char buffer[MAX_TEXT_LENGTH];
    const char* ascii = to_ascii(text, buffer);
    if (ascii == nullptr) return std::nullopt;
    return parse(std::string_view(ascii, static_cast<std::size_t>(text.size())));
}

std::string Decimal::coefficient_string() const
{
    if (big()) return big()->value.str();
    char buffer[40];
    return std::string(buffer, static_cast<std::size_t>(Ops::write_small_digits(small_, buffer)));
}

std::string Decimal::to_sci_string() const
{
    char buffer[40];
    std::string big_digits;
    std::string_view digits;
    if (big()) {
        big_digits = big()->value.str();
        digits = big_digits;
    } else {
        digits = std::string_view(buffer, static_cast<std::size_t>(Ops::write_small_digits(small_, buffer)));
    }
    const auto length = static_cast<std::int64_t>(digits.size());
    const std::int64_t adjusted_exponent = exponent_ + length - 1;
    std::string out;
    out.reserve(digits.size() + 16);
    if (negative_) out += '-';
    if (exponent_ <= 0 && adjusted_exponent >= -6) {
        // Positional: the point falls inside the digits or in front of them.
        const std::int64_t integer_digits = length + exponent_;
        if (exponent_ == 0) {
            out += digits;
        } else if (integer_digits > 0) {
            out += digits.substr(0, static_cast<std::size_t>(integer_digits));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(integer_digits));
        } else {
            out += "0.";
            append_zeros(out, -integer_digits);
            out += digits;
        }
        return out;
    }
    out += digits[0];
    if (length > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += adjusted_exponent >= 0 ? "E+" : "E-";
    char exponent_text[24];
    const std::uint64_t magnitude = adjusted_exponent >= 0 ? static_cast<std::uint64_t>(adjusted_exponent)
                                                           : static_cast<std::uint64_t>(-adjusted_exponent);
    out.append(exponent_text, std::to_chars(exponent_text, exponent_text + 24, magnitude).ptr);
    return out;
}

std::string Decimal::to_plain_string() const
{
    const std::int64_t length = digits();
    const std::int64_t padding =
        exponent_ >= 0 ? (is_zero() ? 0 : exponent_) : std::max<std::int64_t>(0, -exponent_ - length);
    if (padding > MAX_PLAIN_ZEROS) return to_sci_string();
    const std::string digits_text = coefficient_string();
    std::string out;
    out.reserve(digits_text.size() + static_cast<std::size_t>(padding) + 3);
    if (negative_) out += '-';
    if (exponent_ >= 0) {
        out += digits_text;
        append_zeros(out, padding);
    } else if (length > -exponent_) {
        const auto integer_digits = static_cast<std::size_t>(length + exponent_);
        out.append(digits_text, 0, integer_digits);
        out += '.';
        out.append(digits_text, integer_digits);
    } else {
        out += "0.";
        append_zeros(out, padding);
        out += digits_text;
    }
    return out;
}

QString Decimal::to_qstring() const
{
    const std::string text = to_sci_string();
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace qv::wire
