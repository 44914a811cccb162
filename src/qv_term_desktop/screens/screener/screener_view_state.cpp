/*
 * Reads and writes one tab's view settings in a JSON store and turns whatever is stored into
 * values the view can use. The getters go through value(), which loads the store at every call, so
 * no cached copy can go stale. A value of the wrong type gives a default, and a number outside its
 * range is clamped. The profile tables are changed by reading the whole table, replacing one entry
 * and writing the table back.
 */
#include "qv_term_desktop/screens/screener/screener_view_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::screens::screener {

// The first entry doubles as the default of ViewState::list(), so the order matters.
const QStringList LISTS = {QString::fromLatin1(LIST_SCAN), QString::fromLatin1(LIST_FAVORITES),
                           QString::fromLatin1(LIST_ALERTS), QString::fromLatin1(LIST_BLACKLIST)};
// The first entry is the default of ViewState::mode().
const QStringList MODES = {QStringLiteral("price_spread"), QStringLiteral("funding_rate"),
                           QStringLiteral("funding_expiry")};

// Tab "t1" and name "mode" give "screener.t1.mode"; an empty tab gives "screener.mode".
QString setting_key(const QString& tab, const QString& name)
{
    return tab.isEmpty() ? QStringLiteral("screener.") + name : QStringLiteral("screener.%1.%2").arg(tab, name);
}

// The tab's own key wins even if it holds null. With just "screener.mode" stored, tab "t1" reads
// it while "t2" gets nothing. A store whose root is not an object counts as empty.
std::optional<wire::Json> ViewState::value(const QString& name, bool fallback) const
{
    const wire::Json data = store_.load();
    if (!data.is_object()) return std::nullopt;
    const auto find = [&](const QString& key) -> std::optional<wire::Json> {
        const auto it = data.find(key.toStdString());
        if (it == data.end()) return std::nullopt;
        return *it;
    };
    if (auto found = find(setting_key(tab_, name))) return found;
    if (fallback && tab_ == u"t1") return find(setting_key({}, name));
    return std::nullopt;
}

// Writes to the tab's own key and leaves the untabbed one alone, so the first write from "t1" ends
// its fallback for that name.
void ViewState::write(const QString& name, const wire::Json& value) const
{
    wire::Json patch = wire::Json::object();
    patch[setting_key(tab_, name).toStdString()] = value;
    store_.update(patch);
}

// A missing, non-text or unknown mode becomes the first of MODES, so callers can rely on a known
// one.
QString ViewState::mode() const
{
    const auto v = value(QStringLiteral("mode"));
    const QString mode = v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
    return MODES.contains(mode) ? mode : MODES.first();
}

QString ViewState::list() const
{
    const auto v = value(QStringLiteral("list"));
    const QString list = v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
    return LISTS.contains(list) ? list : LISTS.first();
}

// On when nothing is stored, as truthy_setting() returns true for that.
bool ViewState::auto_refresh() const
{
    return truthy_setting(value(QStringLiteral("auto_refresh")));
}

// A stored 5 gives 10, 900 gives 600, and an unreadable value gives 30.
int ViewState::refresh_seconds() const
{
    return whole_setting(value(QStringLiteral("refresh_seconds")), DEFAULT_SECONDS, MIN_SECONDS, MAX_SECONDS);
}

int ViewState::per_page() const
{
    return whole_setting(value(QStringLiteral("per_page")), DEFAULT_PER_PAGE, 1, MAX_ROWS);
}

// Returns an object in every case, so callers can search it or add to it without testing. For "t1"
// the untabbed table may come back; the next remember call then copies it under the tab's own key.
wire::Json ViewState::table(const QString& name) const
{
    const auto v = value(name);
    return v && v->is_object() ? *v : wire::Json::object();
}

// An id stored as anything but an integer counts as absent.
std::optional<std::int64_t> ViewState::template_of(const QString& profile) const
{
    const wire::Json t = table(QStringLiteral("template"));
    const auto it = t.find(profile.toStdString());
    if (it == t.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

void ViewState::remember_template(const QString& profile, std::int64_t id) const
{
    wire::Json t = table(QStringLiteral("template"));
    t[profile.toStdString()] = id;
    write(QStringLiteral("template"), t);
}

std::optional<wire::Json> ViewState::processors_of(const QString& profile, const QString& mode) const
{
    const wire::Json t = table(QStringLiteral("processors"));
    const auto it = t.find(profile.toStdString());
    if (it == t.end() || !it->is_object()) return std::nullopt;
    const auto m = it->find(mode.toStdString());
    if (m == it->end()) return std::nullopt;
    return *m;
}

// Replaces the list of one mode and keeps the profile's other modes. An empty selection is stored
// as an empty array, which processors_of() tells apart from no entry.
void ViewState::remember_processors(const QString& profile, const QString& mode, const QList<std::int64_t>& ids) const
{
    wire::Json t = table(QStringLiteral("processors"));
    // A reference into t, so the changes below land in the table that is written. A new profile
    // starts as null and is made an object first.
    wire::Json& entry = t[profile.toStdString()];
    if (!entry.is_object()) entry = wire::Json::object();
    wire::Json list = wire::Json::array();
    for (std::int64_t id : ids) list.push_back(id);
    entry[mode.toStdString()] = list;
    write(QStringLiteral("processors"), t);
}

// With limits 10 to 600, 45.9 and " 45 " both give 45, while "45.5" and true give the fallback.
// The fallback is clamped too.
int whole_setting(const std::optional<wire::Json>& value, int fallback, int lo, int hi)
{
    std::optional<double> n;
    if (value && value->is_number_integer()) {
        n = double(std::clamp<std::int64_t>(value->get<std::int64_t>(), std::numeric_limits<int>::min(),
                                            std::numeric_limits<int>::max()));
    } else if (value && value->is_number_unsigned()) {
        n = double(std::min<std::uint64_t>(value->get<std::uint64_t>(), std::numeric_limits<int>::max()));
    } else if (value && value->is_number_float()) {
        const double d = value->get<double>();
        // The clamp comes before the cast to int, because converting a double outside the int
        // range is undefined. NaN and infinity leave n empty and so give the fallback.
        if (std::isfinite(d)) n = std::trunc(std::clamp(d, -1e9, 1e9));
    } else if (value && value->is_string()) {
        bool ok = false;
        const qlonglong parsed = QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) n = double(std::clamp<qlonglong>(parsed, -1000000000LL, 1000000000LL));
    }
    const int whole = n ? int(*n) : fallback;
    return std::clamp(whole, lo, hi);
}

// Text is judged by its length alone, so "0" and "false" count as true.
bool truthy_setting(const std::optional<wire::Json>& value)
{
    if (!value) return true;
    const wire::Json& v = *value;
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get<std::string>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

// An empty tab is refused, which leaves the untabbed keys alone.
bool forget_state(const config::JsonStore& store, const QString& tab)
{
    if (tab.isEmpty()) return false;
    wire::Json data = store.load();
    if (!data.is_object()) return false;
    // The closing dot keeps tabs apart: "screener.t1." does not match "screener.t10.mode".
    const std::string prefix = QStringLiteral("screener.%1.").arg(tab).toStdString();
    wire::Json kept = wire::Json::object();
    bool removed = false;
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (it.key().rfind(prefix, 0) == 0) {
            removed = true;
        } else {
            kept[it.key()] = it.value();
        }
    }
    // The object of kept keys is saved as a whole; without a match the store is not written.
    if (removed) store.save(kept);
    return removed;
}

}  // namespace qv::screens::screener
