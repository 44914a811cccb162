#pragma once

// Spread arithmetic shared by the screens that show a binding's spreads side by side.

#include "qv_term_desktop/wire/decimal.h"

#include <QString>
#include <QStringView>

namespace qv::widgets {

// 1 / (1 + x) - 1 when 1 + x > 0, else x itself: the spread seen from the other side.
wire::Decimal recip_gross(const wire::Decimal& gross);
// Whether leg A buys on that side ("entry" or "exit") of a trade in that direction.
bool is_reciprocal(QStringView direction, QStringView purpose);
// The time left until `next_ts_ms` as h:mm:ss (hours unpadded), 0:00:00 once it has passed.
QString fmt_countdown(qint64 next_ts_ms, qint64 now_ms);

}  // namespace qv::widgets
