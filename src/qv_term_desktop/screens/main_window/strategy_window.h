#pragma once

// A binding tab: wraps one binding screen and loads it only once its tab is first brought forward.

#include "qv_term_desktop/screens/common/hosted.h"

#include <optional>

namespace qv::screens::main_window {

class StrategyWindow : public common::HostedScreen {
    Q_OBJECT

public:
    explicit StrategyWindow(common::BindingScreen* screen, QWidget* parent = nullptr);

    std::function<void()> on_close;
    std::function<void(contracts::BindingDetail)> on_edit;
    std::function<void(QString)> on_title;
    std::function<void(QString)> on_connections;

    const std::optional<QUuid>& sid() const { return sid_; }
    bool active() const { return active_; }
    common::BindingScreen* screen() const { return screen_; }

    void load(QUuid id);
    void activate();
    void reload();
    void deactivate();
    void set_avg_spread_prefs(bool entry, bool exit);
    void apply_live_spreads(const QList<contracts::LiveSpreadView>& rows);
    void apply_bindings(const QList<contracts::BindingListView>& bindings);

    // The frame's live spreads, and this tab's binding when the frame carries the bindings.
    void apply_snapshot(const api::MergedState& frame) override;
    void apply_prefs(const config::DesktopPrefs& prefs) override;
    void shutdown() override { deactivate(); }

private:
    common::BindingScreen* screen_;
    std::optional<QUuid> sid_;
    bool active_ = false;
};

}  // namespace qv::screens::main_window
