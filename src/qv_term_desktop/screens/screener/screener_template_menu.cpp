/*
 * Shows the chosen template's name in a field and builds the pop-up's rows from the list it was
 * last given. Row actions leave through the hooks. Selecting also changes the choice here at once,
 * while the results of creating, renaming, deleting or marking a default show after set_templates
 * brings a new list. Lookups go through find, so an id outside the held list counts as no choice.
 */
#include "qv_term_desktop/screens/screener/screener_template_menu.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QPointer>

namespace qv::screens::screener {

TemplatePicker::TemplatePicker(QWidget* parent)
    : PickerField(QString(), t(u"screener.template.tip"), POPUP_MIN_WIDTH, false, parent)
{
    // The rows are made from templates_ and chosen_ as they stand when `build` runs, so
    // set_templates has no rows to update.
    build = [this](widgets::PopupList* list) { fill(list); };
}

// An open pop-up's rows call back into the picker: it goes first.
TemplatePicker::~TemplatePicker()
{
    delete popup.data();
}

// The pointer leads into templates_ and is good until set_templates replaces the list, so callers
// use it at once and do not keep it.
const qv::screener::TemplateSummary* TemplatePicker::find(std::optional<std::int64_t> id) const
{
    if (!id) {
        return nullptr;
    }
    for (const TemplateSummary& tpl : templates_) {
        if (tpl.id == *id) {
            return &tpl;
        }
    }
    return nullptr;
}

void TemplatePicker::set_templates(const QList<TemplateSummary>& templates, std::optional<std::int64_t> chosen)
{
    templates_ = templates;
    // The id is looked up in the new list, so templates_ must be assigned first. With templates 3
    // and 5, a chosen 7 becomes none and the field's text goes empty.
    chosen_ = find(chosen) ? chosen : std::nullopt;
    setText(current_name());
}

QString TemplatePicker::current_name() const
{
    const TemplateSummary* tpl = find(chosen_);
    return tpl ? tpl->name : QString();
}

bool TemplatePicker::is_default(std::optional<std::int64_t> id) const
{
    // No id stands for the chosen template; with none chosen either, find gets an empty id and the
    // answer is false.
    const TemplateSummary* tpl = find(id ? id : chosen_);
    return tpl && tpl->is_default;
}

void TemplatePicker::select(std::int64_t id)
{
    if (!find(id)) {
        return;
    }
    // The choice and the text change before the hook runs, so a handler that reads chosen_id()
    // already gets the new id.
    chosen_ = id;
    setText(current_name());
    on_select(id);
}

void TemplatePicker::fill(widgets::PopupList* list)
{
    // The guarded pointer turns null once the pop-up is destroyed, and `close` then does nothing.
    const QPointer<widgets::PopupList> open = list;
    const auto close = [open] {
        if (open) {
            open->close();
        }
    };
    list->add_action(t(u"screener.template.create"), [this] { on_create(); });
    list->add_separator();
    const bool deletable = templates_.size() > 1;  // the only template stays
    for (const TemplateSummary& tpl : templates_) {
        // The callbacks copy the id, since a reference to tpl would dangle after set_templates
        // replaces the list.
        const std::int64_t id = tpl.id;
        widgets::ItemOptions item;
        item.active = chosen_ == id;
        item.check = tpl.is_default;
        item.value = QVariant::fromValue(id);
        // A default is changed only by making another template the default; the marks of the
        // open list stay until the screen hands over the service's answer.
        item.on_check = [this, id](bool wanted) {
            // An uncheck, or a check on the template that already is the default, reports nothing.
            if (wanted && !is_default(id)) {
                on_default(id);
            }
        };
        item.trailing = {{QStringLiteral("pencil"), t(u"screener.template.rename"), [this, close, id] {
                              close();
                              on_rename(id);
                          }}};
        if (deletable) {
            item.trailing.append({QStringLiteral("trash-2"), t(u"screener.template.delete"), [this, close, id] {
                                      close();
                                      on_delete(id);
                                  }});
        }
        list->add_item(
            tpl.name, [this, id] { select(id); }, std::move(item));
    }
}

}  // namespace qv::screens::screener
