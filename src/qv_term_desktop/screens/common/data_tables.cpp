/*
 * Creates the four deal tables with their models and attaches the colouring, exchange marks,
 * sharing, copying and status filter to the right columns. Column constants count without the
 * leading binding column, so they pass through shift or shifted before a view sees them. Later the
 * host pushes rows through the show methods, which update a model and then refit the rows it
 * reports as changed. The filter only stores its value and tells the host; choosing the rows that
 * match is left to the host.
 */
#include "qv_term_desktop/screens/common/data_tables.h"

#include "qv_term_desktop/kit/widgets/cells.h"
#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QHeaderView>
#include <QTableView>

namespace qv::screens::common {

using i18n::t;
using namespace qv::screens::common;

QTableView* data_table(QAbstractItemModel* model, const QString& key, const DataTableOptions& options, QWidget* parent)
{
    return widgets::build_view(model,
                               widgets::TableOptions{.key = key,
                                                     .equal = options.equal,
                                                     .movable = options.movable,
                                                     .header_reserve = options.header_reserve,
                                                     .default_width = options.default_width},
                               parent);
}

// Scope and binding column are separate choices: the scope picks the layout keys, while
// options.binding_col decides whether columns move by one. Options is taken by value because its
// callbacks are moved into the cell helpers.
DataTables::DataTables(DataScope scope, Options options, QWidget* parent)
    : QObject(parent), binding_col_(options.binding_col)
{
    const bool list = scope == DataScope::list;
    // Different keys keep the column layouts of the home list and of the detail screen apart.
    stats_key_ = list ? QStringLiteral("list.g_stats") : QStringLiteral("detail.stats");
    pair_key_ = list ? QStringLiteral("list.g_pairs") : QStringLiteral("detail.pair");
    positions_key_ = list ? QStringLiteral("list.g_positions") : QStringLiteral("detail.positions");
    orders_key_ = list ? QStringLiteral("list.g_orders") : QStringLiteral("detail.orders");

    const widgets::LineColorFn by_sign = [](const QString& line) { return pnl_text_color(line); };

    // The models must get the same flag that shift() reads. With it set, column 3 of a constant
    // list is column 4 in the view; a mismatch would colour or mark the neighbouring column.
    const bool lead = binding_col_;
    // Each model is owned by its view.
    stats_model = new DealTableModel(DealTableModel::Table::stats, lead);
    pair_model = new DealTableModel(DealTableModel::Table::deals, lead);
    positions_model = new DealTableModel(DealTableModel::Table::positions, lead);
    orders_model = new DealTableModel(DealTableModel::Table::orders, lead);

    stats = data_table(stats_model, stats_key_, {}, parent);
    widgets::color_lines(stats, shifted(STATS_MONEY_COLS), by_sign);
    widgets::brand_lines(stats, shift(STATS_EXCHANGE_COL));

    pair = data_table(pair_model, pair_key_, {.equal = false, .default_width = WIDE_COL}, parent);
    widgets::color_lines(pair, shifted(PAIR_PNL_COLS), by_sign);
    widgets::brand_lines(pair, shift(PAIR_EXCHANGE_COL));
    // The callback is tested before it is moved away. Without one, share_col stays empty and the
    // cells of that column get no share behaviour.
    if (options.on_share) {
        share_col = shift(PAIR_SHARE_COL);
        widgets::enable_share_cells(pair, *share_col, by_sign, std::move(options.on_share));
    }

    positions = data_table(positions_model, positions_key_,
                           {.equal = false, .header_reserve = STATUS_FILTER_BAND, .default_width = WIDE_COL}, parent);
    widgets::color_lines(positions, shifted(POSITION_MONEY_COLS), by_sign);
    widgets::brand_lines(positions, shift(POSITION_EXCHANGE_COL));
    const QList<widgets::HeaderFilterCombo::Item> items = {
        {t(u"detail.pos_filter.all"), POSITION_ALL, QString()},
        {t(u"detail.pair.open"), POSITION_OPEN, position_status_color(POSITION_OPEN)},
        {t(u"detail.pair.closed"), POSITION_CLOSED, position_status_color(POSITION_CLOSED)},
    };
    // The status column's header holds the filter, in the band reserved by header_reserve above.
    // The lambda stores the value before calling on_filter_, so a host that reads status_filter in
    // its callback sees the new choice. on_filter_ is looked up at the time of the call, so a
    // callback set after construction works too.
    filter_combo =
        new widgets::HeaderFilterCombo(positions, shift(POSITION_STATUS_COL), items, [this](const QString& value) {
            status_filter = value;
            on_filter_(value);
        });

    orders = data_table(orders_model, orders_key_, {}, parent);
    // Ids are copied with their toast whether or not the host listens.
    widgets::enable_copy_cells(orders, shifted(ORDER_ID_COLS), std::move(options.on_copy));
    widgets::brand_lines(orders, shift(ORDER_EXCHANGE_COL));
}

void DataTables::show_orders(const QList<OrderView>& shown, const QList<QStringList>& texts)
{
    widgets::resize_changed_rows(orders, orders_model->show_orders(shown, texts));
}

void DataTables::show_positions(const QList<PositionView>& shown, const QList<std::pair<QStringList, QString>>& rows)
{
    widgets::resize_changed_rows(positions, positions_model->show_positions(shown, rows));
}

void DataTables::show_deals(const QList<PairRow>& rows, const QList<bool>& shareable)
{
    widgets::resize_changed_rows(pair, pair_model->show_deals(rows, shareable));
}

void DataTables::show_stats(const QList<QStringList>& rows, const QList<QStringList>& exchanges, const QString& tip)
{
    const widgets::RowsDelta delta = stats_model->show_stats(rows, exchanges);
    // Setting a tooltip sends a change event to the widget, so an unchanged text is left alone on
    // repeated updates.
    if (stats->toolTip() != tip) {
        stats->setToolTip(tip);
    }
    widgets::resize_changed_rows(stats, delta);
}

void DataTables::clear(int stats_rows)
{
    for (DealTableModel* model : {pair_model, positions_model, orders_model}) {
        model->set_rows({});
    }
    // The statistics rows are default-built cells, so clear(2) leaves two blank rows where the
    // other three tables have none.
    stats_model->set_rows(QList<widgets::CellRow>(stats_rows));
}

QString DataTables::key(const QTableView* table) const
{
    // Tables are recognised by pointer; null or a foreign view gives an empty key.
    if (table == stats) return stats_key_;
    if (table == pair) return pair_key_;
    if (table == positions) return positions_key_;
    if (table == orders) return orders_key_;
    return {};
}

QList<DataTableSpec> DataTables::specs() const
{
    // Titles are looked up at each call. DataCurtain::add_tables walks this list, so its order
    // decides the order of the tabs.
    return {
        {t(u"detail.tab.stats"), stats, stats_key_},
        {t(u"detail.tab.pair"), pair, pair_key_},
        {t(u"common.tab.positions"), positions, positions_key_},
        {t(u"common.tab.orders"), orders, orders_key_},
    };
}

}  // namespace qv::screens::common
