#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace qv::wire {

// ISO 8601 date and time as services send it: "2024-05-01T12:30:00", with optional seconds
// fraction (up to nanoseconds; kept to the millisecond), and "Z" or an offset "+03:00"/"+0300".
// A text without an offset is UTC, never local time; the offset it came with is kept.
std::optional<QDateTime> parse_datetime(std::string_view text);
// The form nearly every received time has, "2026-12-20T08:00:00.123456Z" (fraction and "Z"
// optional), as milliseconds since the epoch; false for any other form or value, which
// parse_datetime then judges. Readers of many times try it first and make the instant themselves.
bool utc_msecs(std::string_view text, std::int64_t& msecs) noexcept;
// The ISO text of an instant with milliseconds when they are not zero: "Z" for UTC, else the
// offset ("+03:00").
std::string format_datetime(const QDateTime& value);

// Hyphenated UUID text in either letter case ("8-4-4-4-12" hex digits); nothing else.
std::optional<QUuid> parse_uuid(std::string_view text);
// Lower-case hyphenated.
std::string format_uuid(const QUuid& value);

// An integer key written as text: optional minus sign and decimal digits, nothing else.
std::optional<std::int64_t> parse_int_key(std::string_view text) noexcept;

// Length of a text in code points (what users count as characters), not UTF-16 units.
qsizetype code_points(const QString& text);

// A value's printed form for logs: text in single quotes with quotes and controls escaped.
void append_quoted(std::string& out, std::string_view utf8);

}  // namespace qv::wire
