#pragma once

// End times that the services send (a freeze's `until`), read and shown in the account's offset.

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace qv::text {

// An end time from a value: a non-empty ISO 8601 text ("Z" = +00:00; no zone counts as UTC;
// fractions of a second allowed); anything else, and unreadable text, gives none.
std::optional<QDateTime> parse_until(const nlohmann::ordered_json& value);
std::optional<QDateTime> parse_until(QStringView text);
// A date-time is taken unchanged (one without zone counts as UTC); an invalid one gives none.
std::optional<QDateTime> parse_until(const QDateTime& value);

// The end time in the account's offset as "dd.MM.yyyy HH:mm".
QString until_text(const QDateTime& end);

}  // namespace qv::text
