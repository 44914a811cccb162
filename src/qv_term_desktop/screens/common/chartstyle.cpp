/*
 * Reads and writes the chart sections of the layout file through a cached copy of the whole file.
 * Getters take their section from the cache and fall back to defaults for what is absent or
 * invalid. Saves build a complete section, pass it to write_sections() and then reload the cache,
 * which also raises the revision. Sections that could not be written are kept per path in
 * pending(), and read_layout() lays them over the file, so a change shows even while the disk
 * refuses it. The state is static and has no locking here.
 */
#include "qv_term_desktop/screens/common/chartstyle.h"

#include "qv_term_contracts/chart.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/config/paths.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <exception>
#include <map>
#include <string>

namespace qv::screens::common {

namespace {

constexpr const char* STYLE_KEY = "chart_style";
constexpr const char* VIEW_KEY = "chart_view";

const qv::log::Module logger("qv_term_desktop.chartstyle");

// Sections whose last write failed, by file; they overlay the file until a write succeeds.
struct Pending {
    // A newer value for a key replaces the older one, so at most one pending value per section is
    // kept.
    std::map<QString, wire::Json> sections;   // path -> object of pending top-level keys
    std::map<QString, QSet<QString>> logged;  // path -> keys whose failure was logged
};

Pending& pending()
{
    static Pending state;
    return state;
}

// The layout as last read and the path it came from; a different current path makes it stale.
struct Cache {
    bool loaded = false;
    QString path;
    wire::Json data = wire::Json::object();
};

Cache& cache()
{
    static Cache c;
    return c;
}

int& revision_counter()
{
    static int n = 0;
    return n;
}

// Reads the file on first use and after a path change. Otherwise edits made to the file by others
// stay unseen until the next write_cached().
const wire::Json& cached_layout()
{
    Cache& c = cache();
    const QString path = layout_path();
    if (!c.loaded || c.path != path) {
        c.data = read_layout(path);
        c.path = path;
        c.loaded = true;
    }
    return c.data;
}

// Returns a copy, so callers can edit the result without touching the cache. A missing or
// non-object member comes back as an empty object, which spares them a type check.
wire::Json object_member(const wire::Json& parent, const std::string& key)
{
    if (!parent.is_object()) return wire::Json::object();
    const auto it = parent.find(key);
    if (it == parent.end() || !it->is_object()) return wire::Json::object();
    return *it;
}

// Walks down one key at a time, as in "band", "2", "upper". A missing key or a non-object on the
// way gives nullopt, which the callers turn into their default.
std::optional<Swatch> stored(const wire::Json& section, std::initializer_list<std::string> path)
{
    const wire::Json* node = &section;
    for (const std::string& key : path) {
        if (!node->is_object()) return std::nullopt;
        const auto it = node->find(key);
        if (it == node->end()) return std::nullopt;
        node = &*it;
    }
    return widgets::from_record(*node);
}

std::string role_key(QStringView role)
{
    return role.toString().toStdString();
}

// Writes one section, then reads the file back into the cache (with whatever stayed pending).
bool write_cached(const char* key, const wire::Json& section)
{
    const QString path = layout_path();
    wire::Json patch = wire::Json::object();
    patch[key] = section;
    const bool ok = write_sections(path, patch);
    // The cache is refreshed even after a failed write: read_layout() then returns the file with
    // the pending section on top, so getters see the new value.
    Cache& c = cache();
    c.data = read_layout(path);
    c.path = path;
    c.loaded = true;
    // Counted for failed writes too, because the change is in effect for this process either way.
    ++revision_counter();
    return ok;
}

// Saves one swatch by changing it inside a copy of the full style section. The section is replaced
// whole in the file, so starting from the current one is what preserves the other colours. The
// path must have at least one key.
bool save_at(std::initializer_list<std::string> path, const Swatch& swatch)
{
    wire::Json section = object_member(cached_layout(), STYLE_KEY);
    wire::Json* node = &section;
    const auto last = path.end() - 1;
    for (auto it = path.begin(); it != last; ++it) {
        // operator[] creates a missing level as null; that, or a stored value of another type, is
        // turned into an object so the walk can go on.
        wire::Json& child = (*node)[*it];
        if (!child.is_object()) child = wire::Json::object();
        node = &child;
    }
    (*node)[*last] = widgets::to_record(swatch);
    return write_cached(STYLE_KEY, section);
}

}  // namespace

QString line_default(QStringView role)
{
    return role == u"exit" ? QStringLiteral("#ef4444") : QStringLiteral("#8b5cf6");
}

int band_alpha_default(int step)
{
    static constexpr int alphas[] = {80, 65, 50, 40, 30};
    // Steps count from 1, so step 2 reads alphas[1], which is 65.
    return step >= 1 && step <= 5 ? alphas[step - 1] : 50;
}

// A section that is not an object is replaced by an empty one, so each lookup then falls back to
// its default.
Style::Style(wire::Json section) : section_(section.is_object() ? std::move(section) : wire::Json::object())
{}

Swatch Style::line(QStringView role) const
{
    return stored(section_, {"line", role_key(role)}).value_or(Swatch{line_default(role), 100});
}

Swatch Style::candle(QStringView role, bool rising, const QString& fallback) const
{
    return stored(section_, {"candle", role_key(role), rising ? "up" : "down"}).value_or(Swatch{fallback, 100});
}

Swatch Style::band(int step, bool upper, const QString& fallback) const
{
    // The step is stored as a text key, so this lookup and save_band() must spell it the same way.
    return stored(section_, {"band", std::to_string(step), upper ? "upper" : "lower"})
        .value_or(Swatch{fallback, band_alpha_default(step)});
}

// Copies the section on each call. Code that needs many colours can take one Style and query it;
// that snapshot does not follow later saves.
Style style()
{
    return Style(object_member(cached_layout(), STYLE_KEY));
}

Swatch line(QStringView role)
{
    return style().line(role);
}

Swatch candle(QStringView role, bool rising, const QString& fallback)
{
    return style().candle(role, rising, fallback);
}

Swatch band(int step, bool upper, const QString& fallback)
{
    return style().band(step, upper, fallback);
}

bool save_line(QStringView role, const Swatch& swatch)
{
    return save_at({"line", role_key(role)}, swatch);
}

bool save_candle(QStringView role, bool rising, const Swatch& swatch)
{
    return save_at({"candle", role_key(role), rising ? "up" : "down"}, swatch);
}

bool save_band(int step, bool upper, const Swatch& swatch)
{
    return save_at({"band", std::to_string(step), upper ? "upper" : "lower"}, swatch);
}

ViewPrefs view()
{
    const wire::Json section = object_member(cached_layout(), VIEW_KEY);
    ViewPrefs prefs;
    if (const auto tf = section.find("tf"); tf != section.end() && tf->is_number_integer()) {
        const auto& frames = qv::contracts::TIMEFRAMES_MIN;
        // An unsigned value is capped before the cast, so a huge number cannot wrap round to a
        // negative or small one and pass for a timeframe.
        const std::int64_t minutes =
            tf->is_number_unsigned()
                ? static_cast<std::int64_t>(std::min<std::uint64_t>(tf->get<std::uint64_t>(), 1u << 30))
                : tf->get<std::int64_t>();
        if (std::find(frames.begin(), frames.end(), minutes) != frames.end()) prefs.tf = static_cast<int>(minutes);
    }
    // Leaves the default in place unless the stored value is a string from the allowed list.
    auto text_in = [&](const char* key, const QStringList& allowed, QString& out) {
        const auto it = section.find(key);
        if (it == section.end() || !it->is_string()) return;
        const QString value = QString::fromStdString(it->get<std::string>());
        if (allowed.contains(value)) out = value;
    };
    text_in("kind", KINDS, prefs.kind);
    text_in("show", SHOWS, prefs.show);
    // The members are checked one by one, so their combination still has to be checked: a stored
    // "combined" beside an invalid kind falls back to candles and thus becomes "both".
    return normalized(prefs);
}

ViewPrefs normalized(const ViewPrefs& prefs)
{
    if (prefs.show == u"combined" && prefs.kind != u"line") {
        ViewPrefs out = prefs;
        out.show = QStringLiteral("both");
        return out;
    }
    return prefs;
}

bool save_view(const ViewPrefs& prefs)
{
    const ViewPrefs p = normalized(prefs);
    // Built from scratch, unlike the style section: the three members are all that the view
    // section keeps.
    wire::Json section = wire::Json::object();
    section["tf"] = p.tf;
    section["kind"] = p.kind.toStdString();
    section["show"] = p.show.toStdString();
    return write_cached(VIEW_KEY, section);
}

int revision()
{
    return revision_counter();
}

QString layout_path()
{
    return QDir(config::config_dir()).filePath(QStringLiteral("layout.json"));
}

wire::Json read_layout(const QString& path)
{
    wire::Json data = config::JsonStore(path).load();
    const auto it = pending().sections.find(path);
    if (it != pending().sections.end()) {
        // Pending values win over the file, since they are newer than what this process last
        // managed to write.
        for (const auto& [key, value] : it->second.items()) data[key] = value;
    }
    return data;
}

bool write_sections(const QString& path, const wire::Json& sections)
{
    Pending& state = pending();
    wire::Json patch = wire::Json::object();
    // Pending sections go in first and the new ones over them, so for the same key the latest
    // value wins. If "chart_style" failed earlier and "chart_view" is saved now, one successful
    // update writes both.
    if (const auto it = state.sections.find(path); it != state.sections.end()) patch = it->second;
    for (const auto& [key, value] : sections.items()) patch[key] = value;
    try {
        config::JsonStore(path).update(patch);
    } catch (const std::exception& e) {
        QSet<QString>& logged = state.logged[path];
        // Only the sections of this call are considered for logging; those merely carried along
        // had their failure logged when they were first saved.
        for (const auto& [key, value] : sections.items()) {
            const QString name = QString::fromStdString(key);
            if (logged.contains(name)) continue;
            logged.insert(name);
            logger()->error("Не удалось сохранить раздел {} в {}: {}; изменение действует до выхода "
                            "и будет записано при следующем сохранении",
                            key, path.toStdString(), e.what());
        }
        // The merged patch is stored, not just the new sections, so earlier failures are carried
        // on to the next attempt.
        state.sections[path] = patch;
        return false;
    }
    // Success covers the pending sections too, as they were part of the patch. Clearing the logged
    // keys lets a later failure be reported again.
    state.sections.erase(path);
    state.logged.erase(path);
    return true;
}

}  // namespace qv::screens::common
