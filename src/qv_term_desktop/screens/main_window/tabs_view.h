#pragma once

// The tab classes of the main window: the tab bar with its width cap, the deck that pairs the bar
// with the page stack, and the page with its four slots.

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace qv::screens::main_window {

// Elides long titles, scrolls when tabs do not fit, and caps each tab's width so that the tabs
// share the width left beside the strip's buttons.
class ShellTabBar : public QTabBar {
    Q_OBJECT

public:
    explicit ShellTabBar(QWidget* parent = nullptr);

    // Negative counts as 0; a change lays the tabs out again.
    void set_available(int width);
    std::optional<int> available() const { return available_; }
    std::optional<int> cap() const;
    QSize tabSizeHint(int index) const override;

private:
    std::optional<int> available_;
};

// One tab's page: four slots, one shown at a time.
class TabPage : public QWidget {
    Q_OBJECT

public:
    explicit TabPage(QString key, QWidget* parent = nullptr);

    const QString& key() const { return key_; }
    void set_key(const QString& key) { key_ = key; }

    QWidget* widget(const QString& slot) const;
    // The parent of the screens this page holds: a screen built under it is not re-parented.
    QWidget* holder() const;
    QWidget* current_widget() const;
    const QString& current_slot() const { return current_; }
    const QString& previous_slot() const { return previous_; }
    // The filled slots in the fixed order.
    QStringList occupied() const;
    // The slot holding the screen, or empty text.
    QString slot_of(const QWidget* screen) const;
    // The previous slot while filled, else the first filled slot, else empty text.
    QString fallback() const;

    void put(const QString& slot, QWidget* screen);
    // Empties the slot without destroying its screen.
    QWidget* take(const QString& slot);
    bool show_slot(const QString& slot);

private:
    QString key_;
    QHash<QString, QPointer<QWidget>> slots_;
    QStackedWidget* stack_;
    QString current_;
    QString previous_;
};

// Pairs the tab bar with the page stack: each tab's data is its page.
class TabDeck : public QObject {
    Q_OBJECT

public:
    TabDeck(QTabBar* bar, QStackedWidget* stack);

    int add(TabPage* page, const QString& title);
    // Refuses a page it does not hold and the last tab.
    bool remove(TabPage* page);
    TabPage* widget_at(int index) const;
    int index_of(const TabPage* page) const;
    QList<TabPage*> widgets() const;
    int count() const;
    TabPage* current() const;
    QString title(const TabPage* page) const;
    void set_title(TabPage* page, const QString& title);
    void set_icon(TabPage* page, const QIcon& icon);
    void focus(TabPage* page);

signals:
    void current_changed(TabPage* page);

private:
    void on_index(int index);

    QTabBar* bar_;
    QStackedWidget* stack_;
    QList<QPointer<TabPage>> pages_;
};

}  // namespace qv::screens::main_window
