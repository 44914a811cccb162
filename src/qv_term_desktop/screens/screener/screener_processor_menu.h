#pragma once

// The "markets compared" field of the results table's header: which processors of the current
// mode the scan covers, with the user's presets of such choices. The picker only chooses and
// reports through its hooks; the screen does the service calls and the dialogs.

#include "qv_term_desktop/kit/widgets/popup_list.h"
#include "qv_term_desktop/runtime/screener/template_records.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace qv::screens::screener {

class ProcessorPicker : public widgets::PickerField {
    Q_OBJECT
public:
    // (name, processor id)
    using Option = std::pair<QString, std::int64_t>;
    using Preset = qv::screener::Preset;

    explicit ProcessorPicker(QWidget* parent = nullptr);
    ~ProcessorPicker() override;

    std::function<void()> on_changed = [] {};
    std::function<void(std::int64_t preset_id)> on_preset = [](std::int64_t) {};
    std::function<void()> on_preset_create = [] {};
    std::function<void(const Preset&)> on_preset_rename = [](const Preset&) {};
    std::function<void(const Preset&)> on_preset_delete = [](const Preset&) {};
    std::function<void(const QString& lock_text)> on_locked = [](const QString&) {};

    // Keeps the selected ids that are offered, in option order like every selection.
    void set_options(const QList<Option>& options, const QList<std::int64_t>& selected);
    const QList<Option>& options() const { return options_; }
    const QList<std::int64_t>& selected_ids() const { return selected_; }
    // Selects the offered ids among `ids`, in option order.
    void set_selected(const QList<std::int64_t>& ids);
    void set_presets(const QList<Preset>& presets) { presets_ = presets; }
    const QList<Preset>& presets() const { return presets_; }
    // Empty while the plan allows presets, else the text that explains the lock.
    void set_locked(const QString& lock_text) { lock_text_ = lock_text; }
    const QString& lock_text() const { return lock_text_; }
    // The first preset that holds exactly the selected ids (order and repeats aside), if any.
    std::optional<Preset> current_preset() const;
    // The user's choice: selects, then calls `on_changed`.
    void choose(const QList<std::int64_t>& ids);
    // Selects the preset's processors, then calls `on_preset` with its id.
    void apply_preset(const Preset& preset);

private:
    void fill(widgets::PopupList* list);
    void refresh_text();

    QList<Option> options_;
    QList<std::int64_t> selected_;
    QList<Preset> presets_;
    QString lock_text_;
};

}  // namespace qv::screens::screener
