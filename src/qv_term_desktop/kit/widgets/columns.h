#pragma once

// Keeps the column layout of the program's tables from one run to the next: binds a table to its
// saved layout (config::ColumnLayouts, "tables.json") and saves every change the user makes.

#include "qv_term_desktop/kit/widgets/column_fit.h"
#include "qv_term_desktop/runtime/config/column_layouts.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QTableView;

namespace qv::widgets {

using config::HEADER_HEIGHT_SUFFIX;
using config::TABLES_FILE;

struct BindOptions {
    bool equal = false;                    // share the width equally until a layout is saved
    bool movable = false;                  // the user may drag columns to another place
    std::optional<QMap<int, int>> floors;  // column -> minimum width while shared equally
    std::optional<int> default_width;      // one width for every column
};

class ColumnStore : public QObject {
    Q_OBJECT

public:
    // Reads the file once; from then on the working copy is authoritative.
    explicit ColumnStore(config::JsonStore store, QObject* parent = nullptr);

    // Restores the saved layout of the key (or applies the initial widths) and saves every later
    // resize, move and header-height change of the table.
    void bind(QTableView* table, const QString& key, const BindOptions& options = {});
    bool has_saved(const QString& key) const { return layouts_.has_saved(key); }
    // Runs the action with saving of the key suspended.
    void quietly(const QString& key, const std::function<void()>& action);
    // Lifts any suspension of the key and saves the table's layout now. False when the file
    // could not be written (the change stays in the working copy for the next save).
    bool save_state(QTableView* table, const QString& key);

    // The reason the last write failed; empty after a successful one.
    const QString& last_error() const { return layouts_.last_error(); }
    const wire::Json& data() const { return layouts_.data(); }
    const QString& path() const { return layouts_.path(); }

private:
    bool is_quiet(const QString& key) const { return quiet_.value(key) > 0; }
    void restore(QTableView* table, const QString& key);
    // Columns as wide as their content needs (floors as minimums); with an equal share, the
    // width left over goes to the narrower columns alike.
    void fit(QTableView* table, const QString& key);
    // `hiding`: the logical index of a column on its way to hidden (Qt has made it 0 wide but does
    // not count it hidden yet).
    void save(QTableView* table, const QString& key, std::optional<int> hiding = std::nullopt);

    config::ColumnLayouts layouts_;
    QHash<QString, int> quiet_;  // key -> depth of nested suspensions
    QHash<QString, QMap<int, int>> floors_;
    QHash<QString, bool> equal_;  // key -> the width left over is shared
    // key -> the cells changed since the last fit; none: every cell is measured again.
    QHash<QString, std::optional<QList<CellBlock>>> changed_;
};

// The process-wide store over "tables.json" in the per-user folder, made on first use.
ColumnStore& column_store();

// The name a column is saved under: its header text, or "#" and its logical index.
// The header text of a column, none when the table has none of its own.
std::optional<QString> header_text(const QTableView* table, int logical);
QString column_name(const QTableView* table, int logical);

}  // namespace qv::widgets
