/*
 * Keeps a tab bar, a stack of pages and the slots inside each page in step. A tab change in the
 * bar reaches `TabDeck::on_index`, which raises the matching page and then emits
 * `current_changed`. The page travels as the tab's data, so lookups go through the bar and hold
 * when tab positions shift. Within a page, `TabPage` tracks the current and previous slot so that
 * a screen can be taken out and another shown in its place.
 */
#include "qv_term_desktop/screens/main_window/tabs_view.h"

#include "qv_term_desktop/screens/main_window/tabs_rules.h"

#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv::screens::main_window {

ShellTabBar::ShellTabBar(QWidget* parent) : QTabBar(parent)
{
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(true);
}

void ShellTabBar::set_available(int width)
{
    width = std::max(0, width);
    // The width is unset at first, so the first call always gets through, even with 0.
    if (available_ == width) {
        return;
    }
    available_ = width;
    // Qt recomputes the tab sizes only when something about the tabs changes.
    setIconSize(iconSize());
    updateGeometry();
    update();
    if (count() > 0) {
        setTabText(0, tabText(0));
    }
}

std::optional<int> ShellTabBar::cap() const
{
    int visible = 0;
    for (int i = 0; i < count(); ++i) {
        if (isTabVisible(i)) {
            ++visible;
        }
    }
    return tab_width_cap(available_, visible);
}

QSize ShellTabBar::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    if (const auto limit = cap()) {
        // The cap only narrows: under a cap of 250 a tab wanting 400 gets 250, and one wanting 120
        // keeps 120.
        size.setWidth(std::min(size.width(), *limit));
    }
    return size;
}

TabPage::TabPage(QString key, QWidget* parent) : QWidget(parent), key_(std::move(key)), stack_(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(stack_);
}

QWidget* TabPage::widget(const QString& slot) const
{
    // Slots hold guarded pointers, so a screen destroyed elsewhere reads as null and its slot
    // counts as empty.
    return slots_.value(slot);
}

QWidget* TabPage::holder() const
{
    return stack_;
}

QWidget* TabPage::current_widget() const
{
    return current_.isEmpty() ? nullptr : widget(current_);
}

QStringList TabPage::occupied() const
{
    QStringList out;
    for (const QString& slot : SLOTS) {
        if (widget(slot)) {
            out.append(slot);
        }
    }
    return out;
}

QString TabPage::slot_of(const QWidget* screen) const
{
    for (const QString& slot : SLOTS) {
        // Without the null test, a null `screen` would match the first empty slot.
        if (screen && widget(slot) == screen) {
            return slot;
        }
    }
    return {};
}

QString TabPage::fallback() const
{
    if (!previous_.isEmpty() && widget(previous_)) {
        return previous_;
    }
    const QStringList filled = occupied();
    return filled.isEmpty() ? QString() : filled.front();
}

void TabPage::put(const QString& slot, QWidget* screen)
{
    slots_.insert(slot, screen);
    stack_->addWidget(screen);
    // Only the first screen is shown at once; later ones stay hidden until `show_slot`.
    if (current_.isEmpty()) {
        current_ = slot;
        stack_->setCurrentWidget(screen);
    }
}

// The screen comes back without a parent, so the caller must place or delete it. Taking the
// current slot leaves no current one, and the caller picks the next: with "accounts" current and
// "trade" previous, `take("accounts")` makes `fallback` return "trade", which `show_slot` then
// makes current.
QWidget* TabPage::take(const QString& slot)
{
    QWidget* screen = slots_.take(slot);
    if (screen) {
        stack_->removeWidget(screen);
        screen->setParent(nullptr);
    }
    if (current_ == slot) {
        current_.clear();
    }
    if (previous_ == slot) {
        previous_.clear();
    }
    return screen;
}

bool TabPage::show_slot(const QString& slot)
{
    QWidget* screen = widget(slot);
    if (!screen) {
        return false;
    }
    // Showing the current slot again must not overwrite the previous one with itself, or
    // `fallback` would lose its target.
    if (current_ != slot) {
        previous_ = current_;
        current_ = slot;
    }
    stack_->setCurrentWidget(screen);
    return true;
}

TabDeck::TabDeck(QTabBar* bar, QStackedWidget* stack) : QObject(bar), bar_(bar), stack_(stack)
{
    connect(bar_, &QTabBar::currentChanged, this, &TabDeck::on_index);
}

int TabDeck::add(TabPage* page, const QString& title)
{
    pages_.append(page);
    stack_->addWidget(page);
    const int before = bar_->currentIndex();
    int index = 0;
    {
        // The first tab of an empty bar becomes current inside `addTab`, before its data is set,
        // so the signal would find no page. It is blocked, and `on_index` is called by hand below
        // once the page is attached.
        const QSignalBlocker block(bar_);
        index = bar_->addTab(title);
        bar_->setTabData(index, QVariant::fromValue(static_cast<QObject*>(page)));
    }
    if (before < 0 && bar_->currentIndex() == index) {
        on_index(index);
    }
    return index;
}

bool TabDeck::remove(TabPage* page)
{
    const int index = index_of(page);
    if (index < 0 || bar_->count() <= 1) {
        return false;
    }
    if (bar_->currentIndex() == index) {
        // Moving to the left neighbour, or to the right one from index 0, happens before the
        // removal, so listeners hear of the new page while the old one is still in the deck.
        bar_->setCurrentIndex(index > 0 ? index - 1 : index + 1);
    }
    pages_.removeAll(page);
    stack_->removeWidget(page);
    {
        // The neighbour is current already; the index shift of the removal is no change of page.
        const QSignalBlocker block(bar_);
        // The index is looked up again because listeners of the change above may have altered the
        // tabs. The page itself is not destroyed.
        bar_->removeTab(index_of(page));
    }
    if (TabPage* current = this->current()) {
        stack_->setCurrentWidget(current);
    }
    return true;
}

TabPage* TabDeck::widget_at(int index) const
{
    if (index < 0 || index >= bar_->count()) {
        return nullptr;
    }
    // An index outside the bar, including the -1 of an empty bar, gives null, so `current` needs
    // no check of its own.
    return qobject_cast<TabPage*>(bar_->tabData(index).value<QObject*>());
}

int TabDeck::index_of(const TabPage* page) const
{
    for (int i = 0; i < bar_->count(); ++i) {
        if (page && widget_at(i) == page) {
            return i;
        }
    }
    return -1;
}

QList<TabPage*> TabDeck::widgets() const
{
    QList<TabPage*> out;
    for (int i = 0; i < bar_->count(); ++i) {
        if (TabPage* page = widget_at(i)) {
            out.append(page);
        }
    }
    return out;
}

int TabDeck::count() const
{
    return bar_->count();
}

TabPage* TabDeck::current() const
{
    return widget_at(bar_->currentIndex());
}

QString TabDeck::title(const TabPage* page) const
{
    const int index = index_of(page);
    return index < 0 ? QString() : bar_->tabText(index);
}

void TabDeck::set_title(TabPage* page, const QString& title)
{
    if (const int index = index_of(page); index >= 0) {
        bar_->setTabText(index, title);
    }
}

void TabDeck::set_icon(TabPage* page, const QIcon& icon)
{
    if (const int index = index_of(page); index >= 0) {
        bar_->setTabIcon(index, icon);
    }
}

void TabDeck::focus(TabPage* page)
{
    if (const int index = index_of(page); index >= 0) {
        bar_->setCurrentIndex(index);
    }
}

void TabDeck::on_index(int index)
{
    if (TabPage* page = widget_at(index)) {
        // The stack switches before the signal, so listeners find the new page already raised.
        stack_->setCurrentWidget(page);
        emit current_changed(page);
    }
}

}  // namespace qv::screens::main_window
