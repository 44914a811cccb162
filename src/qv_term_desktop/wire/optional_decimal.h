#pragma once

// std::optional<Decimal> in the 16 bytes of a decimal instead of 24. Records carry dozens of
// optional decimals (a position 22) and state frames thousands of records, so the word the
// library's flag and its padding would add is a fifth of a record's memory, copied and walked
// with every record. The empty optional holds a zero whose spare byte says "absent"; the
// interface and its meaning are the library's own (the standard allows a specialization for a
// type of the program), so every use of std::optional<Decimal> stays as it is. Included by
// decimal.h only, right after the class: no use of the type can come before it.

#include <new>
#include <type_traits>
#include <utility>

template <>
class std::optional<qv::wire::Decimal> {
    using Decimal = qv::wire::Decimal;

    template <class U>
    static constexpr bool from_value =
        std::is_constructible_v<Decimal, U> && !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t> &&
        !std::is_same_v<std::remove_cvref_t<U>, optional>;

public:
    using value_type = Decimal;

    optional() noexcept { value_.absent_ = true; }
    optional(std::nullopt_t) noexcept : optional() {}
    optional(const optional& other) : value_(other.value_) { value_.absent_ = other.value_.absent_; }
    optional(optional&& other) noexcept : value_(std::move(other.value_)) { value_.absent_ = other.value_.absent_; }
    template <class... A>
    requires std::is_constructible_v<Decimal, A...>
    explicit optional(std::in_place_t, A&&... args) : value_(std::forward<A>(args)...) {}
    template <class U = Decimal>
    requires from_value<U>
    explicit(!std::is_convertible_v<U, Decimal>) optional(U&& value) : value_(std::forward<U>(value)) {}
    template <class U>
    requires(!std::is_same_v<U, Decimal> &&
             std::is_constructible_v<Decimal, const U&>) explicit(!std::is_convertible_v<const U&, Decimal>)
        optional(const optional<U>& other)
        : optional()
    {
        if (other) {
            emplace(*other);
        }
    }
    template <class U>
    requires(!std::is_same_v<U, Decimal> &&
             std::is_constructible_v<Decimal, U>) explicit(!std::is_convertible_v<U, Decimal>)
        optional(optional<U>&& other)
        : optional()
    {
        if (other) {
            emplace(std::move(*other));
        }
    }
    ~optional() = default;

    optional& operator=(std::nullopt_t) noexcept
    {
        reset();
        return *this;
    }
    optional& operator=(const optional& other)
    {
        value_ = other.value_;
        value_.absent_ = other.value_.absent_;
        return *this;
    }
    optional& operator=(optional&& other) noexcept
    {
        const bool absent = other.value_.absent_;
        value_ = std::move(other.value_);
        value_.absent_ = absent;
        return *this;
    }
    template <class U = Decimal>
    requires(from_value<U>&& std::is_assignable_v<Decimal&, U>) optional& operator=(U&& value)
    {
        value_ = std::forward<U>(value);
        value_.absent_ = false;
        return *this;
    }
    template <class U>
    requires(!std::is_same_v<U, Decimal> && std::is_constructible_v<Decimal, const U&> &&
             std::is_assignable_v<Decimal&, const U&>) optional&
    operator=(const optional<U>& other)
    {
        if (other) {
            emplace(*other);
        } else {
            reset();
        }
        return *this;
    }
    template <class U>
    requires(!std::is_same_v<U, Decimal> && std::is_constructible_v<Decimal, U> &&
             std::is_assignable_v<Decimal&, U>) optional&
    operator=(optional<U>&& other)
    {
        if (other) {
            emplace(std::move(*other));
        } else {
            reset();
        }
        return *this;
    }

    template <class... A>
    Decimal& emplace(A&&... args)
    {
        if constexpr (std::is_nothrow_constructible_v<Decimal, A...>) {
            // Made in place, as a record's reader does for each value it finds.
            value_.~Decimal();
            ::new (static_cast<void*>(&value_)) Decimal(std::forward<A>(args)...);
        } else {
            // What may throw is made first, so a failure leaves the optional as it was.
            value_ = Decimal(std::forward<A>(args)...);
            value_.absent_ = false;
        }
        return value_;
    }
    void swap(optional& other) noexcept
    {
        const bool absent = value_.absent_;
        const bool other_absent = other.value_.absent_;
        std::swap(value_, other.value_);
        value_.absent_ = other_absent;
        other.value_.absent_ = absent;
    }
    void reset() noexcept
    {
        value_ = Decimal();
        value_.absent_ = true;
    }

    bool has_value() const noexcept { return !value_.absent_; }
    explicit operator bool() const noexcept { return has_value(); }

    const Decimal* operator->() const noexcept { return &value_; }
    Decimal* operator->() noexcept { return &value_; }
    const Decimal& operator*() const& noexcept { return value_; }
    Decimal& operator*() & noexcept { return value_; }
    const Decimal&& operator*() const&& noexcept { return std::move(value_); }
    Decimal&& operator*() && noexcept { return std::move(value_); }

    const Decimal& value() const&
    {
        check();
        return value_;
    }
    Decimal& value() &
    {
        check();
        return value_;
    }
    const Decimal&& value() const&&
    {
        check();
        return std::move(value_);
    }
    Decimal&& value() &&
    {
        check();
        return std::move(value_);
    }
    template <class U>
    Decimal value_or(U&& other) const&
    {
        return has_value() ? value_ : static_cast<Decimal>(std::forward<U>(other));
    }
    template <class U>
    Decimal value_or(U&& other) &&
    {
        return has_value() ? std::move(value_) : static_cast<Decimal>(std::forward<U>(other));
    }

private:
    void check() const
    {
        if (!has_value()) {
            throw std::bad_optional_access();
        }
    }

    Decimal value_;
};

static_assert(sizeof(std::optional<qv::wire::Decimal>) == sizeof(qv::wire::Decimal));
