/*
 * Averages two optional prices: 10 and 20 give 15, while a lone price comes back unchanged.
 */
#include "qv_term_desktop/screens/common/prices.h"

namespace qv::screens::common {

std::optional<Decimal> mean_price(const std::optional<Decimal>& a, const std::optional<Decimal>& b)
{
    if (a && b) {
        return (*a + *b) / Decimal(2);
    }
    if (a) {
        return a;
    }
    return b;
}

}  // namespace qv::screens::common
