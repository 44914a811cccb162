#pragma once

// The one Qt stylesheet of the whole application, built from a palette and the type and
// spacing scales. Widgets take their looks by class; special looks by object name or by the
// dynamic properties `error`, `picked` and `compact` (re-polish after changing one).

#include "qv_term_desktop/kit/design/tokens.h"

namespace qv::design {

inline constexpr const char* HEADER_FIELD = "headerField";
inline constexpr const char* CELL_FIELD = "cellField";
inline constexpr const char* PICKER_FIELD = "pickerField";
inline constexpr const char* POPUP_LIST = "popupList";
inline constexpr const char* COMPACT_FIELD = "compactField";
inline constexpr const char* PAGER_BUTTON = "pagerButton";
inline constexpr const char* FIELD_CAPTION = "fieldCaption";
inline constexpr const char* POPUP_BODY = "popupBody";
inline constexpr const char* SHELL_TAB_BAR = "shellTabBar";

// The whole application stylesheet for the palette; the same text for the same palette within
// one run (its glyph images are files of this run's temporary glyph folder).
QString build(const Palette& palette);

}  // namespace qv::design
