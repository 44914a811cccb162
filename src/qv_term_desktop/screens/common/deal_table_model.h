#pragma once

// The four deal tables of a binding (overall stats per leg, arbitrage deals, exchange positions,
// orders): headers, rows with their decimal places, statuses and colours. Pure functions; texts
// come from the catalogue at the moment of the call.

#include "qv_term_contracts/views.h"
#include "qv_term_desktop/screens/common/deal_colors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <utility>

namespace qv::screens::deals {

using contracts::BindingPairBlock;
using contracts::BindingPositionView;
using contracts::LegStatsView;
using contracts::OrderView;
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

inline constexpr std::array<int, 2> ORDER_ID_COLS = {0, 1};
inline constexpr int ORDER_EXCHANGE_COL = 2;
inline constexpr int PAIR_EXCHANGE_COL = 1;
inline constexpr int PAIR_STATUS_COL = 5;
inline constexpr int PAIR_SHARE_COL = 16;
inline constexpr std::array<int, 9> PAIR_BLOCK_COLS = {4, 5, 16, 17, 19, 25, 26, 34, 35};
inline constexpr std::array<int, 7> PAIR_PNL_COLS = {13, 14, 15, 16, 17, 27, 29};
inline constexpr int POSITION_EXCHANGE_COL = 0;
inline constexpr int POSITION_STATUS_COL = 3;
inline constexpr std::array<int, 4> POSITION_MONEY_COLS = {11, 12, 19, 21};
inline constexpr int STATS_EXCHANGE_COL = 1;
inline constexpr std::array<int, 1> STATS_BLOCK_COLS = {12};
inline constexpr std::array<int, 5> STATS_MONEY_COLS = {9, 10, 11, 12, 14};

// Decimal places of one table's column groups.
struct Places {
    int price = 2;
    int volume = 0;
    int money = 4;
    int fee = 4;
    friend bool operator==(const Places&, const Places&) = default;
};

// One arbitrage-deal row and what its table needs besides the texts.
struct PairRow {
    QStringList cells;
    QString status;
    QStringList exchanges;
    BindingPairBlock block;
    QUuid binding_id;
};

QStringList order_cols();
QStringList pair_cols();
QStringList position_cols();
QStringList stats_cols();

Places order_places(const QList<OrderView>& orders);
QStringList order_row(const OrderView& order, const std::optional<Places>& places = std::nullopt);
QList<QStringList> order_rows(const QList<OrderView>& orders);

Places position_places(const QList<PositionView>& positions);
QStringList position_row(const PositionView& position, const Places& places = Places{2, 0, 4, 4},
                         const std::optional<QDateTime>& now = std::nullopt);
QList<std::pair<QStringList, QString>> position_rows(const QList<PositionView>& positions,
                                                     const std::optional<QDateTime>& now = std::nullopt);

// The places of the USD amounts and of the fee parts that one table shows for all its rows, so
// that a column never mixes precisions from row to row (prices and volumes keep each row's own:
// they follow the instrument).
struct MoneyPlaces {
    int money = 4;
    int fee = 4;
};
Places block_places(const BindingPairBlock& block);
// Over the blocks that have a leg; none without one.
std::optional<MoneyPlaces> deal_money_places(const QList<const BindingPairBlock*>& blocks);
std::optional<QStringList> pair_block_row(const BindingPairBlock& block,
                                          const std::optional<QDateTime>& now = std::nullopt,
                                          const std::optional<MoneyPlaces>& table = std::nullopt);
QStringList pair_block_exchanges(const BindingPairBlock& block);
bool is_deal(const BindingPairBlock& block);
QList<PairRow> pair_rows_status(const BindingPositionView& view, const std::optional<QDateTime>& now = std::nullopt);

// The USD places of one stats row; a table of several rows passes the largest of its rows'.
int stats_money_places(const QList<LegStatsView>& legs);
std::optional<QStringList> stats_row(const QList<LegStatsView>& legs, std::optional<int> money_places = std::nullopt);
QString stats_incomplete_tip(const QList<LegStatsView>& legs);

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

}  // namespace qv::screens::deals
