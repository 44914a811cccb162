// What one binding frame changes on the screen: the locks, the level lines with dragged levels
// held until the service confirms them, prices, funding and the position's lines.

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"
#include "qv_term_desktop/screens/levels/levels_panel.h"
#include "qv_term_desktop/screens/quick_trade/quick_trade_view.h"

namespace qv::screens::binding {

void StrategyDetailView::apply_frame(const api::MergedBinding& frame)
{
    session_->apply_frame(frame);
}

// Tables and deals repaint only when their flag is set, while locks, level lines, funding and
// prices are pushed for every frame. That stays cheap for the charts' lines because route_all
// compares the new plan with the last one.
void StrategyDetailView::show_frame(const FrameChange& change, const api::MergedBinding& frame)
{
    if (change.collecting) {
        paint_collection();
    }
    if (change.orders) {
        render_orders();
    }
    if (change.positions) {
        render_positions();
    }
    update_read_only_note();
    push_locks();
    // The average lines need no call of their own here: render_levels below ends in route_all,
    // which reads the session's position view again.
    if (change.position_view) {
        render_deals();
    }
    render_levels(frame.level_fills, frame.level_settings);
    for (chart::ChartScreen* screen : {entry_chart_, exit_chart_}) {
        // A frame without funding clears both legs instead of leaving the previous values on the
        // charts.
        screen->set_funding(frame.funding ? std::optional(frame.funding->leg_a) : std::nullopt,
                            frame.funding ? std::optional(frame.funding->leg_b) : std::nullopt);
        screen->set_leg_prices(frame.mid_a, frame.mid_b);
    }
    quick_->set_prices(frame.mid_a, frame.mid_b);
    levels_->set_prices(frame.mid_a, frame.mid_b);
    if (change.reconnected) {
        status_->online();
        apply_trading_enabled();
    }
}

void StrategyDetailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    session_->apply_pending();
}

void StrategyDetailView::apply_position_view()
{
    route_all();
    render_deals();
}

void StrategyDetailView::render_levels(const QList<LevelFillView>& fills,
                                       const std::optional<contracts::LevelSettingsView>& settings)
{
    levels_->render_fills(fills);
    // Asked after render_fills, so the panel has seen the new fills before it lays the held drags
    // over them.
    last_fills_ = levels_->with_drags(fills);
    levels_->set_settings(settings);
    route_all();
}

void StrategyDetailView::level_dragged(const QString& side, std::int64_t idx, const Decimal& gross)
{
    levels_->apply_drag(side, idx, gross);
    // The line stays where it was dropped until a frame reports the new level.
    last_fills_ = levels_->with_drags(last_fills_);
    route_all();
}

void StrategyDetailView::push_locks()
{
    const auto& polarity_lock = session_->polarity_lock();
    const auto& leg_lock = session_->leg_lock();
    // A dual lock counts as no lock for the switch: with dual set, the panels and the switch get
    // nullopt even if a direction is named.
    const std::optional<QString> locked =
        polarity_lock && !polarity_lock->dual ? polarity_lock->locked : std::optional<QString>();
    const QStringList taken = leg_lock ? QStringList(leg_lock->names) : QStringList();
    // Until a leg lock is known the exit counts as locked, while no leg name counts as taken.
    const bool exit_locked = leg_lock ? leg_lock->exit_locked : true;
    quick_->set_leg_lock(taken, exit_locked);
    levels_->set_leg_lock(taken, exit_locked);
    quick_->set_read_only_legs(session_->read_only());
    levels_->set_read_only_legs(session_->read_only());
    quick_->set_polarity_lock(locked);
    levels_->set_polarity_lock(locked);
    quick_->set_commission_block(session_->commission_block());
    levels_->set_commission_block(session_->commission_block());
    // This may change flipped_ and route the charts again. In show_frame it therefore runs before
    // render_levels, which then draws the new fills in the final direction.
    lock_polarity_switch(locked);
}

}  // namespace qv::screens::binding
