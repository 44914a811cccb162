#pragma once

// The rows of the four deal tables as texts, with their decimal places and what each table
// needs besides the texts. Pure functions; texts come from the catalogue at the moment of the
// call.

#include "qv_term_desktop/screens/common/deal_texts.h"

#include <QUuid>

#include <utility>

namespace qv::screens::common {

using contracts::BindingPositionView;
using contracts::LegStatsView;
using contracts::OrderView;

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

}  // namespace qv::screens::common
