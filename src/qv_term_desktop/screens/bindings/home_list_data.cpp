// The home list's bottom curtain: the account-wide deal tables, each led by the binding's name.

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/bindings/home_list_global.h"
#include "qv_term_desktop/screens/bindings/home_list_view.h"
#include "qv_term_desktop/screens/common/data_curtain.h"
#include "qv_term_desktop/screens/common/data_tables.h"

#include <QDir>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::screens::bindings {

using namespace qv::screens::common;
using i18n::t;

void HomeListView::build_curtain(QVBoxLayout* root)
{
    // The store points at layout.json in the config directory, and the key list.panel_height goes
    // to the curtain with it.
    curtain_ =
        new common::DataCurtain(this, t(u"strategies.all_data"),
                                config::JsonStore(QDir(config::config_dir()).filePath(QStringLiteral("layout.json"))),
                                QStringLiteral("list.panel_height"), status_, CURTAIN_DEFAULT_H);
    // render_global_tables returns at once while the curtain is closed, so opening it has to draw
    // the current data itself.
    curtain_->on_expand = [this] { render_global_tables(); };
    root->addWidget(curtain_->bar);
}

common::DataTables* HomeListView::data_tables() const
{
    // The four tables show only in the open curtain: they are built when it first opens, or when
    // someone asks for them before.
    if (!data_tables_) {
        // The method is const but builds the tables on its first call. The cast is needed because
        // the view becomes their parent and the callbacks call its non-const methods.
        auto* self = const_cast<HomeListView*>(this);
        common::DataTables::Options options{.binding_col = true};
        options.on_share = [self](int row) { self->share_deal(row); };
        data_tables_ = new common::DataTables(common::DataScope::list, std::move(options), self);
        data_tables_->on_filter([self](const QString&) { self->render_global_tables(); });
        // data_tables_ is set before these callbacks are handed over, so a render they start finds
        // the existing object and does not build a second one.
        curtain_->add_tables(*data_tables_, [self] { self->render_global_tables(); });
    }
    return data_tables_;
}

void HomeListView::share_deal(int row)
{
    // The row counts into the deals as last rendered. A row outside that list, or a view with no
    // share handler, does nothing.
    if (row < 0 || row >= deal_rows_.size() || !on_share_deal) {
        return;
    }
    on_share_deal(deal_rows_[row]);
}

void HomeListView::render_global_tables()
{
    // Closed tables are not kept up to date, which saves building them before they are first seen.
    if (!curtain_ || !curtain_->expanded()) {
        return;
    }
    common::DataTables* tables = data_tables();
    const int n = curtain_->rows_spin ? curtain_->rows_spin->value() : DEFAULT_ROWS;
    NameMap names;
    // Only live bindings give names here; a row of another binding gets a dash in its name cell.
    for (const BindingListView& b : live_) {
        names.insert(b.id, b.name);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();

    const QList<contracts::OrderView> orders = (orders_ ? *orders_ : QList<contracts::OrderView>()).mid(0, n);
    tables->show_orders(orders, global_order_rows(orders, names));

    const QList<contracts::PositionView> positions =
        filter_positions(positions_ ? *positions_ : QList<contracts::PositionView>(), tables->status_filter).mid(0, n);
    tables->show_positions(positions, global_position_rows(positions, names, now));

    // Deals: fewer than n rows show when blocks are skipped.
    const QList<contracts::PairBlockRow> blocks = pair_blocks_ ? *pair_blocks_ : QList<contracts::PairBlockRow>();
    // The rows are kept in the member because share_deal looks a clicked row up by its index, so
    // they must be the very list that is shown.
    deal_rows_ = global_pair_rows_status(blocks.mid(0, n), now);
    QList<bool> shareable;
    for (const PairRow& row : deal_rows_) {
        // One flag goes in per deal row, in the same order; without a can_share handler every flag
        // is false.
        shareable.append(can_share && can_share(row));
    }
    tables->show_deals(deal_rows_, shareable);

    // Statistics: every binding, not limited by the rows field.
    const QList<contracts::LegStatsRow> stats = leg_stats_ ? *leg_stats_ : QList<contracts::LegStatsRow>();
    tables->show_stats(global_stats_rows(stats), global_stats_exchanges(stats), global_stats_tip(stats));
}

}  // namespace qv::screens::bindings
