#pragma once

// Every item data role the kit and the screens store beside an item's text, in one place, so
// that no two roles can share a number.

#include <Qt>

namespace qv::widgets {

enum ItemRole : int {
    BRAND_CODE_ROLE = Qt::UserRole + 7,   // exchange code of a brand-icon cell
    BRAND_LINES_ROLE = Qt::UserRole + 8,  // exchange codes, one per line
    LEGS_ROLE = Qt::UserRole + 9,         // leg lines of a leg-lines column
    SHARE_ROLE = Qt::UserRole + 10,       // share flag of a share column
    ICON_FLAG_ROLE = Qt::UserRole + 11,   // icon flag of an icon column
    ROW_KEY_ROLE = Qt::UserRole + 12,     // the stable key of the record a model row shows
    LINE_KIND_ROLE = Qt::UserRole + 13,   // what kind of line a model row is (the model's enum)
    MARKED_ROLE = Qt::UserRole + 14,      // a vertical header section drawn with a band
};

}  // namespace qv::widgets
