#pragma once

// The text of every cell of the screener's results table: the columns, the labels of modes and
// market types, the ranking column of each mode and the two leg lines of the binding cell.
// Pure functions: `now` is supplied by the caller.

#include "qv_term_desktop/runtime/screener/scan_records.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace qv::screens::screener {

using Decimal = wire::Decimal;
using Leg = qv::screener::Leg;
using Row = qv::screener::Row;
using text::LegLine;

inline constexpr int ACTION_COL = 0;
inline constexpr int PROCESSOR_COL = 1;
inline constexpr int BINDING_COL = 2;
inline constexpr int PRICE_COL = 3;
inline constexpr int FUNDING_COL = 4;
inline constexpr int FUNDING_8H_COL = 5;
inline constexpr int VOLUME_COL = 6;
inline constexpr int LIFETIME_COL = 7;
inline constexpr int SPREAD_COL = 8;
inline constexpr int SPREAD_BA_COL = 9;
inline constexpr int FUNDING_DIFF_COL = 10;
inline constexpr int TIME_DIFF_COL = 11;
inline constexpr int UPDATED_COL = 12;
inline constexpr int TV_COL = 13;
inline constexpr int TV_FORMULA_COL = 14;
inline constexpr int COL_COUNT = 15;

// Coloured by the sign of their value.
inline constexpr std::array<int, 3> SIGNED_COLS = {SPREAD_COL, SPREAD_BA_COL, FUNDING_DIFF_COL};
// Copied by a click; the ticker column one line (one leg) at a time.
inline constexpr std::array<int, 2> COPY_COLS = {TV_COL, TV_FORMULA_COL};
inline constexpr std::array<int, 1> COPY_LINE_COLS = {TV_COL};

inline const QString DASH = QStringLiteral("—");

// Number texts. A value "with N places" is rounded half to even and keeps exactly N places;
// "signed" puts "+" before zero and positive values.
QString fixed(const Decimal& value, int places);
QString signed_fixed(const Decimal& value, int places);
// Four significant digits rounded half up, plain, "0" for zero: 321.45 -> "321.5".
QString usd_short(const Decimal& value);
// Rounded half up to a whole number, thousands separated by a plain blank.
QString whole_grouped(const Decimal& value);

// The 15 column titles in column order.
QStringList list_cols();
QString mode_label(const QString& mode);
QString market_label(const QString& market_type);
// The column that ranks the rows of a mode.
int main_col(const QString& mode);
// "↑", "↓", "◂", "▸" by the leg's rank role, else empty.
QString rank_mark(const Leg& leg);

QString price_cell(const Leg& leg);
QString funding_cell(const Leg& leg, const QDateTime& now);
QString funding_8h_cell(const Leg& leg);
QString volume_cell(const Leg& leg);
QString spread_cell(const std::optional<Decimal>& value);
QString funding_diff_cell(const std::optional<Decimal>& value);
QString time_diff_cell(const std::optional<Decimal>& minutes);
QString lifetime_cell(const Row& row);
QString fmt_ago(const std::optional<QDateTime>& moment, const QDateTime& now);
QString updated_cell(const Leg& leg, const QDateTime& now);
// Exchange display name, ":", ticker.
QString leg_label(const Leg& leg);
// Always two lines: the MAX leg, then the MIN leg.
QList<LegLine> leg_lines(const Row& row);
QString binding_cell(const Row& row);

// The 15 cell texts of a row in column order.
QStringList row_cells(const Row& row, const QDateTime& now);
// The funding column alone, rewritten every second so the countdowns run.
QString funding_column(const Row& row, const QDateTime& now);
// The update column alone: the only other column that moves with the time.
QString updated_column(const Row& row, const QDateTime& now);
// 15 empty texts for a header or separator line.
QStringList header_cells();

}  // namespace qv::screens::screener
