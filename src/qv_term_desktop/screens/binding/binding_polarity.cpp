// How the binding screen applies its polarity: the charts' series and captions, where the level,
// average and reference lines go, the round-trip strip, and the rules of the polarity switch.

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"
#include "qv_term_desktop/screens/binding/wide_combo.h"
#include "qv_term_desktop/screens/chart/chart_series.h"
#include "qv_term_desktop/screens/common/deal_colors.h"
#include "qv_term_desktop/screens/common/levelstyle.h"
#include "qv_term_desktop/screens/common/spreads.h"
#include "qv_term_desktop/screens/levels/levels_panel.h"
#include "qv_term_desktop/screens/quick_trade/quick_trade_view.h"
#include "qv_term_desktop/wire/enums.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>

namespace qv::screens::binding {

namespace {

// At most one of the two maps is filled for a chart: by side when it draws both sides, by index
// otherwise.
chart::LevelRanks ranks_of(const LevelRoute& route)
{
    chart::LevelRanks ranks;
    ranks.by_side = route.side_ranks;
    ranks.by_index = route.index_ranks;
    return ranks;
}

}  // namespace

// Empty until a detail is loaded, which active_fills reads as no filter.
QString StrategyDetailView::active() const
{
    const auto& detail = session_->detail();
    return detail ? active_polarity(*detail, flipped_) : QString();
}

// Needs both the detail and the base axis. Until both are known it changes nothing, and the charts
// keep the reciprocal flags push_polarity gave them.
void StrategyDetailView::apply_axes()
{
    if (!session_->detail() || !base_axis_) {
        return;
    }
    const auto [label_a, label_b] = leg_labels(*session_->detail());
    const chart::AxisRoles roles = chart::axis_roles(active(), DIVERGENCE, *base_axis_, label_a, label_b);
    const std::pair<chart::ChartScreen*, const chart::AxisRole*> charts[] = {{entry_chart_, &roles.entry},
                                                                             {exit_chart_, &roles.exit}};
    const QString names[] = {i18n::t(u"common.entry"), i18n::t(u"common.exit")};
    for (int i = 0; i < 2; ++i) {
        auto [screen, role] = charts[i];
        screen->set_reciprocal(role->reciprocal);
        screen->set_axis(role->series);
        const QString caption = names[i] + QStringLiteral(" · ") + role->label;
        screen->set_axis_caption(caption);
        // The selector's first two items are taken to be entry and exit, in that order; the count
        // check covers a selector not yet filled.
        if (i < show_->count()) {
            show_->setItemText(i, caption);
            show_->setItemShortText(i, names[i]);
        }
    }
    entry_chart_->sync_companion();
}

void StrategyDetailView::update_round_trip()
{
    const auto margin =
        round_trip_margin(last_fills_, session_->position_view() ? &*session_->position_view() : nullptr, active());
    const QString text = round_trip_label(margin);
    // Text and style are set only when they differ, because this runs on every routing and setting
    // a style sheet makes Qt style the label again. Without a margin the muted colour is used.
    if (round_trip_->text() != text) {
        round_trip_->setText(text);
    }
    const QString color = margin ? common::pnl_color(margin->net_pct) : design::colors().text_muted;
    const QString style = QStringLiteral("font-weight: bold; color: %1;").arg(color);
    if (round_trip_->styleSheet() != style) {
        round_trip_->setStyleSheet(style);
    }
}

// The one path by which level, average and reference lines reach the charts; callers change the
// state and then call this. The first run makes 7 pushes, three per chart and one for the exit
// references, and a run with an equal plan makes none. If only the average entry moves while both
// charts are shown, that is 2: the entry chart's line and the exit chart's reference to it.
void StrategyDetailView::route_all()
{
    RouteInput input;
    input.fills = last_fills_;
    // Points into the session's own view, so the input must not outlive this call; the plan keeps
    // no pointer to it.
    input.position = session_->position_view() ? &*session_->position_view() : nullptr;
    input.active = active();
    input.show = current_show();
    input.show_avg_entry = show_avg_entry_;
    input.show_avg_exit = show_avg_exit_;
    const std::optional<QUuid> sid = session_->sid();
    input.level_color = [sid](std::int64_t idx, const QString& fallback) {
        return common::resolve(sid, QStringLiteral("entry"), int(idx), fallback).color;
    };
    input.avg_entry_color = chart::avg_entry_color().name();
    RoutePlan plan = route_charts(input);
    const bool fresh = !routed_.has_value();
    auto push_chart = [this](chart::ChartScreen* screen, const ChartRoute& route, const ChartRoute* before) {
        if (!before || !(before->levels == route.levels)) {
            screen->set_levels(route.levels.fills, route.levels.reference, ranks_of(route.levels));
            ++chart_pushes_;
        }
        if (!before || before->avg_entry != route.avg_entry) {
            screen->set_avg_spread(route.avg_entry ? std::optional<double>(route.avg_entry->value_pct) : std::nullopt,
                                   QStringLiteral("entry"), route.avg_entry ? route.avg_entry->label : QString());
            ++chart_pushes_;
        }
        if (!before || before->avg_exit != route.avg_exit) {
            screen->set_avg_spread(route.avg_exit ? std::optional<double>(route.avg_exit->value_pct) : std::nullopt,
                                   QStringLiteral("exit"), route.avg_exit ? route.avg_exit->label : QString());
            ++chart_pushes_;
        }
    };
    push_chart(entry_chart_, plan.entry, fresh ? nullptr : &routed_->entry);
    push_chart(exit_chart_, plan.exit, fresh ? nullptr : &routed_->exit);
    if (fresh || routed_->exit_refs != plan.exit_refs) {
        exit_chart_->set_ref_lines(plan.exit_refs);
        ++chart_pushes_;
    }
    // Replaced only after the pushes, since the pointers given to push_chart refer to the old
    // plan.
    routed_ = std::move(plan);
    update_round_trip();
}

void StrategyDetailView::apply_polarity_context()
{
    if (!session_->detail()) {
        return;
    }
    const contracts::BindingDetail& detail = *session_->detail();
    spot_locked_ = spot_locked_direction(detail);
    // A spot leg outranks whatever flipped_ held, so it is applied before the button is checked
    // and the polarity pushed.
    if (spot_locked_) {
        flipped_ = flipped_for(*spot_locked_);
    }
    {
        // Keeps the group silent while the code, not the user, checks a button.
        const QSignalBlocker block(polarity_group_);
        const auto options = polarity_options(detail);
        for (int id = 0; id < 2; ++id) {
            polarity_group_->button(id)->setText(options[id].first);
        }
        polarity_group_->button(polarity_button_index(flipped_))->setChecked(true);
    }
    // Runs before push_polarity, whose push_locks may lock the switch again; in the reverse order
    // this call would free a locked switch.
    show_switch(spot_locked_ ? SwitchLock::spot : SwitchLock::free);
    const auto [label_a, label_b] = leg_labels(detail);
    auto market = [](const std::optional<contracts::BindingLeg>& leg) {
        return leg ? wire::enum_qtext(leg->market) : QString();
    };
    auto exchange = [](const std::optional<contracts::BindingLeg>& leg) { return leg ? leg->exchange : QString(); };
    for (chart::ChartScreen* screen : {entry_chart_, exit_chart_}) {
        screen->set_leg_labels(label_a, label_b, market(detail.leg_a), market(detail.leg_b), exchange(detail.leg_a),
                               exchange(detail.leg_b));
    }
    push_polarity();
}

void StrategyDetailView::show_switch(SwitchLock lock)
{
    const QString tip = i18n::t(switch_tip_key(lock));
    for (int id = 0; id < 2; ++id) {
        QAbstractButton* button = polarity_group_->button(id);
        button->setEnabled(lock == SwitchLock::free);
        button->setToolTip(tip);
    }
}

void StrategyDetailView::user_polarity(int id)
{
    // The id is compared through polarity_button_index, so the order of the buttons is decided in
    // one place. Clicking the active side again pushes nothing.
    const bool flipped = id == polarity_button_index(true);
    if (flipped == flipped_) {
        return;
    }
    flipped_ = flipped;
    push_polarity();
}

void StrategyDetailView::push_polarity()
{
    if (!session_->detail()) {
        return;
    }
    const QString direction = active();
    show_polarity_lines();
    // Set from the direction here as well as in apply_axes, because apply_axes returns early while
    // the base axis is unknown.
    entry_chart_->set_reciprocal(common::is_reciprocal(direction, u"entry"));
    exit_chart_->set_reciprocal(common::is_reciprocal(direction, u"exit"));
    apply_axes();
    quick_->set_polarity(direction);
    levels_->set_active_polarity(direction);
    push_locks();
    // Comes last and reads active() again, so the lines use the direction push_locks has left,
    // even if a lock has just changed it.
    route_all();
}

// Called through push_locks for every frame, so an unchanged lock must cost little: the charts are
// routed again only if the direction really changes.
void StrategyDetailView::lock_polarity_switch(const std::optional<QString>& locked)
{
    const PolarityDecision decision = polarity_after_lock(flipped_, spot_locked_, locked);
    if (!locked && spot_locked_) {
        return;  // the spot leg keeps holding the switch
    }
    if (decision.flipped != flipped_) {
        flipped_ = decision.flipped;
        // The lines follow the locked direction at once; axes and panels follow at the next push.
        routed_.reset();
        route_all();
        show_polarity_lines();
    }
    // Done even when the direction already matched, so the checked button agrees with flipped_
    // whenever the switch is locked.
    if (locked) {
        const QSignalBlocker block(polarity_group_);
        polarity_group_->button(polarity_button_index(flipped_))->setChecked(true);
    }
    show_switch(decision.lock);
}

}  // namespace qv::screens::binding
