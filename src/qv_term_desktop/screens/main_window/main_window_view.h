#pragma once

// The program's one main window: a frameless window whose top strip holds the tabs and the
// window's own buttons, with the section bar, the banner strip and the tab pages below and an
// overlay sidebar. It hosts every screen in the slots of its tabs, hands them the account state
// frames, and saves its geometry and tabs in "layout.json".

#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/config/prefs.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/screens/common/hosted.h"
#include "qv_term_desktop/screens/main_window/account_timezone.h"
#include "qv_term_desktop/screens/main_window/notify_texts.h"
#include "qv_term_desktop/screens/main_window/profile_view.h"
#include "qv_term_desktop/screens/main_window/strategy_window.h"
#include "qv_term_desktop/screens/main_window/tabs_rules.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QStackedWidget;

namespace qv::chrome {
class WindowButtons;
class TabListButton;
}  // namespace qv::chrome
namespace qv::widgets {
class IconButton;
}
namespace qv::screener {
class AlertEventsWatcher;
struct AlertEvent;
}  // namespace qv::screener

namespace qv::screens::main_window {

class BannerStrip;
class CodeFailuresAlert;
class SectionBar;
class SettingsView;
class ShellTabBar;
class TabDeck;
class TabPage;
class TrayIcon;

// The idle and manual screen lock, as the window uses it (signed-in mode only).
class ScreenLock {
public:
    virtual ~ScreenLock() = default;
    virtual bool locked() const = 0;
    virtual void lock() = 0;
    virtual void present() = 0;
    virtual void set_idle_minutes(int minutes) = 0;
};

// The signed-in account as the window shows it: the profile panel in the sidebar, the alert on
// failed code entries and the account's time zone in the settings tab.
struct AccountParts {
    ProfileSession& profile;
    TimezoneSession& timezone;
    ProfilePanel::Hooks hooks;
    QString auth_api_url;
    QString bot_username;
    AccountDialogs dialogs;
    // The account-security dialog over the panel, and the wrong-code banner's freeze; without
    // the first the panel has no Security button.
    std::function<void(ProfilePanel&)> open_security = {};
    std::function<void(ProfilePanel&)> freeze_account = {};
};

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize INITIAL_SIZE{1100, 700};
    static constexpr int STRIP_BUTTON = 30;
    static constexpr int SIDEBAR_W = 272;
    static constexpr int SIDEBAR_INSET = 8;
    static constexpr int TOAST_MS = 10'000;

    MainWindow(api::CoreApiClient& api, config::DesktopSettings& settings, config::DesktopPrefs prefs,
               config::JsonStore store, config::JsonStore layout, std::function<void()> restart = {},
               common::ScreenFactories factories = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The tray icon; no tray notification is shown while it is null.
    TrayIcon* tray = nullptr;
    // The profile whose account settings the window pushes, and whether an account is signed in
    // (without one a revoked token leaves the program running offline instead of restarting).
    std::int64_t profile_id = config::STATIC_TOKEN_PROFILE;
    bool signed_in = false;
    // Removes a stored account here without asking the service (signed-in mode): a session the
    // service revoked is forgotten, so that the next start does not offer its token again.
    std::function<void(std::int64_t profile_id)> forget_account;

    // Brings the window back (or the lock dialog while the screen is locked).
    void present();
    void show_fullscreen();
    void set_screen_lock(ScreenLock* lock);
    // Puts the signed-in account's parts in place (once, before the window is first shown).
    void attach_account(AccountParts account);
    // Stores the idle-lock minutes in the preferences and hands them to the screen lock at once.
    void set_idle_minutes(int minutes);
    // Hands the screener session to every home list, now and as they are made.
    void set_screener(screener::ScreenerSession* session);
    // The watcher of fired screener alerts: its events go to the tray, and it runs while the
    // preference `notify_screener_app` is on.
    void set_alert_watcher(screener::AlertEventsWatcher* watcher);
    ProfilePanel* profile_panel() const { return profile_; }
    CodeFailuresAlert* code_failures_alert() const { return code_alert_; }

    // The remembered home list refreshes its data.
    async::Task<> initial_load();
    // Releases the trading sessions of the binding tabs when the preference asks for it.
    async::Task<> release_open_sessions();
    void apply_snapshot(const api::MergedState& frame);
    void connection_lost();
    // Shows the session-ended message, then restarts.
    async::Task<> session_revoked();
    // Writes `geometry` and `tabs` of "layout.json"; a failure is logged and never thrown.
    void save_layout();
    common::ScreenerScreen* open_screener();

    // The preference-change handling (the settings tab's saved preferences).
    void prefs_changed(config::DesktopPrefs prefs);
    // The reports folder preference as typed (blank: the Downloads folder), and a new choice of it.
    QString reports_dir() const;
    void set_reports_dir(const QString& folder);

    const config::DesktopPrefs& prefs() const { return prefs_; }
    api::CoreApiClient& api() const { return api_; }
    TabDeck* deck() const { return deck_; }
    ShellTabBar* tab_bar() const { return tab_bar_; }
    SectionBar* section_bar() const { return section_bar_; }
    BannerStrip* banners() const { return banners_; }
    QFrame* sidebar() const { return sidebar_; }
    widgets::IconButton* lock_button() const { return lock_button_; }
    widgets::IconButton* theme_button() const { return theme_button_; }
    widgets::IconButton* plus_button() const { return plus_button_; }
    widgets::IconButton* fullscreen_button() const { return fullscreen_button_; }
    SettingsView* settings_view() const;
    // The hosted screens in hosting order, with their kinds.
    QList<QPair<common::HostedScreen*, Kind>> hosted() const;
    QString title_of(const QWidget* screen) const;
    bool executor_banner_shown() const { return executor_shown_; }

    // Tab operations (also used by the hosted screens' hooks).
    TabPage* new_page(bool focus = true, bool warn = true);
    bool open_slot(TabPage* page, const QString& slot);
    bool open_binding(QUuid id, const QString& name = {}, bool warn = true);
    void open_bindings(const QList<common::BindingRef>& bindings);
    void open_form(const QString& title, std::function<async::Task<>(common::FormScreen*)> prime);
    void open_new_binding();
    void open_new_binding_with_code(const QString& code);
    void show_connections(const QString& note);
    // Opens the connection wizard over the central area, or raises the one already open.
    void open_wizard();
    common::WizardOverlay* wizard() const { return wizard_; }
    void close_tab(TabPage* page);
    void new_tab_from_plus();

signals:
    // A tray message of the window (also when it goes to the desktop's notification service).
    void toast(const QString& title, const QString& body);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Hosted {
        QPointer<common::HostedScreen> screen;
        Kind kind;
        QString title;
    };

    // Frame.
    void build_strip(QWidget* central);
    void build_sidebar(QWidget* central);
    void place_sidebar();
    void toggle_sidebar();
    void close_sidebar();
    void on_section(const QString& name);
    void sync_sections();
    void update_tab_width();
    void toggle_fullscreen();
    void leave_fullscreen();
    void store_fullscreen_pref();
    void sync_fullscreen_button();
    void refresh_theme_button();
    void on_theme_clicked();
    void restyle_tabs();
    bool outside_sidebar(QObject* watched, QEvent* event) const;
    void save_prefs_logged();

    // Tabs.
    void on_tab_changed(TabPage* page);
    void restore_geometry();
    void restore_tabs();
    void open_start_tab();
    void put(TabPage* page, common::HostedScreen* screen, Kind kind, const QString& title);
    bool show_in(TabPage* page, const QString& slot);
    void set_title(QWidget* screen, const QString& title);
    QWidget* find(Kind kind) const;
    bool focus(QWidget* screen);
    TabPage* page_of(const QWidget* screen) const;
    std::optional<Kind> kind_of(const QWidget* screen) const;
    void claim_single(TabPage* page, Kind kind);
    void teardown(QWidget* screen, Kind kind);
    void show_tab_limit();

    // Hosting.
    common::HomeScreen* make_home(TabPage* page);
    common::ScreenerScreen* make_screener(const QString& tab_key);
    StrategyWindow* make_binding_tab(QUuid id);
    common::HostedScreen* make_single(Kind kind);
    void form_saved(TabPage* form_page, QUuid id);
    void place_wizard();
    void close_or_home(QWidget* screen);
    void refresh_homes();
    void reload_bindings(const QList<QUuid>& ids);

    // State.
    void update_executor(const api::MergedState& frame);
    void work_out_executor_banner();
    void notify_alerts(const api::MergedState& frame);
    void notify_delisted(const api::MergedState& frame);
    void notify_screener(const QList<screener::AlertEvent>& events);
    void sync_alert_watcher();
    void show_toast(const Toast& toast);
    bool screen_locked() const;
    async::Task<> push_account_settings();

    api::CoreApiClient& api_;
    config::DesktopSettings& settings_;
    config::DesktopPrefs prefs_;
    config::JsonStore store_;
    config::JsonStore layout_;
    std::function<void()> restart_;
    common::ScreenFactories factories_;
    std::unique_ptr<trading::BalanceHub> balances_;
    config::JsonStore view_state_;
    std::unique_ptr<common::HostContext> context_;

    ShellTabBar* tab_bar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    TabDeck* deck_ = nullptr;
    SectionBar* section_bar_ = nullptr;
    BannerStrip* banners_ = nullptr;
    QFrame* sidebar_ = nullptr;
    QWidget* central_ = nullptr;
    chrome::TabListButton* tab_list_ = nullptr;
    chrome::WindowButtons* window_buttons_ = nullptr;
    widgets::IconButton* lock_button_ = nullptr;
    widgets::IconButton* theme_button_ = nullptr;
    widgets::IconButton* plus_button_ = nullptr;
    widgets::IconButton* fullscreen_button_ = nullptr;
    QWidget* caption_ = nullptr;
    ScreenLock* screen_lock_ = nullptr;
    QLabel* sidebar_note_ = nullptr;
    ProfilePanel* profile_ = nullptr;
    CodeFailuresAlert* code_alert_ = nullptr;
    std::unique_ptr<AccountTimezone> timezone_;
    bool maximize_after_fullscreen_ = true;

    QList<Hosted> hosted_;
    QHash<int, QPointer<common::HostedScreen>> single_;  // by Kind
    QPointer<common::HomeScreen> home_for_load_;
    QPointer<QObject> screener_;       // the screener::ScreenerSession
    QPointer<QObject> alert_watcher_;  // the screener::AlertEventsWatcher
    QPointer<common::WizardOverlay> wizard_;

    std::optional<api::MergedState> last_frame_;
    std::int64_t alert_cursor_ = 0;
    bool alert_primed_ = false;
    QSet<QUuid> notified_;
    bool executor_down_ = false;
    QStringList executor_list_;
    std::optional<QHash<QString, QString>> executor_names_;
    bool executor_shown_ = false;
    std::uint64_t executor_read_ = 0;
};

}  // namespace qv::screens::main_window
