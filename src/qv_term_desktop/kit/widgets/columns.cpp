#include "qv_term_desktop/kit/widgets/columns.h"

#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/kit/widgets/header.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QWidget>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qv::columns {

using wire::Json;

namespace {

std::shared_ptr<spdlog::logger> logger()
{
  static const auto log = qv::log::get("qv_term_desktop.columns");
  return log;
}

std::string key_of(const QString& key) { return key.toStdString(); }

// A saved column: an object that carries a string "name".
bool is_named(const Json& row)
{
  return row.is_object() && row.contains("name") && row["name"].is_string();
}

// A saved layout is a non-empty array of named columns.
bool is_layout(const Json& value)
{
  return value.is_array() && !value.empty() && std::all_of(value.begin(), value.end(), is_named);
}

// A positive whole number of px, or none.
std::optional<int> positive_px(const Json& v)
{
  if (!v.is_number_integer()) return std::nullopt;
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n == 0) return std::nullopt;
    return int(std::min<std::uint64_t>(n, QWIDGETSIZE_MAX));
  }
  const auto n = v.get<std::int64_t>();
  if (n <= 0) return std::nullopt;
  return int(std::min<std::int64_t>(n, QWIDGETSIZE_MAX));
}

std::optional<int> width_of(const Json& row)
{
  return row.contains("w") ? positive_px(row["w"]) : std::nullopt;
}

bool is_hidden(const Json& row)
{
  return row.contains("hidden") && row["hidden"].is_boolean() && row["hidden"].get<bool>();
}

}  // namespace

QString column_name(const QTableWidget* table, int logical)
{
  if (const QTableWidgetItem* item = table->horizontalHeaderItem(logical)) return item->text();
  return QStringLiteral("#%1").arg(logical);
}

ColumnStore::ColumnStore(config::JsonStore store, QObject* parent)
    : QObject(parent), store_(std::move(store)), data_(store_.load())
{
  if (!data_.is_object()) data_ = Json::object();
}

bool ColumnStore::has_saved(const QString& key) const
{
  const auto it = data_.find(key_of(key));
  return it != data_.end() && is_layout(*it);
}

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

void ColumnStore::bind(QTableWidget* table, const QString& key, const BindOptions& options)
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
      for (int c = 0; c < table->columnCount(); ++c) header->resizeSection(c, width);
    });
  } else if (options.equal) {
    connect(header, &QHeaderView::geometriesChanged, this,
            [this, table, key] { share_equally(table, key); });
  }

  connect(header, &QHeaderView::sectionResized, this,
          [this, table, key](int logical, int old_size, int new_size) {
            // Qt reports a column being hidden as a resize to 0 before it counts the column
            // as hidden: it is saved hidden then, with the width it had.
            if (new_size == 0 && old_size > 0) {
              save(table, key, Hiding{logical, old_size});
            } else {
              save(table, key);
            }
          });
  connect(header, &QHeaderView::sectionMoved, this, [this, table, key] { save(table, key); });

  if (auto* wrapping = qobject_cast<widgets::WrappingHeader*>(header)) {
    const auto it = data_.find(key_of(key + QLatin1String(HEADER_HEIGHT_SUFFIX)));
    if (it != data_.end()) {
      if (const auto height = positive_px(*it)) wrapping->set_manual_height(*height);
    }
    connect(wrapping, &widgets::WrappingHeader::heightChangedByUser, this,
            [this, key](int height) { save_header_height(key, height); });
  }
}

void ColumnStore::restore(QTableWidget* table, const QString& key)
{
  const Json& rows = data_[key_of(key)];
  const int columns = table->columnCount();
  const int saved = int(rows.size());

  // Rows by name, each group in stored order; then the leftovers by position.
  QHash<QString, QList<int>> by_name;
  for (int i = 0; i < saved; ++i) {
    by_name[QString::fromStdString(rows[size_t(i)]["name"].get<std::string>())].append(i);
  }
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
      const Json& row = rows[size_t(row_of[size_t(c)])];
      if (const auto width = width_of(row)) header->resizeSection(c, *width);
      header->setSectionHidden(c, is_hidden(row));
    }
    const bool all = columns > 0 && std::all_of(row_of.begin(), row_of.end(),
                                                [](int r) { return r >= 0; });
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

void ColumnStore::share_equally(QTableWidget* table, const QString& key)
{
  if (is_quiet(key) || has_saved(key)) return;
  QHeaderView* header = table->horizontalHeader();
  quietly(key, [&] {
    header->resizeSections(QHeaderView::Stretch);
    const QMap<int, int> floors = floors_.value(key);
    for (auto it = floors.begin(); it != floors.end(); ++it) {
      if (it.key() < 0 || it.key() >= table->columnCount()) continue;
      if (it.value() > header->sectionSize(it.key())) header->resizeSection(it.key(), it.value());
    }
  });
}

void ColumnStore::save(QTableWidget* table, const QString& key, std::optional<Hiding> hiding)
{
  if (is_quiet(key)) return;
  // A hidden column has width 0; it keeps the width it had when it was last visible.
  QHash<QString, int> noted;
  const auto it = data_.find(key_of(key));
  if (it != data_.end() && it->is_array()) {
    for (const Json& row : *it) {
      if (!is_named(row)) continue;
      const QString name = QString::fromStdString(row["name"].get<std::string>());
      const auto width = width_of(row);
      if (width && !noted.contains(name)) noted.insert(name, *width);
    }
  }
  const QHeaderView* header = table->horizontalHeader();
  Json rows = Json::array();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    const QString name = column_name(table, logical);
    const bool going = hiding && hiding->logical == logical;
    const bool hidden = going || header->isSectionHidden(logical);
    const int width = going ? hiding->width : hidden ? noted.value(name, 0) : header->sectionSize(logical);
    Json row = Json::object();
    row["name"] = name.toStdString();
    row["w"] = width;
    row["hidden"] = hidden;
    rows.push_back(std::move(row));
  }
  data_[key_of(key)] = std::move(rows);
  write(key);
}

bool ColumnStore::save_state(QTableWidget* table, const QString& key)
{
  quiet_.remove(key);
  save(table, key);
  return last_error_.isEmpty();
}

void ColumnStore::save_header_height(const QString& key, int height)
{
  const std::string k = key_of(key + QLatin1String(HEADER_HEIGHT_SUFFIX));
  if (height > 0) {
    data_[k] = height;
  } else {
    data_.erase(k);
  }
  write(key);
}

bool ColumnStore::write(const QString& key)
{
  try {
    store_.save(data_);
  } catch (const std::exception& e) {
    // The working copy keeps the change; the next save of any table tries again.
    last_error_ = QString::fromUtf8(e.what());
    if (!failing_.contains(key)) {
      failing_.insert(key);
      logger()->error("Не удалось сохранить раскладку столбцов «{}»: {}", key.toStdString(),
                      e.what());
    }
    return false;
  }
  last_error_.clear();
  failing_.clear();
  return true;
}

ColumnStore& column_store()
{
  // Lives until the process ends: tables of every window save through it up to the last one.
  static ColumnStore* store = new ColumnStore(
      config::JsonStore(config::config_dir() + u'/' + QLatin1String(TABLES_FILE)));
  return *store;
}

}  // namespace qv::columns
