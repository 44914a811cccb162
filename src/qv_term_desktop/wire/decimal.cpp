/*
 * Stores a decimal as a sign, an integer coefficient and a power of ten, with coefficients up to
 * INLINE_MAX in small_ and larger ones in an owned heap Big that also caches its digit count.
 * Computed results go through the Ops::make overloads, which choose between the two forms by size,
 * and is_zero() relies on that choice. Trailing zeros are kept until normalize(), so equal values
 * can differ in exponent. Comparison and hashing allow for this through the digit counts and the
 * zero stripping in decimal_detail.
 */
#include "qv_term_desktop/wire/decimal.h"

#include <charconv>
#include <limits>

#include "qv_term_desktop/wire/decimal_internal.h"

namespace qv::wire {

using namespace decimal_detail;

namespace decimal_detail {

int digits_of(u128 value) noexcept
{
    // Zero counts as one digit and must leave here, because __builtin_clzll is undefined for 0.
    if (value == 0) return 1;
    const auto hi = static_cast<std::uint64_t>(value >> 64);
    const auto lo = static_cast<std::uint64_t>(value);
    const int bits = hi != 0 ? 128 - __builtin_clzll(hi) : 64 - __builtin_clzll(lo);
    // floor(bits × log10 2) is the digit count or one less.
    const int t = (bits * 1233) >> 12;
    // Both 999 and 1000 have 10 bits, so t is 3 for each. Comparing with 10^3 then gives 3 digits
    // for 999 and 4 for 1000.
    return t + (value >= POW10[static_cast<std::size_t>(t)] ? 1 : 0);
}

int digits_of(const BigInt& value)
{
    if (value < INLINE_LIMIT) return digits_of(static_cast<u128>(value));
    // msb() is the zero-based index of the highest set bit, hence the +1. It rejects zero, which
    // the branch above has already taken.
    const auto bits = static_cast<std::int64_t>(boost::multiprecision::msb(value)) + 1;
    // 1233/4096 is just below log10 2, so this never overshoots; step up to the true count.
    std::int64_t d = (bits * 1233) >> 12;
    while (value >= pow10_big(d)) ++d;
    return static_cast<int>(d);
}

// The table is built on the first call and holds 10^0 to 10^77, the largest power of ten below
// 2^256. The index is not checked, so n must lie in 0..77.
const u256& pow10_wide(std::int64_t n)
{
    static const std::array<u256, 78> table = [] {
        std::array<u256, 78> t{};
        t[0] = 1;
        for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
        return t;
    }();
    return table[static_cast<std::size_t>(n)];
}

int digits_of(const u256& value)
{
    if (value < INLINE_LIMIT) return digits_of(static_cast<u128>(value));
    const auto bits = static_cast<int>(boost::multiprecision::msb(value)) + 1;
    // At the full 256 bits t is 77, the last entry of the pow10_wide table, so the lookup stays in
    // range for any u256.
    const int t = (bits * 1233) >> 12;
    return t + (value >= pow10_wide(t) ? 1 : 0);
}

// n must not be negative: small values index the POW10 table directly, and larger ones are
// computed anew on every call.
BigInt pow10_big(std::int64_t n)
{
    if (n <= INLINE_DIGITS) return BigInt(POW10[static_cast<std::size_t>(n)]);
    return boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(n));
}

namespace {

// Largest steps first: each power of ten is taken as often as it fits the zeros and the limit.
template <class C>
std::int64_t strip_zeros_in_steps(C& c, std::int64_t limit) noexcept
{
    std::int64_t n = 0;
    for (const int k : {16, 8, 4, 2, 1}) {
        const auto unit = static_cast<C>(POW10[static_cast<std::size_t>(k)]);
        // With c = 120000 and limit 3, the step of 4 exceeds the limit, the step of 2 leaves 1200
        // and the step of 1 leaves 120, so n is 3 although one more zero remains.
        while (n + k <= limit && c % unit == 0) {
            c /= unit;
            n += k;
        }
    }
    return n;
}

}  // namespace

// Divides c in place and returns how many zeros went. The value is preserved once the caller adds
// that count to the exponent.
std::int64_t strip_zeros(u128& c, std::int64_t limit) noexcept
{
    // Zero is divisible by every power of ten, so without this exit the count would run on up to
    // the limit.
    if (c == 0) return 0;
    if ((c >> 64) == 0) {  // 64-bit division is much cheaper
        auto low = static_cast<std::uint64_t>(c);
        const std::int64_t n = strip_zeros_in_steps(low, limit);
        c = low;
        return n;
    }
    return strip_zeros_in_steps(c, limit);
}

std::int64_t strip_zeros(u256& c, std::int64_t limit)
{
    if (c == 0) return 0;
    std::int64_t n = 0;
    for (const int k : {32, 16, 8, 4, 2, 1}) {
        while (n + k <= limit && c % pow10_wide(k) == 0) {
            c /= pow10_wide(k);
            n += k;
        }
    }
    return n;
}

std::int64_t strip_zeros(BigInt& c, std::int64_t limit)
{
    std::int64_t n = 0;
    if (c == 0) return 0;
    // 10^19 is the largest power of ten that fits in 64 bits. Long runs of zeros go in such chunks
    // and the rest singly: 45 zeros take two chunks and seven single steps.
    const BigInt chunk = pow10_big(19);
    BigInt q, r;
    while (n + 19 <= limit) {
        // The quotient goes to q, so c is still intact when a nonzero remainder ends the loop.
        divmod(c, chunk, q, r);
        if (r != 0) break;
        c.swap(q);
        n += 19;
    }
    while (n < limit) {
        divmod(c, BigInt(10), q, r);
        if (r != 0) break;
        c.swap(q);
        ++n;
    }
    return n;
}

}  // namespace decimal_detail

namespace {

std::uint64_t magnitude(long long v) noexcept
{
    // Negating in unsigned arithmetic is defined for LLONG_MIN too, giving 2^63, where -v would
    // overflow.
    return v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
}

// The result depends on the order of calls, so hash() has to feed the parts of equal values in the
// same sequence.
std::size_t mix(std::size_t h, std::uint64_t v) noexcept
{
    v *= 0x9E3779B97F4A7C15ULL;
    v ^= v >> 32;
    return h ^ (v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2));
}

}  // namespace

// --- construction ---------------------------------------------------------------------------

Decimal::Decimal(int value) noexcept : Decimal(static_cast<long long>(value))
{}
Decimal::Decimal(long value) noexcept : Decimal(static_cast<long long>(value))
{}
Decimal::Decimal(long long value) noexcept : small_(magnitude(value)), negative_(value < 0)
{}
Decimal::Decimal(unsigned value) noexcept : small_(value)
{}
Decimal::Decimal(unsigned long value) noexcept : small_(value)
{}
Decimal::Decimal(unsigned long long value) noexcept : small_(value)
{}

Decimal::Big* Decimal::copy_of(const Big& big)
{
    return new Big(big);
}

void Decimal::destroy(Big* p) noexcept
{
    delete p;
}

void Decimal::refuse_exponent()
{
    throw DecimalError("decimal exponent out of range");
}

Decimal Decimal::Ops::make(bool negative, u128 coefficient, std::int64_t exponent)
{
    // The two overloads hand over to each other on opposite sides of INLINE_MAX, so the calls
    // cannot loop.
    if (coefficient > INLINE_MAX) return make(negative, BigInt(coefficient), exponent);
    Decimal d;
    d.negative_ = negative;
    d.exponent_ = exponent;
    d.small_ = static_cast<std::uint64_t>(coefficient);
    return d;
}

Decimal Decimal::Ops::make(bool negative, const u256& coefficient, std::int64_t exponent)
{
    if (coefficient <= INLINE_MAX) return make(negative, static_cast<u128>(coefficient), exponent);
    return make(negative, BigInt(coefficient), exponent);
}

// A positive digits is taken as the known digit count and saves a recount. It must be exact, since
// adjusted() and comparison build on the cached number. Zero or less means count here.
Decimal Decimal::Ops::make(bool negative, BigInt coefficient, std::int64_t exponent, int digits)
{
    if (coefficient <= INLINE_MAX) return make(negative, static_cast<u128>(coefficient), exponent);
    Decimal d;
    d.negative_ = negative;
    d.exponent_ = exponent;
    const int n = digits > 0 ? digits : digits_of(coefficient);
    d.set_big(new Big{std::move(coefficient), n});
    return d;
}

BigInt Decimal::Ops::wide(const Decimal& d)
{
    return d.big() ? d.big()->value : BigInt(d.small_);
}

// --- properties ---------------------------------------------------------------------------------

bool Decimal::is_zero() const noexcept
{
    // A heap coefficient is above INLINE_MAX, so it cannot be zero.
    return !big() && small_ == 0;
}
bool Decimal::is_negative() const noexcept
{
    // Reports the stored sign, which a zero can carry too, whereas sign() gives 0 for both zeros.
    return negative_;
}
int Decimal::sign() const noexcept
{
    return is_zero() ? 0 : (negative_ ? -1 : 1);
}
std::int64_t Decimal::exponent() const noexcept
{
    return exponent_;
}
int Decimal::digits() const noexcept
{
    return big() ? big()->digits : digits_of(small_);
}
std::int64_t Decimal::adjusted() const noexcept
{
    // This is the power of ten of the leading digit: 123.45 is 12345 with exponent -2, giving -2 +
    // 5 - 1 = 2.
    return exponent_ + digits() - 1;
}

bool Decimal::is_integer() const noexcept
{
    if (exponent_ >= 0 || is_zero()) return true;
    const std::int64_t fraction = -exponent_;
    // This exit also bounds the power looked up below: fraction is less than the digit count from
    // here on.
    if (fraction >= digits()) return false;  // a nonzero coefficient below 10^fraction
    // 15.00 is held as 1500 with exponent -2, and 1500 % 100 is 0, so it counts as an integer.
    if (!big()) return small_ % POW10[static_cast<std::size_t>(fraction)] == 0;
    try {
        return big()->value % pow10_big(fraction) == 0;
    } catch (...) {
        return false;
    }
}

Decimal Decimal::abs() const
{
    Decimal d(*this);
    d.negative_ = false;
    return d;
}

// Negation is exact (never rounded). Zero negates to +0, as 0 − x does.
Decimal Decimal::operator-() const
{
    Decimal d(*this);
    d.negative_ = is_zero() ? false : !negative_;
    return d;
}

// Exact: only zeros go, so long coefficients keep all their significant digits. The exponent
// never grows past the largest one allowed.
Decimal Decimal::normalize() const
{
    // Zero has no significant digits to keep, so its exponent becomes 0 while its sign stays.
    if (is_zero()) return Ops::make(negative_, u128{0}, 0);
    const std::int64_t room = MAX_EXPONENT - exponent_;
    if (!big()) {
        u128 c = small_;
        const std::int64_t n = strip_zeros(c, room);
        return Ops::make(negative_, c, exponent_ + n);
    }
    BigInt c = big()->value;
    const std::int64_t n = strip_zeros(c, room);
    // Each zero removed is one digit less, so the cached count is adjusted instead of recomputed.
    return Ops::make(negative_, std::move(c), exponent_ + n, big()->digits - static_cast<int>(n));
}

std::optional<long long> Decimal::to_int64() const noexcept
{
    if (is_zero()) return 0LL;
    u128 m = 0;
    if (exponent_ >= 0) {
        // A nonzero value with an exponent above 18 is at least 10^19, beyond the 64-bit signed
        // range.
        if (big() || exponent_ > 18) return std::nullopt;
        if (__builtin_mul_overflow(small_, POW10[static_cast<std::size_t>(exponent_)], &m)) return std::nullopt;
    } else {
        if (!is_integer()) return std::nullopt;
        const std::int64_t fraction = -exponent_;
        if (!big()) {
            // is_integer() has established that this division leaves no remainder and that
            // fraction is within the table.
            m = small_ / POW10[static_cast<std::size_t>(fraction)];
        } else {
            try {
                const BigInt q = big()->value / pow10_big(fraction);
                // The quotient must be tested before the cast, which would otherwise drop high
                // bits and could yield a plausible wrong number.
                if (q >= INLINE_LIMIT) return std::nullopt;
                m = static_cast<u128>(q);
            } catch (...) {
                return std::nullopt;
            }
        }
    }
    const u128 limit = u128{1} << 63;  // |LLONG_MIN|
    if (negative_) {
        // The negative side reaches one further than the positive: a magnitude of exactly 2^63 is
        // accepted here as LLONG_MIN but refused below.
        if (m > limit) return std::nullopt;
        return static_cast<long long>(0ULL - static_cast<unsigned long long>(m));
    }
    if (m >= limit) return std::nullopt;
    return static_cast<long long>(m);
}

// The sci string read back by from_chars (correctly rounded, and unlike strtod it ignores the
// process locale, which Qt sets from the environment).
double Decimal::to_double() const noexcept
{
    // Exact coefficient and power of ten as doubles: one correctly rounded operation gives the
    // nearest double, as the text route does, without building the text (charts convert
    // hundreds of thousands of values at a time).
    static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr unsigned __int128 EXACT = (unsigned __int128)1 << 53;
    // Integers up to 2^53 and powers of ten up to 10^22 are exact doubles. Beyond either bound an
    // operand would already be rounded and the result could be rounded twice.
    if (!big() && small_ <= EXACT && exponent_ >= -22 && exponent_ <= 22) {
        const double c = double(std::uint64_t(small_));
        // Negative exponents divide because 10^-n has no exact double: 123.45 is computed as 12345
        // / 100.
        const double v = exponent_ < 0 ? c / POW10[-exponent_] : c * POW10[exponent_];
        return negative_ ? -v : v;
    }
    try {
        const std::string text = to_sci_string();
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        (void)end;
        // from_chars leaves value unchanged when out of range, so the direction is taken from the
        // leading digit's position: 1e400 becomes infinity and 1e-400 becomes zero, both keeping
        // the sign.
        if (ec == std::errc::result_out_of_range) {
            const double magnitude = adjusted() > 0 ? std::numeric_limits<double>::infinity() : 0.0;
            return negative_ ? -magnitude : magnitude;
        }
        return value;
    } catch (...) {
        return 0.0;
    }
}

// --- comparison and hashing ---------------------------------------------------------------------

std::strong_ordering Decimal::Ops::compare_magnitude(const Decimal& a, const Decimal& b)
{
    // Both operands must be nonzero: a zero with exponent 5 would have position 5 and rank above
    // 1. operator<=> settles zeros before calling.
    const std::int64_t aa = a.adjusted();
    const std::int64_t ab = b.adjusted();
    if (aa != ab) return aa <=> ab;
    // Same leading position: the exponents differ by the digit counts' difference, so aligning
    // on the smaller exponent gives coefficients of equal length.
    const bool a_higher = a.exponent_ >= b.exponent_;
    // For 1.5 and 1.50 the coefficients are 15 and 150 with exponents -1 and -2. The shift is 1,
    // and 15 × 10 equals 150.
    const std::int64_t shift = a_higher ? a.exponent_ - b.exponent_ : b.exponent_ - a.exponent_;
    if (!a.big() && !b.big()) {
        const u128 scale = POW10[static_cast<std::size_t>(shift)];
        const u128 x = a_higher ? a.small_ * scale : a.small_;
        const u128 y = a_higher ? b.small_ : b.small_ * scale;
        return x < y ? std::strong_ordering::less : x > y ? std::strong_ordering::greater : std::strong_ordering::equal;
    }
    BigInt x = wide(a);
    BigInt y = wide(b);
    (a_higher ? x : y) *= pow10_big(shift);
    return x < y ? std::strong_ordering::less : x > y ? std::strong_ordering::greater : std::strong_ordering::equal;
}

bool operator==(const Decimal& a, const Decimal& b) noexcept
{
    if (!a.big() && !b.big() && a.exponent_ == b.exponent_) {
        // Zeros match whatever their sign, in line with operator<=>.
        return a.small_ == b.small_ && (a.negative_ == b.negative_ || a.small_ == 0);
    }
    return (a <=> b) == 0;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept
{
    const int sa = a.sign();
    const int sb = b.sign();
    if (sa != sb) return sa <=> sb;
    if (sa == 0) return std::strong_ordering::equal;
    const auto m = Decimal::Ops::compare_magnitude(a, b);
    // For two negatives the larger magnitude is the smaller value, so the order is reversed: -5
    // against -3 compares 5 with 3 as greater and returns less.
    return sa > 0 ? m : 0 <=> m;
}

// Hash of the value with every trailing zero removed, so equal values hash equally whatever
// their exponent; zero hashes alike for both signs.
std::size_t Decimal::hash() const noexcept
{
    if (is_zero()) return 0x5A17;
    // Unlike normalize(), stripping here ignores MAX_EXPONENT. A cap would leave zeros on some
    // forms of a value and give equal values different hashes.
    constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();
    std::size_t h = negative_ ? 0x2D : 0x2B;
    u128 c = small_;
    std::int64_t e = exponent_;
    if (big()) {
        try {
            BigInt v = big()->value;
            e += strip_zeros(v, unlimited);
            // A stripped coefficient below INLINE_LIMIT falls through to the steps used for inline
            // values, so a long form ending in zeros hashes like its short form.
            if (v >= INLINE_LIMIT) {
                const auto& backend = v.backend();
                for (std::size_t i = 0; i < backend.size(); ++i) h = mix(h, backend.limbs()[i]);
                return mix(h, static_cast<std::uint64_t>(e));
            }
            c = static_cast<u128>(v);
        } catch (...) {
            return h;
        }
    } else {
        e += strip_zeros(c, unlimited);
    }
    h = mix(h, static_cast<std::uint64_t>(c));
    // The high half is mixed in even when it is zero, so both storage forms go through the same
    // number of steps.
    h = mix(h, static_cast<std::uint64_t>(c >> 64));
    return mix(h, static_cast<std::uint64_t>(e));
}

}  // namespace qv::wire

std::size_t qHash(const qv::wire::Decimal& d, std::size_t seed) noexcept
{
    // Built on hash(), so 1.5 and 1.50 are the same key in Qt hash containers for a given seed.
    const std::size_t h = d.hash();
    return seed ^ (h + 0x9E3779B9U + (seed << 6) + (seed >> 2));
}

static_assert(sizeof(qv::wire::Decimal) == 16, "records hold many decimals: keep the value small");
