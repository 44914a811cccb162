// The binding screen's slide-up curtain: its four deal tables, rendered only while the curtain
// is open, and sharing a deal as a poster.

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/account/profile.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"
#include "qv_term_desktop/screens/common/data_curtain.h"
#include "qv_term_desktop/screens/common/data_tables.h"
#include "qv_term_desktop/screens/share/share_poster_rules.h"
#include "qv_term_desktop/screens/share/share_poster_view.h"

#include <QDir>
#include <QHeaderView>
#include <QResizeEvent>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace qv::screens::binding {

using namespace qv::screens::common;

// The tables are created first because the curtain takes them in add_tables(). Only the curtain's
// bar joins the `root` layout; the rest is placed by the curtain itself.
void StrategyDetailView::build_curtain(QVBoxLayout* root)
{
    common::DataTables::Options options;
    options.on_copy = [this](const QString& text) {
        flash(i18n::t(u"detail.copied", {{QStringLiteral("text"), text}}));
    };
    // The number passed is an index into `deal_rows_`, so that list must match the rows of the
    // deals table.
    options.on_share = [this](int row) { share_deal(row); };
    tables_ = new common::DataTables(common::DataScope::detail, std::move(options), this);
    tables_->setObjectName(QStringLiteral("data_tables"));
    tables_->on_filter([this](const QString&) { render_positions(); });
    tables_->clear(1);
    tables_->stats->verticalHeader()->hide();
    curtain_ =
        new common::DataCurtain(this, i18n::t(u"detail.data_curtain"),
                                config::JsonStore(QDir(config::config_dir()).filePath(QStringLiteral("layout.json"))),
                                QStringLiteral("detail.curtain_height"), status_);
    curtain_->setObjectName(QStringLiteral("curtain"));
    // Orders and positions are the two tables cut to curtain_rows(), so this callback draws just
    // them again; deals have no such limit.
    curtain_->add_tables(*tables_, [this] {
        render_orders();
        render_positions();
    });
    // Updates that came while the curtain was closed were skipped by the render methods, so
    // opening it has to draw everything from the session's present state.
    curtain_->on_expand = [this] {
        render_orders();
        render_positions();
        render_deals();
    };
    root->addWidget(curtain_->bar);
}

// False also while there is no curtain yet, which turns render calls made before build_curtain()
// into no-ops.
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
    // mid() returns the whole list when it has fewer orders than the limit.
    const QList<contracts::OrderView> shown = session_->orders().mid(0, curtain_rows());
    tables_->show_orders(shown, order_rows(shown));
}

void StrategyDetailView::render_positions()
{
    if (!curtain_open()) {
        return;
    }
    // Filtering comes before the cut: with a limit of 20, the table gets up to 20 matching
    // positions, not just the matches among the first 20.
    const QList<contracts::PositionView> shown =
        filter_positions(session_->positions(), tables_->status_filter).mid(0, curtain_rows());
    tables_->show_positions(shown, position_rows(shown));
}

void StrategyDetailView::render_deals()
{
    const auto& pair = session_->position_view();
    // Without a position pair the tables keep what they last showed; emptying them is left to
    // clear_tables().
    if (!curtain_open() || !pair) {
        return;
    }
    // Kept as a member because share_deal() later looks up the clicked row here. `shareable` holds
    // one flag per row in the same order.
    deal_rows_ = pair_rows_status(*pair);
    QList<bool> shareable;
    for (const PairRow& row : deal_rows_) {
        shareable.append(share::can_share(row.block));
    }
    tables_->show_deals(deal_rows_, shareable);

    const auto row = stats_row(pair->leg_stats);
    QStringList exchanges;
    for (const contracts::LegStatsView& leg : pair->leg_stats) {
        exchanges.append(leg.exchange);
    }
    // When there is no stats row both lists go in empty, so the row and its exchange names stay
    // paired.
    tables_->show_stats(row ? QList<QStringList>{*row} : QList<QStringList>(),
                        row ? QList<QStringList>{exchanges} : QList<QStringList>(),
                        stats_incomplete_tip(pair->leg_stats));
}

void StrategyDetailView::clear_tables()
{
    // Cleared together with the tables, so a row number that arrives afterwards fails the range
    // check in share_deal().
    deal_rows_.clear();
    tables_->clear(1);
}

void StrategyDetailView::share_deal(int row)
{
    if (row < 0 || row >= deal_rows_.size()) {
        return;
    }
    // Without a live spread the poster data is built from a null pointer in its place. If no data
    // comes back, no poster opens.
    const auto data = share::poster_data(deal_rows_[row].block, qv::account::referral_link(),
                                         session_->live_spread() ? &*session_->live_spread() : nullptr);
    if (data) {
        share::open_share_poster(*data, this);
    }
}

void StrategyDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The opened curtain is not in the window's layout, so a resize does not move it and it has to
    // be repositioned here.
    if (curtain_open()) {
        curtain_->reposition();
    }
}

}  // namespace qv::screens::binding
