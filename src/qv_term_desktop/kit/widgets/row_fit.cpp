/*
 * Keeps table row heights matched to their contents while measuring few cells. For each fitted row
 * it remembers the height hint of every cell; dataChanged only marks cells as dirty, and fit()
 * later measures the marked cells of the rows it is given and resizes a row only if a hint
 * differs. Changes to column widths, the font or the rows' order drop everything remembered, so
 * the next fit() measures those rows in full.
 */
#include "qv_term_desktop/kit/widgets/row_fit.h"

#include "qv_term_desktop/kit/widgets/tables.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace qv::widgets {

namespace {

constexpr const char* FIT_NAME = "qvRowFit";

// The view's own item options, as it measures its cells with them.
struct OptionsOf : QTableView {
    // initViewItemOption is protected; naming it through this subclass gives access, and the call
    // still runs the table's own override.
    static QStyleOptionViewItem of(const QTableView* table)
    {
        QStyleOptionViewItem option;
        (table->*(&OptionsOf::initViewItemOption))(&option);
        return option;
    }
};

}  // namespace

// Keeps one RowFit per table: the constructor names the object and makes the table its parent, so
// a second call finds the first one.
RowFit* RowFit::of(QTableView* table)
{
    auto* fit = table->findChild<RowFit*>(QLatin1String(FIT_NAME), Qt::FindDirectChildrenOnly);
    return fit ? fit : new RowFit(table);
}

RowFit::RowFit(QTableView* table) : QObject(table), table_(table)
{
    setObjectName(QLatin1String(FIT_NAME));
    // What every cell's height stands on besides its own values: column widths, the font and
    // the style, the rows' places and the vertical header.
    QHeaderView* header = table->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, &RowFit::forget);
    connect(header, &QHeaderView::sectionCountChanged, this, &RowFit::forget);
    connect(table->verticalHeader(), &QHeaderView::sectionCountChanged, this, &RowFit::forget);
    table->installEventFilter(this);
    attach_model();
}

// Runs again from fit() when the table has another model; the old model's links are cut first so
// that its signals no longer mark or drop anything here.
void RowFit::attach_model()
{
    for (const QMetaObject::Connection& link : std::as_const(model_links_)) disconnect(link);
    model_links_.clear();
    forget();
    QAbstractItemModel* model = table_->model();
    model_ = model;
    if (!model) return;
    // Rows without remembered hints are skipped, since fit() measures them in full anyway. A
    // column is listed once per row, however often it changes before the next fit().
    model_links_ << connect(model, &QAbstractItemModel::dataChanged, this,
                            [this](const QModelIndex& from, const QModelIndex& to) {
                                for (int r = from.row(); r <= to.row(); ++r) {
                                    const auto known = hints_.constFind(r);
                                    if (known == hints_.constEnd()) continue;
                                    auto& cols = dirty_[r];
                                    for (int c = from.column(); c <= to.column(); ++c) {
                                        if (!cols.contains(c)) cols.append(c);
                                    }
                                }
                            });
    // Hints are kept by row and column number, so after a reset or a shift they would belong to
    // other cells.
    model_links_ << connect(model, &QAbstractItemModel::modelReset, this, &RowFit::forget);
    model_links_ << connect(model, &QAbstractItemModel::layoutChanged, this, &RowFit::forget);
    model_links_ << connect(model, &QAbstractItemModel::rowsInserted, this, &RowFit::forget);
    model_links_ << connect(model, &QAbstractItemModel::rowsRemoved, this, &RowFit::forget);
    model_links_ << connect(model, &QAbstractItemModel::rowsMoved, this, &RowFit::forget);
    model_links_ << connect(model, &QAbstractItemModel::columnsInserted, this, &RowFit::forget);
    model_links_ << connect(model, &QAbstractItemModel::columnsRemoved, this, &RowFit::forget);
    model_links_ << connect(model, &QAbstractItemModel::columnsMoved, this, &RowFit::forget);
    model_links_ << connect(model, &QAbstractItemModel::headerDataChanged, this, &RowFit::forget);
}

bool RowFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_) {
        const QEvent::Type type = event->type();
        if (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::Polish) forget();
    }
    return false;
}

// Leaves the heights in the table alone; a row is measured in full the next time fit() gets it as
// changed.
void RowFit::forget()
{
    hints_.clear();
    dirty_.clear();
}

int RowFit::cell_hint(int row, int col) const
{
    // As the view measures a cell for its row's height: the editor over it, and the delegate's
    // hint at the column's width.
    if (table_->horizontalHeader()->isSectionHidden(col)) return 0;
    const QModelIndex index = table_->model()->index(row, col, table_->rootIndex());
    int hint = 0;
    if (const QWidget* editor = table_->indexWidget(index)) {
        hint = std::clamp(editor->sizeHint().height(), editor->minimumHeight(), editor->maximumHeight());
    }
    QStyleOptionViewItem option = OptionsOf::of(table_);
    if (table_->wordWrap()) {
        // setX and setY move only one edge, so width and height are set after them. The width is
        // what the text wraps to: a 120-pixel column with a grid gives 119.
        option.rect.setY(table_->rowViewportPosition(row));
        option.rect.setHeight(std::max(1, table_->rowHeight(row)));
        option.rect.setX(table_->columnViewportPosition(col));
        option.rect.setWidth(table_->columnWidth(col) - (table_->showGrid() ? 1 : 0));
    }
    if (QAbstractItemDelegate* delegate = table_->itemDelegateForIndex(index)) {
        hint = std::max(hint, delegate->sizeHint(option, index).height());
    }
    return hint;
}

void RowFit::refit(int row)
{
    // Resized first, because cell_hint() reads the row's height when the table wraps words.
    table_->resizeRowToContents(row);
    const int columns = table_->model()->columnCount(table_->rootIndex());
    QVarLengthArray<int, 24> hints(columns);
    for (int c = 0; c < columns; ++c) hints[c] = cell_hint(row, c);
    hints_.insert(row, std::move(hints));
    dirty_.remove(row);
}

void RowFit::fit(const RowsDelta& delta)
{
    if (!table_->model()) return;
    if (table_->model() != model_) attach_model();
    if (delta.resized) {
        table_->resizeRowsToContents();
        forget();
        return;
    }
    for (int row : delta.changed) {
        auto known = hints_.find(row);
        if (known == hints_.end()) {
            refit(row);
            continue;
        }
        bool same = true;
        // take() also clears the marks. With hints 20, 20, 34 and cell 1 measured again at 20, the
        // row is left alone; at 22 it is refitted, even though 34 is still the tallest. The first
        // difference ends the loop, as refit() measures the whole row.
        const auto dirty = dirty_.take(row);
        for (int col : dirty) {
            if (col >= known->size()) {
                same = false;
                break;
            }
            const int hint = cell_hint(row, col);
            if (hint != (*known)[col]) {
                same = false;
                break;
            }
        }
        if (!same) refit(row);
    }
}

}  // namespace qv::widgets
