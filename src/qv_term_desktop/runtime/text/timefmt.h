#pragma once

#include "qv_term_desktop/runtime/process/listeners.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

// The account's UTC offset and the display of instants in it. Wall-clock date-times "without a
// zone" are held as QDateTime in Qt::UTC so that no rule of the computer's zone ever touches
// them: read their date() and time(). The computer's zone is never consulted.
namespace qv::text {

// The accepted offsets, minutes east of UTC (UTC−12:00 .. UTC+14:00).
inline constexpr int MIN_OFFSET = -720;
inline constexpr int MAX_OFFSET = 840;

// The offsets offered for choice: whole hours from +12 down to −12.
inline constexpr std::array<int, 25> TIMEZONES = [] {
    std::array<int, 25> zones{};
    for (int i = 0; i < 25; ++i) {
        zones[std::size_t(i)] = 720 - 60 * i;
    }
    return zones;
}();

// Sets the account's offset; a value outside the accepted range, or none, unsets it. A change
// calls every listener once.
void set_user_timezone(std::optional<int> minutes);
std::optional<int> user_timezone();
// Registers a listener of offset changes; with `bound`, it is dropped once that object is gone.
process::Listeners::Unsubscribe subscribe(process::Listeners::Listener listener, const QObject* bound = nullptr);
// Unsets the offset and drops every listener, without calling any.
void reset();

// "UTC", "UTC+3", "UTC−5" (U+2212), "UTC+5:30".
QString zone_label(std::optional<int> minutes);

// The instant as a wall-clock reading in the account's offset; a date-time without a zone
// (Qt::LocalTime) counts as UTC. With no offset set, the date-time's own wall-clock reading.
QDateTime to_user_tz(const QDateTime& value);
// Milliseconds since the epoch, read as a UTC moment, through to_user_tz.
QDateTime from_ms(qint64 ms);

// Calls `apply` after each change of the account's offset (not at once) while `owner` lives.
process::Listeners::Unsubscribe watch_timezone(QObject* owner, process::Listeners::Listener apply);

}  // namespace qv::text
