#pragma once

// The texts of screener alerts and blacklist items: the cells of the alerts and blacklist tables
// and the identity of an alert's pair. Pure functions. The condition and value texts, which the
// tray notices share, come from screens/common/alert_texts.h.

#include "qv_term_desktop/runtime/screener/alert_records.h"
#include "qv_term_desktop/runtime/screener/scan_records.h"
#include "qv_term_desktop/runtime/screener/screener_client.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/screens/common/alert_texts.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <tuple>

namespace qv::screens::screener {

using Alert = qv::screener::Alert;
using ExchangeCodes = QHash<std::int64_t, QString>;

// Day.month hours:minutes in the account's offset, "—" when missing.
QString cell_time(const std::optional<QDateTime>& moment);
// Hours:minutes:seconds in the account's offset, "—" when missing.
QString clock_time(const std::optional<QDateTime>& moment);
// Validity, repetition and keeping, each its own text.
QStringList alert_status_parts(const Alert& alert);
QString alert_cell(const Alert& alert);
QString alert_current_cell(const Alert& alert);
QStringList alert_cols();
QStringList blacklist_cols();
QList<text::LegLine> alert_leg_lines(const Alert& alert, const ExchangeCodes& codes);
QString alert_binding_cell(const Alert& alert, const ExchangeCodes& codes);
// The seven cells of an alert row; the first is left to the action buttons.
QStringList alert_table_cells(const Alert& alert, const ExchangeCodes& codes);
QString alert_legs_label(const Alert& alert);
qv::screener::Identity alert_identity(const Alert& alert);
// MAX exchange id, MAX ticker, MIN exchange id, MIN ticker.
std::tuple<std::int64_t, QString, std::int64_t, QString> identity_pair(const qv::screener::Identity& identity);
// The trigger of the alert wizard: both bounds in order for a range, else the single value;
// none while a needed number is missing.
std::optional<qv::screener::TriggerMap> trigger_body(bool range, const std::optional<wire::Decimal>& value,
                                                     std::optional<wire::Decimal> lower,
                                                     std::optional<wire::Decimal> upper);
QStringList blacklist_cells(const qv::screener::BlacklistItem& item);
QString blacklist_leg_label(const qv::screener::Leg& leg);
std::int64_t effective_refresh_seconds(std::int64_t requested, std::int64_t minimum);

}  // namespace qv::screens::screener
