// The main window's tabs: pages, entries, the single-instance screens and the saved layout.

#include "qv_term_desktop/screens/main_window/main_window_view.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/main_window/section_bar_view.h"
#include "qv_term_desktop/screens/main_window/tabs_view.h"

#include <QByteArray>

namespace qv::screens::main_window {

namespace {

const log::Module logger("qv_term_desktop.shell.tabs");

}  // namespace

// Entries whose QPointer was cleared by the screen's deletion are skipped; they stay in hosted_
// until the next teardown sweeps them out.
QList<QPair<common::HostedScreen*, Kind>> MainWindow::hosted() const
{
    QList<QPair<common::HostedScreen*, Kind>> out;
    for (const Hosted& entry : hosted_) {
        if (entry.screen) {
            out.append({entry.screen.data(), entry.kind});
        }
    }
    return out;
}

QString MainWindow::title_of(const QWidget* screen) const
{
    for (const Hosted& entry : hosted_) {
        if (entry.screen == screen) {
            return entry.title;
        }
    }
    return {};
}

std::optional<Kind> MainWindow::kind_of(const QWidget* screen) const
{
    for (const Hosted& entry : hosted_) {
        // Without the null test, a null argument would compare equal to an entry whose screen was
        // already deleted, and that dead entry's kind would be returned.
        if (screen && entry.screen == screen) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

TabPage* MainWindow::page_of(const QWidget* screen) const
{
    for (TabPage* page : deck_->widgets()) {
        if (!page->slot_of(screen).isEmpty()) {
            return page;
        }
    }
    return nullptr;
}

void MainWindow::show_tab_limit()
{
    chrome::notice(this, t(u"shell.tabs.limit_title"),
                   t(u"shell.tabs.limit_text", {{QStringLiteral("limit"), TAB_LIMIT}}));
}

// Returns null once the deck holds TAB_LIMIT pages, so callers must test the result. The new page
// is empty and untitled: put fills a slot, and show_in then gives the tab its title and icon.
TabPage* MainWindow::new_page(bool focus, bool warn)
{
    if (deck_->count() >= TAB_LIMIT) {
        if (warn) {
            show_tab_limit();
        }
        return nullptr;
    }
    // The key must differ from those of the open pages, because the tab's screener is made for it
    // and close_tab drops the stored screener state by it.
    QSet<QString> used;
    for (TabPage* page : deck_->widgets()) {
        used.insert(page->key());
    }
    auto* page = new TabPage(next_tab_key(used));
    const int index = deck_->add(page, QString());
    auto* close =
        widgets::icon_button(QStringLiteral("x"), t(u"shell.tab.close"), 20, 12, QStringLiteral("text_muted"), true);
    connect(close, &QPushButton::clicked, page, [this, page] { close_tab(page); });
    tab_bar_->setTabButton(index, QTabBar::RightSide, close);
    if (focus) {
        deck_->focus(page);
    }
    return page;
}

// Registers the screen and places it in the slot its kind maps to, without showing it; callers
// follow with show_in. A single-instance kind is also indexed in single_, where claim_single looks
// before making another.
void MainWindow::put(TabPage* page, common::HostedScreen* screen, Kind kind, const QString& title)
{
    hosted_.append({screen, kind, title});
    page->put(slot_of(kind), screen);
    if (is_single_instance_slot(slot_of(kind))) {
        single_.insert(int(kind), screen);
    }
}

bool MainWindow::show_in(TabPage* page, const QString& slot)
{
    if (!page->show_slot(slot)) {
        return false;
    }
    QWidget* screen = page->current_widget();
    const auto kind = kind_of(screen);
    deck_->set_title(page, title_of(screen));
    deck_->set_icon(page, kind ? design::icon(icon_of(*kind), design::colors().text_muted, 14) : QIcon());
    // A page filled in the background, as in restore_tabs, must not move the section bar away from
    // the current tab's slot.
    if (deck_->current() == page) {
        sync_sections();
    }
    return true;
}

void MainWindow::set_title(QWidget* screen, const QString& title)
{
    for (Hosted& entry : hosted_) {
        if (entry.screen == screen) {
            entry.title = title;
        }
    }
    // The tab carries the title of its front screen; for a screen behind it the new title waits in
    // the entry until show_in reads it.
    if (TabPage* page = page_of(screen); page && page->current_widget() == screen) {
        deck_->set_title(page, title);
    }
}

QWidget* MainWindow::find(Kind kind) const
{
    for (const Hosted& entry : hosted_) {
        if (entry.kind == kind && entry.screen) {
            return entry.screen;
        }
    }
    return nullptr;
}

bool MainWindow::focus(QWidget* screen)
{
    TabPage* page = page_of(screen);
    if (!page) {
        return false;
    }
    // The page is made current before the slot is shown, so that show_in sees it as current and
    // updates the section bar.
    deck_->focus(page);
    show_in(page, page->slot_of(screen));
    return true;
}

// Gives the page the one shared screen of this kind: made on first use, then moved from whichever
// page holds it. Its entry in hosted_ stays unchanged during a move, since the entry names the
// screen and not the page.
void MainWindow::claim_single(TabPage* page, Kind kind)
{
    common::HostedScreen* screen = single_.value(int(kind));
    if (!screen) {
        screen = make_single(kind);
        put(page, screen, kind, kind == Kind::accounts ? t(u"shell.tab.accounts") : t(u"shell.tab.settings"));
        return;
    }
    TabPage* holder = page_of(screen);
    if (holder == page) {
        return;
    }
    const QString slot = slot_of(kind);
    if (holder) {
        // The screen leaves the holder before close_tab can run, because close_tab shuts down what
        // still occupies the page. For example, if the holder has just the settings screen, taking
        // it leaves no fallback slot and the emptied tab closes, while the screen lives on in the
        // new page.
        holder->take(slot);
        const QString fallback = holder->fallback();
        if (fallback.isEmpty()) {
            close_tab(holder);
        } else {
            show_in(holder, fallback);
        }
    }
    page->put(slot, screen);
}

bool MainWindow::open_slot(TabPage* page, const QString& slot)
{
    // A screen is made on the first visit to its slot and kept afterwards. SLOTS[1] can hold a
    // home list or a strategy, so a tab with a strategy there shows it instead of getting a home
    // list.
    if (!page->widget(slot)) {
        if (slot == SLOTS[0]) {
            put(page, make_screener(page->key()), Kind::screener, t(u"shell.tab.screener"));
        } else if (slot == SLOTS[1]) {
            common::HomeScreen* home = make_home(page);
            put(page, home, Kind::home, t(u"shell.tab.home"));
            async::spawn(home, [home]() -> async::Task<> { co_await home->refresh(); });
        } else if (slot == SLOTS[2]) {
            claim_single(page, Kind::accounts);
        } else if (slot == SLOTS[3]) {
            claim_single(page, Kind::settings);
        }
    }
    return show_in(page, slot);
}

// Shuts the screen down and clears the references to it, but leaves deleting the widget to the
// caller. The removal also drops entries whose screen is already gone.
void MainWindow::teardown(QWidget* screen, Kind kind)
{
    if (auto* hosted = qobject_cast<common::HostedScreen*>(screen)) {
        hosted->shutdown();
    }
    hosted_.removeIf([screen](const Hosted& entry) { return entry.screen == screen || !entry.screen; });
    if (single_.value(int(kind)) == screen) {
        single_.remove(int(kind));
    }
    if (home_for_load_ == screen) {
        home_for_load_ = nullptr;
    }
}

void MainWindow::close_tab(TabPage* page)
{
    // Taking the page out of the deck first keeps page_of from finding a page that is being taken
    // apart; a page the deck does not hold is left alone.
    if (!page || !deck_->remove(page)) {
        return;
    }
    for (const QString& slot : page->occupied()) {
        QWidget* screen = page->widget(slot);
        if (const auto kind = kind_of(screen)) {
            teardown(screen, *kind);
        }
    }
    if (factories_.forget_screener_state) {
        factories_.forget_screener_state(view_state_, page->key());
    }
    // The close can come from a click handler that has this page as its context object, so the
    // page is destroyed later from the event loop and not inside the call.
    page->deleteLater();
}

void MainWindow::on_tab_changed(TabPage* page)
{
    close_sidebar();
    sync_sections();
    if (auto* tab = qobject_cast<StrategyWindow*>(page ? page->current_widget() : nullptr)) {
        tab->activate();
    }
}

void MainWindow::open_start_tab()
{
    TabPage* page = new_page();
    if (!page) {
        return;
    }
    // Values other than "screener" lead to the home list, including "restore_tabs" when no saved
    // tab could be restored.
    if (prefs_.startup_view == u"screener") {
        open_slot(page, SLOTS[0]);
        return;
    }
    put(page, make_home(page), Kind::home, t(u"shell.tab.home"));
    show_in(page, SLOTS[1]);
}

void MainWindow::new_tab_from_plus()
{
    if (TabPage* page = new_page()) {
        open_slot(page, prefs_.new_tab_kind == u"trade" ? SLOTS[1] : SLOTS[0]);
    }
}

void MainWindow::save_layout()
{
    try {
        QList<SavedTab> tabs;
        for (TabPage* page : deck_->widgets()) {
            SavedTab tab{page->key(), page->current_slot(), {}};
            for (const QString& slot : page->occupied()) {
                QWidget* screen = page->widget(slot);
                const auto kind = kind_of(screen);
                if (!kind) {
                    continue;
                }
                // Accounts and settings screens are not written, nor is a strategy without an id.
                // A tab with nothing but settings is therefore saved with an empty entry list, and
                // restore_tabs closes it again.
                if (*kind == Kind::home) {
                    tab.entries.append({QStringLiteral("home"), std::nullopt});
                } else if (*kind == Kind::screener) {
                    tab.entries.append({QStringLiteral("screener"), std::nullopt});
                } else if (*kind == Kind::strategy) {
                    auto* binding = qobject_cast<StrategyWindow*>(screen);
                    if (binding && binding->sid()) {
                        tab.entries.append({QStringLiteral("strategy"), binding->sid()});
                    }
                }
            }
            tabs.append(std::move(tab));
        }
        wire::Json patch = wire::Json::object();
        patch["geometry"] = saveGeometry().toBase64().toStdString();
        patch["tabs"] = tabs_to_json(tabs);
        layout_.update(patch);
    } catch (const std::exception& error) {
        logger()->error("Раскладка окна не сохранена: {}", error.what());
    }
}

void MainWindow::restore_geometry()
{
    const wire::Json data = layout_.load();
    const auto it = data.find("geometry");
    if (it != data.end() && it->is_string()) {
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(it->get<std::string>())));
    }
}

void MainWindow::restore_tabs()
{
    const wire::Json data = layout_.load();
    const auto it = data.find("tabs");
    if (it == data.end()) {
        return;
    }
    for (const SavedTab& saved : tabs_from_json(*it)) {
        // Warnings are off here so that the limit notice appears once, before the loop stops;
        // saved tabs beyond the limit are not opened.
        TabPage* page = new_page(false, false);
        if (!page) {
            show_tab_limit();
            break;
        }
        // The saved key has to be in place before the screens are made, because make_screener
        // receives it. It is checked against the other pages: if two saved tabs carry the same
        // key, the first takes it and the second keeps the one from new_page.
        QSet<QString> used;
        for (TabPage* other : deck_->widgets()) {
            if (other != page) {
                used.insert(other->key());
            }
        }
        if (valid_tab_key(saved.key, used)) {
            page->set_key(saved.key);
        }
        // The first entry for a slot wins. Home and strategy share SLOTS[1], so with home listed
        // before a strategy the strategy is passed over.
        for (const SavedSlot& slot : saved.entries) {
            if (slot.kind == u"screener" && !page->widget(SLOTS[0])) {
                put(page, make_screener(page->key()), Kind::screener, t(u"shell.tab.screener"));
            } else if (slot.kind == u"home" && !page->widget(SLOTS[1])) {
                put(page, make_home(page), Kind::home, t(u"shell.tab.home"));
            } else if (slot.kind == u"strategy" && slot.sid && !page->widget(SLOTS[1])) {
                put(page, make_binding_tab(*slot.sid), Kind::strategy, t(u"shell.tab.strategy"));
            }
        }
        if (!(page->widget(saved.slot) && show_in(page, saved.slot))) {
            const QString fallback = page->fallback();
            if (!fallback.isEmpty()) {
                show_in(page, fallback);
            }
        }
        if (page->occupied().isEmpty()) {
            close_tab(page);
        }
    }
    // on_tab_changed is also called directly, so the section bar and a strategy's activation do
    // not depend on focus reporting a change for a tab that may already be current.
    if (TabPage* first = deck_->widget_at(0)) {
        deck_->focus(first);
        on_tab_changed(first);
    }
}

}  // namespace qv::screens::main_window
