/*
 * Connects one binding screen with the owner of its tab. Events from the screen pass outward
 * through the `on_...` callbacks, while data and preferences pass inward. `load` only records the
 * id; the screen gets it from `activate`, and `reload` has an effect only from then until
 * `deactivate`. Live spreads and preferences are handed on whether or not the tab is active.
 */
#include "qv_term_desktop/screens/main_window/strategy_window.h"

#include "qv_term_desktop/runtime/config/prefs.h"

#include <QVBoxLayout>

namespace qv::screens::main_window {

StrategyWindow::StrategyWindow(common::BindingScreen* screen, QWidget* parent)
    : common::HostedScreen(parent), screen_(screen)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(screen_);
    // Each relay looks at the outer callback when the event arrives, so the owner may set it after
    // construction; while it is unset the event is dropped.
    screen_->on_back = [this] {
        if (on_close) {
            on_close();
        }
    };
    screen_->on_edit = [this](contracts::BindingDetail detail) {
        if (on_edit) {
            on_edit(std::move(detail));
        }
    };
    screen_->on_title = [this](QString name) {
        if (on_title) {
            on_title(std::move(name));
        }
    };
    screen_->on_connections = [this](QString note) {
        if (on_connections) {
            on_connections(std::move(note));
        }
    };
}

void StrategyWindow::load(QUuid id)
{
    sid_ = id;
}

void StrategyWindow::activate()
{
    // Repeated calls while active do not load again. `deactivate` keeps the id, so activating
    // after it loads the same binding afresh.
    if (!sid_ || active_) {
        return;
    }
    active_ = true;
    screen_->load(*sid_);
}

void StrategyWindow::reload()
{
    if (active_) {
        screen_->reload_detail();
    }
}

void StrategyWindow::deactivate()
{
    if (!active_) {
        return;
    }
    active_ = false;
    screen_->deactivate();
}

void StrategyWindow::set_avg_spread_prefs(bool entry, bool exit)
{
    screen_->set_avg_spread_prefs(entry, exit);
}

void StrategyWindow::apply_live_spreads(const QList<contracts::LiveSpreadView>& rows)
{
    screen_->apply_live_spreads(rows);
}

void StrategyWindow::apply_bindings(const QList<contracts::BindingListView>& bindings)
{
    if (!sid_) {
        return;
    }
    for (const auto& binding : bindings) {
        if (binding.id == *sid_) {
            screen_->apply_binding(binding);
            return;
        }
    }
}

void StrategyWindow::apply_snapshot(const api::MergedState& frame)
{
    static const QList<contracts::LiveSpreadView> no_spreads;
    // Missing live spreads are passed on as an empty list, whereas missing bindings leave the
    // screen's binding untouched.
    apply_live_spreads(frame.live_spreads ? *frame.live_spreads : no_spreads);
    if (frame.bindings) {
        apply_bindings(*frame.bindings);
    }
}

void StrategyWindow::apply_prefs(const config::DesktopPrefs& prefs)
{
    set_avg_spread_prefs(prefs.show_avg_entry_spread, prefs.show_avg_exit_spread);
}

}  // namespace qv::screens::main_window
