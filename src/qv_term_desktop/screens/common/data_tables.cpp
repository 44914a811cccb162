#include "qv_term_desktop/screens/common/data_tables.h"

#include "qv_term_desktop/kit/widgets/cells.h"
#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QHeaderView>
#include <QTableWidget>

namespace qv::screens {

using i18n::t;
using namespace deals;

QTableWidget* data_table(const QStringList& cols, const QString& key, const DataTableOptions& options, QWidget* parent)
{
    return widgets::build_table(cols,
                                widgets::TableOptions{.key = key,
                                                      .equal = options.equal,
                                                      .movable = options.movable,
                                                      .header_reserve = options.header_reserve,
                                                      .default_width = options.default_width},
                                parent);
}

DataTables::DataTables(DataScope scope, Options options, QWidget* parent)
    : QObject(parent), binding_col_(options.binding_col)
{
    const bool list = scope == DataScope::list;
    stats_key_ = list ? QStringLiteral("list.g_stats") : QStringLiteral("detail.stats");
    pair_key_ = list ? QStringLiteral("list.g_pairs") : QStringLiteral("detail.pair");
    positions_key_ = list ? QStringLiteral("list.g_positions") : QStringLiteral("detail.positions");
    orders_key_ = list ? QStringLiteral("list.g_orders") : QStringLiteral("detail.orders");

    const widgets::LineColorFn by_sign = [](const QString& line) { return pnl_text_color(line); };

    stats = data_table(lead(stats_cols()), stats_key_, {}, parent);
    widgets::color_lines(stats, shifted(STATS_MONEY_COLS), by_sign);
    widgets::brand_lines(stats, shift(STATS_EXCHANGE_COL));

    pair = data_table(lead(pair_cols()), pair_key_, {.equal = false, .default_width = WIDE_COL}, parent);
    widgets::color_lines(pair, shifted(PAIR_PNL_COLS), by_sign);
    widgets::brand_lines(pair, shift(PAIR_EXCHANGE_COL));
    if (options.on_share) {
        share_col = shift(PAIR_SHARE_COL);
        widgets::enable_share_cells(pair, *share_col, by_sign, std::move(options.on_share));
    }

    positions = data_table(lead(position_cols()), positions_key_,
                           {.equal = false, .header_reserve = STATUS_FILTER_BAND, .default_width = WIDE_COL}, parent);
    widgets::color_lines(positions, shifted(POSITION_MONEY_COLS), by_sign);
    widgets::brand_lines(positions, shift(POSITION_EXCHANGE_COL));
    const QList<widgets::HeaderFilterCombo::Item> items = {
        {t(u"detail.pos_filter.all"), POSITION_ALL, QString()},
        {t(u"detail.pair.open"), POSITION_OPEN, position_status_color(POSITION_OPEN)},
        {t(u"detail.pair.closed"), POSITION_CLOSED, position_status_color(POSITION_CLOSED)},
    };
    filter_combo =
        new widgets::HeaderFilterCombo(positions, shift(POSITION_STATUS_COL), items, [this](const QString& value) {
            status_filter = value;
            on_filter_(value);
        });

    orders = data_table(lead(order_cols()), orders_key_, {}, parent);
    // Ids are copied with their toast whether or not the host listens.
    widgets::enable_copy_cells(orders, shifted(ORDER_ID_COLS), std::move(options.on_copy));
    widgets::brand_lines(orders, shift(ORDER_EXCHANGE_COL));
}

QStringList DataTables::lead(const QStringList& cols) const
{
    if (!binding_col_) {
        return cols;
    }
    QStringList out{t(u"common.binding")};
    out.append(cols);
    return out;
}

QString DataTables::key(const QTableWidget* table) const
{
    if (table == stats) return stats_key_;
    if (table == pair) return pair_key_;
    if (table == positions) return positions_key_;
    if (table == orders) return orders_key_;
    return {};
}

QList<DataTableSpec> DataTables::specs() const
{
    return {
        {t(u"detail.tab.stats"), stats, stats_key_},
        {t(u"detail.tab.pair"), pair, pair_key_},
        {t(u"common.tab.positions"), positions, positions_key_},
        {t(u"common.tab.orders"), orders, orders_key_},
    };
}

}  // namespace qv::screens
