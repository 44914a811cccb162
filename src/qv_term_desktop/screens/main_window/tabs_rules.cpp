/*
 * Holds the tab rules as free functions without shared state: which slot and icon a screen kind
 * gets, how keys are made and checked, how wide a tab may be, and how tabs are written to and read
 * from JSON. Reading is tolerant: a malformed tab or slot is skipped and the rest is kept. Keys
 * are not checked while reading; that is left to `valid_tab_key`.
 */
#include "qv_term_desktop/screens/main_window/tabs_rules.h"

#include <QRegularExpression>

namespace qv::screens::main_window {

namespace {

// A missing key and a value that is not a string both give empty text, so callers need no type
// checks of their own.
QString text_of(const wire::Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

bool is_single_instance_slot(const QString& slot)
{
    // The positions in `SLOTS` carry meaning here and in `slot_of`: reordering the array would
    // change which slots are single.
    return slot == SLOTS[2] || slot == SLOTS[3];
}

QString slot_of(Kind kind)
{
    switch (kind) {
    case Kind::screener:
        return SLOTS[0];
    case Kind::accounts:
        return SLOTS[2];
    case Kind::settings:
        return SLOTS[3];
    case Kind::home:
    case Kind::strategy:
    case Kind::form:
        // Home, strategy and form screens share the "trade" slot, so a page holds one of them at a
        // time.
        break;
    }
    return SLOTS[1];
}

QString icon_of(Kind kind)
{
    switch (kind) {
    case Kind::home:
        return QStringLiteral("list");
    case Kind::strategy:
        return QStringLiteral("activity");
    case Kind::form:
        return QStringLiteral("pencil");
    case Kind::screener:
        return QStringLiteral("search");
    case Kind::accounts:
        return QStringLiteral("wallet");
    case Kind::settings:
        break;
    }
    return QStringLiteral("settings-hex");
}

QString next_tab_key(const QSet<QString>& used)
{
    // Gaps are filled first: with "t1" and "t3" used the result is "t2". The loop ends because
    // `used` is finite.
    for (int n = 1;; ++n) {
        const QString key = QStringLiteral("t%1").arg(n);
        if (!used.contains(key)) {
            return key;
        }
    }
}

bool valid_tab_key(const QString& key, const QSet<QString>& used)
{
    // "t7" and "t10" match, while "t0", "t07" and "7" do not.
    static const QRegularExpression form(QStringLiteral("^t[1-9][0-9]*$"));
    return form.match(key).hasMatch() && !used.contains(key);
}

std::optional<int> tab_width_cap(std::optional<int> available, int visible_tabs)
{
    if (!available || visible_tabs <= 0) {
        return std::nullopt;
    }
    // With 1000 pixels, 4 tabs get 250 each. With 20 tabs the share of 50 is raised to 90, so
    // together they may need 1800, more than is available.
    return std::max(MIN_CAPPED_TAB_W, *available / visible_tabs);
}

wire::Json tabs_to_json(const QList<SavedTab>& tabs)
{
    wire::Json out = wire::Json::array();
    for (const SavedTab& tab : tabs) {
        wire::Json entries = wire::Json::array();
        for (const SavedSlot& slot : tab.entries) {
            wire::Json entry = wire::Json::object();
            entry["kind"] = slot.kind.toStdString();
            // The id is written without braces and only when present; `tabs_from_json` drops a
            // "strategy" slot that lacks one.
            if (slot.sid) {
                entry["sid"] = slot.sid->toString(QUuid::WithoutBraces).toStdString();
            }
            entries.push_back(std::move(entry));
        }
        if (entries.empty()) {
            continue;
        }
        wire::Json entry = wire::Json::object();
        entry["key"] = tab.key.toStdString();
        entry["slot"] = tab.slot.toStdString();
        entry["slots"] = std::move(entries);
        out.push_back(std::move(entry));
    }
    return out;
}

QList<SavedTab> tabs_from_json(const wire::Json& value)
{
    QList<SavedTab> out;
    if (!value.is_array()) {
        return out;
    }
    for (const wire::Json& entry : value) {
        if (!entry.is_object()) {
            continue;
        }
        const auto entries = entry.find("slots");
        if (entries == entry.end() || !entries->is_array() || entries->empty()) {
            continue;
        }
        // A missing key or slot name comes out as empty text and does not reject the tab.
        SavedTab tab;
        tab.key = text_of(entry, "key");
        tab.slot = text_of(entry, "slot");
        for (const wire::Json& slot : *entries) {
            if (!slot.is_object()) {
                continue;
            }
            const QString kind = text_of(slot, "kind");
            // Other kinds, such as "form" or "accounts", are not restored and their entries are
            // dropped.
            if (kind == u"screener" || kind == u"home") {
                tab.entries.append({kind, std::nullopt});
            } else if (kind == u"strategy") {
                const QUuid sid = QUuid::fromString(text_of(slot, "sid"));
                // `QUuid::fromString` gives a null id for missing or malformed text, so such an
                // entry is skipped while its tab stays.
                if (!sid.isNull()) {
                    tab.entries.append({kind, sid});
                }
            }
        }
        out.append(std::move(tab));
    }
    return out;
}

}  // namespace qv::screens::main_window
