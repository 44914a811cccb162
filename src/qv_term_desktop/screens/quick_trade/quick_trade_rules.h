#pragma once

// What the quick-trade panel computes: the pair's common lot step and the volume it floors to,
// the USD estimate of a volume, the manual trade input, and the one line of text a manual trade's
// result reads as. Volumes typed by the user are in display units (config units divided by the
// pair's display multiplier). Exact decimal arithmetic; no network, no widgets.

#include "qv_term_desktop/wire/decimal.h"

#include "qv_term_contracts/strategy.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

namespace qv::screens::quick_trade {

using contracts::BindingLeg;
using contracts::ManualTradeInput;
using contracts::ManualTradeResult;

// A volume that cannot be sent; what() is the UTF-8 text to show.
class VolumeError : public std::invalid_argument {
public:
    explicit VolumeError(const QString& text);
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The least common multiple of the legs' steps (each × its base multiplier) in display units;
// none when a leg or its step is missing or not positive.
std::optional<Decimal> common_step(const std::optional<BindingLeg>& a, const std::optional<BindingLeg>& b);
// The largest whole multiple of the step not above the volume; the volume itself without a
// positive step or for a volume ≤ 0.
Decimal floored_volume(const Decimal& volume, const std::optional<Decimal>& step);
// The warning of a volume off the common step, naming the floored volume that will be sent;
// none without a step, for a volume ≤ 0 or a whole multiple.
std::optional<QString> step_warning(const Decimal& volume, const std::optional<BindingLeg>& a,
                                    const std::optional<BindingLeg>& b);

std::optional<Decimal> mean_price(const std::optional<Decimal>& a, const std::optional<Decimal>& b);
// volume × price; none without a price or for a volume ≤ 0.
std::optional<Decimal> quote_estimate(const Decimal& volume, const std::optional<Decimal>& price);
// "≈ {usd} USD" on the mean price, or per leg "≈ {usd} USD · {exchange}" for A, then B.
QString quote_line(const Decimal& volume, const std::optional<Decimal>& price_a, const std::optional<Decimal>& price_b,
                   bool per_leg, const QString& exchange_a, const QString& exchange_b);

// ("LONG", "SHORT") for "a_long_b_short", ("SHORT", "LONG") otherwise.
std::pair<QString, QString> polarity(const QString& direction);
// "EXCHANGE:symbol", or "—" without a leg.
QString leg_label(const std::optional<BindingLeg>& leg);

// The input of a trade of `volume` display units; throws VolumeError for a volume ≤ 0.
ManualTradeInput build_input(contracts::ManualAction action, contracts::ManualScope scope, const Decimal& volume,
                             std::optional<contracts::Direction> direction = std::nullopt,
                             const Decimal& mult = Decimal(1));

// Fewer legs placed than tried, or a listed leg not placed.
bool refused(const ManualTradeResult& result);
// Some leg was refused because the binding has no signed mandate.
bool is_unsigned(const ManualTradeResult& result);
QString result_summary(const ManualTradeResult& result);

}  // namespace qv::screens::quick_trade
