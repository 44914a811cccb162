/*
 * Turns result rows into ready cells for a table view and updates them by difference. The lists
 * lines_ (source rows) and shown_ (cells) describe the same line at the same index, so they must
 * grow and shrink together. A call to set_lines composes the new lines against the old, then
 * trims, rewrites and appends, signalling what changed. Matching goes by position, not by key, so
 * a row inserted at the top rewrites the lines below it. Between such calls, tick renews the texts
 * that depend on the time in the funding column.
 */
#include "qv_term_desktop/screens/screener/screener_results_model.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/deal_colors.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <algorithm>

namespace qv::screens::screener {

namespace {

bool is_signed(int col)
{
    return std::find(SIGNED_COLS.begin(), SIGNED_COLS.end(), col) != SIGNED_COLS.end();
}

}  // namespace

LineKind line_kind(const FlatRow& line)
{
    // The order decides: a separator wins over a header, and a header wins over having a parent.
    if (line.separator) return LineKind::band;
    if (line.header) return LineKind::header;
    return line.parent_key ? LineKind::child : LineKind::result;
}

ResultColors palette_colors()
{
    // The values fill the result by position, so their order must follow its fields. The child's
    // main column tint is mixed over the child shade instead of the plain surface.
    const design::Palette& p = design::colors();
    const QString child = design::mix(p.text, p.surface, 0.05);
    return {design::mix(p.accent, p.surface, 0.1),
            child,
            design::mix(p.accent, child, 0.12),
            design::mix(p.text, p.surface, 0.18),
            p.profit,
            p.loss,
            p.neutral};
}

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent)
{}

QStringList ResultsModel::titles()
{
    return list_cols();
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so an existing cell has no rows beneath it.
    return parent.isValid() ? 0 : int(shown_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COL_COUNT;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shown_.size() || index.column() >= COL_COUNT) return {};
    const Line& line = shown_[index.row()];
    const Cell& cell = line.cells[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return cell.text;
    case Qt::BackgroundRole:
        return cell.bg ? QVariant(QBrush(QColor(*cell.bg))) : QVariant();
    case Qt::ForegroundRole:
        return cell.fg ? QVariant(QBrush(QColor(*cell.fg))) : QVariant();
    case Qt::FontRole: {
        if (!cell.bold) return {};
        QFont font;
        font.setBold(true);
        return font;
    }
    case Qt::ToolTipRole:
        // Applies to lines with history alone, the same condition that sets the icon flag below.
        if (index.column() == FUNDING_COL && line.history) return t(u"screener.history.tip");
        return {};
    case widgets::LEGS_ROLE:
        if (index.column() != BINDING_COL) return {};
        return QVariant::fromValue(line.legs);
    case widgets::ICON_FLAG_ROLE:
        return index.column() == FUNDING_COL && line.history;
    case widgets::ROW_KEY_ROLE:
        return line.key;
    case widgets::LINE_KIND_ROLE:
        return int(line.kind);
    default:
        return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= shown_.size()) return {};
        // Child, header and band lines carry an empty number; the marked role below singles them
        // out.
        if (role == Qt::DisplayRole) return shown_[section].number;
        if (role == widgets::MARKED_ROLE) return shown_[section].kind != LineKind::result;
        return {};
    }
    if (section < 0 || section >= COL_COUNT) return {};
    if (role == Qt::DisplayRole) {
        static const QStringList cols = titles();
        QString title = cols.value(section);
        // With no sort column set, the comparison is false for each section and no mark appears.
        if (sort_col_ == section) title += QStringLiteral("  ") + sort_mark_;
        return title;
    }
    if (role == Qt::ToolTipRole && section == main_col_) return t(u"screener.ranking_key_tip");
    return {};
}

// The last argument holds the line shown at this place and its source row, or two nulls when there
// is nothing to reuse.
ResultsModel::Line ResultsModel::make_line(const FlatRow& flat, int number, const QDateTime& now, int main,
                                           const ResultColors& colors,
                                           const std::pair<const Line*, const Row*>& before) const
{
    Line line;
    line.kind = line_kind(flat);
    line.key = flat.row.key;
    const bool synthetic = flat.synthetic();
    const QStringList texts = synthetic ? header_cells() : row_cells(flat.row, now);
    line.cells.resize(COL_COUNT);
    // A list shorter than the columns leaves the remaining cells blank, since value gives an empty
    // string past the end.
    for (int c = 0; c < COL_COUNT; ++c) line.cells[c].text = texts.value(c);
    if (line.kind == LineKind::result) line.number = QString::number(number);
    if (!synthetic) {
        const auto [shown, shown_row] = before;
        // Both pointers are set or null together, so testing the first covers the second. Equal
        // legs are taken over from the shown line instead of being built again.
        line.legs = shown && same_leg_lines(shown->legs, *shown_row, flat.row) ? shown->legs : leg_lines(flat.row);
        line.history = has_history(flat.row);
    }
    const bool child = line.kind == LineKind::child;
    for (int c = 0; c < COL_COUNT; ++c) {
        Cell& cell = line.cells[c];
        // A band is filled across its whole width, and a header gets no cell colours at all.
        if (line.kind == LineKind::band) {
            cell.bg = colors.band;
        } else if (line.kind != LineKind::header) {
            // The main column's tint takes precedence over the child background.
            if (c == main) {
                cell.bg = child ? colors.child_main_tint : colors.main_tint;
            } else if (child) {
                cell.bg = colors.child_bg;
            }
            if (is_signed(c)) {
                // A column without a value keeps the default look. Otherwise -0.4 is painted as a
                // loss and 0 as neutral, both in bold.
                if (const std::optional<Decimal> value = signed_value(flat.row, c)) {
                    const int sign = value->sign();
                    cell.fg = sign > 0 ? colors.profit : sign < 0 ? colors.loss : colors.neutral;
                    cell.bold = true;
                }
            }
        }
    }
    return line;
}

void ResultsModel::set_lines(const QList<FlatRow>& lines, const QDateTime& now, const QString& mode,
                             const ResultColors& colors)
{
    const int main = main_col(mode);
    // Composed in full before the shown lines are touched, because the comparison and the reuse
    // below read the old ones.
    QList<Line> next;
    next.reserve(lines.size());
    // A line whose row holds the same values as the one shown in its place keeps its cells; only
    // the two columns that move with the time are written again.
    const bool same_paint = main == main_col_painted_ && colors == colors_;
    int number = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const FlatRow& flat = lines[i];
        // Counts top-level results only: result, child, child, result are numbered 1, none, none,
        // 2.
        if (!flat.parent_key && !flat.synthetic()) ++number;
        const bool same = same_paint && i < lines_.size() && lines_[i].parent_key == flat.parent_key &&
                          lines_[i].header == flat.header && lines_[i].separator == flat.separator &&
                          lines_[i].row == flat.row;
        if (!same) {
            std::pair<const Line*, const Row*> before{nullptr, nullptr};
            // Offered only when both lines hold real rows. The pointers lead into the current
            // lists and are used before these change.
            if (i < lines_.size() && !lines_[i].synthetic() && !flat.synthetic()) before = {&shown_[i], &lines_[i].row};
            next.append(make_line(flat, number, now, main, colors, before));
            continue;
        }
        Line line = shown_[i];
        // The number can move though the row is equal, for example when the line above turns from
        // a child into a result.
        if (line.kind == LineKind::result) line.number = QString::number(number);
        if (!flat.synthetic()) {
            line.cells[FUNDING_COL].text = funding_column(flat.row, now);
            line.cells[UPDATED_COL].text = updated_column(flat.row, now);
        }
        next.append(std::move(line));
    }
    // Recorded after the loop, since the test for equal paint needed the former values.
    main_col_painted_ = main;
    colors_ = colors;
    const int old_count = int(shown_.size());
    const int new_count = int(next.size());
    if (new_count < old_count) {
        // Surplus lines go from the end, and both lists shrink between the begin and end calls, as
        // a view may query the model right after.
        beginRemoveRows({}, new_count, old_count - 1);
        shown_.resize(new_count);
        lines_.resize(new_count);
        endRemoveRows();
    }
    const int common = std::min(old_count, new_count);
    int first_number = -1;
    int last_number = -1;
    for (int r = 0; r < common; ++r) {
        Line& now_line = shown_[r];
        Line& new_line = next[r];
        // Stored even when no cell changes, because tick and find read the source row.
        lines_[r] = lines[r];
        QList<bool> changed(COL_COUNT, false);
        bool any = false;
        for (int c = 0; c < COL_COUNT; ++c) {
            if (now_line.cells[c] != new_line.cells[c]) changed[c] = any = true;
        }
        // Legs and history are served through roles of their own, so a change in them wouldn't
        // show in the cell comparison above.
        if (now_line.legs != new_line.legs) changed[BINDING_COL] = any = true;
        if (now_line.history != new_line.history) changed[FUNDING_COL] = any = true;
        // Kind and key are served for each column, so the whole line counts as changed.
        if (now_line.kind != new_line.kind || now_line.key != new_line.key) {
            changed.fill(true);
            any = true;
        }
        if (now_line.number != new_line.number || now_line.kind != new_line.kind) {
            if (first_number < 0) first_number = r;
            last_number = r;
        }
        // A line whose number alone changed is still stored, but sends no cell signal; the header
        // signal after the loop covers it.
        if (!any && now_line.number == new_line.number) continue;
        // Stored before signalling, so that a view asking for data in response reads the new
        // values.
        now_line = std::move(new_line);
        if (any) signal_changes(r, changed);
    }
    if (first_number >= 0) emit headerDataChanged(Qt::Vertical, first_number, last_number);
    if (new_count > old_count) {
        beginInsertRows({}, old_count, new_count - 1);
        for (int r = old_count; r < new_count; ++r) {
            shown_.append(std::move(next[r]));
            lines_.append(lines[r]);
        }
        endInsertRows();
    }
}

void ResultsModel::signal_changes(int row, const QList<bool>& changed)
{
    int c = 0;
    while (c < COL_COUNT) {
        if (!changed[c]) {
            ++c;
            continue;
        }
        // Joins neighbouring changes into one signal: columns 1, 2 and 5 give the ranges 1 to 2
        // and 5 to 5.
        int end = c;
        while (end + 1 < COL_COUNT && changed[end + 1]) ++end;
        emit dataChanged(index(row, c), index(row, end));
        c = end + 1;
    }
}

QList<int> ResultsModel::tick(const QDateTime& now)
{
    QList<int> rows;
    for (int r = 0; r < shown_.size(); ++r) {
        // Header and band lines have no row behind them to compute a text from.
        if (lines_[r].synthetic()) continue;
        const QString text = funding_column(lines_[r].row, now);
        Cell& cell = shown_[r].cells[FUNDING_COL];
        // An unchanged text sends no signal and stays out of the returned list of rows.
        if (cell.text == text) continue;
        cell.text = text;
        rows.append(r);
        emit dataChanged(index(r, FUNDING_COL), index(r, FUNDING_COL), {Qt::DisplayRole});
    }
    return rows;
}

void ResultsModel::set_header(std::optional<int> sort_col, bool desc, const QString& mode)
{
    const QString mark = sort_col ? (desc ? QStringLiteral("▼") : QStringLiteral("▲")) : QString();
    const int main = main_col(mode);
    // Leaves the header alone when the sort column, its direction and the main column are all as
    // before.
    if (sort_col == sort_col_ && mark == sort_mark_ && main == main_col_) return;
    sort_col_ = sort_col;
    sort_mark_ = mark;
    main_col_ = main;
    // Covers all columns, because the sort mark and the ranking tip may leave one column and
    // appear on another.
    emit headerDataChanged(Qt::Horizontal, 0, COL_COUNT - 1);
}

void ResultsModel::set_favorite(int row, bool favorite)
{
    if (row < 0 || row >= lines_.size()) return;
    // Changes the held source row alone: the cells stay and no signal is sent. The next set_lines
    // compares the incoming row with this updated one.
    lines_[row].row.favorite = favorite;
}

int ResultsModel::find(const QString& key) const
{
    for (int r = 0; r < lines_.size(); ++r) {
        // Child lines are searched too, and the first match wins; a key that isn't found gives -1.
        if (!lines_[r].synthetic() && lines_[r].row.key == key) return r;
    }
    return -1;
}

}  // namespace qv::screens::screener
