// The binding screen's slide-up curtain: its four deal tables, rendered only while the curtain
// is open, and sharing a deal as a poster.

#include "qv_term_desktop/kit/widgets/cells.h"
#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/account/profile.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/binding/binding_view.h"
#include "qv_term_desktop/screens/common/data_curtain.h"
#include "qv_term_desktop/screens/common/data_tables.h"
#include "qv_term_desktop/screens/share/share_poster_model.h"
#include "qv_term_desktop/screens/share/share_poster_view.h"

#include <QDir>
#include <QHeaderView>
#include <QResizeEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qv::screens::binding {

using namespace deals;

void StrategyDetailView::build_curtain(QVBoxLayout* root)
{
    DataTables::Options options;
    options.on_copy = [this](const QString& text) {
        flash(i18n::t(u"detail.copied", {{QStringLiteral("text"), text}}));
    };
    options.on_share = [this](int row) { share_deal(row); };
    tables_ = new DataTables(DataScope::detail, std::move(options), this);
    tables_->on_filter([this](const QString&) { render_positions(); });
    tables_->stats->setRowCount(1);
    tables_->stats->verticalHeader()->hide();
    curtain_ = new DataCurtain(this, i18n::t(u"detail.data_curtain"),
                               config::JsonStore(QDir(config::config_dir()).filePath(QStringLiteral("layout.json"))),
                               QStringLiteral("detail.curtain_height"), status_);
    curtain_->add_tables(*tables_, [this] {
        render_orders();
        render_positions();
    });
    curtain_->on_expand = [this] {
        render_orders();
        render_positions();
        render_deals();
    };
    root->addWidget(curtain_->bar);
}

bool StrategyDetailView::curtain_open() const
{
    return curtain_ && curtain_->expanded();
}

int StrategyDetailView::curtain_rows() const
{
    return curtain_ && curtain_->rows_spin ? curtain_->rows_spin->value() : DEFAULT_ROWS;
}

void StrategyDetailView::render_orders()
{
    if (!curtain_open()) {
        return;
    }
    const QList<contracts::OrderView> shown = last_orders_.mid(0, curtain_rows());
    QTableWidget* table = tables_->orders;
    const widgets::RowsDelta delta = widgets::fill_rows(table, order_rows(shown));
    QList<QStringList> codes;
    QSet<int> external;
    for (int r = 0; r < shown.size(); ++r) {
        codes.append(shown[r].exchange ? QStringList{*shown[r].exchange} : QStringList());
        if (shown[r].external) {
            external.insert(r);
        }
    }
    widgets::set_brand_lines(table, ORDER_EXCHANGE_COL, codes);
    widgets::tint_rows(table, external, widgets::external_row_bg());
    widgets::resize_changed_rows(table, delta);
}

void StrategyDetailView::render_positions()
{
    if (!curtain_open()) {
        return;
    }
    const QList<contracts::PositionView> shown =
        filter_positions(last_positions_, tables_->status_filter).mid(0, curtain_rows());
    const auto rows = position_rows(shown);
    QList<QStringList> cells;
    cells.reserve(rows.size());
    for (const auto& row : rows) {
        cells.append(row.first);
    }
    QTableWidget* table = tables_->positions;
    const widgets::RowsDelta delta = widgets::fill_rows(table, cells);
    QList<QStringList> codes;
    for (int r = 0; r < shown.size(); ++r) {
        codes.append(QStringList{shown[r].exchange});
        widgets::set_foreground(table->item(r, POSITION_STATUS_COL), position_status_color(rows[r].second));
    }
    widgets::set_brand_lines(table, POSITION_EXCHANGE_COL, codes);
    widgets::resize_changed_rows(table, delta);
}

void StrategyDetailView::render_deals()
{
    if (!curtain_open() || !last_pair_) {
        return;
    }
    deal_rows_ = pair_rows_status(*last_pair_);
    QList<QStringList> cells;
    QList<QStringList> codes;
    QList<bool> shareable;
    for (const PairRow& row : deal_rows_) {
        cells.append(row.cells);
        codes.append(row.exchanges);
        shareable.append(share::can_share(row.block));
    }
    QTableWidget* table = tables_->pair;
    const widgets::RowsDelta delta = widgets::fill_rows(table, cells);
    for (int r = 0; r < deal_rows_.size(); ++r) {
        widgets::set_foreground(table->item(r, PAIR_STATUS_COL), pair_status_color(deal_rows_[r].status));
    }
    widgets::set_brand_lines(table, PAIR_EXCHANGE_COL, codes);
    if (tables_->share_col) {
        widgets::set_share_rows(table, *tables_->share_col, shareable);
    }
    widgets::resize_changed_rows(table, delta);

    QTableWidget* stats = tables_->stats;
    const auto row = stats_row(last_pair_->leg_stats);
    const widgets::RowsDelta stats_delta =
        widgets::fill_rows(stats, row ? QList<QStringList>{*row} : QList<QStringList>());
    QStringList exchanges;
    for (const contracts::LegStatsView& leg : last_pair_->leg_stats) {
        exchanges.append(leg.exchange);
    }
    widgets::set_brand_lines(stats, STATS_EXCHANGE_COL, row ? QList<QStringList>{exchanges} : QList<QStringList>());
    const QString tip = stats_incomplete_tip(last_pair_->leg_stats);
    if (stats->toolTip() != tip) {
        stats->setToolTip(tip);
    }
    widgets::resize_changed_rows(stats, stats_delta);
}

void StrategyDetailView::clear_tables()
{
    last_orders_.clear();
    last_positions_.clear();
    last_pair_.reset();
    deal_rows_.clear();
    for (QTableWidget* table : {tables_->pair, tables_->positions, tables_->orders}) {
        table->setRowCount(0);
    }
    tables_->stats->clearContents();
    tables_->stats->setRowCount(1);
}

void StrategyDetailView::share_deal(int row)
{
    if (row < 0 || row >= deal_rows_.size()) {
        return;
    }
    const auto data =
        share::poster_data(deal_rows_[row].block, profile::referral_link(), live_spread_ ? &*live_spread_ : nullptr);
    if (data) {
        share::open_share_poster(*data, this);
    }
}

void StrategyDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (curtain_open()) {
        curtain_->reposition();
    }
}

}  // namespace qv::screens::binding
