/*
 * Checks by table how a loosely written pair becomes one upper-case symbol and how that symbol is
 * cut into base and quote. The two lookups, split_symbol and quote_of, run on the same rows and
 * have to agree.
 */
#include "qv_term_contracts/symbols.h"

#include <gtest/gtest.h>

namespace qv::contracts::test {
namespace {

TEST(Symbols, Canonical)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  btc-usdt \t", "BTCUSDT"},
        {"BTC/USDT", "BTCUSDT"},
        {"eth_usdc", "ETHUSDC"},
        {"sol - usd", "SOLUSD"},
        {"", ""},
        {"1000pepe-usdt", "1000PEPEUSDT"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(canonical(QString::fromUtf8(in)), QString::fromLatin1(out)) << in;
    }
}

TEST(Symbols, SplitAtTheFirstQuoteThatEndsTheSymbol)
{
    struct Case {
        const char* symbol;
        std::optional<SymbolParts> parts;
    };
    // WBTCETH holds BTC in the middle yet splits into WBTC and ETH, because only a quote at the
    // end counts.
    const Case cases[] = {
        {"BTCUSDT", SymbolParts{"BTC", "USDT"}},  // USDT is tried before USD
        {"btc/usd", SymbolParts{"BTC", "USD"}},   // the slash goes before the split
        {"ETHBTC", SymbolParts{"ETH", "BTC"}},
        {"WBTCETH", SymbolParts{"WBTC", "ETH"}},
        {"XUSDC", SymbolParts{"X", "USDC"}},
        {"EURUSDT", SymbolParts{"EUR", "USDT"}},
        {"USDT", std::nullopt},  // only a quote: nothing stands before it
        {"USD", std::nullopt},
        {"BTCXYZ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_symbol(QString::fromLatin1(c.symbol)), c.parts) << c.symbol;
        // The quote is expected exactly when the split succeeds, so a bare USDT gives nothing from
        // either call.
        EXPECT_EQ(quote_of(QString::fromLatin1(c.symbol)),
                  c.parts ? std::optional<QString>(c.parts->quote) : std::nullopt)
            << c.symbol;
    }
}

}  // namespace
}  // namespace qv::contracts::test
