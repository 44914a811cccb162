#pragma once

// How a screener alert's condition and its metric's value are worded: in the screener's alerts
// table and in the tray notices of fired alerts. Pure functions.

#include "qv_term_desktop/wire/decimal.h"

#include <QString>

#include <optional>

namespace qv::screens::common {

// The catalogue text of a known metric or condition code; for another code the part after the
// last "." of the service's text key, else of the code, else empty.
QString metric_label(const QString& code, const std::optional<QString>& name_key = std::nullopt);
QString alert_type_label(const QString& code, const std::optional<QString>& name_key = std::nullopt);
// The threshold of the condition: the lower bound above, the upper bound below, else both
// joined by an en dash (or the one present); "—" without any.
QString trigger_text(const QString& condition, const std::optional<wire::Decimal>& lower,
                     const std::optional<wire::Decimal>& upper);
// Metric, condition and threshold joined by blanks, empty parts left out.
QString alert_condition_text(const QString& metric_code, const std::optional<QString>& metric_key,
                             const QString& condition_code, const std::optional<QString>& condition_key,
                             const std::optional<wire::Decimal>& lower, const std::optional<wire::Decimal>& upper);
// Four places (halves to even) for the funding diff, two for the spreads; no percent sign.
QString metric_value_text(const QString& metric_code, const std::optional<wire::Decimal>& value);

}  // namespace qv::screens::common
