#pragma once

// Symbol normalisation and quote detection, shared by the binding code decoder, the binding
// form and the chart.

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace qv::contracts {

// Quote currencies, tried in this order (so "USDT" wins over "USD").
inline constexpr std::array<std::string_view, 7> QUOTES = {"USDT", "USDC", "USD", "DAI", "EUR", "BTC", "ETH"};

struct SymbolParts {
    QString base;
    QString quote;
    friend bool operator==(const SymbolParts&, const SymbolParts&) = default;
};

// The symbol trimmed, in upper case, without "_", "-", "/" and blanks: " btc-usdt " -> "BTCUSDT".
QString canonical(const QString& symbol);

// The canonical symbol split at the first quote of QUOTES that ends it with at least one
// character before it; none when no quote does.
std::optional<SymbolParts> split_symbol(const QString& symbol);

// The quote that split_symbol finds.
std::optional<QString> quote_of(const QString& symbol);

}  // namespace qv::contracts
