/*
 * Keeps a colour swatch and a collapsed flag per level in two sections of the layout file. Both
 * are addressed by the same slot name, made of binding, side and index. Each read loads the file
 * again, and each write goes through store(), so no state is held in memory.
 */
#include "qv_term_desktop/screens/common/levelstyle.h"

#include "qv_term_desktop/screens/common/chartstyle.h"

namespace qv::screens::common {

namespace {

constexpr const char* STYLE_KEY = "level_style";
constexpr const char* COLLAPSED_KEY = "level_collapsed";

// A missing section, or one that is not an object, reads as an empty object.
wire::Json section(const char* key)
{
    const wire::Json layout = common::read_layout(common::layout_path());
    const auto it = layout.find(key);
    if (it == layout.end() || !it->is_object()) return wire::Json::object();
    return *it;
}

// The pointer leads into the given section, so callers keep that section in a local variable while
// they use it.
const wire::Json* entry(const wire::Json& section, const QString& slot)
{
    const auto it = section.find(slot.toStdString());
    return it == section.end() ? nullptr : &*it;
}

// Changes one slot of a section: the value, or removal for null.
bool store(const char* key, const QString& slot, const wire::Json& value)
{
    // The whole section is read and written back with one slot changed, so the other slots are
    // carried along.
    wire::Json current = section(key);
    if (value.is_null())
        current.erase(slot.toStdString());
    else
        current[slot.toStdString()] = value;
    wire::Json patch = wire::Json::object();
    patch[key] = current;
    return common::write_sections(common::layout_path(), patch);
}

}  // namespace

QString slot(const std::optional<QUuid>& binding, const QString& side, int index)
{
    // Without a binding the name is empty: reads then give their defaults, and saves report
    // success without writing.
    if (!binding || binding->isNull()) return {};
    return binding->toString(QUuid::WithoutBraces).toLower() + u':' + side + u':' + QString::number(index);
}

std::optional<Swatch> override(const std::optional<QUuid>& binding, const QString& side, int index)
{
    const QString name = slot(binding, side, index);
    if (name.isEmpty()) return std::nullopt;
    const wire::Json styles = section(STYLE_KEY);
    const wire::Json* record = entry(styles, name);
    return record ? widgets::from_record(*record) : std::nullopt;
}

Swatch resolve(const std::optional<QUuid>& binding, const QString& side, int index, const QString& fallback)
{
    return override(binding, side, index).value_or(Swatch{fallback, 100});
}

bool save(const std::optional<QUuid>& binding, const QString& side, int index, const std::optional<Swatch>& swatch)
{
    const QString name = slot(binding, side, index);
    if (name.isEmpty()) return true;
    return store(STYLE_KEY, name, swatch ? widgets::to_record(*swatch) : wire::Json());
}

bool collapsed(const std::optional<QUuid>& binding, const QString& side, int index)
{
    const QString name = slot(binding, side, index);
    if (name.isEmpty()) return false;
    const wire::Json flags = section(COLLAPSED_KEY);
    const wire::Json* flag = entry(flags, name);
    return flag && flag->is_boolean() && flag->get<bool>();
}

bool save_collapsed(const std::optional<QUuid>& binding, const QString& side, int index, bool flag)
{
    const QString name = slot(binding, side, index);
    if (name.isEmpty()) return true;
    // Only true is stored; false removes the entry, as a missing flag already reads as not
    // collapsed.
    return store(COLLAPSED_KEY, name, flag ? wire::Json(true) : wire::Json());
}

}  // namespace qv::screens::common
