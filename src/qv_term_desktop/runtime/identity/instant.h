#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv::identity {

// An instant with microseconds and, when it has one, its UTC offset (QDateTime stops at
// milliseconds, and the signed texts carry microseconds).
struct Instant {
    std::int64_t unix_us = 0;
    std::optional<int> offset_s;  // null: a naive time, refused wherever a zone is needed

    static Instant now_utc();
    // A QDateTime in local time counts as naive; UTC, a fixed offset or a named zone carry one.
    static Instant from(const QDateTime& when);
};

// "2026-01-02T03:04:05+00:00", with ".000007" before the offset when the microsecond is not
// zero. Throws std::invalid_argument for a naive instant.
QString iso_text(const Instant& at);

// Strict ISO 8601 date-time that must carry a zone: "YYYY-MM-DD", "T" or a blank,
// "HH:MM[:SS[.fraction]]", then "Z" or an offset "+HH:MM" / "+HHMM". Null otherwise.
std::optional<QDateTime> parse_zoned_time(const QString& text);

}  // namespace qv::identity
