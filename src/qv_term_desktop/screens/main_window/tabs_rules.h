#pragma once

// The rules of the main window's tabs that need no widgets: tab keys, the tab width cap and the
// "tabs" entries of "layout.json".

#include "qv_term_desktop/wire/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace qv::screens::main_window {

// The four entries of a tab page, in their fixed order; the last two exist once per window.
inline const std::array<QString, 4> SLOTS = {QStringLiteral("screener"), QStringLiteral("trade"),
                                             QStringLiteral("accounts"), QStringLiteral("settings")};
bool is_single_instance_slot(const QString& slot);

// The most tabs open at once.
inline constexpr int TAB_LIMIT = 20;
// Tab widths are never capped below this.
inline constexpr int MIN_CAPPED_TAB_W = 90;

// The kinds of hosted screens.
enum class Kind { home, strategy, form, screener, accounts, settings };
QString slot_of(Kind kind);
// The tab icon of a kind ("list", "activity", ...).
QString icon_of(Kind kind);

// "t" and the smallest positive number no key in `used` has.
QString next_tab_key(const QSet<QString>& used);
// A saved key is taken only when it is "t" and a positive number without leading zeros, and free.
bool valid_tab_key(const QString& key, const QSet<QString>& used);

// The width cap of each tab, or none while no width is known or no tab is visible.
std::optional<int> tab_width_cap(std::optional<int> available, int visible_tabs);

// One slot of a saved tab.
struct SavedSlot {
    QString kind;              // "screener", "home" or "strategy"
    std::optional<QUuid> sid;  // the binding of a "strategy" slot
    friend bool operator==(const SavedSlot&, const SavedSlot&) = default;
};

// One saved tab.
struct SavedTab {
    QString key;
    QString slot;
    QList<SavedSlot> entries;
    friend bool operator==(const SavedTab&, const SavedTab&) = default;
};

// The "tabs" value of the layout file. Tabs with nothing to save are left out.
wire::Json tabs_to_json(const QList<SavedTab>& tabs);
// The tabs read back; malformed entries and entries are skipped (a slot list of a tab may come out
// empty: the window closes such a page). Not an array: nothing.
QList<SavedTab> tabs_from_json(const wire::Json& value);

}  // namespace qv::screens::main_window
