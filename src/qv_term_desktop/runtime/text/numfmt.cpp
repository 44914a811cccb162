#include "qv_term_desktop/runtime/text/numfmt.h"

#include <algorithm>
#include <string>

namespace qv::text {
namespace {

// The digits of a number in fixed-point form, without its sign: `text` holds the whole part,
// then (when there is one) the point and the fraction.
struct Fixed {
    bool wide = false;  // too many digits for fixed-point: shown in scientific form instead
    bool negative = false;
    std::string text;
    std::size_t point = std::string::npos;  // index of the point in text
};

// Rounds a digit string half to even after dropping its last `drop` digits (drop >= 1); the
// result keeps at least one digit.
std::string round_half_even(std::string digits, std::size_t drop)
{
    if (digits.size() <= drop) {
        digits.insert(0, drop + 1 - digits.size(), '0');
    }
    const std::size_t keep = digits.size() - drop;
    const char first = digits[keep];
    bool up = first > '5';
    if (first == '5') {
        const bool beyond_half =
            std::any_of(digits.begin() + std::ptrdiff_t(keep) + 1, digits.end(), [](char c) { return c != '0'; });
        up = beyond_half || ((digits[keep - 1] - '0') % 2 == 1);
    }
    digits.resize(keep);
    if (up) {
        std::size_t i = keep;
        while (i > 0 && digits[i - 1] == '9') {
            digits[--i] = '0';
        }
        if (i == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[i - 1];
        }
    }
    return digits;
}

// More zeros than this between the digits and the point, and the number is written in
// scientific form: a received exponent may be as large as 999 999 999.
constexpr std::int64_t MAX_FIXED_ZEROS = 4096;

// The value in fixed-point form; with `places`, rounded half to even to exactly that many
// decimals, else with all its digits.
Fixed to_fixed(const Decimal& value, std::optional<int> places)
{
    Fixed out;
    out.negative = value.is_negative();
    std::string digits = value.coefficient_string();
    std::int64_t exp = value.exponent();
    const std::size_t min_frac = places ? std::size_t(std::max(0, *places)) : 0;
    if (places && exp < -std::int64_t(min_frac)) {
        const auto drop = std::size_t(-std::int64_t(min_frac) - exp);
        // Dropping more digits than the coefficient has leaves less than a tenth of the last
        // place kept: the rounding is zero.
        digits = drop > digits.size() ? std::string("0") : round_half_even(std::move(digits), drop);
        exp = -std::int64_t(min_frac);
    }
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    if ((!zero && exp > MAX_FIXED_ZEROS) || -exp - std::int64_t(digits.size()) > MAX_FIXED_ZEROS) {
        out.wide = true;
        return out;
    }
    std::string& t = out.text;
    if (exp >= 0) {
        t = std::move(digits);
        if (t != "0") {
            t.append(std::size_t(exp), '0');
        }
    } else {
        const std::size_t frac = std::size_t(-exp);
        if (digits.size() <= frac) {
            t.reserve(frac + 2);
            t = "0.";
            t.append(frac - digits.size(), '0');
            t += digits;
        } else {
            t = std::move(digits);
            t.insert(t.size() - frac, 1, '.');
        }
    }
    out.point = t.find('.');
    if (min_frac > 0) {
        if (out.point == std::string::npos) {
            out.point = t.size();
            t += '.';
        }
        const std::size_t have = t.size() - out.point - 1;
        if (have < min_frac) {
            t.append(min_frac - have, '0');
        }
    }
    return out;
}

void strip_zeros(Fixed& f)
{
    if (f.point == std::string::npos) {
        return;
    }
    std::size_t end = f.text.find_last_not_of('0');
    if (end == f.point) {
        f.text.resize(f.point);
        f.point = std::string::npos;
    } else {
        f.text.resize(end + 1);
    }
}

QString to_qstring(const Fixed& f)
{
    QString out(qsizetype(f.text.size() + (f.negative ? 1 : 0)), Qt::Uninitialized);
    QChar* p = out.data();
    if (f.negative) {
        *p++ = u'-';
    }
    for (char c : f.text) {
        *p++ = QChar(char16_t(c));
    }
    return out;
}

QString with_groups(const Fixed& f)
{
    const std::size_t whole = f.point == std::string::npos ? f.text.size() : f.point;
    const std::size_t seps = whole == 0 ? 0 : (whole - 1) / 3;
    QString out(qsizetype(f.text.size() + seps + (f.negative ? 1 : 0)), Qt::Uninitialized);
    QChar* p = out.data();
    if (f.negative) {
        *p++ = u'-';
    }
    for (std::size_t i = 0; i < f.text.size(); ++i) {
        if (i > 0 && i < whole && (whole - i) % 3 == 0) {
            *p++ = QChar(NBSP);
        }
        *p++ = QChar(char16_t(f.text[i]));
    }
    return out;
}

}  // namespace

QString num(const Decimal& value)
{
    Fixed f = to_fixed(value, std::nullopt);
    if (f.wide) {
        return value.to_qstring();
    }
    strip_zeros(f);
    return to_qstring(f);
}

QString quote(const Decimal& value)
{
    Fixed f = to_fixed(value, 4);
    if (f.wide) {
        return value.to_qstring();
    }
    strip_zeros(f);
    return to_qstring(f);
}

QString grouped(const Decimal& value, std::optional<int> places)
{
    Fixed f = to_fixed(value, places);
    if (f.wide) {
        return value.to_qstring();
    }
    if (!places) {
        strip_zeros(f);
    }
    return with_groups(f);
}

QString lot(const std::optional<Decimal>& value, QStringView dash)
{
    return value ? num(*value) : dash.toString();
}

QString market_short(const QString& market)
{
    if (market == QLatin1String("perp")) {
        return QStringLiteral("Perp");
    }
    if (market == QLatin1String("spot")) {
        return QStringLiteral("Spot");
    }
    return market;
}

}  // namespace qv::text
