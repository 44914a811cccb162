/*
 * Keeps the selection as a subset of the offered options, in their order, and shows its size in
 * the field. Selection changes pass through set_selected, which filters, sorts and rewrites the
 * text; choose and apply_preset call their hook only afterwards, so a hook reads the new state.
 * The pop-up is built by fill from the state at that moment. Its check rows then call choose and
 * update the marks in place, so the list can stay open over several clicks.
 */
#include "qv_term_desktop/screens/screener/screener_processor_menu.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <memory>

namespace qv::screens::screener {
namespace {

using widgets::PopupList;
using widgets::PopupRow;

// Drops order and repeats, so that two id lists can be compared by content.
QSet<std::int64_t> as_set(const QList<std::int64_t>& ids)
{
    return QSet<std::int64_t>(ids.begin(), ids.end());
}

// The rows of an open pop-up whose marks follow the selection.
struct Marks {
    // Weak pointers here and below let the refresh step skip rows that have been deleted.
    QPointer<PopupRow> all;
    QList<std::pair<QPointer<PopupRow>, std::int64_t>> presets;  // (row, preset id)
    QList<std::pair<QPointer<PopupRow>, std::int64_t>> options;  // (row, processor id)
};

}  // namespace

ProcessorPicker::ProcessorPicker(QWidget* parent)
    : PickerField(QString(), t(u"screener.processors.tip"), 0, true, parent)
{
    build = [this](PopupList* list) { fill(list); };
    refresh_text();
}

// An open pop-up's rows call back into the picker: it goes first.
ProcessorPicker::~ProcessorPicker()
{
    delete popup.data();
}

void ProcessorPicker::set_options(const QList<Option>& options, const QList<std::int64_t>& selected)
{
    // Must come before set_selected, which filters the ids against the stored options.
    options_ = options;
    set_selected(selected);
}

void ProcessorPicker::set_selected(const QList<std::int64_t>& ids)
{
    const QSet<std::int64_t> wanted = as_set(ids);
    selected_.clear();
    // Walks the options, not the ids: with options 1, 2, 3 and ids 3, 9, 1 the selection becomes
    // 1, 3.
    for (const Option& o : options_) {
        if (wanted.contains(o.second)) {
            selected_ << o.second;
        }
    }
    refresh_text();
}

std::optional<qv::screener::Preset> ProcessorPicker::current_preset() const
{
    // A preset listing 3, 1, 1 matches the selection 1, 3. One that names an id not on offer can't
    // match, since the selection holds offered ids only.
    const QSet<std::int64_t> chosen = as_set(selected_);
    for (const Preset& p : presets_) {
        if (as_set(p.processor_ids) == chosen) {
            return p;
        }
    }
    return std::nullopt;
}

void ProcessorPicker::choose(const QList<std::int64_t>& ids)
{
    set_selected(ids);
    on_changed();
}

void ProcessorPicker::apply_preset(const Preset& preset)
{
    // Ids no longer on offer are dropped here. The preset hook alone is called, not on_changed.
    set_selected(preset.processor_ids);
    on_preset(preset.id);
}

void ProcessorPicker::refresh_text()
{
    setText(t(u"screener.processors.summary",
              QVariantMap{{QStringLiteral("n"), selected_.size()}, {QStringLiteral("m"), options_.size()}}));
}

void ProcessorPicker::fill(PopupList* list)
{
    // The row actions keep copies of this closure; once the list is gone, calling it does nothing.
    const QPointer<PopupList> open = list;
    const auto close = [open] {
        if (open) {
            open->close();
        }
    };
    if (lock_text_.isEmpty()) {
        list->add_action(t(u"screener.preset.create"), [this] { on_preset_create(); });
    } else {
        // Copied, so the open row reports the text that was set when the list was built.
        const QString lock = lock_text_;
        list->add_action(
            t(u"screener.preset.create"), [this, lock] { on_locked(lock); }, QStringLiteral("lock"));
    }

    // Shared because the refresh closure is made before the rows exist: rows added to it later are
    // seen by each copy of the closure.
    auto marks = std::make_shared<Marks>();
    const auto refresh = [this, marks] {
        const QSet<std::int64_t> chosen = as_set(selected_);
        if (marks->all) {
            // Without the test for empty options, 0 of 0 would count as everything chosen.
            marks->all->set_checked(!options_.isEmpty() && chosen.size() == options_.size());
        }
        const std::optional<Preset> current = current_preset();
        for (const auto& [row, id] : marks->presets) {
            if (row) {
                row->set_active(current && current->id == id);
            }
        }
        for (const auto& [row, id] : marks->options) {
            if (row) {
                row->set_checked(chosen.contains(id));
            }
        }
    };

    marks->all = list->add_check(t(u"screener.processors.toggle_all"), QVariant(), false,
                                 [this, refresh](const QVariant&, bool on) {
                                     QList<std::int64_t> ids;
                                     if (on) {
                                         for (const Option& o : options_) {
                                             ids << o.second;
                                         }
                                     }
                                     choose(ids);
                                     refresh();
                                 });
    list->add_separator();

    if (lock_text_.isEmpty()) {
        const std::optional<Preset> current = current_preset();
        for (const Preset& preset : presets_) {
            widgets::ItemOptions item;
            item.active = current && current->id == preset.id;
            item.value = QVariant::fromValue(preset.id);
            item.trailing = {
                {QStringLiteral("pencil"), t(u"screener.preset.rename"),
                 [this, close, preset] {
                     // The list closes before the hook runs. The preset is captured by value, so
                     // replacing the stored presets doesn't affect this row.
                     close();
                     on_preset_rename(preset);
                 }},
                {QStringLiteral("trash-2"), t(u"screener.preset.delete"),
                 [this, close, preset] {
                     close();
                     on_preset_delete(preset);
                 }},
            };
            PopupRow* row = list->add_item(
                preset.name, [this, preset] { apply_preset(preset); }, std::move(item));
            marks->presets.append({row, preset.id});
        }
        if (!presets_.isEmpty()) {
            list->add_separator();
        }
    }

    for (const Option& o : options_) {
        const std::int64_t id = o.second;
        PopupRow* row =
            list->add_check(o.first, QVariant::fromValue(id), false, [this, refresh, id](const QVariant&, bool on) {
                QList<std::int64_t> ids = selected_;
                // Removing first keeps the id from appearing twice. Appending at the end is
                // enough, as set_selected restores option order: 1, 3 plus 2 becomes 1, 2, 3.
                ids.removeAll(id);
                if (on) {
                    ids << id;
                }
                choose(ids);
                refresh();
            });
        marks->options.append({row, id});
    }
    // The check rows were added unticked; this gives them their first marks.
    refresh();
}

}  // namespace qv::screens::screener
