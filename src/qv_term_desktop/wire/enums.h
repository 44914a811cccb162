#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace qv::wire {

// The wire text of each value of a text enum. The enum's own namespace declares its table with
//   QV_WIRE_ENUM(MarketType, {MarketType::perp, "perp"}, {MarketType::spot, "spot"})
// and reading, writing and printing follow from it (found by argument-dependent lookup).
template <class E>
using EnumEntry = std::pair<E, std::string_view>;

template <class E>
concept WireEnum = std::is_enum_v<E> && requires(E e)
{
    wire_enum_entries(e);
};

template <WireEnum E>
std::span<const EnumEntry<E>> enum_entries() noexcept
{
    return wire_enum_entries(E{});
}

template <WireEnum E>
std::optional<E> enum_from_text(std::string_view text) noexcept
{
    for (const auto& [value, name] : enum_entries<E>()) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

template <WireEnum E>
std::string_view enum_text(E value) noexcept
{
    for (const auto& [v, name] : enum_entries<E>()) {
        if (v == value) {
            return name;
        }
    }
    return {};
}

template <WireEnum E>
QString enum_qtext(E value)
{
    const auto text = enum_text(value);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The member of another text enum that has the same wire text, if it has one.
template <WireEnum To, WireEnum From>
std::optional<To> enum_as(From value) noexcept
{
    return enum_from_text<To>(enum_text(value));
}

// An enum whose `unknown` member stands for every text its table does not hold.
template <class E>
concept OpenWireEnum = WireEnum<E> && requires
{
    E::unknown;
};

// A text enum of a received record that takes any text. A text outside the table reads as
// E::unknown and is kept beside it, so that the record shows and writes back what it received;
// two unknown values are equal only when their texts are.
template <OpenWireEnum E>
class OpenEnum {
public:
    constexpr OpenEnum() noexcept = default;
    constexpr OpenEnum(E value) noexcept : value_(value) {}  // NOLINT(google-explicit-constructor)

    static OpenEnum from_text(std::string_view text)
    {
        if (const auto value = enum_from_text<E>(text)) {
            return *value;
        }
        OpenEnum out(E::unknown);
        out.raw_ = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        return out;
    }
    static OpenEnum from_text(QStringView text)
    {
        const QByteArray bytes = text.toUtf8();
        return from_text(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }

    constexpr E value() const noexcept { return value_; }
    // The table's text of a known member, the text as received of an unknown one.
    QString text() const { return value_ == E::unknown ? raw_ : enum_qtext(value_); }

    friend bool operator==(const OpenEnum&, const OpenEnum&) = default;
    friend constexpr bool operator==(const OpenEnum& a, E b) noexcept { return a.value_ == b; }

private:
    E value_{};
    QString raw_;  // held for E::unknown only
};

}  // namespace qv::wire

#define QV_WIRE_ENUM(E, ...)                                                                                           \
    inline constexpr ::qv::wire::EnumEntry<E> qv_wire_enum_table_##E[] = {__VA_ARGS__};                                \
    constexpr std::span<const ::qv::wire::EnumEntry<E>> wire_enum_entries(E) noexcept                                  \
    {                                                                                                                  \
        return qv_wire_enum_table_##E;                                                                                 \
    }
