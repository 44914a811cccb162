/*
 * Picks a level's colour by comparing two polarities and flips a direction; an empty reference
 * counts as a match, so it gives "#3b82f6".
 */
#include "qv_term_desktop/screens/common/polarity.h"

namespace qv::screens::common {

QString level_color(const QString& polarity, const QString& reference)
{
    return reference.isEmpty() || reference == polarity ? QStringLiteral("#3b82f6") : QStringLiteral("#eab308");
}

QString invert_direction(const QString& direction)
{
    return direction == u"a_long_b_short" ? QStringLiteral("a_short_b_long") : QStringLiteral("a_long_b_short");
}

}  // namespace qv::screens::common
