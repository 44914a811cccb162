#pragma once

// The Connections tab's table as a Qt model: one row a connection (name, exchange with its mark,
// UID, taker fees in percent). A new list announces only the cells that changed.

#include "qv_term_desktop/kit/widgets/rows_model.h"

#include "qv_term_contracts/reference.h"

#include <QList>

namespace qv::screens::connections {

class AccountsModel : public widgets::RowsModel {
    Q_OBJECT

public:
    enum Column { NAME, EXCHANGE, UID, TAKER_PERP, TAKER_SPOT, COLUMNS };

    explicit AccountsModel(QObject* parent = nullptr);

    widgets::RowsDelta show(const QList<contracts::AccountView>& accounts);
};

// A connection's cells, its exchange code on the exchange cell for the mark.
widgets::CellRow account_cells(const contracts::AccountView& account);

}  // namespace qv::screens::connections
