/*
 * Keeps the saved column layouts and header heights in one JSON object in memory, loaded once by
 * the constructor and written back whole after a change. Readers check the shape of what they
 * find, so an entry that does not fit reads as missing. Writers change the working copy first and
 * then call write(), which reports a failed save by its result.
 */
#include "qv_term_desktop/runtime/config/column_layouts.h"

#include "qv_term_desktop/log/logger.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace qv::config {

using wire::Json;

namespace {

const qv::log::Module logger("qv_term_desktop.columns");

// Qt's largest widget size; a saved width beyond it is taken as that.
constexpr std::int64_t MAX_PX = (1 << 24) - 1;

std::string key_of(const QString& key)
{
    return key.toStdString();
}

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
    // Read as int64, a number above the signed range would turn negative and count as no width;
    // read unsigned, it is cut to MAX_PX.
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n == 0) return std::nullopt;
        return int(std::min<std::uint64_t>(n, std::uint64_t(MAX_PX)));
    }
    const auto n = v.get<std::int64_t>();
    if (n <= 0) return std::nullopt;
    return int(std::min<std::int64_t>(n, MAX_PX));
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

// store_ is declared before data_ in the class, so it is constructed when load() runs; the two
// members must keep that order.
ColumnLayouts::ColumnLayouts(JsonStore store) : store_(std::move(store)), data_(store_.load())
{
    if (!data_.is_object()) data_ = Json::object();
}

bool ColumnLayouts::has_saved(const QString& key) const
{
    const auto it = data_.find(key_of(key));
    return it != data_.end() && is_layout(*it);
}

QList<SavedColumn> ColumnLayouts::layout(const QString& key) const
{
    QList<SavedColumn> out;
    if (!has_saved(key)) return out;
    // operator[] on a const JSON object needs the key to exist; has_saved has just made sure of
    // that and of the string names.
    for (const Json& row : data_[key_of(key)]) {
        out.append({QString::fromStdString(row["name"].get<std::string>()), width_of(row), is_hidden(row)});
    }
    return out;
}

QHash<QString, int> ColumnLayouts::widths(const QString& key) const
{
    QHash<QString, int> noted;
    const auto it = data_.find(key_of(key));
    if (it == data_.end() || !it->is_array()) return noted;
    for (const Json& row : *it) {
        // Unlike in layout(), a bad row costs only itself here; its neighbours still count.
        if (!is_named(row)) continue;
        const QString name = QString::fromStdString(row["name"].get<std::string>());
        const auto width = width_of(row);
        // Rows a:0, a:120, a:90 give 120 for a: the 0 is no width, and the 90 comes second.
        if (width && !noted.contains(name)) noted.insert(name, *width);
    }
    return noted;
}

std::optional<int> ColumnLayouts::header_height(const QString& key) const
{
    const auto it = data_.find(key_of(key + QLatin1String(HEADER_HEIGHT_SUFFIX)));
    return it != data_.end() ? positive_px(*it) : std::nullopt;
}

bool ColumnLayouts::put_layout(const QString& key, const QList<SavedColumn>& columns)
{
    Json rows = Json::array();
    for (const SavedColumn& column : columns) {
        Json row = Json::object();
        row["name"] = column.name.toStdString();
        // No width is stored as 0, which positive_px turns back into none on reading.
        row["w"] = column.width.value_or(0);
        row["hidden"] = column.hidden;
        rows.push_back(std::move(row));
    }
    // An empty column list becomes an empty array, which has_saved then reports as no layout.
    data_[key_of(key)] = std::move(rows);
    return write(key);
}

bool ColumnLayouts::put_header_height(const QString& key, int height)
{
    const std::string k = key_of(key + QLatin1String(HEADER_HEIGHT_SUFFIX));
    if (height > 0) {
        data_[k] = height;
    } else {
        data_.erase(k);
    }
    return write(key);
}

bool ColumnLayouts::write(const QString& key)
{
    try {
        store_.save(data_);
    } catch (const std::exception& e) {
        // The working copy keeps the change; the next save of any table tries again.
        last_error_ = QString::fromUtf8(e.what());
        if (!failing_.contains(key)) {
            failing_.insert(key);
            logger()->error("Не удалось сохранить раскладку столбцов «{}»: {}", key.toStdString(), e.what());
        }
        return false;
    }
    last_error_.clear();
    // The save covered the whole object, so changes left over from failed writes of other keys are
    // on disk too, and a later failure is logged afresh.
    failing_.clear();
    return true;
}

}  // namespace qv::config
