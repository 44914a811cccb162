/*
 * Keeps the dragged places of four plate roles as fractions from 0 to 1. A PlateStore reads its
 * section of the layout file once, in its constructor, and from then on answers from memory; each
 * set() updates that memory and writes the section back whole. plate_store() hands out one store
 * per layout path, so callers on the same path share one set of places.
 */
#include "qv_term_desktop/screens/chart/plates.h"

#include "qv_term_desktop/screens/common/chartstyle.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>

namespace qv::screens::chart {

namespace {

constexpr const char* SECTION = "chart_plate_pos";

const std::array<std::pair<const char*, double>, 4> DEFAULTS = {{
    {"avg_entry", 0.12},
    {"avg_exit", 0.12},
    {"level_entry", 0.88},
    {"level_exit", 0.88},
}};

}  // namespace

double plate_default(const QString& role)
{
    for (const auto& [name, value] : DEFAULTS) {
        if (role == QLatin1String(name)) {
            return value;
        }
    }
    return 0.5;
}

PlateStore::PlateStore(QString path) : path_(std::move(path))
{
    const wire::Json layout = common::read_layout(path_);
    const auto it = layout.is_object() ? layout.find(SECTION) : layout.end();
    if (it == layout.end() || !it->is_object()) {
        return;
    }
    // A role missing from an existing section is held at its default, so the next set() writes it
    // out too; without a section nothing is held.
    for (const auto& [name, fallback] : DEFAULTS) {
        const auto value = it->find(name);
        if (value == it->end()) {
            held_[QString::fromLatin1(name)] = fallback;
        } else if (value->is_number() && !value->is_boolean()) {
            const double v = value->get<double>();
            // A stored 1.5 is skipped rather than clamped, so avg_entry would then answer 0.12.
            if (v >= 0.0 && v <= 1.0) {
                held_[QString::fromLatin1(name)] = v;
            }
        }
        // Anything else is not held: get() answers with the default.
    }
}

double PlateStore::get(const QString& role) const
{
    const auto it = held_.find(role);
    return it != held_.end() ? it->second : plate_default(role);
}

void PlateStore::set(const QString& role, double position)
{
    held_[role] = std::clamp(position, 0.0, 1.0);
    // The file's section is replaced whole, so it is rebuilt from all held places; writing just
    // the changed role would drop the others.
    wire::Json section = wire::Json::object();
    for (const auto& [name, value] : held_) {
        section[name.toStdString()] = value;
    }
    wire::Json patch = wire::Json::object();
    patch[SECTION] = std::move(section);
    // A failed write stays pending in the layout file's writer and goes out with its next save.
    common::write_sections(path_, patch);
}

PlateStore& plate_store()
{
    // Kept for the process: plates hold on to their store.
    static std::map<QString, std::unique_ptr<PlateStore>> stores;
    const QString path = common::layout_path();
    // The first request for a path creates an empty pointer here, filled below. Entries are not
    // removed, so references to the store of an earlier path stay valid.
    auto& store = stores[path];
    if (!store) {
        store = std::make_unique<PlateStore>(path);
    }
    return *store;
}

}  // namespace qv::screens::chart
