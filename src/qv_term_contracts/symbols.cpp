/*
 * Cleans a symbol into one canonical spelling and cuts it into base and quote; both lookups go
 * through canonical first, so callers may pass raw text.
 */
#include "qv_term_contracts/symbols.h"

namespace qv::contracts {

QString canonical(const QString& symbol)
{
    QString out;
    const QString upper = symbol.trimmed().toUpper();
    out.reserve(upper.size());
    for (const QChar c : upper) {
        if (c != u'_' && c != u'-' && c != u'/' && !c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

std::optional<SymbolParts> split_symbol(const QString& symbol)
{
    const QString text = canonical(symbol);
    for (const std::string_view quote : QUOTES) {
        const QString q = QString::fromLatin1(quote.data(), static_cast<qsizetype>(quote.size()));
        // The strict size test keeps the base non-empty: "eth/btc" gives ETH and BTC, while a bare
        // "USDT" gives none.
        if (text.size() > q.size() && text.endsWith(q)) {
            return SymbolParts{text.left(text.size() - q.size()), q};
        }
    }
    return std::nullopt;
}

std::optional<QString> quote_of(const QString& symbol)
{
    if (auto parts = split_symbol(symbol)) {
        return std::move(parts->quote);
    }
    return std::nullopt;
}

}  // namespace qv::contracts
