#pragma once

// The display form of a profile's name: each part cleaned of controls and bidirectional marks,
// blanks collapsed and cut to a length that fits the places that show it.

#include <QString>

#include <optional>

namespace qv::signin {

inline constexpr int MAX_PART_LEN = 22;

// One name part cleaned: bidirectional controls dropped, other control characters as blanks,
// white space collapsed and trimmed, longer than MAX_PART_LEN cut with "…".
QString clean_name_part(const std::optional<QString>& part);

// The cleaned first and last name that are not empty, joined by `separator`; with neither, the
// cleaned uid; with none of them, `fallback`.
QString format_profile_name(const std::optional<QString>& first, const std::optional<QString>& last,
                            const QString& uid = {}, const QString& fallback = QStringLiteral("—"),
                            const QString& separator = QStringLiteral("\n"));

}  // namespace qv::signin
