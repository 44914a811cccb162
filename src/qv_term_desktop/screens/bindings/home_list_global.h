#pragma once

// Rows of the home list's account-wide tables: the deal tables with the binding's name in front.

#include "qv_term_desktop/screens/common/deal_cells.h"

#include <QHash>

namespace qv::screens::bindings {

using common::PairRow;
using contracts::OrderView;
using contracts::PositionView;

using NameMap = QHash<QUuid, QString>;

QList<QStringList> global_order_rows(const QList<OrderView>& orders, const NameMap& names);
// (cells, status key) per position.
QList<std::pair<QStringList, QString>> global_position_rows(const QList<PositionView>& positions, const NameMap& names,
                                                            const std::optional<QDateTime>& now = std::nullopt);
QList<PairRow> global_pair_rows_status(const QList<contracts::PairBlockRow>& rows,
                                       const std::optional<QDateTime>& now = std::nullopt);
QList<QStringList> global_stats_rows(const QList<contracts::LegStatsRow>& rows);
// For each row of global_stats_rows, its legs' exchange codes.
QList<QStringList> global_stats_exchanges(const QList<contracts::LegStatsRow>& rows);
QString global_stats_tip(const QList<contracts::LegStatsRow>& rows);

}  // namespace qv::screens::bindings
