#pragma once

// The home list's rows: column order, header texts and every cell's text and colour, computed
// from the service's records alone. Nothing here holds state or touches a widget.

#include "qv_term_contracts/events.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"
#include "qv_term_desktop/runtime/screener/screener_records.h"
#include "qv_term_desktop/runtime/text/numfmt.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace qv::screens::bindings {

using wire::Decimal;
using OptDecimal = std::optional<Decimal>;

inline constexpr int NAME_COL = 0;
inline constexpr int STATUS_COL = 1;
inline constexpr int COLLECT_COL = 2;
inline constexpr int BINDING_COL = 3;
inline constexpr int LOT_COL = 4;
inline constexpr int PERIOD_COL = 5;
inline constexpr int DELTA_COL = 7;
inline constexpr int RANGE_COL = DELTA_COL - 1;
inline constexpr int ENTRY_COL = 8;
inline constexpr int EXIT_COL = 9;
inline constexpr int SLIPPAGE_COL = 10;
inline constexpr int FUNDING_COL = 11;
inline constexpr int FUNDING_8H_COL = 12;
inline constexpr int FUNDING_DIFF_COL = 13;
inline constexpr int FUNDING_AT_COL = 14;
inline constexpr std::array<int, 3> PNL_COLS = {15, 16, 17};
inline constexpr int COL_COUNT = 20;
inline constexpr int CREATED_COL = COL_COUNT - 2;
inline constexpr int UPDATED_COL = COL_COUNT - 1;

inline const QString STATUS_NONE = QStringLiteral("none");
inline const QString STATUS_OPEN = QStringLiteral("open");
inline const QString STATUS_NO_HEDGE = QStringLiteral("no_hedge");
inline const QString STATUS_CLOSED = QStringLiteral("closed");
inline const QString STATUS_ARCHIVED = QStringLiteral("archived");

inline const QString COLLECT_ACTIVE = QStringLiteral("active");
inline const QString COLLECT_STOPPED = QStringLiteral("stopped");

// Range modes. Any other text (a hand-edited saved state) reads as convergence.
inline const QString CONVERGENCE = QStringLiteral("convergence");
inline const QString DIVERGENCE = QStringLiteral("divergence");

inline constexpr int RANGE_PERIOD_DEFAULT = 60;

using contracts::BindingFundingRow;
using contracts::BindingLeg;
using contracts::BindingListView;
using contracts::BindingTotalsView;
using contracts::LiveSpreadView;
using contracts::SpreadRangeView;
using text::LegLine;

// The 20 header texts in column order.
QStringList list_cols();

// "archived" for an archived binding, else its position state.
QString status_key(const BindingListView& view);
QString status_label(const QString& key);
QString display_status(const BindingListView& view);
std::optional<QString> status_color(const BindingListView& view);
QString no_hedge_color();

QString collection_state(const BindingListView& view);
QString collection_cell(const BindingListView& view);
QString collection_color(const BindingListView& view);

// (leg A, leg B): A is the MAX leg, B the MIN leg.
std::pair<const std::optional<BindingLeg>&, const std::optional<BindingLeg>&> legs_by_axis(const BindingListView& view);
QList<LegLine> binding_lines(const BindingListView& view);
QString binding_cell(const BindingListView& view);

// A leg as the screener knows it: exchange in lower case, symbol in upper case, market.
using LegKey = screener::LegKey;
std::array<std::optional<LegKey>, 2> leg_keys(const BindingListView& view);

OptDecimal range_lot(const BindingListView& view);
int range_period(const BindingListView& view);
QString range_lot_cell(const BindingListView& view);
QString range_period_cell(const BindingListView& view);

// (mode, label) of the two range modes.
QList<std::pair<QString, QString>> range_modes();
bool is_divergence(QStringView mode);

// Absent records are passed as null pointers.
std::optional<std::pair<Decimal, Decimal>> corridor(const SpreadRangeView* rng, QStringView mode = CONVERGENCE);
OptDecimal delta_value(const SpreadRangeView* rng, QStringView mode = CONVERGENCE);
bool range_pending(const BindingListView& view, const SpreadRangeView* rng);
QString range_cell(const SpreadRangeView* rng, QStringView mode, const BindingListView* view);
QString delta_cell(const SpreadRangeView* rng, QStringView mode, const BindingListView* view);

std::optional<std::pair<Decimal, Decimal>> live_pair(const LiveSpreadView* live, QStringView mode = CONVERGENCE);
OptDecimal live_entry(const LiveSpreadView* live, QStringView mode = CONVERGENCE);
OptDecimal live_exit(const LiveSpreadView* live, QStringView mode = CONVERGENCE);
OptDecimal slippage_value(const LiveSpreadView* live, QStringView mode = CONVERGENCE);
QString live_entry_cell(const LiveSpreadView* live, QStringView mode = CONVERGENCE);
QString live_exit_cell(const LiveSpreadView* live, QStringView mode = CONVERGENCE);
QString slippage_cell(const LiveSpreadView* live, QStringView mode = CONVERGENCE);

OptDecimal funding_diff(const BindingFundingRow* row, QStringView mode, const BindingListView* view);
QString funding_cell(const BindingFundingRow* row, std::optional<qint64> now_ms);
QString funding_8h_cell(const BindingFundingRow* row);
QString funding_diff_cell(const BindingFundingRow* row, QStringView mode, const BindingListView* view);
QString funding_at_cell(const BindingFundingRow* row);
QString funding_tip(const BindingFundingRow* row);

QString fmt_created(const std::optional<QDateTime>& time);
QString fmt_activity(const BindingListView& view);
// The activity time: last activity, else last update, else creation.
std::optional<QDateTime> activity_time(const BindingListView& view);

QStringList strategy_row(const BindingListView& view, const BindingTotalsView* totals, const Decimal& unrealized,
                         const SpreadRangeView* spread_range, QStringView range_mode, const LiveSpreadView* live,
                         const BindingFundingRow* funding, std::optional<qint64> now_ms);
// Colours of the realized, unrealized and total cells.
std::array<QString, 3> row_pnl_colors(const BindingTotalsView* totals, const Decimal& unrealized);

// Fixed-point texts, rounded half to even, no grouping: value x 100 with `places` decimals.
QString pct_text(const Decimal& value, int places = 2);
// value x 100 with four decimals and an explicit sign, or the dash.
QString signed_pct(const OptDecimal& value);
// Money with four decimals.
QString money_text(const Decimal& value);

}  // namespace qv::screens::bindings
