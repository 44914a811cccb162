/*
 * Turns prepared row texts into cells and attaches what is drawn beside them. The constructor
 * fixes the headers and whether a binding column leads; each show method then builds a complete
 * set of rows and hands it to set_rows, returning the delta. Cell positions go through column(),
 * which adds one when the binding column is present. The show method called must fit the Table
 * given at construction, and the texts must already start with the binding's text, since no cell
 * is inserted here.
 */
#include "qv_term_desktop/screens/common/deal_table_model.h"

#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QBrush>
#include <QColor>

namespace qv::screens::common {

namespace {

QStringList headers(DealTableModel::Table table, bool binding_col)
{
    QStringList cols;
    if (binding_col) {
        cols.append(i18n::t(u"common.binding"));
    }
    switch (table) {
    case DealTableModel::Table::stats:
        cols.append(stats_cols());
        break;
    case DealTableModel::Table::deals:
        cols.append(pair_cols());
        break;
    case DealTableModel::Table::positions:
        cols.append(position_cols());
        break;
    case DealTableModel::Table::orders:
        cols.append(order_cols());
        break;
    }
    return cols;
}

// The row's cells, its exchange codes in the mark column.
widgets::CellRow row_of(const QStringList& texts, int exchange_col, const QStringList& codes)
{
    widgets::CellRow row = widgets::cell_row(texts);
    // A row too short to reach the exchange column keeps its texts and gets no marks.
    if (exchange_col < row.size()) {
        row[exchange_col].set(widgets::BRAND_LINES_ROLE, codes);
    }
    return row;
}

}  // namespace

// The headers are built from the parameters because the base class is initialised before table_
// and binding_col_.
DealTableModel::DealTableModel(Table table, bool binding_col, QObject* parent)
    : widgets::RowsModel(headers(table, binding_col), parent), table_(table), binding_col_(binding_col)
{}

widgets::RowsDelta DealTableModel::show_orders(const QList<OrderView>& shown, const QList<QStringList>& texts)
{
    const QBrush tint{QColor(widgets::external_row_bg())};
    QList<widgets::CellRow> rows;
    rows.reserve(texts.size());
    for (int r = 0; r < texts.size(); ++r) {
        // The texts decide the row count; a row past the end of `shown` gets neither marks nor
        // tint.
        const OrderView* order = r < shown.size() ? &shown[r] : nullptr;
        const QStringList codes = order && order->exchange ? QStringList{*order->exchange} : QStringList();
        widgets::CellRow row = row_of(texts[r], column(ORDER_EXCHANGE_COL), codes);
        if (order && order->external) {
            for (widgets::Cell& cell : row) {
                cell.set(Qt::BackgroundRole, tint);
            }
        }
        rows.append(std::move(row));
    }
    return set_rows(std::move(rows));
}

widgets::RowsDelta DealTableModel::show_positions(const QList<PositionView>& shown,
                                                  const QList<std::pair<QStringList, QString>>& rows)
{
    QList<widgets::CellRow> cells;
    cells.reserve(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList codes = r < shown.size() ? QStringList{shown[r].exchange} : QStringList();
        widgets::CellRow row = row_of(rows[r].first, column(POSITION_EXCHANGE_COL), codes);
        // The colour follows the status key, the second half of the pair, not the translated text.
        // Behind a binding column the status moves from 3 to 4.
        const int status = column(POSITION_STATUS_COL);
        if (status < row.size()) {
            row[status].foreground(position_status_color(rows[r].second));
        }
        cells.append(std::move(row));
    }
    return set_rows(std::move(cells));
}

widgets::RowsDelta DealTableModel::show_deals(const QList<PairRow>& rows, const QList<bool>& shareable)
{
    QList<widgets::CellRow> cells;
    cells.reserve(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        widgets::CellRow row = row_of(rows[r].cells, column(PAIR_EXCHANGE_COL), rows[r].exchanges);
        const int status = column(PAIR_STATUS_COL);
        if (status < row.size()) {
            row[status].foreground(pair_status_color(rows[r].status));
        }
        const int share = column(PAIR_SHARE_COL);
        if (share < row.size()) {
            // The flag is written for each row that has the column, and a row without an entry in
            // `shareable` gets false.
            row[share].set(widgets::SHARE_ROLE, r < shareable.size() && shareable[r]);
        }
        cells.append(std::move(row));
    }
    return set_rows(std::move(cells));
}

widgets::RowsDelta DealTableModel::show_stats(const QList<QStringList>& rows, const QList<QStringList>& exchanges)
{
    QList<widgets::CellRow> cells;
    cells.reserve(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        // value(r) gives an empty list past the end, so such a row has no marks.
        cells.append(row_of(rows[r], column(STATS_EXCHANGE_COL), exchanges.value(r)));
    }
    return set_rows(std::move(cells));
}

}  // namespace qv::screens::common
