// Decimal arithmetic: every result is exact and then rounded once to the precision asked for.

#include <algorithm>
#include <utility>

#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/decimal_internal.h"

namespace qv::wire {

using namespace decimal_detail;

namespace {

// Division may ask for more digits than the default, within reason.
constexpr int MAX_DIVIDE_PRECISION = 4096;

// Whether dropping digits moves the kept coefficient one unit away from zero. `vs_half` compares
// the dropped part with half a unit; `inexact` says whether it is nonzero at all.
bool rounds_away(Rounding rounding, bool negative, bool odd, int vs_half, bool inexact) noexcept
{
    if (!inexact) return false;
    switch (rounding) {
    case Rounding::down:
        return false;
    case Rounding::up:
        return true;
    case Rounding::floor:
        return negative;
    case Rounding::ceiling:
        return !negative;
    case Rounding::half_up:
        return vs_half >= 0;
    case Rounding::half_down:
        return vs_half > 0;
    case Rounding::half_even:
        return vs_half > 0 || (vs_half == 0 && odd);
    }
    return false;
}

// The coefficient without its last `drop` digits, rounded. `digits` is its digit count.
template <class C>
C drop_digits(const C& c, int digits, std::int64_t drop, bool negative, Rounding rounding)
{
    if (drop <= 0) return c;
    if (drop > digits) {
        // Everything goes and the dropped part is below a tenth of a unit.
        return rounds_away(rounding, negative, false, -1, c != 0) ? C(1) : C(0);
    }
    const C unit = pow10_as<C>(drop);
    C kept;
    C rest;
    divmod(c, unit, kept, rest);
    int vs_half = 0;
    if (rest != 0) {
        const C half = unit / 2;
        vs_half = rest < half ? -1 : (rest > half ? 1 : 0);
    }
    if (rounds_away(rounding, negative, is_odd(kept), vs_half, rest != 0)) kept += 1;
    return kept;
}

[[noreturn]] void division_by_zero(const Decimal& dividend)
{
    throw DecimalError(dividend.is_zero() ? "decimal division undefined (0 / 0)" : "decimal division by zero");
}

}  // namespace

template <class C>
Decimal Decimal::Ops::rounded(bool negative, C c, std::int64_t exponent, std::int64_t precision, Rounding rounding)
{
    if constexpr (!std::is_same_v<C, u128>) {
        if (c < INLINE_LIMIT) return rounded<u128>(negative, static_cast<u128>(c), exponent, precision, rounding);
    }
    const int digits = digits_of(c);
    std::int64_t drop = std::max<std::int64_t>(0, digits - precision);
    if (exponent + drop < MIN_EXPONENT) drop = MIN_EXPONENT - exponent;  // too small: round at the floor
    if (drop > 0) {
        c = drop_digits(c, digits, drop, negative, rounding);
        exponent += drop;
        if (digits_of(c) > precision) {  // 99…9 carried into one digit more; it is 10…0
            c /= 10;
            ++exponent;
        }
    }
    if (exponent > MAX_EXPONENT) {
        if (c != 0) throw DecimalError("decimal result out of range");
        exponent = MAX_EXPONENT;
    }
    return make(negative, std::move(c), exponent);
}

// The sum of two aligned coefficients with their signs, at the shared exponent. An exact zero is
// negative only when both operands are (the rule of round-half-even contexts).
template <class C>
Decimal Decimal::Ops::signed_sum(bool xn, C x, bool yn, C y, std::int64_t exponent)
{
    C r;
    bool negative = xn;
    if (xn == yn) {
        r = x + y;
    } else if (x >= y) {
        r = x - y;
    } else {
        r = y - x;
        negative = yn;
    }
    if (r == 0) negative = xn && yn;
    if constexpr (std::is_same_v<C, u128>) {
        if (r >= INLINE_LIMIT) {
            return rounded<u256>(negative, u256(r), exponent, PRECISION, Rounding::half_even);
        }
    }
    return rounded<C>(negative, std::move(r), exponent, PRECISION, Rounding::half_even);
}

Decimal Decimal::Ops::add(const Decimal& a, const Decimal& b, bool negate_b)
{
    // x is the operand with the larger exponent; the sum lives at y's exponent.
    const bool b_negative = b.negative_ != negate_b;
    const bool swap = a.exponent_ < b.exponent_;
    const Decimal& x = swap ? b : a;
    const Decimal& y = swap ? a : b;
    const bool xn = swap ? b_negative : a.negative_;
    const bool yn = swap ? a.negative_ : b_negative;
    const std::int64_t shift = x.exponent_ - y.exponent_;

    if (!x.big() && !y.big() && shift <= INLINE_DIGITS) {
        u128 aligned;
        if (!__builtin_mul_overflow(x.small_, POW10[static_cast<std::size_t>(shift)], &aligned) &&
            aligned < INLINE_LIMIT) {
            return signed_sum<u128>(xn, aligned, yn, y.small_, y.exponent_);
        }
        // below 10^76: fits 256 bits, sum included
        return signed_sum<u256>(xn, u256(x.small_) * pow10_wide(shift), yn, u256(y.small_), y.exponent_);
    }

    // Far apart exponents must not make the exact sum huge.
    BigInt y_coefficient = wide(y);
    std::int64_t exponent = y.exponent_;
    if (x.is_zero()) {
        return signed_sum<BigInt>(xn, BigInt(0), yn, std::move(y_coefficient), exponent);
    }
    if (y.is_zero()) {
        // Only the ideal exponent comes from y; digits below x's last kept one would be rounded
        // away as zeros, so the zero need not reach further down than that.
        exponent = std::min(x.exponent(), std::max(exponent, x.adjusted() - PRECISION + 1));
    } else {
        // y lies wholly below the last digit that rounding could keep (and below x's own last
        // digit): it only decides the direction of rounding, so a single unit at a low enough
        // position stands in for it.
        const std::int64_t floor = std::min(x.exponent(), x.adjusted() - PRECISION) - 2;
        if (y.adjusted() <= floor) {
            y_coefficient = 1;
            exponent = floor;
        }
    }
    BigInt x_coefficient = wide(x) * pow10_big(x.exponent_ - exponent);
    return signed_sum<BigInt>(xn, std::move(x_coefficient), yn, std::move(y_coefficient), exponent);
}

Decimal Decimal::operator+(const Decimal& rhs) const
{
    return Ops::add(*this, rhs, false);
}
Decimal Decimal::operator-(const Decimal& rhs) const
{
    return Ops::add(*this, rhs, true);
}

Decimal Decimal::operator*(const Decimal& rhs) const
{
    const bool negative = negative_ != rhs.negative_;
    const std::int64_t exponent = exponent_ + rhs.exponent_;
    if (!big() && !rhs.big()) {
        u128 product;
        if (!__builtin_mul_overflow(small_, rhs.small_, &product) && product < INLINE_LIMIT) {
            return Ops::rounded<u128>(negative, product, exponent, PRECISION, Rounding::half_even);
        }
        return Ops::rounded<u256>(negative, u256(small_) * u256(rhs.small_), exponent, PRECISION, Rounding::half_even);
    }
    return Ops::rounded<BigInt>(negative, Ops::wide(*this) * Ops::wide(rhs), exponent, PRECISION, Rounding::half_even);
}

Decimal Decimal::operator/(const Decimal& rhs) const
{
    return divide(rhs, PRECISION, Rounding::half_even);
}

Decimal& Decimal::operator+=(const Decimal& rhs)
{
    return *this = *this + rhs;
}
Decimal& Decimal::operator-=(const Decimal& rhs)
{
    return *this = *this - rhs;
}
Decimal& Decimal::operator*=(const Decimal& rhs)
{
    return *this = *this * rhs;
}
Decimal& Decimal::operator/=(const Decimal& rhs)
{
    return *this = *this / rhs;
}

// numerator / denominator at `exponent`, where the quotient has at least precision + 1 digits.
// An inexact quotient gets a sticky unit below its last digit so rounding sees "more than
// nothing"; an exact one drops trailing zeros toward the ideal exponent.
template <class C>
Decimal Decimal::Ops::quotient(bool negative, const C& numerator, const C& denominator, std::int64_t exponent,
                               std::int64_t ideal, int precision, Rounding rounding)
{
    C q;
    C rest;
    divmod(numerator, denominator, q, rest);
    if (rest != 0) {
        q = q * 10 + 1;
        --exponent;
    } else {
        if (exponent < ideal) exponent += strip_zeros(q, ideal - exponent);
    }
    return rounded<C>(negative, std::move(q), exponent, precision, rounding);
}

Decimal Decimal::divide(const Decimal& rhs, int precision, Rounding rounding) const
{
    if (precision < 1 || precision > MAX_DIVIDE_PRECISION)
        throw DecimalError("decimal division precision out of range");
    if (rhs.is_zero()) division_by_zero(*this);
    const bool negative = negative_ != rhs.negative_;
    const std::int64_t ideal = exponent_ - rhs.exponent_;
    if (is_zero()) return Ops::rounded<u128>(negative, 0, ideal, precision, rounding);
    // Scale so the integer quotient has precision + 1 or + 2 digits.
    const std::int64_t shift = std::int64_t{rhs.digits()} - digits() + precision + 1;
    if (!big() && !rhs.big() && shift >= 0 && shift <= INLINE_DIGITS) {
        u128 numerator;
        if (!__builtin_mul_overflow(small_, POW10[static_cast<std::size_t>(shift)], &numerator) &&
            numerator < POW10[INLINE_DIGITS - 1]) {
            return Ops::quotient<u128>(negative, numerator, rhs.small_, ideal - shift, ideal, precision, rounding);
        }
        if (shift <= INLINE_DIGITS - 1) {  // below 10^75, so the sticky digit still fits
            return Ops::quotient<u256>(negative, u256(small_) * pow10_wide(shift), u256(rhs.small_), ideal - shift,
                                       ideal, precision, rounding);
        }
    }
    BigInt numerator = Ops::wide(*this);
    BigInt denominator = Ops::wide(rhs);
    (shift >= 0 ? numerator : denominator) *= pow10_big(shift >= 0 ? shift : -shift);
    return Ops::quotient<BigInt>(negative, numerator, denominator, ideal - shift, ideal, precision, rounding);
}

// The integer quotient has exponent 0 and must fit in PRECISION digits; the remainder keeps the
// dividend's sign and the smaller of the two exponents.
std::pair<Decimal, Decimal> Decimal::Ops::divide_integer_parts(const Decimal& a, const Decimal& b)
{
    if (b.is_zero()) division_by_zero(a);
    const bool quotient_negative = a.negative_ != b.negative_;
    const std::int64_t exponent = std::min(a.exponent_, b.exponent_);
    if (a.is_zero() || a.adjusted() - b.adjusted() <= -2) {
        // |a| < |b|: the remainder is a itself (the shift is bounded by b's digit count here).
        BigInt rest = a.is_zero() ? BigInt(0) : wide(a) * pow10_big(a.exponent_ - exponent);
        return {make(quotient_negative, u128{0}, 0),
                rounded<BigInt>(a.negative_, std::move(rest), exponent, PRECISION, Rounding::half_even)};
    }
    constexpr const char* too_large = "integer quotient needs more than 28 digits";
    if (a.adjusted() - b.adjusted() > PRECISION) throw DecimalError(too_large);
    const BigInt x = wide(a) * pow10_big(a.exponent_ - exponent);
    const BigInt y = wide(b) * pow10_big(b.exponent_ - exponent);
    BigInt q;
    BigInt rest;
    divmod(x, y, q, rest);
    if (q >= pow10_big(PRECISION)) throw DecimalError(too_large);
    return {make(quotient_negative, std::move(q), 0),
            rounded<BigInt>(a.negative_, std::move(rest), exponent, PRECISION, Rounding::half_even)};
}

Decimal Decimal::divide_integer(const Decimal& rhs) const
{
    return Ops::divide_integer_parts(*this, rhs).first;
}
Decimal Decimal::remainder(const Decimal& rhs) const
{
    return Ops::divide_integer_parts(*this, rhs).second;
}

Decimal Decimal::quantize(std::int64_t exponent, Rounding rounding) const
{
    if (exponent < MIN_EXPONENT || exponent > MAX_EXPONENT) throw DecimalError("quantize exponent out of range");
    constexpr const char* too_long = "quantize result needs more than 28 digits";
    if (exponent >= exponent_) {
        const std::int64_t drop = exponent - exponent_;
        if (!big()) {
            const u128 c = drop_digits<u128>(small_, digits(), drop, negative_, rounding);
            if (digits_of(c) > PRECISION) throw DecimalError(too_long);
            return Ops::make(negative_, c, exponent);
        }
        BigInt c = drop_digits<BigInt>(big()->value, big()->digits, drop, negative_, rounding);
        if (digits_of(c) > PRECISION) throw DecimalError(too_long);
        return Ops::make(negative_, std::move(c), exponent);
    }
    if (is_zero()) return Ops::make(negative_, u128{0}, exponent);
    const std::int64_t shift = exponent_ - exponent;
    if (digits() + shift > PRECISION) throw DecimalError(too_long);
    if (big()) return Ops::make(negative_, big()->value * pow10_big(shift), exponent);
    return Ops::make(negative_, small_ * POW10[static_cast<std::size_t>(shift)], exponent);
}

Decimal Decimal::quantize_like(const Decimal& like, Rounding rounding) const
{
    return quantize(like.exponent_, rounding);
}

Decimal Decimal::round_to_digits(int digits, Rounding rounding) const
{
    if (digits < 1) throw DecimalError("decimal digit count must be positive");
    if (big()) return Ops::rounded<BigInt>(negative_, big()->value, exponent_, digits, rounding);
    return Ops::rounded<u128>(negative_, small_, exponent_, digits, rounding);
}

}  // namespace qv::wire
