#pragma once

// Spread arithmetic shared by the screens that show a binding's spreads side by side.

#include "qv_term_contracts/views.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace qv::screens::common {

// 1 / (1 + x) - 1 when 1 + x > 0, else x itself: the spread seen from the other side.
wire::Decimal recip_gross(const wire::Decimal& gross);
// A binding's live (entry, exit) spreads for a range mode: convergence reads the convergence
// entry and the reciprocal of the divergence entry, divergence the other way round. None
// without a live row or while either value is missing.
std::optional<std::pair<wire::Decimal, wire::Decimal>> live_spread_pair(const contracts::LiveSpreadView* live,
                                                                        bool divergence);
// Whether leg A buys on that side ("entry" or "exit") of a trade in that direction.
bool is_reciprocal(QStringView direction, QStringView purpose);
// The time left until `next_ts_ms` as h:mm:ss (hours unpadded), 0:00:00 once it has passed.
QString fmt_countdown(qint64 next_ts_ms, qint64 now_ms);
// The same written at the end of a text, for cells that hold more than the countdown.
void append_countdown(QString& out, qint64 next_ts_ms, qint64 now_ms);

}  // namespace qv::screens::common
