#pragma once

// Colours of signed money and rates in the deal tables and the home list.

#include "qv_term_desktop/wire/decimal.h"

#include <QString>

namespace qv::screens::common {

// The palette's profit colour above 0, its loss colour below 0, its neutral colour at 0.
QString pnl_color(const wire::Decimal& value);

}  // namespace qv::screens::common
