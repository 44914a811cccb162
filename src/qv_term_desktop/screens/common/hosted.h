#pragma once

// What the main window expects of the screens it hosts in its tab slots. Each screen implements
// its shape itself; the program's assembly hands the window a factory per kind. A kind without a
// factory gets the base page, which says that the screen is not in this build and does nothing.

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
namespace qv::trading {
class BalanceHub;
}
namespace qv::config {
class JsonStore;
struct DesktopPrefs;
struct DesktopSettings;
}  // namespace qv::config

namespace qv::screener {
class ScreenerSession;
}

namespace qv::screens::common {

using BindingRef = QPair<QUuid, QString>;

// A page of a hosted screen. What the window hands every screen it hosts comes through these
// calls, each kind taking what concerns it. Without a real screen it shows the "not in this
// build" note.
class HostedScreen : public QWidget {
    Q_OBJECT

public:
    explicit HostedScreen(QWidget* parent = nullptr);
    // Turns the page into the note that this screen is not in this build.
    void show_missing();
    bool missing() const { return missing_; }

    // A frame of the account stream.
    virtual void apply_snapshot(const api::MergedState&) {}
    // The account stream is down until its next frame.
    virtual void connection_lost() {}
    // The preferences changed.
    virtual void apply_prefs(const config::DesktopPrefs&) {}
    // The screen leaves the window: what it runs stops.
    virtual void shutdown() {}

private:
    bool missing_ = false;
};

// The home list of bindings.
class HomeScreen : public HostedScreen {
    Q_OBJECT

public:
    using HostedScreen::HostedScreen;

    std::function<void(QUuid, QString)> on_open = [](QUuid, QString) {};
    std::function<void(QList<BindingRef>)> on_open_many;
    std::function<void()> on_create = [] {};
    std::function<void(QList<QUuid>)> on_archive_changed = [](QList<QUuid>) {};

    virtual async::Task<> refresh() { co_return; }
    // The window's screener session, or none on a static token.
    virtual void set_screener(qv::screener::ScreenerSession*) {}
};

// One binding's screen, as the binding tab wraps it.
class BindingScreen : public HostedScreen {
    Q_OBJECT

public:
    using HostedScreen::HostedScreen;

    std::function<void()> on_back = [] {};
    std::function<void(const contracts::BindingDetail&)> on_edit = [](const contracts::BindingDetail&) {};
    std::function<void(const QString&)> on_title = [](const QString&) {};
    std::function<void(const QString&)> on_connections = [](const QString&) {};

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

    // Called with the binding's id after a save, or with an existing binding's id that the user
    // chose to open from the duplicate offer.
    std::function<void(QUuid)> on_saved = [](QUuid) {};
    std::function<void()> on_back = [] {};
    // Called with the refusal text when a leg's connection has no owner for the mandate.
    std::function<void(QString)> on_connections = [](QString) {};

    virtual async::Task<> open_create() { co_return; }
    virtual async::Task<> open_create_with_code(QString) { co_return; }
    virtual async::Task<> load_for_edit(contracts::BindingDetail) { co_return; }
    // The default lots follow the preferences.
    virtual void reapply_default_lots() {}
    void apply_prefs(const config::DesktopPrefs&) override { reapply_default_lots(); }
};

// One tab's screener.
class ScreenerScreen : public HostedScreen {
    Q_OBJECT

public:
    using HostedScreen::HostedScreen;

    std::function<void(QString)> on_trade = [](QString) {};
    std::function<void()> on_buy;  // null: no Buy button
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

// The connection wizard: an overlay over the window's central area, at most one per window. It
// hides and deletes itself when it closes.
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
    trading::BalanceHub& balances;
    config::JsonStore& view_state;
    // The window's screener session; none on a static token.
    qv::screener::ScreenerSession* screener = nullptr;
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

}  // namespace qv::screens::common
