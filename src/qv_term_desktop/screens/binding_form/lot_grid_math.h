#pragma once

// The numbers of the binding form's lot grid: the rounding steps that set the precision of the
// base amounts, the mean price that turns a quote into a base, a row's issue against the legs'
// minimum orders and steps, and the line on the spread history of the smallest lot. Amounts are
// display units; pure functions only.

#include "qv_term_desktop/runtime/trading/lotmath.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv::screens::binding_form {

inline constexpr int MAX_BINDING_LOTS = 10;
// The spread candles a lot needs before its chart is ready, when the service has not said.
inline constexpr std::int64_t DEFAULT_HISTORY_NEED = 60;

// The rounding steps, coarsest first, and the default one.
const QList<Decimal>& rounding_steps();
Decimal default_rounding_step();

// The decimal places of a step: 0 for 1 and above, 6 for 0.000001.
int step_decimals(const Decimal& step);
// The places a value needs without trailing zeros (0 for whole numbers).
int places_of(const Decimal& value);
// The value without trailing zeros after the point: 0.010 -> 0.01, 100 stays 100.
Decimal shortest(const Decimal& value);
// The value as a field of that many places holds it, halves rounded up.
Decimal held(const Decimal& value, int decimals);
// The step for a loaded lot: the smallest step with as many places as the value; the current
// step for a missing value, one ≤ 0 or one with more places than any step.
Decimal step_for(const std::optional<Decimal>& value, const Decimal& current);

// What the grid knows of one leg, from its last check.
struct LegFacts {
    std::optional<Decimal> last_price;  // above 0 or none
    std::optional<Decimal> step;        // above 0 or none
    Decimal multiplier = Decimal(1);
    Decimal min_order;  // display units
};

// The pair's display multiplier: the larger of the legs'.
Decimal pair_mult(const LegFacts& a, const LegFacts& b);
// The mean of the legs' known prices in the pair's display units; none without a price.
std::optional<Decimal> mean_price(const LegFacts& a, const LegFacts& b);
// The least common multiple of the legs' steps; none while either is unknown.
std::optional<Decimal> grid_step(const LegFacts& a, const LegFacts& b);
// The issue of a row's base against the larger minimum order and the pair step.
std::optional<trading::LotIssue> row_issue(const Decimal& base, const LegFacts& a, const LegFacts& b);

// Candles collected and needed for one lot, keyed by the lot in config units.
struct Readiness {
    std::int64_t have = 0;
    std::int64_t need = DEFAULT_HISTORY_NEED;
};
using ReadinessMap = QList<std::pair<Decimal, Readiness>>;

// "History (lot {lot}): {got}/{need} candles" for the smallest lot, empty without one; the entry
// is found by the smallest lot in config units (× the pair's multiplier).
QString readiness_line(const std::optional<Decimal>& smallest, const ReadinessMap& map, const Decimal& mult);

}  // namespace qv::screens::binding_form
