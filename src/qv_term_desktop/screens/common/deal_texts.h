#pragma once

// The words and numbers of the four deal tables of a binding (overall stats per leg, arbitrage
// deals, exchange positions, orders): column headers, statuses with their colours, labels and
// fixed-point texts. Pure functions; texts come from the catalogue at the moment of the call.

#include "qv_term_contracts/views.h"
#include "qv_term_desktop/screens/common/deal_colors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace qv::screens::common {

using contracts::BindingPairBlock;
using contracts::PairLegView;
using contracts::PositionView;

inline constexpr int PLACES_CAP = 8;
inline constexpr qint64 SETTLE_AFTER_MS = 10000;

inline const QString PAIR_STATUS_OPEN = QStringLiteral("open");
inline const QString PAIR_STATUS_CLOSED = QStringLiteral("closed");
inline const QString PAIR_STATUS_ONE_SIDED = QStringLiteral("one_sided");
inline const QString PAIR_STATUS_IMBALANCE = QStringLiteral("imbalance");

inline const QString POSITION_ALL = QStringLiteral("all");
inline const QString POSITION_OPEN = QStringLiteral("open");
inline const QString POSITION_CLOSED = QStringLiteral("closed");
inline const QString POSITION_ONE_SIDED = QStringLiteral("one_sided");
inline const QString POSITION_IMBALANCE = QStringLiteral("imbalance");

// Columns of the four tables, without the binding column that leads them in the home list.
enum OrderColumn : int { ORDER_ID_COL, ORDER_EXCHANGE_ID_COL, ORDER_EXCHANGE_COL, ORDER_COL_COUNT = 18 };
enum PairColumn : int {
    PAIR_LEG_COL,
    PAIR_EXCHANGE_COL,
    PAIR_ASSET_COL,
    PAIR_MARKET_COL,
    PAIR_ARB_COL,
    PAIR_STATUS_COL,
    PAIR_SHARE_COL = 16,  // the pair's total: a deal is shared from there
    PAIR_COL_COUNT = 36
};
enum PositionColumn : int {
    POSITION_EXCHANGE_COL,
    POSITION_ASSET_COL,
    POSITION_MARKET_COL,
    POSITION_STATUS_COL,
    POSITION_COL_COUNT = 28
};
enum StatsColumn : int { STATS_LEG_COL, STATS_EXCHANGE_COL, STATS_COL_COUNT = 16 };

inline constexpr std::array<int, 2> ORDER_ID_COLS = {ORDER_ID_COL, ORDER_EXCHANGE_ID_COL};
inline constexpr std::array<int, 9> PAIR_BLOCK_COLS = {4, 5, 16, 17, 19, 25, 26, 34, 35};
inline constexpr std::array<int, 7> PAIR_PNL_COLS = {13, 14, 15, 16, 17, 27, 29};
inline constexpr std::array<int, 4> POSITION_MONEY_COLS = {11, 12, 19, 21};
inline constexpr std::array<int, 1> STATS_BLOCK_COLS = {12};
inline constexpr std::array<int, 5> STATS_MONEY_COLS = {9, 10, 11, 12, 14};

QStringList order_cols();
QStringList pair_cols();
QStringList position_cols();
QStringList stats_cols();

QString pair_status(const BindingPairBlock& block, const std::optional<QDateTime>& now = std::nullopt);
bool legs_imbalanced(const std::optional<PairLegView>& a, const std::optional<PairLegView>& b);
QString pair_status_text(const QString& status);
QString pair_status_color(const QString& status);

QString position_status(const PositionView& position, const std::optional<QDateTime>& now = std::nullopt);
QString position_status_text(const QString& status);
QString position_status_color(const QString& status);
bool position_is_open(const PositionView& position);
QList<PositionView> filter_positions(const QList<PositionView>& positions, const QString& filter);

// The colour of one line of a money cell, or none when the line holds no number.
std::optional<QString> pnl_text_color(const QString& line);
QString exchange_label(const std::optional<QString>& code);
QString asset_label(const std::optional<QString>& symbol);
QString market_flavor_label(const std::optional<QString>& market, const std::optional<QString>& settle);

// The places of a column group: the most decimals among the values (each rounded to 8 first),
// at least `minimum`, at most PLACES_CAP.
int places_of(const QList<std::optional<wire::Decimal>>& values, int minimum);
// Exactly `places` decimals, halves to even; none gives the empty text.
QString fixed_text(const std::optional<wire::Decimal>& value, int places);
QString date_text(const std::optional<QDateTime>& time);
// The given moment, else now.
QDateTime moment(const std::optional<QDateTime>& now);

}  // namespace qv::screens::common
