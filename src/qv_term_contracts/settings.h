#pragma once

// The account-wide settings kept by the core service, with their limits.

#include "qv_term_desktop/wire/model.h"

#include <QList>

#include <array>
#include <cstdint>
#include <string_view>

namespace qv::contracts {

// Notification throttles, minutes.
inline constexpr int THROTTLE_MIN_MINUTES = 1;
inline constexpr int THROTTLE_MAX_MINUTES = 60;
// Delay before levels are disarmed, seconds.
inline constexpr int DISARM_MIN_SECONDS = 5;
inline constexpr int DISARM_MAX_SECONDS = 86400;
// Measurement lots in quote currency offered until the user sets their own.
inline constexpr std::array<int, 5> DEFAULT_MEASURE_LOTS_QUOTE = {20, 40, 70, 100, 150};
inline constexpr int MAX_MEASURE_LOTS = 10;

// Measurement lots, of the settings and of a binding, are distinct sizes above zero: every lot
// above 0 first ("measure_lots_positive"), then no two equal by value, 20 and 20.0 being one lot
// ("measure_lots_unique"). Throws ValidationError with the path `field`, the list's own key.
void check_measure_lots(const QList<wire::Decimal>& lots, std::string_view field);

// The account-wide settings (GET and PUT of the profile settings).
//
// Older services and records name the exit rule by its opposite, `keep_levels_after_exit`: a
// record without `disarm_levels_on_exit` that holds it as a boolean is read as its negation,
// and every written record carries it (derived) after the other fields. Measurement lots are
// checked after the fields (check_measure_lots).
struct ProfileSettingsView {
    bool disarm_levels_on_exit = false;
    std::int64_t disarm_levels_after_sec = 60;
    bool notify_level_telegram = false;
    bool notify_liq_telegram = false;
    bool notify_liq_done_telegram = false;
    wire::Decimal liq_distance_pct = wire::Decimal(10);
    std::int64_t notify_level_throttle_min = 1;
    std::int64_t notify_liq_throttle_min = 5;
    bool notify_commission_telegram = false;
    wire::Decimal commission_low_usd = wire::Decimal(5);
    QList<wire::Decimal> measure_lots_quote = default_measure_lots();

    // The older key's value: the negation of `disarm_levels_on_exit`.
    bool keep_levels_after_exit() const noexcept { return !disarm_levels_on_exit; }

    static QList<wire::Decimal> default_measure_lots();
    static const wire::Schema<ProfileSettingsView>& schema();
};

}  // namespace qv::contracts

// Reading applies the older key before the fields are validated; writing appends the derived
// key. Everything else is the schema's.
template <>
struct qv::wire::Codec<qv::contracts::ProfileSettingsView> {
    using M = qv::contracts::ProfileSettingsView;
    static void read(od::value& v, M& out, unsigned flags);
    static Json write(const M& v);
    static void print(const M& v, std::string& out) { M::schema().print(v, out); }
    static void check(const M&, const Constraint&) {}
    static void check_nested(const M& v) { M::schema().check(v); }
};
