/*
 * Maps a number to a colour by its sign alone, reading the palette afresh so nothing is cached
 * here.
 */
#include "qv_term_desktop/screens/common/deal_colors.h"

#include "qv_term_desktop/kit/design/tokens.h"

namespace qv::screens::common {

QString pnl_color(const wire::Decimal& value)
{
    const design::Palette& p = design::colors();
    const int sign = value.sign();
    return sign > 0 ? p.profit : sign < 0 ? p.loss : p.neutral;
}

}  // namespace qv::screens::common
