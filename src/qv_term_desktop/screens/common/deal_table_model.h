#pragma once

// One of the four deal tables as a Qt model: the rows' texts with what the table's delegates
// draw besides them (the status colour, the exchange marks, the share marks of deals, the tint
// of external orders). Each new set of rows announces only the cells that changed.

#include "qv_term_desktop/kit/widgets/rows_model.h"
#include "qv_term_desktop/screens/common/deal_cells.h"

#include <QList>
#include <QStringList>

#include <utility>

namespace qv::screens::common {

class DealTableModel : public widgets::RowsModel {
    Q_OBJECT

public:
    enum class Table { stats, deals, positions, orders };

    // With `binding_col` a binding column leads the table's own columns.
    DealTableModel(Table table, bool binding_col, QObject* parent = nullptr);

    Table table() const { return table_; }
    // The model column of one of the table's own columns.
    int column(int own) const { return binding_col_ ? own + 1 : own; }

    // Each takes the records shown and their rows' texts, one row per record.
    widgets::RowsDelta show_orders(const QList<OrderView>& shown, const QList<QStringList>& texts);
    // (texts, status key) per position.
    widgets::RowsDelta show_positions(const QList<PositionView>& shown,
                                      const QList<std::pair<QStringList, QString>>& rows);
    widgets::RowsDelta show_deals(const QList<PairRow>& rows, const QList<bool>& shareable);
    // One list of exchange codes per row.
    widgets::RowsDelta show_stats(const QList<QStringList>& rows, const QList<QStringList>& exchanges);

private:
    Table table_;
    bool binding_col_;
};

}  // namespace qv::screens::common
