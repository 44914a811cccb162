#pragma once

#include "qv_term_contracts/settings.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/wire/model.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace qv::config {

// The idle times offered for the screen lock, in minutes.
inline constexpr std::array<int, 8> LOCK_IDLE_MINUTES = {5, 10, 15, 20, 30, 40, 60, 120};
inline constexpr int LOCK_IDLE_DEFAULT = 60;
// The profile id of the account settings while the terminal runs on a static token.
inline constexpr int STATIC_TOKEN_PROFILE = 0;

// The user's preferences on this computer ("prefs.json"); fields in the order they are written.
// Eleven of them are also the account's settings on the service (see account_settings_of).
struct DesktopPrefs {
    bool start_with_windows = false;
    bool minimize_to_tray_on_close = true;
    bool notify_level_app = true;
    bool notify_level_telegram = false;
    std::int64_t notify_level_throttle_min = 1;
    bool notify_liq_app = false;
    bool notify_liq_telegram = false;
    wire::Decimal liq_distance_pct = wire::Decimal(10);
    std::int64_t notify_liq_throttle_min = 5;
    bool notify_liq_done_app = true;
    bool notify_liq_done_telegram = false;
    bool notify_commission_app = false;
    bool notify_commission_telegram = false;
    wire::Decimal commission_low_usd = wire::Decimal(5);
    bool notify_screener_app = true;
    bool disarm_levels_on_exit = false;
    std::int64_t disarm_levels_after_sec = 60;
    bool show_avg_entry_spread = true;
    bool show_avg_exit_spread = true;
    QString language = QStringLiteral("en");
    QString theme = QStringLiteral("system");
    QString palette = QStringLiteral("ink");
    QString startup_view = QStringLiteral("home");
    QString new_tab_kind = QStringLiteral("screener");
    bool fullscreen = false;
    std::int64_t ui_scale = 100;
    QString reports_dir;
    QList<wire::Decimal> measure_lots_quote = {wire::Decimal(20), wire::Decimal(40), wire::Decimal(70),
                                               wire::Decimal(100), wire::Decimal(150)};
    std::optional<std::int64_t> account_settings_unsent;
    std::int64_t lock_idle_minutes = LOCK_IDLE_DEFAULT;

    static const wire::Schema<DesktopPrefs>& schema();
};

// A JsonStore on "prefs.json" in the per-user folder.
JsonStore prefs_store();

// Reads and validates the file; a missing or broken file, or one bad member, gives every field
// at its default (with one warning) and leaves the file as it is until the next save.
DesktopPrefs load_prefs(const JsonStore& store);
// Writes every field; file-system failures throw.
void save_prefs(const JsonStore& store, const DesktopPrefs& prefs);

// The file form of a record: every field in order, decimals as strings.
wire::Json prefs_to_json(const DesktopPrefs& prefs);

// The eleven account-synced fields as the service's settings record; throws
// wire::ValidationError when they break its rules (a lot not above 0, two equal lots).
contracts::ProfileSettingsView account_settings_of(const DesktopPrefs& prefs);
// A copy of `prefs` with the synced fields taken from `account` and nothing left unsent.
DesktopPrefs apply_account_settings(const DesktopPrefs& prefs, const contracts::ProfileSettingsView& account);

}  // namespace qv::config
