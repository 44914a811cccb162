#pragma once

// Colours and turns of a binding's polarity ("a_long_b_short" or "a_short_b_long").

#include <QString>

namespace qv::screens::common {

// "#3b82f6" for the level's own polarity, "#eab308" for the opposite one.
QString level_color(const QString& polarity, const QString& reference);
// "a_long_b_short" <-> "a_short_b_long"; anything else gives "a_long_b_short".
QString invert_direction(const QString& direction);

}  // namespace qv::screens::common
