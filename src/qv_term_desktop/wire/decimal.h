#pragma once

// <cstddef> first: Qt 6.4's moc cannot read <compare> as the first standard header of a file,
// and many Q_OBJECT headers include this one before any other.
#include <cstddef>

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class QString;
class QStringView;

namespace qv::wire {

// How a result that does not fit is rounded (the roundings of the General Decimal Arithmetic).
enum class Rounding { half_even, half_up, half_down, down, up, floor, ceiling };

// Text that is not a number, division by zero, an exponent out of range.
class DecimalError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// An exact decimal number: sign, integer coefficient and exponent, value = ±coefficient × 10^exponent.
// Built from text it keeps every digit and the exponent ("12.50" stays 12.50, "-0" stays -0).
// Arithmetic is exact and then rounded to PRECISION significant digits, half to even, as the
// General Decimal Arithmetic's default context does; equality and hashing are by value, so
// 1 == 1.0 == 1.00. Only finite values exist: "NaN" and "Infinity" are not numbers here.
// Coefficients below 2^64 (19 digits and more) live inline, longer ones on the heap.
class Decimal {
public:
    static constexpr int PRECISION = 28;
    // Exponents outside this range are refused, so hostile input cannot make a value that
    // needs unbounded memory or time to print or compare.
    static constexpr std::int64_t MAX_EXPONENT = 999'999'999;
    static constexpr std::int64_t MIN_EXPONENT = -999'999'999;

    Decimal() noexcept = default;  // 0
    Decimal(int value) noexcept;
    Decimal(long value) noexcept;
    Decimal(long long value) noexcept;
    Decimal(unsigned value) noexcept;
    Decimal(unsigned long value) noexcept;
    Decimal(unsigned long long value) noexcept;
    // Copying, moving and destroying are inline: records carry dozens of decimals, and only a
    // coefficient of 2^64 and more needs the heap.
    Decimal(const Decimal& other) : small_(other.small_), exponent_(other.exponent_), negative_(other.negative_)
    {
        if (other.heap_) {
            small_ = address_of(copy_of(*other.big()));
            heap_ = true;
        }
    }
    Decimal(Decimal&& other) noexcept
        : small_(other.small_), exponent_(other.exponent_), negative_(other.negative_), heap_(other.heap_)
    {
        other.release();
    }
    Decimal& operator=(const Decimal& other)
    {
        if (this != &other) {
            if (other.heap_ || heap_) {
                set_big(other.heap_ ? copy_of(*other.big()) : nullptr);
            }
            if (!other.heap_) {
                small_ = other.small_;
            }
            exponent_ = other.exponent_;
            negative_ = other.negative_;
        }
        return *this;
    }
    Decimal& operator=(Decimal&& other) noexcept
    {
        if (this != &other) {
            if (heap_) {
                destroy(big());
            }
            small_ = other.small_;
            heap_ = other.heap_;
            exponent_ = other.exponent_;
            negative_ = other.negative_;
            other.release();
        }
        return *this;
    }
    ~Decimal()
    {
        if (heap_) {
            destroy(big());
        }
    }

    // Numeric text: optional sign, digits with an optional point, optional exponent ("1E+2",
    // "-0.000", ".5", "5."); surrounding blanks are not allowed. Throws DecimalError otherwise.
    static Decimal from_string(std::string_view text);
    static Decimal from_string(QStringView text);
    // The same without throwing.
    static std::optional<Decimal> parse(std::string_view text) noexcept;
    static std::optional<Decimal> parse(QStringView text) noexcept;
    // coefficient × 10^exponent with the given sign. Inline: readers build a value of every
    // number they read through it.
    static Decimal from_parts(bool negative, unsigned long long coefficient, std::int64_t exponent)
    {
        if (exponent < MIN_EXPONENT || exponent > MAX_EXPONENT) {
            refuse_exponent();
        }
        Decimal d;
        d.small_ = coefficient;
        d.exponent_ = static_cast<std::int32_t>(exponent);
        d.negative_ = negative;
        return d;
    }

    // The standard scientific string: "0.50", "1E-7", "1E+2", "-0", "123.456".
    std::string to_sci_string() const;
    QString to_qstring() const;  // the same as QString
    // Fixed-point text without an exponent: 1E+2 -> "100", 1E-7 -> "0.0000001", "0.50" -> "0.50".
    std::string to_plain_string() const;
    // The nearest double, for drawing only (charts); never for arithmetic.
    double to_double() const noexcept;
    // The value as an integer when it is integral and fits.
    std::optional<long long> to_int64() const noexcept;

    Decimal operator-() const;
    Decimal operator+(const Decimal& rhs) const;
    Decimal operator-(const Decimal& rhs) const;
    Decimal operator*(const Decimal& rhs) const;
    Decimal operator/(const Decimal& rhs) const;  // throws DecimalError on division by zero
    Decimal& operator+=(const Decimal& rhs);
    Decimal& operator-=(const Decimal& rhs);
    Decimal& operator*=(const Decimal& rhs);
    Decimal& operator/=(const Decimal& rhs);

    // Division rounded to the given number of significant digits.
    Decimal divide(const Decimal& rhs, int precision, Rounding rounding) const;
    // The integer part of the quotient (truncated toward zero) and the remainder with the sign
    // of the dividend, as the General Decimal Arithmetic's divide-integer and remainder.
    Decimal divide_integer(const Decimal& rhs) const;
    Decimal remainder(const Decimal& rhs) const;

    // This value with the given exponent, rounded as told: quantize(-2, half_up) of 1.005 is 1.01.
    Decimal quantize(std::int64_t exponent, Rounding rounding) const;
    // This value with the exponent of `like` (1.2345 quantized like 0.01 is 1.23).
    Decimal quantize_like(const Decimal& like, Rounding rounding) const;
    // Rounded to the given number of significant digits.
    Decimal round_to_digits(int digits, Rounding rounding) const;
    // Trailing zeros removed (1.500 -> 1.5, 100 -> 1E+2, -0.00 -> -0).
    Decimal normalize() const;
    Decimal abs() const;

    bool is_zero() const noexcept;
    bool is_negative() const noexcept;  // sign bit set, also for -0
    int sign() const noexcept;          // -1, 0 or 1 by value
    bool is_integer() const noexcept;   // integral value (1.00 counts)
    std::int64_t exponent() const noexcept;
    int digits() const noexcept;  // number of digits of the coefficient (0 has one)
    // Exponent of the most significant digit: exponent() + digits() - 1.
    std::int64_t adjusted() const noexcept;
    // Digits of the coefficient as text, without sign or exponent.
    std::string coefficient_string() const;

    friend bool operator==(const Decimal& a, const Decimal& b) noexcept;
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept;

    std::size_t hash() const noexcept;

private:
    struct Big;  // the heap coefficient
    struct Ops;  // the implementation's helpers (decimal_internal.h)

    // The heap coefficient, or null while the coefficient is inline.
    Big* big() const noexcept { return heap_ ? reinterpret_cast<Big*>(static_cast<std::uintptr_t>(small_)) : nullptr; }
    // Takes a coefficient made with new (null for none) in place of the one held.
    void set_big(Big* p) noexcept
    {
        if (heap_) {
            destroy(big());
        }
        heap_ = p != nullptr;
        small_ = p ? address_of(p) : 0;
    }
    // After a move: the heap coefficient went with the value moved from.
    void release() noexcept
    {
        if (heap_) {
            heap_ = false;
            small_ = 0;
        }
    }
    static std::uint64_t address_of(Big* p) noexcept { return reinterpret_cast<std::uintptr_t>(p); }
    static Big* copy_of(const Big& big);  // the heap work is out of line
    [[noreturn]] static void refuse_exponent();
    static void destroy(Big* p) noexcept;

    // A 16-byte value: records carry dozens of decimals, and state frames thousands of records.
    // One word holds the coefficient, or the address of the heap coefficient for one of 2^64 and
    // more; the exponent always lies within MIN_EXPONENT..MAX_EXPONENT, so 32 bits hold it.
    std::uint64_t small_ = 0;  // the coefficient while heap_ is false
    std::int32_t exponent_ = 0;
    bool negative_ = false;
    bool heap_ = false;  // small_ holds the address of a heap coefficient
    // Set only by std::optional<Decimal>, in the zero it holds while empty; no value has it.
    bool absent_ = false;

    friend class std::optional<Decimal>;
};

}  // namespace qv::wire

#include "qv_term_desktop/wire/optional_decimal.h"

namespace qv {
using wire::Decimal;
}

template <>
struct std::hash<qv::wire::Decimal> {
    std::size_t operator()(const qv::wire::Decimal& d) const noexcept { return d.hash(); }
};

std::size_t qHash(const qv::wire::Decimal& d, std::size_t seed = 0) noexcept;
