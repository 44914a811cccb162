/*
 * Holds the lot grid's arithmetic on exact decimals, so a step such as 0.1 carries no binary
 * rounding error. One group of functions works on decimal places and rounding steps; the other
 * combines the facts of the two legs into one multiplier, price, step and minimum order for the
 * pair. Prices are brought to the pair's multiplier before they are averaged, and a lot is
 * converted to config units before its history is looked up.
 */
#include "qv_term_desktop/screens/binding_form/lot_grid_math.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/screens/binding_form/binding_form_state.h"

#include <algorithm>

namespace qv::screens::binding_form {

// Built once on first use. The grid's step list is filled in this order and selects by index into
// it, so the order matters to both.
const QList<Decimal>& rounding_steps()
{
    static const QList<Decimal> steps = [] {
        QList<Decimal> out;
        for (const char* text :
             {"100000", "10000", "1000", "100", "10", "1", "0.1", "0.01", "0.001", "0.0001", "0.00001", "0.000001"}) {
            out.append(Decimal::from_string(std::string_view(text)));
        }
        return out;
    }();
    return steps;
}

Decimal default_rounding_step()
{
    return Decimal::from_string(std::string_view("0.01"));
}

// Normalizing moves trailing zeros into the exponent: 0.010 becomes 1E-2 and needs 2 places, while
// 100 becomes 1E+2 and needs 0.
int places_of(const Decimal& value)
{
    const Decimal plain = value.normalize();
    return plain.exponent() < 0 ? static_cast<int>(-plain.exponent()) : 0;
}

Decimal shortest(const Decimal& value)
{
    const Decimal plain = value.normalize();
    // Normalizing turns 100 into 1E+2; setting the exponent back to 0 writes the digits out again
    // without changing the value.
    return plain.exponent() > 0 ? plain.quantize(0, wire::Rounding::half_even) : plain;
}

int step_decimals(const Decimal& step)
{
    return places_of(step);
}

Decimal held(const Decimal& value, int decimals)
{
    // The exponent is minus the number of places: 0.125 at 2 places becomes 0.13.
    return value.quantize(-decimals, wire::Rounding::half_up);
}

// 0.05 needs 2 places and gives 0.01. 250 needs none, which matches the steps from 100000 down to
// 1, and the smallest of them, 1, is taken. 0.0000005 needs 7 places, more than the finest step
// has, so the current step stays.
Decimal step_for(const std::optional<Decimal>& value, const Decimal& current)
{
    if (!value || value->sign() <= 0) {
        return current;
    }
    const int places = places_of(*value);
    std::optional<Decimal> chosen;
    for (const Decimal& step : rounding_steps()) {
        if (step_decimals(step) == places && (!chosen || step < *chosen)) {
            chosen = step;
        }
    }
    return chosen.value_or(current);
}

Decimal pair_mult(const LegFacts& a, const LegFacts& b)
{
    return trading::display_mult(a.multiplier, b.multiplier);
}

std::optional<Decimal> mean_price(const LegFacts& a, const LegFacts& b)
{
    // Legs with different multipliers quote prices for different amounts, so both are restated for
    // the shared one before the mean is taken.
    const Decimal mult = pair_mult(a, b);
    return avg_price(trading::display_price(a.last_price, a.multiplier, mult),
                     trading::display_price(b.last_price, b.multiplier, mult));
}

std::optional<Decimal> grid_step(const LegFacts& a, const LegFacts& b)
{
    return trading::pair_step(a.step, b.step);
}

std::optional<trading::LotIssue> row_issue(const Decimal& base, const LegFacts& a, const LegFacts& b)
{
    return trading::lot_issue(base, std::max(a.min_order, b.min_order), grid_step(a, b));
}

QString readiness_line(const std::optional<Decimal>& smallest, const ReadinessMap& map, const Decimal& mult)
{
    if (!smallest) {
        return {};
    }
    // The map is keyed in config units while the grid works in display units. A lot without an
    // entry keeps the defaults and shows 0 of 60.
    const Decimal key = *trading::to_config(*smallest, mult);
    Readiness found;
    for (const auto& [lot, readiness] : map) {
        if (lot == key) {
            found = readiness;
            break;
        }
    }
    return i18n::t(u"form.lots.history", {{QStringLiteral("lot"), text::num(*smallest)},
                                          {QStringLiteral("got"), QString::number(found.have)},
                                          {QStringLiteral("need"), QString::number(found.need)}});
}

}  // namespace qv::screens::binding_form
