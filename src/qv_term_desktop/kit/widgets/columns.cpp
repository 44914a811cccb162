#include "qv_term_desktop/kit/widgets/columns.h"

#include "qv_term_desktop/kit/widgets/column_fit.h"
#include "qv_term_desktop/kit/widgets/header.h"
#include "qv_term_desktop/runtime/config/paths.h"

#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qv::widgets {

namespace {

constexpr qsizetype MAX_CHANGED_BLOCKS = 2000;

// Whether the resize is Qt's own stretch of the last column to the view's edge.
bool stretched_to_fill(const QHeaderView* header, int logical, int new_size)
{
    return header->stretchLastSection() && logical == header->logicalIndex(header->count() - 1) &&
           header->length() == header->viewport()->width() && new_size > 0;
}

}  // namespace

std::optional<QString> header_text(const QTableView* table, int logical)
{
    // A table widget numbers the sections it has no header item for: that number is no name.
    if (const auto* widget = qobject_cast<const QTableWidget*>(table)) {
        const QTableWidgetItem* item = widget->horizontalHeaderItem(logical);
        return item ? std::optional(item->text()) : std::nullopt;
    }
    const QVariant text = table->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole);
    return text.isValid() ? std::optional(text.toString()) : std::nullopt;
}

QString column_name(const QTableView* table, int logical)
{
    return header_text(table, logical).value_or(QStringLiteral("#%1").arg(logical));
}

ColumnStore::ColumnStore(config::JsonStore store, QObject* parent) : QObject(parent), layouts_(std::move(store))
{}

void ColumnStore::quietly(const QString& key, const std::function<void()>& action)
{
    ++quiet_[key];
    struct Resume {
        QHash<QString, int>& quiet;
        const QString& key;
        ~Resume()
        {
            auto it = quiet.find(key);
            if (it == quiet.end()) return;  // lifted meanwhile by save_state
            if (--it.value() <= 0) quiet.erase(it);
        }
    } resume{quiet_, key};
    action();
}

void ColumnStore::bind(QTableView* table, const QString& key, const BindOptions& options)
{
    if (options.floors) {
        floors_.insert(key, *options.floors);
    } else {
        floors_.remove(key);
    }
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionsMovable(options.movable);
    header->setStretchLastSection(!options.equal && !options.default_width);

    if (has_saved(key)) {
        restore(table, key);
    } else if (options.default_width) {
        const int width = *options.default_width;
        quietly(key, [&] {
            for (int c = 0; c < table->model()->columnCount(); ++c) header->resizeSection(c, width);
        });
    } else {
        equal_.insert(key, options.equal);
        // Fitted to what the table holds whenever that changes, once per turn of the event loop.
        auto* refit = new QTimer(table);
        refit->setSingleShot(true);
        refit->setInterval(0);
        connect(refit, &QTimer::timeout, this, [this, table, key] { fit(table, key); });
        // A column never narrows, so only the cells that changed need measuring: a live table
        // that moves a few prices per frame does not measure all its cells each time.
        const auto changed = [this, refit, key](const CellBlock& cells) {
            auto it = changed_.find(key);
            if (it == changed_.end()) it = changed_.insert(key, QList<CellBlock>());
            if (*it && !cells.empty()) {
                // So many pieces that measuring everything is as cheap.
                if ((*it)->size() >= MAX_CHANGED_BLOCKS) {
                    *it = std::nullopt;
                } else {
                    (*it)->append(cells);
                }
            }
            refit->start();
        };
        const auto everything = [this, refit, key] {
            changed_.insert(key, std::nullopt);
            refit->start();
        };
        QAbstractItemModel* model = table->model();
        connect(model, &QAbstractItemModel::dataChanged, refit,
                [changed](const QModelIndex& from, const QModelIndex& to) {
                    changed({from.row(), from.column(), to.row(), to.column()});
                });
        connect(model, &QAbstractItemModel::rowsInserted, refit,
                [changed, model](const QModelIndex&, int first, int last) {
                    changed({first, 0, last, model->columnCount() - 1});
                });
        connect(model, &QAbstractItemModel::rowsRemoved, refit, [changed] { changed({}); });
        connect(model, &QAbstractItemModel::modelReset, refit, everything);
        connect(model, &QAbstractItemModel::headerDataChanged, refit, everything);
        changed_.insert(key, std::nullopt);
        if (options.equal) {
            connect(header, &QHeaderView::geometriesChanged, this, [this, table, key] { fit(table, key); });
        }
        fit(table, key);
    }

    connect(header, &QHeaderView::sectionResized, this, [this, table, key](int logical, int old_size, int new_size) {
        // Qt reports a column being hidden as a resize to 0 before it counts the column
        // as hidden: it is saved hidden then.
        if (new_size == 0 && old_size > 0) {
            save(table, key, logical);
        } else if (stretched_to_fill(table->horizontalHeader(), logical, new_size) && !has_saved(key)) {
            // Qt stretching the last column to fill the view, before anything was saved: not a
            // width the user chose, and the columns are still fitted to their content.
        } else {
            save(table, key);
        }
    });
    connect(header, &QHeaderView::sectionMoved, this, [this, table, key] { save(table, key); });

    if (auto* wrapping = qobject_cast<widgets::WrappingHeader*>(header)) {
        if (const auto height = layouts_.header_height(key)) wrapping->set_manual_height(*height);
        connect(wrapping, &widgets::WrappingHeader::heightChangedByUser, this,
                [this, key](int height) { layouts_.put_header_height(key, height); });
    }
}

void ColumnStore::restore(QTableView* table, const QString& key)
{
    const QList<config::SavedColumn> rows = layouts_.layout(key);
    const int columns = table->model()->columnCount();
    const int saved = int(rows.size());

    // Rows by name, each group in stored order; then the leftovers by position.
    QHash<QString, QList<int>> by_name;
    for (int i = 0; i < saved; ++i) by_name[rows[i].name].append(i);
    std::vector<int> row_of(size_t(columns), -1);
    std::vector<bool> taken(size_t(saved), false);
    for (int c = 0; c < columns; ++c) {
        QList<int>& group = by_name[column_name(table, c)];
        if (group.isEmpty()) continue;
        row_of[size_t(c)] = group.takeFirst();
        taken[size_t(row_of[size_t(c)])] = true;
    }
    int next = 0;
    for (int c = 0; c < columns; ++c) {
        if (row_of[size_t(c)] >= 0) continue;
        while (next < saved && taken[size_t(next)]) ++next;
        if (next >= saved) break;
        row_of[size_t(c)] = next;
        taken[size_t(next)] = true;
    }

    QHeaderView* header = table->horizontalHeader();
    quietly(key, [&] {
        for (int c = 0; c < columns; ++c) {
            if (row_of[size_t(c)] < 0) continue;
            const config::SavedColumn& row = rows[row_of[size_t(c)]];
            if (row.width) header->resizeSection(c, *row.width);
            header->setSectionHidden(c, row.hidden);
        }
        const bool all = columns > 0 && std::all_of(row_of.begin(), row_of.end(), [](int r) { return r >= 0; });
        if (!all) return;
        std::vector<int> by_row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) by_row[size_t(c)] = c;
        std::stable_sort(by_row.begin(), by_row.end(),
                         [&](int a, int b) { return row_of[size_t(a)] < row_of[size_t(b)]; });
        for (int target = 0; target < columns; ++target) {
            const int from = header->visualIndex(by_row[size_t(target)]);
            if (from != target) header->moveSection(from, target);
        }
    });
}

void ColumnStore::fit(QTableView* table, const QString& key)
{
    if (is_quiet(key) || has_saved(key)) return;
    QHeaderView* header = table->horizontalHeader();
    // A column never narrows while the table lives: a number one digit shorter in the next frame
    // does not make the columns jump.
    const char* const NEEDS = "qvColumnNeeds";
    const QVariantList before = table->property(NEEDS).toList();
    // Without the needs of a first fit, every cell is measured.
    const std::optional<QList<CellBlock>> cells =
        before.size() == table->model()->columnCount() ? changed_.value(key, QList<CellBlock>()) : std::nullopt;
    changed_.insert(key, QList<CellBlock>());
    QList<int> needs = content_needs(table, floors_.value(key), cells);
    for (int c = 0; c < needs.size() && c < before.size(); ++c) needs[c] = std::max(needs[c], before[c].toInt());
    QVariantList kept;
    for (int need : needs) kept.append(need);
    table->setProperty(NEEDS, kept);

    QList<int> visible;
    QList<int> shown_needs;
    for (int c = 0; c < needs.size(); ++c) {
        if (header->isSectionHidden(c)) continue;
        visible.append(c);
        shown_needs.append(needs[c]);
    }
    const QList<int> widths = equal_.value(key) ? share_width(header->viewport()->width(), shown_needs) : shown_needs;
    quietly(key, [&] {
        for (int i = 0; i < visible.size(); ++i) {
            if (header->sectionSize(visible[i]) != widths[i]) header->resizeSection(visible[i], widths[i]);
        }
    });
}

void ColumnStore::save(QTableView* table, const QString& key, std::optional<int> hiding)
{
    if (is_quiet(key)) return;
    // A hidden column has width 0; it keeps the width last saved under its name, or 0 when none
    // was (a width it was merely built with is not the user's).
    const QHash<QString, int> noted = layouts_.widths(key);
    const QHeaderView* header = table->horizontalHeader();
    QList<config::SavedColumn> rows;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const QString name = column_name(table, logical);
        const bool hidden = hiding == logical || header->isSectionHidden(logical);
        const int width = hidden ? noted.value(name, 0) : header->sectionSize(logical);
        rows.append({name, width > 0 ? std::optional<int>(width) : std::nullopt, hidden});
    }
    layouts_.put_layout(key, rows);
}

bool ColumnStore::save_state(QTableView* table, const QString& key)
{
    quiet_.remove(key);
    save(table, key);
    return last_error().isEmpty();
}

ColumnStore& column_store()
{
    // Lives until the process ends: tables of every window save through it up to the last one.
    static ColumnStore* store =
        new ColumnStore(config::JsonStore(config::config_dir() + u'/' + QLatin1String(TABLES_FILE)));
    return *store;
}

}  // namespace qv::widgets
