#pragma once

// The widths a table's columns need to show what they hold: every line of a cell on one line
// (numbers never break), every word of a header whole, and the share of the rest of the width.

#include <QList>
#include <QMap>

#include <optional>

class QTableView;

namespace qv::widgets {

// A column whose text is wider than this wraps instead of widening the column further.
inline constexpr int CONTENT_CAP = 320;

// Per column: the larger of its floor, the widest word of its header and the widest line of its
// cells (with room for an icon), capped at CONTENT_CAP unless the floor is larger.
// Rows and columns of a block of cells, bounds included.
struct CellBlock {
    int top = 0;
    int left = 0;
    int bottom = -1;
    int right = -1;
    bool empty() const { return bottom < top || right < left; }
};

// Per column: the larger of its floor, the widest word of its header and the widest line of its
// cells (with room for an icon), capped at CONTENT_CAP unless the floor is larger. With `cells`,
// only the cells of those blocks are measured, and no header (floors are always counted).
QList<int> content_needs(const QTableView* table, const QMap<int, int>& floors = {},
                         const std::optional<QList<CellBlock>>& cells = std::nullopt);

// Widths of at least each need that fill `total` where they can: the columns whose need is below
// the equal share of what the wider columns leave all get that share (the last one takes the
// pixels the division leaves over); with needs adding up to more than `total`, the needs.
QList<int> share_width(int total, const QList<int>& needs);

}  // namespace qv::widgets
