#pragma once

// What one screener tab keeps in "view_state.json": top-level keys "screener.<tab>.<name>"
// ("screener.<name>" for the untabbed view), read from the whole file at every read, with the
// first tab falling back to the untabbed keys, and the tables keyed by the screener profile.

#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/wire/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qv::screens::screener {

inline constexpr const char* LIST_SCAN = "scan";
inline constexpr const char* LIST_FAVORITES = "favorites";
inline constexpr const char* LIST_ALERTS = "alerts";
inline constexpr const char* LIST_BLACKLIST = "blacklist";
extern const QStringList LISTS;
extern const QStringList MODES;

inline constexpr int DEFAULT_SECONDS = 30;
inline constexpr int MIN_SECONDS = 10;
inline constexpr int MAX_SECONDS = 600;
inline constexpr int DEFAULT_PER_PAGE = 50;
inline constexpr int MAX_ROWS = 100;
inline constexpr int CURTAIN_DEFAULT_H = 380;

QString setting_key(const QString& tab, const QString& name);

class ViewState {
public:
    ViewState(const config::JsonStore& store, QString tab) : store_(store), tab_(std::move(tab)) {}

    // The stored value; tab "t1" falls back to the untabbed key.
    std::optional<wire::Json> value(const QString& name, bool fallback = true) const;
    void write(const QString& name, const wire::Json& value) const;

    QString mode() const;
    QString list() const;
    bool auto_refresh() const;
    int refresh_seconds() const;
    int per_page() const;

    // The profile tables "template" and "processors".
    std::optional<std::int64_t> template_of(const QString& profile) const;
    void remember_template(const QString& profile, std::int64_t id) const;
    // The stored value for the profile and mode; none when absent.
    std::optional<wire::Json> processors_of(const QString& profile, const QString& mode) const;
    void remember_processors(const QString& profile, const QString& mode, const QList<std::int64_t>& ids) const;

private:
    wire::Json table(const QString& name) const;

    const config::JsonStore& store_;
    QString tab_;
};

// A whole number from a stored value: a number truncated toward zero, a text spelling a whole
// number, else the default; then clamped.
int whole_setting(const std::optional<wire::Json>& value, int fallback, int lo, int hi);
// False for a stored false, null, 0, empty text, list or object; true for anything else and
// when nothing is stored.
bool truthy_setting(const std::optional<wire::Json>& value);

// Removes every key of the tab; writes only when one was removed. True when it wrote.
bool forget_state(const config::JsonStore& store, const QString& tab);

}  // namespace qv::screens::screener
