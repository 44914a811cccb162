#pragma once

// Keeps the rows of a word-wrapping table fitted to their cells while only some cells change:
// each cell's height hint is remembered from the last fit, and a row whose changed cells still
// ask for the heights they asked for before keeps its height without the whole row being
// measured again.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVarLengthArray>

class QAbstractItemModel;
class QTableView;

namespace qv::widgets {

struct RowsDelta;

class RowFit : public QObject {
    Q_OBJECT

public:
    // The table's fitter, made at the first call; a child of the table.
    static RowFit* of(QTableView* table);

    // Refits the rows of the delta whose height could have changed: all rows when the row count
    // changed.
    void fit(const RowsDelta& delta);

    // The hints remembered: what a test checks the fitter forgets when its inputs change.
    bool knows(int row) const { return hints_.contains(row); }

private:
    explicit RowFit(QTableView* table);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void attach_model();
    void forget();
    void refit(int row);
    int cell_hint(int row, int col) const;

    QTableView* table_;
    QPointer<QAbstractItemModel> model_;  // the model the links below watch
    // Per known row, the height hint of each column at the last fit.
    QHash<int, QVarLengthArray<int, 24>> hints_;
    // Per known row, the columns whose values changed since its last fit.
    QHash<int, QVarLengthArray<int, 8>> dirty_;
    QList<QMetaObject::Connection> model_links_;
};

}  // namespace qv::widgets
