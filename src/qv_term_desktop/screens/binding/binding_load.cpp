// The life of the binding screen: what it shows when a binding opens, when its session loads
// the detail or loses its stream, and the refresh button.

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/binding/sign_bar.h"
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"
#include "qv_term_desktop/screens/common/data_tables.h"
#include "qv_term_desktop/screens/levels/levels_panel.h"
#include "qv_term_desktop/screens/quick_trade/quick_trade_view.h"

#include <QLabel>
#include <QPushButton>

namespace qv::screens::binding {

void StrategyDetailView::observe_session()
{
    StrategySession* s = session_.get();
    s->is_shown = [this] { return isVisible(); };
    connect(s, &StrategySession::message, this, [this](const QString& text) { flash(text); });
    connect(s, &StrategySession::load_failed, this, [this](const QString& text) {
        flash(text);
        if (!session_->detail()) {
            // Show the data without waiting for the axes; a first view still on its way is
            // released when it comes.
            release_chart_ = true;
            entry_chart_->release();
        }
    });
    connect(s, &StrategySession::detail_loaded, this, [this] { show_loaded(); });
    connect(s, &StrategySession::frame_applied, this,
            [this](const FrameChange& change, const api::MergedBinding& frame) { show_frame(change, frame); });
    connect(s, &StrategySession::went_offline, this, [this] { show_offline(); });
    connect(s, &StrategySession::delisting_changed, this, [this] { update_delisting(); });
    connect(s, &StrategySession::balances_changed, this, [this] { refresh_balance_labels(); });
    connect(s, &StrategySession::sign_state_changed, this, [this] { update_sign_bar(); });
    connect(s, &StrategySession::sign_busy, this, [this](bool busy) { sign_bar_->set_busy(busy); });
    connect(s, &StrategySession::connections_needed, this, [this](const QString& note) { on_connections(note); });
}

void StrategyDetailView::load(QUuid binding)
{
    base_axis_.reset();
    release_chart_ = false;
    flipped_ = DEFAULT_FLIPPED;
    pick_polarity_ = true;
    session_->load(binding);
    paint_collection();
    update_delisting();
    update_read_only_note();
    entry_chart_->load(binding, true);
    exit_chart_->bind(binding);
}

void StrategyDetailView::reload_detail()
{
    session_->reload_detail();
}

async::Task<> StrategyDetailView::refresh()
{
    return session_->refresh();
}

void StrategyDetailView::show_loaded()
{
    const contracts::BindingDetail& detail = *session_->detail();
    update_read_only_note();
    apply_market_access();
    update_delisting();
    edit_->setEnabled(true);
    name_->setText(detail.name);
    on_title(detail.name);
    quick_->set_context(detail);
    levels_->set_context(detail);
    const auto& polarity_lock = session_->polarity_lock();
    const std::optional<QString> lock =
        polarity_lock && !polarity_lock->dual ? polarity_lock->locked : std::optional<QString>();
    const BindingPositionView* view = session_->position_view() ? &*session_->position_view() : nullptr;
    const PolarityDecision decision =
        polarity_after_load(flipped_, pick_polarity_, held_polarity(view), spot_locked_direction(detail), lock);
    pick_polarity_ = false;
    flipped_ = decision.flipped;
    apply_polarity_context();
    render_orders();
    render_positions();
    apply_position_view();
    status_->online();
    paint_collection();
    apply_trading_enabled();
}

void StrategyDetailView::show_detail(contracts::BindingDetail detail, BindingPositionView view)
{
    session_->show_detail(std::move(detail), std::move(view));
}

void StrategyDetailView::show_offline()
{
    status_->offline();
    paint_collection();
    apply_trading_enabled();
}

void StrategyDetailView::deactivate()
{
    session_->deactivate();
    entry_chart_->deactivate();
    exit_chart_->deactivate();
}

void StrategyDetailView::refresh_button()
{
    session_->forget_data();
    clear_tables();
    update_round_trip();
    if (session_->active()) {
        session_->reload_detail();
        session_->spawn([this] { return entry_chart_->refresh(); });
        session_->spawn([this] { return exit_chart_->refresh(); });
        session_->restart();
    }
    flash(i18n::t(u"status.refreshed"));
}

void StrategyDetailView::apply_binding(const contracts::BindingListView& row)
{
    session_->apply_binding(row);
}

void StrategyDetailView::apply_live_spreads(const QList<contracts::LiveSpreadView>& rows)
{
    session_->apply_live_spreads(rows);
}

void StrategyDetailView::set_avg_spread_prefs(bool show_entry, bool show_exit)
{
    show_avg_entry_ = show_entry;
    show_avg_exit_ = show_exit;
    route_all();
}

}  // namespace qv::screens::binding
