// The home list's bottom curtain: the account-wide deal tables, each led by the binding's name.

#include "qv_term_desktop/kit/widgets/cells.h"
#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/bindings/home_list_global.h"
#include "qv_term_desktop/screens/bindings/home_list_view.h"
#include "qv_term_desktop/screens/common/data_curtain.h"
#include "qv_term_desktop/screens/common/data_tables.h"

#include <QDir>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::screens::bindings {

using namespace deals;
using i18n::t;

void HomeListView::build_curtain(QVBoxLayout* root)
{
    DataTables::Options options{.binding_col = true};
    options.on_share = [this](int row) { share_deal(row); };
    data_tables_ = new DataTables(DataScope::list, std::move(options), this);
    data_tables_->on_filter([this](const QString&) { render_global_tables(); });
    curtain_ = new DataCurtain(this, t(u"strategies.all_data"),
                               config::JsonStore(QDir(config::config_dir()).filePath(QStringLiteral("layout.json"))),
                               QStringLiteral("list.panel_height"), status_, CURTAIN_DEFAULT_H);
    curtain_->add_tables(*data_tables_, [this] { render_global_tables(); });
    curtain_->on_expand = [this] { render_global_tables(); };
    root->addWidget(curtain_->bar);
}

void HomeListView::share_deal(int row)
{
    if (row < 0 || row >= deal_rows_.size() || !on_share_deal) {
        return;
    }
    on_share_deal(deal_rows_[row]);
}

void HomeListView::render_global_tables()
{
    if (!curtain_ || !curtain_->expanded()) {
        return;
    }
    const int n = curtain_->rows_spin ? curtain_->rows_spin->value() : DEFAULT_ROWS;
    NameMap names;
    for (const BindingListView& b : live_) {
        names.insert(b.id, b.name);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int shift = 1;  // the binding column leads every table

    // Orders.
    {
        const QList<contracts::OrderView> all = orders_ ? *orders_ : QList<contracts::OrderView>();
        const QList<contracts::OrderView> shown = all.mid(0, n);
        QTableWidget* table = data_tables_->orders;
        const widgets::RowsDelta delta = widgets::fill_rows(table, global_order_rows(shown, names));
        QList<QStringList> codes;
        QSet<int> external;
        for (int r = 0; r < shown.size(); ++r) {
            codes.append(shown[r].exchange ? QStringList{*shown[r].exchange} : QStringList());
            if (shown[r].external) {
                external.insert(r);
            }
        }
        widgets::set_brand_lines(table, ORDER_EXCHANGE_COL + shift, codes);
        widgets::tint_rows(table, external, widgets::external_row_bg());
        widgets::resize_changed_rows(table, delta);
    }

    // Positions.
    {
        const QList<contracts::PositionView> all = positions_ ? *positions_ : QList<contracts::PositionView>();
        const QList<contracts::PositionView> shown = filter_positions(all, data_tables_->status_filter).mid(0, n);
        const auto rows = global_position_rows(shown, names, now);
        QList<QStringList> cells;
        cells.reserve(rows.size());
        for (const auto& row : rows) {
            cells.append(row.first);
        }
        QTableWidget* table = data_tables_->positions;
        const widgets::RowsDelta delta = widgets::fill_rows(table, cells);
        QList<QStringList> codes;
        for (int r = 0; r < shown.size(); ++r) {
            codes.append(QStringList{shown[r].exchange});
            widgets::set_foreground(table->item(r, POSITION_STATUS_COL + shift), position_status_color(rows[r].second));
        }
        widgets::set_brand_lines(table, POSITION_EXCHANGE_COL + shift, codes);
        widgets::resize_changed_rows(table, delta);
    }

    // Deals: fewer than n rows show when blocks are skipped.
    {
        const QList<contracts::PairBlockRow> all = pair_blocks_ ? *pair_blocks_ : QList<contracts::PairBlockRow>();
        deal_rows_ = global_pair_rows_status(all.mid(0, n), now);
        QList<QStringList> cells;
        QList<QStringList> codes;
        QList<bool> shareable;
        for (const PairRow& row : deal_rows_) {
            cells.append(row.cells);
            codes.append(row.exchanges);
            shareable.append(can_share && can_share(row));
        }
        QTableWidget* table = data_tables_->pair;
        const widgets::RowsDelta delta = widgets::fill_rows(table, cells);
        for (int r = 0; r < deal_rows_.size(); ++r) {
            widgets::set_foreground(table->item(r, PAIR_STATUS_COL + shift), pair_status_color(deal_rows_[r].status));
        }
        widgets::set_brand_lines(table, PAIR_EXCHANGE_COL + shift, codes);
        if (data_tables_->share_col) {
            widgets::set_share_rows(table, *data_tables_->share_col, shareable);
        }
        widgets::resize_changed_rows(table, delta);
    }

    // Statistics: every binding, not limited by the rows field.
    {
        const QList<contracts::LegStatsRow> all = leg_stats_ ? *leg_stats_ : QList<contracts::LegStatsRow>();
        QTableWidget* table = data_tables_->stats;
        const widgets::RowsDelta delta = widgets::fill_rows(table, global_stats_rows(all));
        widgets::set_brand_lines(table, STATS_EXCHANGE_COL + shift, global_stats_exchanges(all));
        const QString tip = global_stats_tip(all);
        if (table->toolTip() != tip) {
            table->setToolTip(tip);
        }
        widgets::resize_changed_rows(table, delta);
    }
}

}  // namespace qv::screens::bindings
