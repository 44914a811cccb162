#pragma once

// What the main window expects of the screens it hosts in its tab slots. The screens themselves
// live in their own libraries; the program's assembly adapts each to one of these shapes and hands
// the window a factory per kind. A kind without a factory gets a page saying that the screen is
// not in this build, with every operation a no-op.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/api/ws_merge.h"

#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>

namespace qv::api {
class CoreApiClient;
}
namespace qv::balances {
class BalanceHub;
}
namespace qv::config {
class JsonStore;
struct DesktopSettings;
}  // namespace qv::config

namespace qv::screener {
class AlertEventsWatcher;
class ScreenerSession;
struct AlertEvent;
}  // namespace qv::screener

namespace qv::screens::main_window {

using BindingRef = QPair<QUuid, QString>;

// A page of a hosted screen. Without a real screen it shows the "not in this build" note.
class HostedScreen : public QWidget {
    Q_OBJECT

public:
    explicit HostedScreen(QWidget* parent = nullptr);
    // Turns the page into the note that this screen is not in this build.
    void show_missing();
    bool missing() const { return missing_; }

private:
    bool missing_ = false;
};

// The home list of bindings.
class HomeScreen : public HostedScreen {
    Q_OBJECT

public:
    using HostedScreen::HostedScreen;

    std::function<void(QUuid, QString)> on_open;
    std::function<void(QList<BindingRef>)> on_open_many;
    std::function<void()> on_create;
    std::function<void(QList<QUuid>)> on_archive_changed;

    virtual void apply_snapshot(const api::MergedState&) {}
    virtual void connection_lost() {}
    virtual async::Task<> refresh() { co_return; }
    // The window's screener session, or none on a static token.
    virtual void set_screener(screener::ScreenerSession*) {}
};

// One binding's screen, as the binding tab wraps it.
class BindingScreen : public HostedScreen {
    Q_OBJECT

public:
    using HostedScreen::HostedScreen;

    std::function<void()> on_back;
    std::function<void(contracts::BindingDetail)> on_edit;
    std::function<void(QString)> on_title;
    std::function<void(QString)> on_connections;

    virtual void load(QUuid) {}
    virtual void reload_detail() {}
    virtual void deactivate() {}
    virtual void set_avg_spread_prefs(bool, bool) {}
    virtual void apply_live_spreads(const QList<contracts::LiveSpreadView>&) {}
    virtual void apply_binding(const contracts::BindingListView&) {}
};

// The form that creates or edits a binding.
class FormScreen : public HostedScreen {
    Q_OBJECT

public:
    using HostedScreen::HostedScreen;

    std::function<void(QUuid)> on_saved;
    std::function<void()> on_back;
    std::function<void(QString)> on_connections;

    virtual async::Task<> open_create() { co_return; }
    virtual async::Task<> open_create_with_code(QString) { co_return; }
    virtual async::Task<> load_for_edit(contracts::BindingDetail) { co_return; }
    virtual void reapply_default_lots() {}
};

// One tab's screener.
class ScreenerScreen : public HostedScreen {
    Q_OBJECT

public:
    using HostedScreen::HostedScreen;

    std::function<void(QString)> on_trade;
    std::function<void()> on_buy;  // null: no Buy button

    virtual void shutdown() {}
};

// The exchange connections.
class AccountsScreen : public HostedScreen {
    Q_OBJECT

public:
    using HostedScreen::HostedScreen;

    std::function<void()> on_add;

    virtual async::Task<> refresh() { co_return; }
    virtual void show_note(const QString&) {}
};

// The connection wizard: an overlay over the window's central area, at most one per window.
class WizardOverlay : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    std::function<void()> on_saved;
    std::function<void()> on_closed;

    virtual async::Task<> refresh() { co_return; }
    virtual void focus_first() {}
};

// What a factory builds its screen on.
struct HostContext {
    api::CoreApiClient& api;
    const config::DesktopSettings& settings;
    balances::BalanceHub& balances;
    config::JsonStore& view_state;
    // The window's screener session; none on a static token.
    screener::ScreenerSession* screener = nullptr;
    // Where the screen being built will live, while a factory runs: built there, its widgets are
    // styled once instead of again when a layout takes them in.
    QWidget* parent = nullptr;
};

// One factory per hosted kind; an empty one leaves that kind out of this build.
struct ScreenFactories {
    std::function<HomeScreen*(HostContext&)> home;
    std::function<BindingScreen*(HostContext&)> binding;
    std::function<FormScreen*(HostContext&)> form;
    std::function<ScreenerScreen*(HostContext&, const QString& tab_key)> screener;
    std::function<AccountsScreen*(HostContext&)> accounts;
    // The connection wizard over `host`; none: the Add button does nothing.
    std::function<WizardOverlay*(HostContext&, QWidget* host)> wizard;
    // Removes a closed tab's saved screener state.
    std::function<void(config::JsonStore&, const QString& tab_key)> forget_screener_state;
};

// A binding tab: wraps one binding screen and loads it only once its tab is first brought forward.
class StrategyWindow : public QWidget {
    Q_OBJECT

public:
    explicit StrategyWindow(BindingScreen* screen, QWidget* parent = nullptr);

    std::function<void()> on_close;
    std::function<void(contracts::BindingDetail)> on_edit;
    std::function<void(QString)> on_title;
    std::function<void(QString)> on_connections;

    const std::optional<QUuid>& sid() const { return sid_; }
    bool active() const { return active_; }
    BindingScreen* screen() const { return screen_; }

    void load(QUuid id);
    void activate();
    void reload();
    void deactivate();
    void set_avg_spread_prefs(bool entry, bool exit);
    void apply_live_spreads(const QList<contracts::LiveSpreadView>& rows);
    void apply_bindings(const QList<contracts::BindingListView>& bindings);

private:
    BindingScreen* screen_;
    std::optional<QUuid> sid_;
    bool active_ = false;
};

}  // namespace qv::screens::main_window
