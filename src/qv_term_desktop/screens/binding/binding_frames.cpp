// What one binding frame changes on the screen: the read-only legs (also while hidden), the
// locks, the level lines with dragged levels held until the service confirms them, prices,
// funding and the position's lines.

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"
#include "qv_term_desktop/screens/levels/levels_view.h"
#include "qv_term_desktop/screens/quick_trade/quick_trade_view.h"

namespace qv::screens::binding {

namespace {

bool same_legs(const read_only_leg::Legs& a, const read_only_leg::Legs& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.exchange != j->second.exchange ||
            i->second.reasons != j->second.reasons) {
            return false;
        }
    }
    return true;
}

}  // namespace

void StrategyDetailView::apply_frame(const api::MergedBinding& frame)
{
    if (!active_) {
        return;
    }
    set_read_only(read_only_leg::of_frame(frame.read_only_legs));
    if (!isVisible()) {
        pending_ = frame;  // only the latest is kept
        return;
    }
    pending_.reset();
    const bool reconnected = !online_;
    online_ = true;
    if (collecting_ != frame.collecting || reconnected) {
        collecting_ = frame.collecting;
        paint_collection();
    }
    if (frame_orders_.take(frame.orders)) {
        last_orders_ = frame.orders ? *frame.orders : QList<contracts::OrderView>();
        render_orders();
    }
    if (frame_positions_.take(frame.positions)) {
        last_positions_ = frame.positions ? *frame.positions : QList<contracts::PositionView>();
        render_positions();
    }
    polarity_lock_ = frame.polarity_lock;
    leg_lock_ = frame.leg_lock;
    commission_block_ = frame.commission_block;
    update_read_only_note();
    push_locks();
    if (frame.position_view && frame_view_.take(frame.position_view)) {
        last_pair_ = *frame.position_view;
        render_deals();
    }
    render_levels(frame.level_fills, frame.level_settings);
    for (chart::ChartScreen* screen : {entry_chart_, exit_chart_}) {
        screen->set_funding(frame.funding ? std::optional(frame.funding->leg_a) : std::nullopt,
                            frame.funding ? std::optional(frame.funding->leg_b) : std::nullopt);
        screen->set_leg_prices(frame.mid_a, frame.mid_b);
    }
    quick_->set_prices(frame.mid_a, frame.mid_b);
    levels_->set_prices(frame.mid_a, frame.mid_b);
    if (reconnected) {
        status_->online();
        apply_trading_enabled();
    }
}

void StrategyDetailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (pending_) {
        const api::MergedBinding frame = std::move(*pending_);
        pending_.reset();
        apply_frame(frame);
    }
}

void StrategyDetailView::set_read_only(const read_only_leg::Legs& legs)
{
    if (same_legs(legs, read_only_)) {
        return;
    }
    read_only_ = legs;
    watch_balances(false);
}

void StrategyDetailView::apply_position_view(const BindingPositionView& view)
{
    last_pair_ = view;
    route_all();
    render_deals();
}

void StrategyDetailView::render_levels(const QList<LevelFillView>& fills,
                                       const std::optional<contracts::LevelSettingsView>& settings)
{
    levels_->render_fills(fills);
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
    const std::optional<QString> locked =
        polarity_lock_ && !polarity_lock_->dual ? polarity_lock_->locked : std::optional<QString>();
    const QStringList taken = leg_lock_ ? QStringList(leg_lock_->names) : QStringList();
    const bool exit_locked = leg_lock_ ? leg_lock_->exit_locked : true;
    quick_->set_leg_lock(taken, exit_locked);
    levels_->set_leg_lock(taken, exit_locked);
    quick_->set_read_only_legs(read_only_);
    levels_->set_read_only_legs(read_only_);
    quick_->set_polarity_lock(locked);
    levels_->set_polarity_lock(locked);
    quick_->set_commission_block(commission_block_);
    levels_->set_commission_block(commission_block_);
    lock_polarity_switch(locked);
}

}  // namespace qv::screens::binding
