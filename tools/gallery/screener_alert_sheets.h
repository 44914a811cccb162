#pragma once

// The screener's alert wizard (new, range with an error, edit), its alerts and blacklist pages
// with data, and the funding history dialog, as the gallery renders them.

#include "security_sheets.h"

#include <utility>
#include <vector>

namespace qv::gallery {

// Name and builder of every sheet of the screener's alerts, blacklist and history.
std::vector<std::pair<const char*, SheetBuilder>> screener_alert_sheets();

}  // namespace qv::gallery
