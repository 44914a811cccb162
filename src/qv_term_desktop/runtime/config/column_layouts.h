#pragma once

// The saved column layouts of the program's tables, "tables.json": per table key the columns in
// visual order with their widths and hidden flags, and the height the user gave the table's
// wrapping header under the key followed by "#header_h". Only the data; binding a table to it
// is the kit's column store.

#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/wire/json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace qv::config {

inline constexpr const char* TABLES_FILE = "tables.json";
inline constexpr const char* HEADER_HEIGHT_SUFFIX = "#header_h";

// One saved column.
struct SavedColumn {
    QString name;
    std::optional<int> width;  // a positive width in px, or none
    bool hidden = false;
};

class ColumnLayouts {
public:
    // Reads the file once; from then on the working copy is authoritative.
    explicit ColumnLayouts(JsonStore store);

    // Whether the key holds a layout: a non-empty list of named columns.
    bool has_saved(const QString& key) const;
    // The key's columns in stored order; empty without a layout.
    QList<SavedColumn> layout(const QString& key) const;
    // Per column name the first positive width saved under the key.
    QHash<QString, int> widths(const QString& key) const;
    std::optional<int> header_height(const QString& key) const;

    // Replaces the key's layout and writes the file; false when it could not be written.
    bool put_layout(const QString& key, const QList<SavedColumn>& columns);
    // A height of 0 or less forgets the key's header height.
    bool put_header_height(const QString& key, int height);

    // The reason the last write failed; empty after a successful one.
    const QString& last_error() const { return last_error_; }
    const wire::Json& data() const { return data_; }
    const QString& path() const { return store_.path(); }

private:
    bool write(const QString& key);

    JsonStore store_;
    wire::Json data_;
    QSet<QString> failing_;  // keys whose failed write has been logged
    QString last_error_;
};

}  // namespace qv::config
