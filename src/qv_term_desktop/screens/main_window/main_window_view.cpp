/*
 * Builds the main window's frame and keeps it in step with resizing, theme changes, full-screen
 * switches and closing. The constructor's order matters: the deck, section bar and sidebar exist
 * before tabs are restored or opened, because showing a page updates them. Section clicks open a
 * slot in the current tab, and tab changes are written back to the section bar. The sidebar lies
 * outside the layout, so eventFilter and the banner signal reposition it. Full-screen and palette
 * choices go into prefs_ first and are then written to the store.
 */
#include "qv_term_desktop/screens/main_window/main_window_view.h"

#include "qv_term_desktop/kit/chrome/window_chrome.h"
#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/runtime.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/process/version.h"
#include "qv_term_desktop/runtime/trading/balances.h"
#include "qv_term_desktop/screens/main_window/banners_view.h"
#include "qv_term_desktop/screens/main_window/section_bar_view.h"
#include "qv_term_desktop/screens/main_window/settings_view.h"
#include "qv_term_desktop/screens/main_window/tabs_view.h"
#include "qv_term_desktop/screens/main_window/tray_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv::screens::main_window {

namespace {

const log::Module logger("qv_term_desktop.shell.main_window");

// The sum of the two addSpacing calls in build_strip, 4 + 6. update_tab_width subtracts it, so a
// change to either spacing must be made here too.
constexpr int STRIP_GAPS = 10;

}  // namespace

// The view state file is placed beside the layout file. Its path is read from the member layout_,
// which is declared earlier and so already initialised, because the parameter has been moved from.
// An empty restart callback becomes a no-op, so restart_ can be called without a test.
MainWindow::MainWindow(api::CoreApiClient& api, config::DesktopSettings& settings, config::DesktopPrefs prefs,
                       config::JsonStore store, config::JsonStore layout, std::function<void()> restart,
                       common::ScreenFactories factories, QWidget* parent)
    : QMainWindow(parent),
      api_(api),
      settings_(settings),
      prefs_(std::move(prefs)),
      store_(std::move(store)),
      layout_(std::move(layout)),
      restart_(restart ? std::move(restart) : std::function<void()>([] {})),
      factories_(std::move(factories)),
      balances_(std::make_unique<trading::BalanceHub>(api)),
      view_state_(QFileInfo(layout_.path()).dir().filePath(QStringLiteral("view_state.json")))
{
    // Frameless before any child is built: the flag re-parents the window, which dresses it in the
    // theme's sheet; set after the children, that restyles every one of them a second time.
    setWindowFlag(Qt::FramelessWindowHint, true);
    context_ = std::make_unique<common::HostContext>(common::HostContext{api_, settings_, *balances_, view_state_});
    setWindowTitle(QStringLiteral("Quenvale | Velthorn  v") + QString::fromLatin1(process::APP_VERSION));
    resize(INITIAL_SIZE);

    central_ = new QWidget(this);
    setCentralWidget(central_);
    tab_bar_ = new ShellTabBar(central_);
    tab_bar_->setObjectName(QStringLiteral("shellTabBar"));
    tab_bar_->setMovable(true);
    tab_bar_->setDocumentMode(true);
    tab_bar_->setDrawBase(false);
    tab_bar_->setExpanding(false);
    tab_bar_->setFixedHeight(STRIP_BUTTON);
    stack_ = new QStackedWidget(central_);
    deck_ = new TabDeck(tab_bar_, stack_);
    connect(deck_, &TabDeck::current_changed, this, &MainWindow::on_tab_changed);

    // Apart from "profile", the item names are the slot names themselves, which lets on_section
    // pass a name straight to open_slot and sync_sections pass the current slot back.
    section_bar_ = new SectionBar({{QStringLiteral("profile"), t(u"shell.section.profile")},
                                   {SLOTS[0], t(u"shell.section.screener")},
                                   {SLOTS[1], t(u"shell.section.trade")},
                                   {SLOTS[2], t(u"shell.section.accounts")},
                                   {SLOTS[3], t(u"shell.section.settings")}},
                                  SLOTS[1], {QStringLiteral("profile")}, central_);
    connect(section_bar_, &SectionBar::changed, this, &MainWindow::on_section);

    build_strip(central_);

    banners_ = new BannerStrip(
        [this] {
            if (profile_) {
                profile_->reload_security();
            }
        },
        central_);
    // A banner that appears or goes shifts the top of the page stack, and the open sidebar is
    // aligned to that edge.
    connect(banners_, &BannerStrip::changed, this, [this] {
        if (sidebar_ && sidebar_->isVisible()) {
            place_sidebar();
        }
        place_wizard();
    });

    auto* column = new QVBoxLayout(central_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The strip is found by the object name build_strip gave it, so that call must come first and
    // both names must match.
    auto* strip = central_->findChild<QWidget*>(QStringLiteral("shellStrip"), Qt::FindDirectChildrenOnly);
    column->addWidget(strip);
    column->addWidget(section_bar_);
    column->addWidget(banners_);
    column->addWidget(stack_, 1);

    build_sidebar(central_);
    central_->installEventFilter(this);
    // The application-wide filter lets eventFilter see mouse presses on any widget, which is how a
    // press outside closes the sidebar. Events of central_ pass through both filters, so their
    // handling must give the same result when run twice.
    qApp->installEventFilter(this);
    chrome::install(this, tab_bar_, central_, window_buttons_, caption_);
    restore_geometry();

    if (prefs_.startup_view == u"restore_tabs") {
        restore_tabs();
    }
    if (deck_->count() == 0) {
        open_start_tab();
    }
}

// The central widget is deleted by hand because members such as balances_ are destroyed before the
// base class deletes its child widgets. The application filter is removed first, so the deletions
// send no more events through it to this window.
MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    // The screens go before the services they were built on.
    delete takeCentralWidget();
}

void MainWindow::build_strip(QWidget* central)
{
    auto* strip = new QWidget(central);
    strip->setObjectName(QStringLiteral("shellStrip"));
    tab_list_ = new chrome::TabListButton(tab_bar_, strip);
    window_buttons_ = new chrome::WindowButtons(this, strip);
    // Without an active design there is no theme button and theme_button_ stays null, so code that
    // uses it has to test it.
    if (design::active()) {
        theme_button_ =
            widgets::icon_button(design::colors().icon, {}, STRIP_BUTTON, 17, QStringLiteral("text"), true, strip);
        connect(theme_button_, &QPushButton::clicked, this, &MainWindow::on_theme_clicked);
        refresh_theme_button();
    }
    lock_button_ = widgets::icon_button(QStringLiteral("lock"), t(u"shell.lock.tip"), STRIP_BUTTON, 16,
                                        QStringLiteral("text"), true, strip);
    lock_button_->hide();
    connect(lock_button_, &QPushButton::clicked, this, [this] {
        if (screen_lock_) {
            screen_lock_->lock();
        }
    });
    plus_button_ = widgets::icon_button(QStringLiteral("plus"), t(u"shell.tab.new_tab"), STRIP_BUTTON, 18,
                                        QStringLiteral("text"), true, strip);
    connect(plus_button_, &QPushButton::clicked, this, &MainWindow::new_tab_from_plus);
    caption_ = new QWidget(strip);
    // The caption widget takes the width the tabs and buttons leave over, which pushes the buttons
    // after it to the right edge.
    caption_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    fullscreen_button_ = widgets::icon_button(QStringLiteral("maximize"), t(u"shell.window.fullscreen"), STRIP_BUTTON,
                                              16, QStringLiteral("text"), true, strip);
    connect(fullscreen_button_, &QPushButton::clicked, this, &MainWindow::toggle_fullscreen);

    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(tab_list_);
    row->addWidget(tab_bar_);
    row->addWidget(plus_button_);
    row->addWidget(caption_, 1);
    row->addSpacing(4);
    row->addWidget(lock_button_);
    if (theme_button_) {
        row->addWidget(theme_button_);
    }
    row->addWidget(fullscreen_button_);
    row->addSpacing(6);
    row->addWidget(window_buttons_);
}

void MainWindow::build_sidebar(QWidget* central)
{
    sidebar_ = new QFrame(central);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setFixedWidth(SIDEBAR_W);
    auto* layout = new QVBoxLayout(sidebar_);
    layout->setContentsMargins(10, 22, 10, 10);
    sidebar_note_ = new QLabel(t(u"shell.sidebar.no_profile"), sidebar_);
    sidebar_note_->setObjectName(QStringLiteral("sidebarNote"));
    sidebar_note_->setTextFormat(Qt::PlainText);
    sidebar_note_->setWordWrap(true);
    layout->addWidget(sidebar_note_);
    layout->addStretch(1);
    restyle_tabs();
    sidebar_->hide();
}

// The palette colours are written into the style sheet text and the tab icons, so neither follows
// a theme change by itself; changeEvent calls this again to rebuild them.
void MainWindow::restyle_tabs()
{
    const design::Palette& palette = design::colors();
    if (sidebar_) {
        sidebar_->setStyleSheet(
            QStringLiteral("QFrame#sidebar { background: %1; border: 1px solid %2; border-radius: %3px; }"
                           "QLabel#sidebarNote { color: %4; background: transparent; }")
                .arg(palette.surface_2, palette.border_strong)
                .arg(design::METRICS.radius_lg + 4)
                .arg(palette.text_muted));
    }
    // The deck may not exist yet, because a palette change can arrive while the constructor is
    // still building the window.
    for (TabPage* page : deck_ ? deck_->widgets() : QList<TabPage*>{}) {
        QWidget* screen = page->current_widget();
        const auto kind = kind_of(screen);
        deck_->set_title(page, screen ? title_of(screen) : QString());
        deck_->set_icon(page, kind ? design::icon(icon_of(*kind), palette.text_muted, 14) : QIcon());
    }
}

void MainWindow::place_sidebar()
{
    if (!sidebar_) {
        return;
    }
    // Runs a pending layout now, since the stack's geometry would otherwise still be the one from
    // before a banner change.
    if (central_->layout()) {
        central_->layout()->activate();
    }
    const int top = stack_->geometry().top();
    // Leaves SIDEBAR_INSET free above and below. With a central height of 700 and the stack
    // starting at 60, the height is 700 - 60 - 16 = 624, and the sidebar spans 68 to 692. A very
    // low window gives 0 and not a negative height.
    const int height = std::max(0, central_->height() - top - 2 * SIDEBAR_INSET);
    sidebar_->setGeometry(SIDEBAR_INSET, top + SIDEBAR_INSET, SIDEBAR_W, height);
    sidebar_->raise();
}

void MainWindow::toggle_sidebar()
{
    if (sidebar_->isVisible()) {
        close_sidebar();
        return;
    }
    // The position is not kept up while the sidebar is hidden, so it is worked out again before
    // each show.
    place_sidebar();
    sidebar_->show();
    section_bar_->set_lit(QStringLiteral("profile"), true);
}

void MainWindow::close_sidebar()
{
    if (!sidebar_) {
        return;
    }
    sidebar_->hide();
    section_bar_->set_lit(QStringLiteral("profile"), false);
}

void MainWindow::on_section(const QString& name)
{
    if (name == u"profile") {
        toggle_sidebar();
        return;
    }
    if (TabPage* page = deck_->current()) {
        open_slot(page, name);
    }
}

void MainWindow::sync_sections()
{
    TabPage* page = deck_->current();
    section_bar_->set_active(page ? page->current_slot() : QString());
}

// Gives the tab bar what the rest of the strip leaves. For example, with a central width of 1100,
// window buttons 120 wide and four shown buttons of 30, it gets 1100 - 10 - 120 - 120 = 850.
void MainWindow::update_tab_width()
{
    int width = central_->width();
    if (const QLayout* layout = central_->layout()) {
        const QMargins margins = layout->contentsMargins();
        width -= margins.left() + margins.right();
    }
    width -= STRIP_GAPS + window_buttons_->sizeHint().width();
    for (QWidget* button :
         {static_cast<QWidget*>(tab_list_), static_cast<QWidget*>(plus_button_), static_cast<QWidget*>(lock_button_),
          static_cast<QWidget*>(theme_button_), static_cast<QWidget*>(fullscreen_button_)}) {
        // isHidden is true just for buttons hidden explicitly. isVisible would be false for all of
        // them until the window is shown, and their widths would then be missed.
        if (button && !button->isHidden()) {
            width -= button->sizeHint().width();
        }
    }
    tab_bar_->set_available(width);
}

void MainWindow::show_fullscreen()
{
    // Read before the switch, because showFullScreen clears the maximised state. A window not yet
    // visible counts as maximised, so a start in full screen leads to a maximised window on
    // leaving.
    maximize_after_fullscreen_ = isMaximized() || !isVisible();
    showFullScreen();
}

void MainWindow::leave_fullscreen()
{
    if (maximize_after_fullscreen_) {
        showMaximized();
    } else {
        showNormal();
    }
}

// Reads the state after the switch and writes the preferences just when it differs from the stored
// value. show_fullscreen does not call this, so calling it alone leaves the preference as it was.
void MainWindow::store_fullscreen_pref()
{
    const bool now = isFullScreen();
    if (prefs_.fullscreen != now) {
        prefs_.fullscreen = now;
        save_prefs_logged();
    }
}

void MainWindow::toggle_fullscreen()
{
    if (isFullScreen()) {
        leave_fullscreen();
    } else {
        show_fullscreen();
    }
    store_fullscreen_pref();
}

// Driven by the window state event and not by the button, so the icon and tip also follow changes
// made with Escape or by the window system.
void MainWindow::sync_fullscreen_button()
{
    if (isFullScreen()) {
        fullscreen_button_->set_icon_name(QStringLiteral("minimize"));
        fullscreen_button_->setToolTip(t(u"shell.window.fullscreen_exit"));
    } else {
        fullscreen_button_->set_icon_name(QStringLiteral("maximize"));
        fullscreen_button_->setToolTip(t(u"shell.window.fullscreen"));
    }
}

void MainWindow::refresh_theme_button()
{
    if (!theme_button_) {
        return;
    }
    const design::Palette& now = design::colors();
    const design::Palette& next = design::next_palette(now.name);
    theme_button_->set_icon_name(now.icon);
    theme_button_->setToolTip(
        t(u"shell.theme.toggle", {{QStringLiteral("now"), t(QStringLiteral("shell.theme.name.") + now.name)},
                                  {QStringLiteral("next"), t(QStringLiteral("shell.theme.name.") + next.name)}}));
}

void MainWindow::on_theme_clicked()
{
    const design::Palette& applied = design::toggle(*qApp);
    prefs_.palette = applied.name;
    save_prefs_logged();
    refresh_theme_button();
}

// A failed write is logged and reported in the settings tab if one is open. prefs_ keeps the new
// value, so the choice still holds for this run.
void MainWindow::save_prefs_logged()
{
    try {
        config::save_prefs(store_, prefs_);
    } catch (const std::exception& error) {
        logger()->error("Настройки не сохранены: {}", error.what());
        if (SettingsView* view = settings_view()) {
            view->save_failed();
        }
    }
}

void MainWindow::set_screen_lock(ScreenLock* lock)
{
    screen_lock_ = lock;
    if (!lock) {
        return;
    }
    lock->set_idle_minutes(int(prefs_.lock_idle_minutes));
    // The button is shown before the width is computed, because update_tab_width leaves out hidden
    // buttons and the tabs would otherwise be given its space.
    lock_button_->show();
    update_tab_width();
}

bool MainWindow::screen_locked() const
{
    return screen_lock_ && screen_lock_->locked();
}

void MainWindow::present()
{
    if (screen_locked()) {
        screen_lock_->present();
        return;
    }
    restore_window(this);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        restyle_tabs();
        refresh_theme_button();
    } else if (event->type() == QEvent::WindowStateChange) {
        sync_fullscreen_button();
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed just in full screen; at other times it goes on to the base class like any
    // other key.
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        leave_fullscreen();
        store_fullscreen_pref();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Saved before the branch, so that hiding to the tray or minimising stores the layout as well
    // as a real close.
    save_layout();
    if (prefs_.minimize_to_tray_on_close) {
        event->ignore();
        // Without a tray there is no way back from a hidden window: minimise instead.
        if (tray_available()) {
            hide();
        } else {
            showMinimized();
        }
        return;
    }
    QMainWindow::closeEvent(event);
}

// Decides whether a press should close the sidebar. The caller must have checked that the event is
// a mouse press, since it is cast without a test here. Objects that are not widgets, and widgets
// in other top-level windows such as dialogs, leave the sidebar open.
bool MainWindow::outside_sidebar(QObject* watched, QEvent* event) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        return false;
    }
    if (widget->window() != this) {
        return false;
    }
    if (widget == sidebar_ || sidebar_->isAncestorOf(widget)) {
        return false;
    }
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (sidebar_->rect().contains(sidebar_->mapFromGlobal(global))) {
        return false;
    }
    // A press on the profile item is left to toggle_sidebar. If the filter closed the sidebar on
    // the press, the toggle would find it hidden and open it again.
    if (widget == section_bar_ || widget->parentWidget() == section_bar_) {
        if (section_bar_->item_rect(QStringLiteral("profile")).contains(section_bar_->mapFromGlobal(global))) {
            return false;
        }
    }
    return true;
}

// Reacts to events without consuming them itself, so the press that closes the sidebar still
// reaches the widget under the pointer.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == central_ && event->type() == QEvent::Resize) {
        update_tab_width();
        if (sidebar_->isVisible()) {
            place_sidebar();
        }
        place_wizard();
    } else if (event->type() == QEvent::MouseButtonPress && sidebar_ && sidebar_->isVisible() &&
               outside_sidebar(watched, event)) {
        close_sidebar();
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace qv::screens::main_window
