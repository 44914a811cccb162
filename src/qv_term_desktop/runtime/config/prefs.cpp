/*
 * Loads, checks and saves the user's preferences, and copies the part shared with the account to
 * and from the service's record. The schema ties each record field to its JSON name and limits,
 * and both parsing and writing go through it. Loading never fails for bad content: a violation is
 * logged and the defaults are returned. The account functions work on copies and touch no file, so
 * a caller who wants to keep the result must save it.
 */
#include "qv_term_desktop/runtime/config/prefs.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/paths.h"

#include <algorithm>

namespace qv::config {
namespace {

// The match is exact, so "EN" is refused where "en" is allowed. On failure the permitted values
// are joined into one text, such as 'en', 'ru', which goes into both the message and the error's
// parameters.
void require_one_of(const QString& value, std::initializer_list<const char*> allowed, const char* field)
{
    for (const char* a : allowed) {
        if (value == QLatin1String(a)) {
            return;
        }
    }
    std::string list;
    for (const char* a : allowed) {
        list += list.empty() ? "" : ", ";
        list += '\'';
        list += a;
        list += '\'';
    }
    throw wire::ValidationError(field, "enum", "should be one of " + list, {{"allowed", list}});
}

// Holds the rules that the schema's field limits do not express. The first broken rule throws, so
// one error is reported even when several fields are wrong.
void check_prefs(const DesktopPrefs& p)
{
    require_one_of(p.language, {"en", "ru"}, "language");
    require_one_of(p.theme, {"system", "dark", "light"}, "theme");
    require_one_of(p.startup_view, {"home", "screener", "restore_tabs"}, "startup_view");
    require_one_of(p.new_tab_kind, {"screener", "trade"}, "new_tab_kind");
    // Together with the schema's range of 70 to 150 this leaves 70, 80 and so on up to 150; 75 is
    // in range but fails here.
    if (p.ui_scale % 10 != 0) {
        throw wire::ValidationError("ui_scale", "multiple_of", "should be a multiple of 10", {{"limit", "10"}});
    }
}

// The type test comes first because get would throw on a string and cut a fraction: 30 is
// accepted, while 30.0, "30" and 45 are not.
bool offered_idle_time(const wire::Json& value)
{
    if (!value.is_number_integer()) {
        return false;
    }
    const auto minutes = value.get<std::int64_t>();
    return std::find(LOCK_IDLE_MINUTES.begin(), LOCK_IDLE_MINUTES.end(), minutes) != LOCK_IDLE_MINUTES.end();
}

}  // namespace

// The schema is built on the first call and shared afterwards. A new preference needs a field
// entry here as well as a struct member; without it the value would be neither read nor written.
const wire::Schema<DesktopPrefs>& DesktopPrefs::schema()
{
    using P = DesktopPrefs;
    using namespace wire;
    static const Schema<P> s = [] {
        Schema<P> made(
            "DesktopPrefs", field("start_with_windows", &P::start_with_windows),
            field("minimize_to_tray_on_close", &P::minimize_to_tray_on_close),
            field("notify_level_app", &P::notify_level_app), field("notify_level_telegram", &P::notify_level_telegram),
            field("notify_level_throttle_min", &P::notify_level_throttle_min, OPTIONAL, ge(1), le(60)),
            field("notify_liq_app", &P::notify_liq_app), field("notify_liq_telegram", &P::notify_liq_telegram),
            field("liq_distance_pct", &P::liq_distance_pct, OPTIONAL, gt(0)),
            field("notify_liq_throttle_min", &P::notify_liq_throttle_min, OPTIONAL, ge(1), le(60)),
            field("notify_liq_done_app", &P::notify_liq_done_app),
            field("notify_liq_done_telegram", &P::notify_liq_done_telegram),
            field("notify_commission_app", &P::notify_commission_app),
            field("notify_commission_telegram", &P::notify_commission_telegram),
            field("commission_low_usd", &P::commission_low_usd, OPTIONAL, gt(0)),
            field("notify_screener_app", &P::notify_screener_app),
            field("disarm_levels_on_exit", &P::disarm_levels_on_exit),
            field("disarm_levels_after_sec", &P::disarm_levels_after_sec, OPTIONAL, ge(5), le(86400)),
            field("show_avg_entry_spread", &P::show_avg_entry_spread),
            field("show_avg_exit_spread", &P::show_avg_exit_spread), field("language", &P::language),
            field("theme", &P::theme), field("palette", &P::palette), field("startup_view", &P::startup_view),
            field("new_tab_kind", &P::new_tab_kind), field("fullscreen", &P::fullscreen),
            field("ui_scale", &P::ui_scale, OPTIONAL, ge(70), le(150)), field("reports_dir", &P::reports_dir),
            field("measure_lots_quote", &P::measure_lots_quote, OPTIONAL, max_len(10)),
            field("account_settings_unsent", &P::account_settings_unsent),
            field("lock_idle_minutes", &P::lock_idle_minutes));
        // The hook looks at the record as a whole, so rules on a field's text or step belong in
        // check_prefs and plain ranges stay with the field.
        made.after(check_prefs);
        return made;
    }();
    return s;
}

JsonStore prefs_store()
{
    return JsonStore(config_dir() + QStringLiteral("/prefs.json"));
}

DesktopPrefs load_prefs(const JsonStore& store)
{
    wire::Json data = store.load();
    // Counted before the idle time is filled in below, so the warning tells how many members the
    // file itself had.
    const std::size_t members = data.size();
    // An idle time that is not one of those offered reads as the default before anything else
    // is checked, so it never resets the other preferences.
    if (!data.contains("lock_idle_minutes") || !offered_idle_time(data["lock_idle_minutes"])) {
        // A stored 45 is replaced by 60 here, in the working copy only; the file keeps 45 until
        // the next save.
        data["lock_idle_minutes"] = LOCK_IDLE_DEFAULT;
    }
    try {
        return wire::parse_tree<DesktopPrefs>(data);
    } catch (const wire::ValidationError& e) {
        qv::log::get("qv_term_desktop.config.prefs")
            ->warn("Настройки в {} не прошли проверку (полей в файле: {}, ошибок: 1: {}); используются значения по "
                   "умолчанию",
                   store.path().toStdString(), members, e.what());
        // A fresh record is returned, not a partly parsed one, so a single wrong theme also puts
        // the language and the other fields back to their defaults.
        return DesktopPrefs{};
    }
}

// This replaces the whole file and does not merge, so members that the record does not know are
// gone afterwards.
void save_prefs(const JsonStore& store, const DesktopPrefs& prefs)
{
    store.save(prefs_to_json(prefs));
}

wire::Json prefs_to_json(const DesktopPrefs& prefs)
{
    return wire::to_json(prefs);
}

}  // namespace qv::config

namespace qv::config {

// The copied fields must match those in apply_account_settings; a field added to one side only
// would be sent but never taken back, or the reverse. The preferences for notices in the app stay
// on this computer.
contracts::ProfileSettingsView account_settings_of(const DesktopPrefs& prefs)
{
    contracts::ProfileSettingsView acc;
    acc.disarm_levels_on_exit = prefs.disarm_levels_on_exit;
    acc.disarm_levels_after_sec = prefs.disarm_levels_after_sec;
    acc.notify_level_telegram = prefs.notify_level_telegram;
    acc.notify_liq_telegram = prefs.notify_liq_telegram;
    acc.notify_liq_done_telegram = prefs.notify_liq_done_telegram;
    acc.liq_distance_pct = prefs.liq_distance_pct;
    acc.notify_level_throttle_min = prefs.notify_level_throttle_min;
    acc.notify_liq_throttle_min = prefs.notify_liq_throttle_min;
    acc.notify_commission_telegram = prefs.notify_commission_telegram;
    acc.commission_low_usd = prefs.commission_low_usd;
    acc.measure_lots_quote = prefs.measure_lots_quote;
    // The preferences' own schema only limits how many lots there are, so a list such as 20, 20
    // can load from the file and is refused here, with an exception the caller must expect.
    return wire::checked(std::move(acc));
}

DesktopPrefs apply_account_settings(const DesktopPrefs& prefs, const contracts::ProfileSettingsView& account)
{
    DesktopPrefs out = prefs;
    out.disarm_levels_on_exit = account.disarm_levels_on_exit;
    out.disarm_levels_after_sec = account.disarm_levels_after_sec;
    out.notify_level_telegram = account.notify_level_telegram;
    out.notify_liq_telegram = account.notify_liq_telegram;
    out.notify_liq_done_telegram = account.notify_liq_done_telegram;
    out.liq_distance_pct = account.liq_distance_pct;
    out.notify_level_throttle_min = account.notify_level_throttle_min;
    out.notify_liq_throttle_min = account.notify_liq_throttle_min;
    out.notify_commission_telegram = account.notify_commission_telegram;
    out.commission_low_usd = account.commission_low_usd;
    out.measure_lots_quote = account.measure_lots_quote;
    // The synced fields now hold the account's values, so no local change is left waiting to be
    // sent.
    out.account_settings_unsent.reset();
    return out;
}

}  // namespace qv::config
