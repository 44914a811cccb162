#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include <QString>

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

}  // namespace qv::wire

#define QV_WIRE_ENUM(E, ...)                                                                                           \
    inline constexpr ::qv::wire::EnumEntry<E> qv_wire_enum_table_##E[] = {__VA_ARGS__};                                \
    constexpr std::span<const ::qv::wire::EnumEntry<E>> wire_enum_entries(E) noexcept                                  \
    {                                                                                                                  \
        return qv_wire_enum_table_##E;                                                                                 \
    }
