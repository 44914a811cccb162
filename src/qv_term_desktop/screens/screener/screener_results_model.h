#pragma once

// The screener's results table as a Qt item model: one model row per line of the shown page
// (result rows, and the header, child rows and closing band of every open related block). Every
// update compares each cell with what it held and signals only the cells that changed, so a
// refresh that brings the same values repaints nothing.

#include "qv_term_desktop/screens/screener/screener_cells.h"
#include "qv_term_desktop/screens/screener/screener_rows.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv::screens::screener {

using LegLines = QList<LegLine>;

enum class Column : int {
    action = ACTION_COL,
    processor = PROCESSOR_COL,
    binding = BINDING_COL,
    price = PRICE_COL,
    funding = FUNDING_COL,
    funding_8h = FUNDING_8H_COL,
    volume = VOLUME_COL,
    lifetime = LIFETIME_COL,
    spread = SPREAD_COL,
    spread_ba = SPREAD_BA_COL,
    funding_diff = FUNDING_DIFF_COL,
    time_diff = TIME_DIFF_COL,
    updated = UPDATED_COL,
    tv = TV_COL,
    tv_formula = TV_FORMULA_COL,
};

// What a model row shows (LINE_KIND_ROLE).
enum class LineKind : int { result, child, header, band };

LineKind line_kind(const FlatRow& line);

// The colours a render paints with, all "#rrggbb" from the active palette.
struct ResultColors {
    QString main_tint;        // the ranking column of a result row
    QString child_bg;         // every cell of a child row
    QString child_main_tint;  // the ranking column of a child row
    QString band;             // the closing band, and the marked row-number sections
    QString profit;
    QString loss;
    QString neutral;
    friend bool operator==(const ResultColors&, const ResultColors&) = default;
};
// The colours of the active palette.
ResultColors palette_colors();

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ResultsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Brings the model to the lines at `now`. Rows are added or removed at the end; every other
    // change is signalled per run of changed cells of one row.
    void set_lines(const QList<FlatRow>& lines, const QDateTime& now, const QString& mode, const ResultColors& colors);
    // Rewrites only the funding column at `now`; returns the rows whose text changed.
    QList<int> tick(const QDateTime& now);
    // The sort mark and the ranking column's tooltip; signals only a change.
    void set_header(std::optional<int> sort_col, bool desc, const QString& mode);
    // Sets one row's favourite flag (the star of the shown row and its copies).
    void set_favorite(int row, bool favorite);

    const QList<FlatRow>& lines() const { return lines_; }
    const FlatRow& line(int row) const { return lines_[row]; }
    // The first result or child row with the key, or -1.
    int find(const QString& key) const;

    // The column titles, without sort marks.
    static QStringList titles();

private:
    struct Cell {
        QString text;
        std::optional<QString> bg;
        std::optional<QString> fg;
        bool bold = false;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct Line {
        LineKind kind = LineKind::result;
        QString key;
        QString number;  // the row-number header's text
        QList<Cell> cells;
        LegLines legs;
        bool history = false;  // the funding column's icon is lit
    };

    // `before` is the line shown in its place with its row, whose leg lines it keeps when its
    // legs show the same.
    Line make_line(const FlatRow& flat, int number, const QDateTime& now, int main, const ResultColors& colors,
                   const std::pair<const Line*, const Row*>& before) const;
    // Signals each run of changed columns of a row.
    void signal_changes(int row, const QList<bool>& changed);

    QList<FlatRow> lines_;
    QList<Line> shown_;
    QString sort_mark_;
    std::optional<int> sort_col_;
    int main_col_ = -1;
    int main_col_painted_ = -1;
    ResultColors colors_;
};

}  // namespace qv::screens::screener
