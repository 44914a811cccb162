#pragma once

// Price arithmetic that the trading panels share.

#include "qv_term_desktop/wire/decimal.h"

#include <optional>

namespace qv::screens::common {

// The mean of the prices present; none when both are absent.
std::optional<Decimal> mean_price(const std::optional<Decimal>& a, const std::optional<Decimal>& b);

}  // namespace qv::screens::common
