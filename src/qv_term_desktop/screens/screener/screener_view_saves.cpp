// The screener tab's filter saves, its template and preset commands and the choice of the
// markets compared.

#include "qv_term_desktop/screens/screener/screener_view.h"

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/screener/screener_panel.h"
#include "qv_term_desktop/screens/screener/screener_processor_menu.h"
#include "qv_term_desktop/screens/screener/screener_template_menu.h"

#include <QPointer>

namespace qv::screens::screener {

namespace {

using qv::screener::ScreenerApiError;

// Puts the error's own detail into the save-failed text as "exc". Failed list reloads use it as
// well as failed saves.
QString save_error(const api::ApiError& error)
{
    return t(u"screener.status.save_failed", {{QStringLiteral("exc"), error.detail()}});
}

QVariantMap named(const QString& name)
{
    return {{QStringLiteral("name"), name}};
}

}  // namespace

// Queues one edit together with the template selected at this moment, so that a later switch
// cannot send it to another template. Without a client or a selected template the request is
// dropped.
void ScreenerView::on_request(const QString& key, const FilterRequest& request)
{
    if (!session_->client() || !template_id_) return;
    queue_.append({*template_id_, key, request});
    // A new edit is a new attempt, so the plan refusal kept from an earlier save goes before the
    // limits are checked again.
    refusal_.reset();
    check_limits();
    // One drain works through the queue at a time. A running one tests the queue on each round and
    // picks this entry up itself.
    if (!saving_) start([this]() -> async::Task<> { co_await drain(); });
}

// Sends the queued edits one after another, in the order they were made. The client is fetched
// anew each round, since the session may lose it during an await; in that case the remaining
// entries stay queued.
async::Task<> ScreenerView::drain()
{
    if (saving_) co_return;
    saving_ = true;
    // Clears saving_ on every way out of the coroutine, an exception included; otherwise no later
    // drain could start. The pointer is guarded because the view may be gone by then.
    struct Done {
        QPointer<ScreenerView> view;
        ~Done()
        {
            if (view) view->saving_ = false;
        }
    } done{this};
    while (!queue_.isEmpty()) {
        qv::screener::ScreenerApiClient* client = session_->client();
        if (!client) co_return;
        // Taken out before the await, so a refused edit is reported but not sent again, and a
        // non-empty queue after the reply means that newer edits wait.
        const Queued entry = queue_.takeFirst();
        qv::screener::TemplateDetail reply;
        try {
            reply = co_await client->update_filter(entry.template_id, entry.request.kind, entry.request.body);
        } catch (const ScreenerApiError& e) {
            panel_->mark_error(entry.key);
            // A plan limit is kept in refusal_ for the overlay besides being flashed. It stays
            // until the next edit or an applied template resets it.
            if (e.plan_limit()) {
                refusal_ = e.detail();
                sync_overlay();
            }
            status_->flash(save_error(e));
            continue;
        } catch (const api::ApiError& e) {
            panel_->mark_error(entry.key);
            status_->flash(save_error(e));
            continue;
        }
        // The reply may belong to a template left during the await. If an edit for template 7
        // returns after the user chose 9, it is already saved but must not replace what is shown
        // for 9.
        if (template_id_ != entry.template_id) continue;
        // Only the last word is applied: the fields keep the user's values while more is on its way.
        if (!queue_.isEmpty() || panel_->has_pending()) {
            // With edits A and B queued, A's reply finds B still waiting and is just stored. B's
            // reply finds the queue empty and, with nothing pending in the panel, is applied,
            // flashed and published once.
            detail_ = reply;
            continue;
        }
        apply_template(reply);
        status_->flash(t(u"screener.status.saved"));
        session_->publish_template(reply, this);
    }
}

// Makes the detail the shown state: panel, limits and rows. The page returns to 1 because the page
// reached under the old filters may not exist under the new ones.
void ScreenerView::apply_template(const qv::screener::TemplateDetail& detail)
{
    detail_ = detail;
    panel_->set_template(detail_);
    refusal_.reset();
    check_limits();
    page_ = 1;
    start([this]() -> async::Task<> { co_await refresh(); });
}

// Keeps the rule of drain(): while edits wait, the detail is stored but the fields keep what the
// user typed. No id is compared here, so the detail is expected to be that of the selected
// template.
void ScreenerView::accept_template(const qv::screener::TemplateDetail& detail)
{
    if (!queue_.isEmpty() || panel_->has_pending()) {
        detail_ = detail;
        return;
    }
    apply_template(detail);
}

// Takes over a new template list. If the selected id is still in it, just the picker and the
// overlay change and the rows stay; otherwise a new selection is made and its template and rows
// are loaded.
void ScreenerView::accept_templates(const QList<qv::screener::TemplateSummary>& list)
{
    templates_ = list;
    const bool kept =
        template_id_ && std::any_of(list.begin(), list.end(), [this](const auto& s) { return s.id == *template_id_; });
    if (kept) {
        template_picker_->set_templates(templates_, template_id_);
        sync_overlay();
        return;
    }
    // Reset before fill_templates(), so that an id missing from the list is not taken for the
    // current selection.
    template_id_.reset();
    fill_templates();
    start([this]() -> async::Task<> {
        co_await load_template();
        co_await refresh();
    });
}

// An empty result stands for an id that is not in the list; renaming and deleting stop on it.
QString ScreenerView::template_name(std::int64_t id) const
{
    for (const auto& summary : templates_) {
        if (summary.id == id) return summary.name;
    }
    return {};
}

// Replaces the list and publishes it, or returns false and leaves templates_ as it was. Callers
// whose change already succeeded on the service then patch the old list by hand.
async::Task<bool> ScreenerView::reload_templates()
{
    try {
        templates_ = co_await session_->templates(true);
    } catch (const api::ApiError& e) {
        status_->flash(save_error(e));
        co_return false;
    }
    session_->publish_templates(templates_, this);
    co_return true;
}

// The preset counterpart of reload_templates(), for the current mode_. On false neither presets_
// nor the picker has changed, so the caller patches both.
async::Task<bool> ScreenerView::reload_presets()
{
    try {
        presets_ = co_await session_->client()->presets(mode_);
    } catch (const api::ApiError& e) {
        status_->flash(save_error(e));
        co_return false;
    }
    processor_picker_->set_presets(presets_);
    co_return true;
}

// Switches to another template and loads it; choosing the current one again does nothing.
async::Task<> ScreenerView::select_template(std::int64_t id)
{
    if (template_id_ == id) co_return;
    // Must run before template_id_ changes: on_request() stamps each request with the current id,
    // so an edit flushed later would be queued under the new template.
    panel_->flush();
    template_id_ = id;
    state_.remember_template(profile(), id);
    page_ = 1;
    // Done before the awaits, so the picker shows the choice without waiting for the service.
    template_picker_->set_templates(templates_, template_id_);
    co_await load_template();
    co_await refresh();
}

// Asks for a name, creates the template and selects it. The client is tested again after the
// dialog, as the session may have lost it while the dialog was open.
async::Task<> ScreenerView::create_template()
{
    if (!loaded_ || !session_->client()) co_return;
    const std::optional<QString> name =
        co_await chrome::ask_text(window(), t(u"screener.template.create"), t(u"screener.template.name_label"));
    if (!name || name->isEmpty() || !session_->client()) co_return;
    // Comes after the dialog, so cancelling leaves pending edits alone, and before template_id_
    // changes, so they still go to the old template.
    panel_->flush();
    qv::screener::TemplateDetail created;
    try {
        created = co_await session_->client()->create_template(*name);
    } catch (const api::ApiError& e) {
        status_->flash(save_error(e));
        co_return;
    }
    const bool listed = co_await reload_templates();
    // The template exists even when the list could not be reloaded, so it is added by hand unless
    // its name is already found there.
    if (!listed && template_name(created.id).isEmpty()) templates_.append(created);
    template_id_ = created.id;
    state_.remember_template(profile(), created.id);
    template_picker_->set_templates(templates_, template_id_);
    // Flashed only after a successful reload, so that it does not cover the reload's error
    // message.
    if (listed) status_->flash(t(u"screener.template.created", named(created.name)));
    co_await load_template();
    co_await refresh();
}

// Renames a listed template, offering the old name for editing; an id without a listed name is
// ignored.
async::Task<> ScreenerView::rename_template(std::int64_t id)
{
    const QString old_name = template_name(id);
    if (old_name.isEmpty() || !session_->client()) co_return;
    const std::optional<QString> name = co_await chrome::ask_text(window(), t(u"screener.template.rename"),
                                                                  t(u"screener.template.name_label"), old_name);
    if (!name || name->isEmpty() || !session_->client()) co_return;
    qv::screener::TemplateSummary renamed;
    try {
        renamed = co_await session_->client()->rename_template(id, *name);
    } catch (const api::ApiError& e) {
        status_->flash(save_error(e));
        co_return;
    }
    if (!co_await reload_templates()) {
        for (auto& summary : templates_) {
            // The name the service returned is preferred to the typed one, which serves when the
            // reply carries none.
            if (summary.id == id) summary.name = renamed.name.isEmpty() ? *name : renamed.name;
        }
    }
    // The loaded detail holds its own copy of the name, which has to follow the list.
    if (template_id_ == id && detail_) detail_->name = template_name(id);
    template_picker_->set_templates(templates_, template_id_);
    sync_overlay();
}

// Deletes a template once the user confirms. Its queued edits and its list entry are dropped after
// the service has accepted, so a refusal leaves everything in place.
async::Task<> ScreenerView::delete_template(std::int64_t id)
{
    const QString name = template_name(id);
    if (name.isEmpty() || !session_->client()) co_return;
    const bool yes = co_await chrome::ask(window(), t(u"screener.template.delete"),
                                          t(u"screener.template.delete_confirm", named(name)), t(u"common.delete"));
    if (!yes || !session_->client()) co_return;
    try {
        co_await session_->client()->delete_template(id);
    } catch (const api::ApiError& e) {
        status_->flash(save_error(e));
        co_return;
    }
    // The template's queued edits go only now that it is gone.
    queue_.removeIf([id](const Queued& entry) { return entry.template_id == id; });
    if (co_await reload_templates()) {
        status_->flash(t(u"screener.template.deleted", named(name)));
    } else {
        templates_.removeIf([id](const auto& summary) { return summary.id == id; });
    }
    // Deleting a template that is not selected changes the picker alone; the shown rows stay valid
    // and are not fetched again.
    if (template_id_ != id) {
        template_picker_->set_templates(templates_, template_id_);
        co_return;
    }
    template_id_.reset();
    detail_.reset();
    fill_templates();
    // fill_templates() may have chosen a successor. It is remembered so that the stored id does
    // not go on naming the deleted template.
    if (template_id_) state_.remember_template(profile(), *template_id_);
    co_await load_template();
    co_await refresh();
}

// The reply is the whole updated list, so no separate reload is needed. The current selection does
// not change.
async::Task<> ScreenerView::make_default(std::int64_t id)
{
    if (!session_->client()) co_return;
    try {
        templates_ = co_await session_->client()->set_default_template(id);
    } catch (const api::ApiError& e) {
        status_->flash(save_error(e));
        co_return;
    }
    session_->publish_templates(templates_, this);
    template_picker_->set_templates(templates_, template_id_);
}

// Stores the selection under the profile and mode, then loads the rows from page 1, since another
// set of processors can give fewer pages.
void ScreenerView::processors_changed()
{
    processors_ = processor_picker_->selected_ids();
    state_.remember_processors(profile(), mode_, processors_);
    page_ = 1;
    start([this]() -> async::Task<> { co_await refresh(); });
}

// Saves the selected processors as a named preset. The lock and the empty selection are tested
// first, so the user is not asked for a name in vain; an empty lock text means the feature is
// open.
async::Task<> ScreenerView::create_preset()
{
    if (!loaded_ || !session_->client()) co_return;
    const QString lock = locks_.value(QString::fromLatin1(FEATURE_PRESETS));
    if (!lock.isEmpty()) {
        status_->flash(lock);
        co_return;
    }
    if (processors_.isEmpty()) {
        status_->flash(t(u"screener.status.no_processors"));
        co_return;
    }
    const std::optional<QString> name =
        co_await chrome::ask_text(window(), t(u"screener.preset.create"), t(u"screener.preset.name_label"));
    if (!name || name->isEmpty() || !session_->client()) co_return;
    qv::screener::Preset created;
    try {
        // mode_ and processors_ are read after the dialog closes, so the preset holds the
        // selection as it stands then.
        created = co_await session_->client()->create_preset(mode_, *name, processors_);
    } catch (const api::ApiError& e) {
        status_->flash(save_error(e));
        co_return;
    }
    if (co_await reload_presets()) {
        status_->flash(t(u"screener.preset.saved", named(created.name)));
    } else {
        presets_.append(created);
        processor_picker_->set_presets(presets_);
    }
}

// The preset is taken by value because the coroutine still needs its id after the dialog and the
// request, when the caller's object may be gone.
async::Task<> ScreenerView::rename_preset(qv::screener::Preset preset)
{
    if (!session_->client()) co_return;
    const std::optional<QString> name = co_await chrome::ask_text(window(), t(u"screener.preset.rename"),
                                                                  t(u"screener.preset.name_label"), preset.name);
    if (!name || name->isEmpty() || !session_->client()) co_return;
    try {
        co_await session_->client()->update_preset(preset.id, *name, std::nullopt);
    } catch (const api::ApiError& e) {
        status_->flash(save_error(e));
        co_return;
    }
    if (co_await reload_presets()) {
        status_->flash(t(u"screener.preset.renamed", named(*name)));
    } else {
        // The rename has succeeded even though the reload failed, so the held copy gets the typed
        // name and the picker is refilled.
        for (auto& held : presets_) {
            if (held.id == preset.id) held.name = *name;
        }
        processor_picker_->set_presets(presets_);
    }
}

// Takes its own copy of the preset, as rename_preset() does. After the service accepts, either the
// reloaded list or a removal by id brings the picker up to date.
async::Task<> ScreenerView::delete_preset(qv::screener::Preset preset)
{
    if (!session_->client()) co_return;
    const bool yes =
        co_await chrome::ask(window(), t(u"screener.preset.delete"),
                             t(u"screener.preset.delete_confirm", named(preset.name)), t(u"common.delete"));
    if (!yes || !session_->client()) co_return;
    try {
        co_await session_->client()->delete_preset(preset.id);
    } catch (const api::ApiError& e) {
        status_->flash(save_error(e));
        co_return;
    }
    if (co_await reload_presets()) {
        status_->flash(t(u"screener.preset.deleted", named(preset.name)));
    } else {
        presets_.removeIf([&](const auto& held) { return held.id == preset.id; });
        processor_picker_->set_presets(presets_);
    }
}

}  // namespace qv::screens::screener
