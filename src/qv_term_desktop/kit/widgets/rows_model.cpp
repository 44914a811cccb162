/*
 * Holds the rows of a live table and tells the views only what differs. set_rows compares a new
 * set of rows with the one held, stores and announces the rows that changed, then grows or shrinks
 * the list at its end; set_cell does the same for one role of one cell. Views read back through
 * data, which goes through cell, so a missing cell reads as an empty one. Each value is stored
 * before its signal goes out, since a view may read it while handling that signal.
 */
#include "qv_term_desktop/kit/widgets/rows_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QVarLengthArray>

#include <algorithm>

namespace qv::widgets {

namespace {

// One shared empty cell, so that cell() can return a reference even where nothing is stored.
const Cell& empty_cell()
{
    static const Cell cell;
    return cell;
}

}  // namespace

// Keeps at most one entry per role. Equality compares the entries in list order, so cells meant to
// be equal must get their roles in the same order.
Cell& Cell::set(int role, QVariant value)
{
    const auto it = std::find_if(roles.begin(), roles.end(), [role](const auto& r) { return r.first == role; });
    if (!value.isValid()) {
        if (it != roles.end()) roles.erase(it);
    } else if (it != roles.end()) {
        it->second = std::move(value);
    } else {
        roles.append({role, std::move(value)});
    }
    return *this;
}

QVariant Cell::get(int role) const
{
    for (const auto& [r, value] : roles) {
        if (r == role) return value;
    }
    return {};
}

Cell& Cell::foreground(const std::optional<QString>& color, bool bold)
{
    set(Qt::ForegroundRole, color ? QVariant(QBrush(QColor(*color))) : QVariant());
    if (bold) {
        // Only the weight is set on this font, so a view that resolves it against its own keeps
        // its family and size.
        QFont font;
        font.setBold(true);
        set(Qt::FontRole, font);
    } else {
        set(Qt::FontRole, QVariant());
    }
    return *this;
}

CellRow cell_row(const QStringList& texts)
{
    CellRow row;
    row.reserve(texts.size());
    for (const QString& text : texts) row.append(Cell(text));
    return row;
}

// The tips are sized from headers_, not from the parameter, which has been moved from by then;
// this needs headers_ to be declared before header_tips_.
RowsModel::RowsModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)), header_tips_(headers_.size())
{}

int RowsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int RowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(headers_.size());
}

const Cell& RowsModel::cell(int row, int col) const
{
    if (row < 0 || row >= rows_.size() || col < 0) return empty_cell();
    const CellRow& cells = rows_[row];
    return col < cells.size() ? cells[col] : empty_cell();
}

QVariant RowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const Cell& c = cell(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        return c.text;
    // Alignment is answered before the cell is asked, so one stored among a cell's roles is not
    // used.
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    default:
        return c.get(role);
    }
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) return headers_[section];
    if (role == Qt::ToolTipRole && !header_tips_[section].isEmpty()) return header_tips_[section];
    return {};
}

void RowsModel::set_header(int col, const QString& text, const QString& tip)
{
    if (col < 0 || col >= headers_.size()) return;
    if (headers_[col] == text && header_tips_[col] == tip) return;
    headers_[col] = text;
    header_tips_[col] = tip;
    emit headerDataChanged(Qt::Horizontal, col, col);
}

void RowsModel::set_headers(const QStringList& headers)
{
    // Surplus texts are ignored and columns without a new text keep theirs. The current tip is
    // passed along because set_header would otherwise clear it.
    for (int c = 0; c < std::min(headers.size(), headers_.size()); ++c) set_header(c, headers[c], header_tips_[c]);
}

void RowsModel::announce(int row, int first, int last)
{
    // No roles are named, which Qt takes to mean that any of them may have changed.
    emit dataChanged(index(row, first), index(row, last));
}

RowsDelta RowsModel::set_rows(QList<CellRow> rows)
{
    RowsDelta delta;
    const int old_count = int(rows_.size());
    const int new_count = int(rows.size());
    const int columns = int(headers_.size());
    const int common = std::min(old_count, new_count);
    for (int r = 0; r < common; ++r) {
        CellRow& now = rows[r];
        CellRow& shown = rows_[r];
        // A row handed on unchanged (as a cache keeps it) is the very row shown.
        if (now.isSharedWith(shown)) continue;
        // Read through const references: the non-const operator[] of QList would copy a row that a
        // cache still shares.
        const CellRow& was_row = shown;
        const CellRow& is_row = now;
        // Columns past the headers are not compared, so a difference there alone does not replace
        // the row.
        const int n = std::min(columns, int(std::max(now.size(), shown.size())));
        // Inclusive column ranges. Changes in columns 1, 2 and 5 give {1, 2} and {5, 5}, thus two
        // signals.
        QVarLengthArray<std::pair<int, int>, 8> runs;
        int run = -1;
        for (int c = 0; c < n; ++c) {
            const Cell& was = c < was_row.size() ? was_row[c] : empty_cell();
            const Cell& is = c < is_row.size() ? is_row[c] : empty_cell();
            if (!(was == is)) {
                if (run < 0) run = c;
            } else if (run >= 0) {
                runs.append({run, c - 1});
                run = -1;
            }
        }
        if (run >= 0) runs.append({run, n - 1});
        if (runs.isEmpty()) continue;
        shown = std::move(now);  // before the views are told: they read the new values
        for (const auto& [first, last] : runs) announce(r, first, last);
        delta.changed.append(r);
    }
    if (new_count < old_count) {
        delta.resized = true;
        // The range is given in old row numbers, before the erase: going from 5 rows to 3 removes
        // 3..4.
        beginRemoveRows({}, new_count, old_count - 1);
        rows_.erase(rows_.begin() + new_count, rows_.end());
        endRemoveRows();
    } else if (new_count > old_count) {
        delta.resized = true;
        beginInsertRows({}, old_count, new_count - 1);
        for (int r = old_count; r < new_count; ++r) rows_.append(std::move(rows[r]));
        endInsertRows();
        // Added rows follow the changed common ones, which keeps the list ascending.
        for (int r = old_count; r < new_count; ++r) delta.changed.append(r);
    }
    return delta;
}

bool RowsModel::set_cell(int row, int col, int role, const QVariant& value)
{
    if (row < 0 || row >= rows_.size() || col < 0 || col >= headers_.size()) return false;
    CellRow& cells = rows_[row];
    while (cells.size() <= col) cells.append(Cell());
    // This access detaches a row shared with a cache. The next set_rows then compares it cell by
    // cell and takes the cached value back, so a mark set here lasts only if the new rows carry it
    // too.
    Cell& c = cells[col];
    if (role == Qt::DisplayRole) {
        const QString text = value.toString();
        if (c.text == text) return false;
        c.text = text;
    } else {
        if (c.get(role) == value) return false;
        c.set(role, value);
    }
    announce(row, col, col);
    return true;
}

}  // namespace qv::widgets
