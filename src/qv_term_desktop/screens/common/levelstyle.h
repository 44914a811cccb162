#pragma once

// Per-level colour overrides and collapsed rows of a binding's levels panel, kept in the sections
// "level_style" and "level_collapsed" of the per-user "layout.json". A level is named by its slot
// "<binding id>:<side>:<index>"; without a binding id (none, or the null id) there is no slot and nothing is read or
// stored. Every call reads the file afresh.

#include "qv_term_desktop/kit/widgets/swatch.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace qv::screens::common {

using LevelStyle = Swatch;

// The slot text (the id lower-case and hyphenated), empty without a binding id.
QString slot(const std::optional<QUuid>& binding, const QString& side, int index);

std::optional<Swatch> override(const std::optional<QUuid>& binding, const QString& side, int index);
// The stored swatch, else the default colour at full opacity.
Swatch resolve(const std::optional<QUuid>& binding, const QString& side, int index, const QString& fallback);
// Stores the swatch under the slot, or removes the slot's entry for none. Returns whether the
// file was written (true without a binding id, where nothing needs writing); a failed write
// stays in effect for this process and is written again with the next save.
bool save(const std::optional<QUuid>& binding, const QString& side, int index, const std::optional<Swatch>& swatch);

// True only when the slot's entry in "level_collapsed" is JSON true.
bool collapsed(const std::optional<QUuid>& binding, const QString& side, int index);
bool save_collapsed(const std::optional<QUuid>& binding, const QString& side, int index, bool flag);

}  // namespace qv::screens::common
