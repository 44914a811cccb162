#pragma once

// Sizes, prices, steps and tickers of a two-leg pair whose legs may count the base asset in
// different units. Sizes travel to and from the service in configuration units (the `_base`
// fields); the screens show and take them in display units, which divide by the pair's display
// multiplier M. Everything is exact decimal arithmetic (28 significant digits for × and ÷).

#include "qv_term_desktop/wire/decimal.h"

#include <QList>
#include <QString>

#include <optional>

namespace qv::trading {

// A leg as the ticker functions see it; BindingLeg and InstrumentView convert with traded_leg.
struct TradedLeg {
    QString symbol;
    QString quote;
    std::optional<Decimal> base_multiplier;  // none counts as 1
};

template <class L>
concept HasTradedFields = requires(const L& leg)
{
    leg.symbol;
    leg.quote;
    leg.base_multiplier;
};

template <HasTradedFields L>
TradedLeg traded_leg(const L& leg)
{
    return TradedLeg{leg.symbol, leg.quote, leg.base_multiplier};
}

template <HasTradedFields L>
std::optional<TradedLeg> traded_leg(const std::optional<L>& leg)
{
    if (!leg) {
        return std::nullopt;
    }
    return traded_leg(*leg);
}

// The larger of the two multipliers; a missing or zero multiplier counts as 1.
Decimal display_mult(const std::optional<Decimal>& a, const std::optional<Decimal>& b);

// The canonical symbol (upper case, no separators) without the quote at its end; none when the
// quote is empty, the symbol is not longer than the quote or does not end with it.
std::optional<QString> ticker_of(const QString& symbol, const QString& quote);
// The ticker of the first leg whose multiplier is the largest of all (none counting as 1) and
// that has a ticker; none when no such leg has one.
std::optional<QString> display_ticker(const QList<TradedLeg>& legs);
// display_ticker of A and B; none when either leg is missing.
std::optional<QString> pair_ticker(const std::optional<TradedLeg>& a, const std::optional<TradedLeg>& b);

// Configuration units to display units (÷ M) and back (× M); unchanged when M ≤ 1.
std::optional<Decimal> to_display(const std::optional<Decimal>& value, const Decimal& mult);
std::optional<Decimal> to_config(const std::optional<Decimal>& value, const Decimal& mult);
// A leg's native price in the pair's display units: price × M ÷ the leg's multiplier;
// unchanged when that multiplier is ≤ 0 or equals M.
std::optional<Decimal> display_price(const std::optional<Decimal>& price, const Decimal& leg_mult, const Decimal& mult);

// The least common multiple of two positive steps taken as exact fractions; none when either
// is missing or not above 0.
std::optional<Decimal> pair_step(const std::optional<Decimal>& a, const std::optional<Decimal>& b);
// Whether the value is a whole multiple of the step; true without a positive step and for a
// value ≤ 0.
bool step_ok(const Decimal& value, const std::optional<Decimal>& step);
// The nearest multiple of the step, halves away from zero; unchanged without a positive step.
Decimal round_to_step(const Decimal& value, const std::optional<Decimal>& step);

// What is wrong with a lot: `kind` "min" or "step" and the text to show.
struct LotIssue {
    QString kind;
    QString text;
    friend bool operator==(const LotIssue&, const LotIssue&) = default;
};

inline constexpr const char* LOT_ISSUE_MIN = "min";
inline constexpr const char* LOT_ISSUE_STEP = "step";

// The issue of a lot against the minimum order and the step (all in the same units): none for a
// lot ≤ 0 or a lot without issue; "min" when a positive minimum exceeds it; else "step" when it
// is off the step.
std::optional<LotIssue> lot_issue(const Decimal& size, const Decimal& minimum, const std::optional<Decimal>& step);

}  // namespace qv::trading
