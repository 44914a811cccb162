#pragma once

// The filter-template field of the screener's top bar: chooses the template, marks the default
// one and offers create, rename and delete. The picker only chooses and reports through its
// hooks; the screen does the service calls and the dialogs, then gives the picker the new list.

#include "qv_term_desktop/kit/widgets/popup_list.h"
#include "qv_term_desktop/runtime/screener/template_records.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace qv::screens::screener {

class TemplatePicker : public widgets::PickerField {
    Q_OBJECT
public:
    using TemplateSummary = qv::screener::TemplateSummary;

    static constexpr int POPUP_MIN_WIDTH = 160;

    explicit TemplatePicker(QWidget* parent = nullptr);
    ~TemplatePicker() override;

    std::function<void(std::int64_t id)> on_select = [](std::int64_t) {};
    std::function<void()> on_create = [] {};
    std::function<void(std::int64_t id)> on_rename = [](std::int64_t) {};
    std::function<void(std::int64_t id)> on_delete = [](std::int64_t) {};
    std::function<void(std::int64_t id)> on_default = [](std::int64_t) {};

    // The chosen id is kept only when the list holds it.
    void set_templates(const QList<TemplateSummary>& templates, std::optional<std::int64_t> chosen);
    const QList<TemplateSummary>& templates() const { return templates_; }
    std::optional<std::int64_t> chosen_id() const { return chosen_; }
    // Empty when none is chosen.
    QString current_name() const;
    // Whether that template (the chosen one by default) is the default; false when not listed.
    bool is_default(std::optional<std::int64_t> id = std::nullopt) const;
    // An id the list does not hold does nothing; otherwise it is chosen and `on_select` called.
    void select(std::int64_t id);

private:
    void fill(widgets::PopupList* list);
    const TemplateSummary* find(std::optional<std::int64_t> id) const;

    QList<TemplateSummary> templates_;
    std::optional<std::int64_t> chosen_;
};

}  // namespace qv::screens::screener
