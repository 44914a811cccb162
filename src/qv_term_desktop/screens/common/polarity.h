#pragma once

// Colours and turns of a binding's polarity ("a_long_b_short" or "a_short_b_long").

#include "qv_term_contracts/view_enums.h"

#include <QString>

namespace qv::screens::common {

// "#3b82f6" for the level's own polarity (or when there is no reference), "#eab308" for the
// opposite one.
QString level_color(const contracts::LevelPolarity& polarity, const contracts::LevelPolarity& reference);
// "a_long_b_short" <-> "a_short_b_long"; anything else gives "a_long_b_short".
QString invert_direction(const QString& direction);

}  // namespace qv::screens::common
