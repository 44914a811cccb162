#pragma once

// A read-only table model of whole rows for live tables: each cell holds its text and the few
// other roles its delegate reads (colour, weight, background, icon flag, exchange codes, ...).
// A new set of rows is compared with the one shown, and only the cells whose values differ are
// announced, so an unchanged frame costs no repaint and a moved price repaints only its cell.

#include "qv_term_desktop/kit/widgets/tables.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

namespace qv::widgets {

// One cell: its text and, by role, what else it carries. Roles it lacks read as none.
struct Cell {
    QString text;
    QList<std::pair<int, QVariant>> roles;

    Cell() = default;
    Cell(QString text) : text(std::move(text)) {}  // NOLINT: a text is a plain cell

    // Sets (or with an invalid value removes) one role.
    Cell& set(int role, QVariant value);
    QVariant get(int role) const;
    // Text colour ("#rrggbb"; none: the view's own) and weight, as set_foreground writes them.
    Cell& foreground(const std::optional<QString>& color, bool bold = false);

    friend bool operator==(const Cell&, const Cell&) = default;
};

using CellRow = QList<Cell>;

// Cells from texts alone.
CellRow cell_row(const QStringList& texts);

class RowsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit RowsModel(QStringList headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Brings the model to the rows: rows are added or removed at the end, and dataChanged is
    // sent for each run of neighbouring cells of a row that changed. Cells beyond a row's list
    // are empty. The delta names the rows that changed, for refitting their heights.
    RowsDelta set_rows(QList<CellRow> rows);
    // One cell's role alone (the funding countdown, a hover mark); false when nothing changed.
    bool set_cell(int row, int col, int role, const QVariant& value);
    const Cell& cell(int row, int col) const;

    // Header text and tooltip of one column, announced only when they differ.
    void set_header(int col, const QString& text, const QString& tip = {});
    void set_headers(const QStringList& headers);

private:
    void announce(int row, int first, int last);

    QStringList headers_;
    QStringList header_tips_;
    QList<CellRow> rows_;
};

}  // namespace qv::widgets
