// The screens the main window hosts and the hooks that tie them together.

#include "qv_term_desktop/screens/main_window/main_window_view.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/screener/screener_session.h"
#include "qv_term_desktop/screens/main_window/settings_view.h"
#include "qv_term_desktop/screens/main_window/tabs_view.h"

#include <QLayout>
#include <QStackedWidget>

namespace qv::screens::main_window {

namespace {

// The factory's screen, or the page saying the screen is not in this build.
template <class Screen, class Factory, class... Args>
Screen* build(const Factory& factory, Args&&... args)
{
    // An empty factory and one that returns null both end at the placeholder, so callers get a
    // screen in either case and set its hooks without a null check.
    if (factory) {
        if (Screen* screen = factory(std::forward<Args>(args)...)) {
            return screen;
        }
    }
    auto* screen = new Screen();
    screen->show_missing();
    return screen;
}

}  // namespace

void MainWindow::set_screener(screener::ScreenerSession* session)
{
    screener_ = session;
    // Screens built later read the session from the context, while home lists already open have to
    // be told one by one.
    context_->screener = session;
    for (common::HomeScreen* home : findChildren<common::HomeScreen*>()) {
        home->set_screener(session);
    }
}

common::HomeScreen* MainWindow::make_home(TabPage* page)
{
    // The context is shared by all builds, so the parent is set for this one call and cleared
    // right after. Left in place, it would make the next factory build its screen inside this
    // page's holder.
    context_->parent = page->holder();
    auto* home = build<common::HomeScreen>(factories_.home, *context_);
    context_->parent = nullptr;
    home->on_open = [this](QUuid id, QString name) { open_binding(id, name); };
    home->on_open_many = [this](QList<common::BindingRef> bindings) { open_bindings(bindings); };
    home->on_create = [this] { open_new_binding(); };
    home->on_archive_changed = [this](QList<QUuid> ids) { reload_bindings(ids); };
    // A list opened after the first frame starts from the last known state instead of staying
    // empty until another frame comes.
    if (last_frame_) {
        home->apply_snapshot(*last_frame_);
    }
    if (screener_) {
        home->set_screener(qobject_cast<screener::ScreenerSession*>(screener_.data()));
    }
    // initial_load waits for this list's refresh; lists built while one is recorded do not replace
    // it.
    if (!home_for_load_) {
        home_for_load_ = home;
    }
    return home;
}

common::ScreenerScreen* MainWindow::make_screener(const QString& tab_key)
{
    auto* screener = build<common::ScreenerScreen>(factories_.screener, *context_, tab_key);
    screener->on_trade = [this](QString code) { open_new_binding_with_code(code); };
    // The Buy button comes with the profile panel of a signed-in account.
    screener->on_buy = nullptr;
    // The hook is decided while the screener is built, so the account must be attached by then for
    // the hook to be set here. The panel is checked again on the click, when it may be gone.
    if (profile_) {
        screener->on_buy = [this] {
            if (profile_) profile_->open_premium();
        };
    }
    return screener;
}

StrategyWindow* MainWindow::make_binding_tab(QUuid id)
{
    auto* tab = new StrategyWindow(build<common::BindingScreen>(factories_.binding, *context_));
    tab->on_close = [this, tab] { close_or_home(tab); };
    tab->on_edit = [this](contracts::BindingDetail detail) {
        const QString title = t(u"shell.tab.edit_suffix", {{QStringLiteral("name"), detail.name}});
        // The detail is captured by value, because the form loads from it in a task that can
        // outlive this hook.
        open_form(title, [detail](common::FormScreen* form) { return form->load_for_edit(detail); });
    };
    tab->on_title = [this, tab](QString name) { set_title(tab, name); };
    tab->on_connections = [this](QString note) { show_connections(note); };
    tab->set_avg_spread_prefs(prefs_.show_avg_entry_spread, prefs_.show_avg_exit_spread);
    tab->load(id);
    return tab;
}

common::HostedScreen* MainWindow::make_single(Kind kind)
{
    // Any kind other than settings falls through to the accounts screen, so this must be called
    // with one of these two kinds. The settings view is built directly and needs no factory.
    if (kind == Kind::settings) {
        auto* view = new SettingsView(store_, prefs_, timezone_.get());
        view->on_changed = [this](config::DesktopPrefs prefs) { prefs_changed(std::move(prefs)); };
        view->on_restart = [this] { restart_(); };
        return view;
    }
    auto* accounts = build<common::AccountsScreen>(factories_.accounts, *context_);
    accounts->on_add = [this] { open_wizard(); };
    async::spawn(accounts, [accounts]() -> async::Task<> { co_await accounts->refresh(); });
    return accounts;
}

void MainWindow::close_or_home(QWidget* screen)
{
    TabPage* page = page_of(screen);
    if (!page) {
        return;
    }
    // With two or more tabs the page is closed as a whole; with one, only the screen inside it is
    // replaced.
    if (deck_->count() > 1) {
        close_tab(page);
        return;
    }
    // The last tab stays: a home list takes the screen's place.
    const QString slot = page->slot_of(screen);
    page->take(slot);
    if (const auto kind = kind_of(screen)) {
        teardown(screen, *kind);
    }
    // This can be running inside a hook stored on the screen itself, such as a form's on_back.
    // Deleting it at once would destroy the function being executed, so the deletion waits for the
    // event loop.
    screen->deleteLater();
    open_slot(page, SLOTS[1]);
}

SettingsView* MainWindow::settings_view() const
{
    // Null when no settings view is hosted, which callers have to check.
    return qobject_cast<SettingsView*>(single_.value(int(Kind::settings)).data());
}

bool MainWindow::open_binding(QUuid id, const QString& name, bool warn)
{
    // A binding that already has a tab is reloaded and brought forward instead of getting a second
    // one. In that case `name` and `warn` play no part and no new page is asked for.
    for (const Hosted& entry : hosted_) {
        auto* tab = qobject_cast<StrategyWindow*>(entry.screen.data());
        if (entry.kind == Kind::strategy && tab && tab->sid() == id) {
            tab->reload();
            focus(tab);
            return true;
        }
    }
    TabPage* page = new_page(false, warn);
    // False means that no page could be had, which open_bindings takes as the signal to stop.
    if (!page) {
        return false;
    }
    StrategyWindow* tab = make_binding_tab(id);
    put(page, tab, Kind::strategy, name.isEmpty() ? t(u"shell.tab.strategy") : name);
    deck_->focus(page);
    show_in(page, SLOTS[1]);
    // Focusing a page that was current already reports no change; the tab still has to load.
    if (deck_->current() == page) {
        tab->activate();
    }
    return true;
}

void MainWindow::open_bindings(const QList<common::BindingRef>& bindings)
{
    // With five new bindings and room for three, the first three open, the fourth fails and the
    // fifth is not tried. Passing false for `warn` leaves the limit message to this loop, which
    // shows it once.
    for (const auto& [id, name] : bindings) {
        if (!open_binding(id, name, false)) {
            show_tab_limit();
            return;
        }
    }
}

void MainWindow::open_form(const QString& title, std::function<async::Task<>(common::FormScreen*)> prime)
{
    TabPage* page = new_page();
    if (!page) {
        return;
    }
    auto* form = build<common::FormScreen>(factories_.form, *context_);
    // The page is looked up through the form at the moment of saving, so the form's current page
    // is the one closed.
    form->on_saved = [this, form](QUuid id) { form_saved(page_of(form), id); };
    form->on_back = [this, form] { close_or_home(form); };
    form->on_connections = [this](QString note) { show_connections(note); };
    put(page, form, Kind::form, title);
    show_in(page, SLOTS[1]);
    // Priming starts last: the form already has its hooks and its page, so a hook called while it
    // loads can find that page through page_of.
    async::spawn(form, [form, prime = std::move(prime)]() -> async::Task<> { co_await prime(form); });
}

void MainWindow::open_new_binding()
{
    open_form(t(u"shell.tab.new_binding"), [](common::FormScreen* form) { return form->open_create(); });
}

void MainWindow::open_new_binding_with_code(const QString& code)
{
    open_form(t(u"shell.tab.new_binding"),
              [code](common::FormScreen* form) { return form->open_create_with_code(code); });
}

// Only the id is known after a save, so the binding's tab opens under the default title.
void MainWindow::form_saved(TabPage* form_page, QUuid id)
{
    refresh_homes();
    // The binding's tab comes first, so that closing the form never leaves the bar without a tab.
    open_binding(id, {});
    close_tab(form_page);
}

void MainWindow::refresh_homes()
{
    for (const auto& [screen, kind] : hosted()) {
        if (auto* home = qobject_cast<common::HomeScreen*>(screen)) {
            async::spawn(home, [home]() -> async::Task<> { co_await home->refresh(); });
        }
    }
}

void MainWindow::reload_bindings(const QList<QUuid>& ids)
{
    for (const auto& [screen, kind] : hosted()) {
        auto* tab = qobject_cast<StrategyWindow*>(screen);
        // A tab may have no binding id yet, so the id is tested before it is read.
        if (kind == Kind::strategy && tab && tab->sid() && ids.contains(*tab->sid())) {
            tab->reload();
        }
    }
}

void MainWindow::show_connections(const QString& note)
{
    TabPage* page = deck_->current();
    if (!page) {
        return;
    }
    // The slot is opened first so that the accounts screen is there to take the note. If none is
    // found afterwards, the note is dropped.
    open_slot(page, SLOTS[2]);
    if (auto* accounts = qobject_cast<common::AccountsScreen*>(single_.value(int(Kind::accounts)).data())) {
        accounts->show_note(note);
    }
}

void MainWindow::open_wizard()
{
    if (!central_ || !factories_.wizard) {
        return;
    }
    if (wizard_) {
        wizard_->raise();
        wizard_->focus_first();
        return;
    }
    common::WizardOverlay* wizard = factories_.wizard(*context_, central_);
    if (!wizard) {
        return;
    }
    wizard_ = wizard;
    // The accounts screen is looked up on each save, since it may have been opened or closed while
    // the wizard was up.
    wizard->on_saved = [this] {
        if (auto* accounts = qobject_cast<common::AccountsScreen*>(single_.value(int(Kind::accounts)).data())) {
            async::spawn(accounts, [accounts]() -> async::Task<> { co_await accounts->refresh(); });
        }
    };
    // With the pointer cleared, the next open_wizard builds a new overlay and place_wizard has
    // nothing to move.
    wizard->on_closed = [this] { wizard_.clear(); };
    place_wizard();
    wizard->show();
    wizard->raise();
    wizard->focus_first();
    close_sidebar();
    async::spawn(wizard, [wizard]() -> async::Task<> { co_await wizard->refresh(); });
}

void MainWindow::place_wizard()
{
    if (!wizard_) {
        return;
    }
    // Activating the layout applies pending changes, so the top edge of the stack read below is
    // the current one.
    if (central_->layout()) {
        central_->layout()->activate();
    }
    const int top = stack_->geometry().top();
    // The overlay covers everything from the top of the stack down: with a central area 800 high
    // and the stack at 56, it gets y 56 and height 744. The lower bound of 0 covers a stack that
    // starts below the bottom edge.
    wizard_->setGeometry(0, top, central_->width(), std::max(0, central_->height() - top));
}

common::ScreenerScreen* MainWindow::open_screener()
{
    TabPage* page = deck_->current();
    if (!page) {
        return nullptr;
    }
    open_slot(page, SLOTS[0]);
    return qobject_cast<common::ScreenerScreen*>(page->widget(SLOTS[0]));
}

}  // namespace qv::screens::main_window
