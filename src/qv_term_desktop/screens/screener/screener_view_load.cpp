// How the screener tab gets its data: the first load, the template, the feed subscription with
// its period, answers and errors, the hard refresh, the mode switch and the countdown tick.

#include "qv_term_desktop/screens/screener/screener_view.h"

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/screener/screener_alerts_page.h"
#include "qv_term_desktop/screens/screener/screener_panel.h"
#include "qv_term_desktop/screens/screener/screener_processor_menu.h"
#include "qv_term_desktop/screens/screener/screener_template_menu.h"
#include "qv_term_desktop/screens/screener/screener_texts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace qv::screens::screener {

namespace {

using qv::screener::ScreenerApiError;

// Loads the screener tab and keeps it supplied with scan results. load() fetches metadata,
// catalogue and template list, then the chosen template, and ends in refresh(), which subscribes
// to the shared feed and asks it for an answer. Results come back through on_answer() and apply(),
// failures through on_scan_error(). sync_subscription() derives the subscription from the view's
// state, so a change of list, mode, template, processors or refusal takes effect in the feed once
// it runs. Coroutines compare what they asked for with the current choice after a wait and drop
// replies that are out of date.
const log::Module& screener_log()
{
    static const log::Module logger("qv_term_desktop.screener");
    return logger;
}

QString exc_text(const QString& text)
{
    return t(u"screener.err.load", {{QStringLiteral("exc"), text}});
}

// The text of a failure that is not a refusal of the service, logged.
QString failure_text(std::exception_ptr error, const char* what)
{
    // Rethrowing is how the type behind the exception pointer is recovered. Cancellation passes on
    // through the caller, so a task that is being stopped unwinds instead of showing an error.
    try {
        std::rethrow_exception(error);
    } catch (const async::Cancelled&) {
        throw;
    } catch (const api::ApiError& e) {
        screener_log()()->warn("screener {}: {}", what, e.detail().toStdString());
        return exc_text(e.detail());
    } catch (const std::exception& e) {
        screener_log()()->error("screener {}: {}", what, e.what());
        return exc_text(QString::fromUtf8(e.what()));
    }
}

}  // namespace

// Key under which the template and processor choices are remembered; empty until the metadata has
// arrived.
QString ScreenerView::profile() const
{
    return meta_ ? QString::number(meta_->profile.profile_id) : QString();
}

int ScreenerView::min_seconds() const
{
    // Clamped while still 64 bits wide, so the cast to int cannot cut a large value. A negative
    // interval becomes 0 here and then MIN_SECONDS below.
    const int meta_min =
        meta_ ? int(std::clamp<std::int64_t>(meta_->polling.scan_min_interval_seconds, 0, MAX_SECONDS)) : MIN_SECONDS;
    return std::max(MIN_SECONDS, meta_min);
}

int ScreenerView::effective_seconds() const
{
    // The qualified name reaches the free function, which the member of the same name would
    // otherwise hide.
    return screener::effective_seconds(seconds_, min_seconds(), session_->feed().floor_seconds());
}

// Any list other than the favourites gives a scan key, and a missing template becomes 0. Callers
// that subscribe or fetch therefore check list and template first.
qv::screener::ScanKey ScreenerView::scan_key() const
{
    const QString kind =
        list_ == u"favorites" ? QString::fromLatin1(qv::screener::FAVORITES) : QString::fromLatin1(qv::screener::SCAN);
    return qv::screener::make_key(kind, mode_, template_id_.value_or(0), processors_);
}

QString ScreenerView::error_text(const ScreenerApiError& error, bool loading) const
{
    if (error.code() == QLatin1String(qv::screener::CODE_RATE_LIMITED)) {
        // When the service names no waiting time, the shortest allowed refresh period is shown
        // instead.
        const std::int64_t n = error.retry_after().value_or(min_seconds());
        return t(u"screener.err.rate_limited", {{QStringLiteral("n"), qlonglong(n)}});
    }
    if (error.code() == QLatin1String(qv::screener::CODE_UNAUTHORIZED)) return t(u"screener.err.login");
    // Only during the first load is "not found" taken as a sign of an outdated server; later it
    // may just mean that one item is gone, so the service's own text is shown.
    if (loading && error.code() == QLatin1String(qv::screener::CODE_NOT_FOUND)) {
        return t(u"screener.err.server_outdated");
    }
    return exc_text(error.detail());
}

async::Task<> ScreenerView::load()
{
    // The running flag keeps a second call from starting while the basic data is still being
    // fetched.
    if (!session_->client() || busy_) co_return;
    busy_ = true;
    // Every way out of the load clears the running flag, but a view destroyed meanwhile (the
    // task then unwinds with Cancelled) is left alone.
    struct Done {
        QPointer<ScreenerView> view;
        ~Done()
        {
            if (view) view->busy_ = false;
        }
    } done{this};
    status_->set_idle(t(u"screener.status.loading"));
    try {
        // A failure in any of these three steps leaves loaded_ unset, so refresh() and the
        // subscription stay idle until another load succeeds.
        meta_ = co_await session_->meta();
        catalog_ = co_await session_->catalog();
        templates_ = co_await session_->templates();
    } catch (const ScreenerApiError& e) {
        screener_log()()->warn("screener load refused: {}", e.detail().toStdString());
        status_->set_idle(error_text(e, true));
        co_return;
    } catch (const async::Cancelled&) {
        throw;
    } catch (...) {
        status_->set_idle(failure_text(std::current_exception(), "load failed"));
        co_return;
    }
    try {
        core_exchanges_ = co_await core_.exchanges();
    } catch (const api::ApiError&) {
        // The core's exchanges are not essential: on failure the screener goes on with an empty
        // set.
        core_exchanges_.clear();
    }
    // Raising the minimum raises a smaller value, which counts as the user's commit.
    seconds_field_->setMinimum(min_seconds());
    apply_locks();
    panel_->set_context(catalog_, core_exchanges_);
    // Has to come before load_template(), which reads the template id chosen here.
    fill_templates();
    ExchangeCodes codes;
    for (const qv::screener::ExchangeInfo& exchange : catalog_->exchanges) {
        codes.insert(exchange.id, exchange.code.value_or(QString()));
    }
    alerts_page_->set_codes(std::move(codes));
    alerts_page_->set_client(session_->shared_client());
    blacklist_page_->set_client(session_->shared_client());
    // Set before the two steps below because refresh() returns at once while it is false.
    loaded_ = true;
    busy_ = false;
    co_await load_template();
    co_await refresh();
}

// Chooses the wanted template if it exists, else the remembered one, else the default, else the
// first; an empty list leaves none chosen. With ids 4 and 7, 7 the default and a remembered 9 that
// is no longer listed, the choice is 7.
void ScreenerView::fill_templates(std::optional<std::int64_t> wanted)
{
    const auto has = [this](std::int64_t id) {
        return std::any_of(templates_.begin(), templates_.end(), [id](const auto& s) { return s.id == id; });
    };
    std::optional<std::int64_t> chosen;
    if (wanted && has(*wanted)) {
        chosen = wanted;
    } else if (const auto remembered = state_.template_of(profile()); remembered && has(*remembered)) {
        chosen = remembered;
    } else {
        const auto def = std::find_if(templates_.begin(), templates_.end(), [](const auto& s) { return s.is_default; });
        if (def != templates_.end()) {
            chosen = def->id;
        } else if (!templates_.isEmpty()) {
            chosen = templates_.first().id;
        }
    }
    template_id_ = chosen;
    template_picker_->set_templates(templates_, template_id_);
}

// Restores the processors stored for this profile and mode, keeping only ids the mode offers. With
// 1, 2 and 3 on offer, a stored list of 3, "x", 3, 8 gives just 3: the text is no integer, the
// second 3 a duplicate and 8 unknown.
void ScreenerView::sync_processors()
{
    processors_.clear();
    if (!catalog_) return;
    const auto options = mode_processors(*catalog_, mode_);
    QList<std::int64_t> all;
    for (const auto& option : options) all.append(option.second);
    const std::optional<wire::Json> stored = state_.processors_of(profile(), mode_);
    if (stored && stored->is_array()) {
        for (const wire::Json& v : *stored) {
            if (!v.is_number_integer()) continue;
            const std::int64_t id = v.get<std::int64_t>();
            if (all.contains(id) && !processors_.contains(id)) processors_.append(id);
        }
    }
    // No usable stored id means all processors of the mode, so a first visit scans everything.
    if (processors_.isEmpty()) processors_ = all;
    processor_picker_->set_options(options, processors_);
    processor_picker_->set_presets(presets_);
    // Read back from the picker so that the scan key is built from exactly what the picker shows
    // as selected.
    processors_ = processor_picker_->selected_ids();
}

async::Task<> ScreenerView::load_template()
{
    qv::screener::ScreenerApiClient* client = session_->client();
    if (!client || !template_id_) co_return;
    const std::int64_t id = *template_id_;
    try {
        qv::screener::TemplateDetail detail = co_await client->get_template(id);
        QList<qv::screener::Preset> presets = co_await client->presets(mode_);
        // Another template may have been chosen during the two requests; the older reply is then
        // dropped whole.
        if (template_id_ != id) co_return;
        // Both members are set only after both requests succeeded, so a failure leaves the
        // previous template and presets together.
        detail_ = std::move(detail);
        presets_ = std::move(presets);
    } catch (const ScreenerApiError& e) {
        screener_log()()->warn("screener template refused: {}", e.detail().toStdString());
        status_->flash(error_text(e));
        co_return;
    } catch (const async::Cancelled&) {
        throw;
    } catch (...) {
        status_->flash(failure_text(std::current_exception(), "template load failed"));
        co_return;
    }
    panel_->set_template(detail_);
    // Needs the new presets in place, as it hands them to the picker. The limits are checked last,
    // once template and processors are settled.
    sync_processors();
    refusal_.reset();
    check_limits();
}

// Loads whichever list is open. For the two result lists it stops without a request when no
// template is chosen, a plan limit is violated or no processor is selected.
async::Task<> ScreenerView::refresh()
{
    if (!session_->client() || !loaded_) co_return;
    // The pages set their own status texts.
    if (list_ == u"alerts") {
        co_await alerts_page_->load();
        co_return;
    }
    if (list_ == u"blacklist") {
        co_await blacklist_page_->load();
        co_return;
    }
    if (!template_id_) co_return;
    if (!violations_.isEmpty()) co_return;
    if (processors_.isEmpty()) {
        status_->set_idle(t(u"screener.status.no_processors"));
        co_return;
    }
    // The subscription is brought up to date first, because the fetch names only the subscriber
    // and not the key.
    sync_subscription();
    co_await session_->feed().fetch(this);
}

// May be called after any change of state: it either replaces the subscription with one for the
// current key or removes it.
void ScreenerView::sync_subscription()
{
    qv::screener::ScanFeed& feed = session_->feed();
    const bool can_scan = session_->client() && loaded_ && template_id_ &&
                          (list_ == u"scan" || list_ == u"favorites") && !processors_.isEmpty() &&
                          violations_.isEmpty();
    if (!can_scan) {
        feed.unsubscribe(this);
        return;
    }
    // Without ticks the view stays subscribed but has no period, so a refresh by hand still gets
    // its answer. That is the case with auto-refresh off, a hidden tab or a refusal by the plan.
    const bool ticks = auto_ && isVisible() && !refusal_;
    feed.subscribe(
        this, scan_key(), ticks ? std::optional<int>(effective_seconds()) : std::nullopt,
        [this](const qv::screener::SharedAnswer& answer) { on_answer(answer); },
        [this](std::exception_ptr error) { on_scan_error(error); });
}

// Subscribes again first, since visibility decides whether the feed ticks for this view.
void ScreenerView::on_shown()
{
    sync_subscription();
    if (list_ == u"scan" || list_ == u"favorites") {
        const qv::screener::ScanFeed::Cached cached = session_->feed().cached(scan_key());
        // An answer younger than the refresh period is shown without a request. With a period of
        // 30 s, one aged 12 s is used, while one aged 30 s leads to a refresh.
        if (cached.answer && cached.age_seconds < effective_seconds()) {
            on_answer(cached.answer);
            return;
        }
    }
    start([this]() -> async::Task<> { co_await refresh(); });
}

void ScreenerView::on_answer(const qv::screener::SharedAnswer& answer)
{
    if (!answer) return;
    // An answer shows that the service accepts the request again. The refusal and the overlay are
    // updated before apply(), which gives up while covered() is true.
    refusal_.reset();
    sync_overlay();
    if (answer->removed > 0) {
        status_->flash(t(u"screener.favorites.removed", {{QStringLiteral("n"), qlonglong(answer->removed)}}));
    }
    if (isVisible()) {
        pending_.reset();
        apply(answer->result);
        // Runs after apply(), which has already closed the blocks of vanished rows, so only the
        // remaining ones are asked for.
        if (!expansions_.empty()) start([this]() -> async::Task<> { co_await refresh_related(); });
    } else {
        // A hidden tab keeps only the latest answer.
        pending_ = answer;
    }
}

void ScreenerView::apply(const qv::screener::ScanResult& result)
{
    if (covered()) return;
    result_ = result;
    rows_ = result.rows;
    // A related block closes when its row is no longer in the results: with a and b open and new
    // rows a and c, only a stays open.
    std::erase_if(expansions_, [this](const auto& open) {
        return std::none_of(rows_.begin(), rows_.end(), [&open](const auto& row) { return row.key == open.first; });
    });
    render();
    QString summary;
    if (list_ == u"favorites" && rows_.isEmpty()) {
        // A limit of exactly 0 means the plan allows no results; a missing limit does not count as
        // 0.
        summary = t(u"screener.favorites.empty");
    } else if (list_ != u"favorites" && result.limit && *result.limit == 0) {
        summary = t(u"screener.status.forbidden");
    } else {
        const QString time = clock_time(result.computed_at);
        summary = t(u"screener.status.summary",
                    {{QStringLiteral("n"), qlonglong(rows_.size())}, {QStringLiteral("time"), time}});
    }
    status_->set_idle(summary);
}

void ScreenerView::on_scan_error(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const qv::screener::RateCapped& e) {
        status_->set_idle(t(u"screener.status.rate_capped", {{QStringLiteral("n"), e.seconds()}}));
    } catch (const ScreenerApiError& e) {
        if (e.code() == QLatin1String(qv::screener::CODE_RATE_LIMITED) && e.retry_after()) {
            // Holds this key back for as long as the service asked, kept between 1 second and one
            // day: 0 becomes 1 and 100000 becomes 86400.
            session_->feed().pause(scan_key(), int(std::clamp<std::int64_t>(*e.retry_after(), 1, 86400)));
        }
        if (e.plan_limit()) {
            // Has to be stored before the subscription is synchronised, because a set refusal is
            // what stops the automatic ticks.
            refusal_ = e.detail();
            sync_overlay();
            sync_subscription();
        }
        screener_log()()->warn("screener scan refused: {}", e.detail().toStdString());
        status_->flash(error_text(e));
        maybe_plan_moved(e);
    } catch (const async::Cancelled&) {
        throw;
    } catch (...) {
        status_->flash(failure_text(std::current_exception(), "scan failed"));
    }
}

// Takes two signs for a changed plan: a "not allowed" code, or a plan limit error that names a
// plan other than the one in the metadata.
void ScreenerView::maybe_plan_moved(const ScreenerApiError& error)
{
    bool moved = error.code() == QLatin1String(qv::screener::CODE_NOT_ALLOWED);
    if (!moved && error.plan_limit() && error.params().is_object()) {
        const auto it = error.params().find("plan");
        if (it != error.params().end() && it->is_string()) {
            const QString plan = QString::fromStdString(it->get<std::string>());
            const QString current = meta_ ? meta_->plan.code.value_or(QString()) : QString();
            moved = plan != current;
        }
    }
    if (moved) {
        // The task is started on the session and captures no view, because the views of a window
        // share the session and the reload concerns them all.
        qv::screener::ScreenerSession* session = session_;
        async::spawn(session, [session]() -> async::Task<> { co_await session->reload_meta(); });
    }
}

// Empties what was loaded for the current choice but keeps the choice itself: list, mode, template
// id and processors. Metadata, catalogue and template list stay until the next load replaces them.
void ScreenerView::reset_loaded()
{
    loaded_ = false;
    queue_.clear();
    detail_.reset();
    presets_.clear();
    result_.reset();
    rows_.clear();
    pending_.reset();
    expansions_.clear();
    violations_.clear();
    refusal_.reset();
    alerts_page_->invalidate();
    blacklist_page_->invalidate();
    render();
    sync_overlay();
}

async::Task<> ScreenerView::hard_refresh()
{
    panel_->flush();
    {
        // Clearing the field must not set off its change handler; the query is reset by hand just
        // below.
        const QSignalBlocker quiet(search_);
        search_->clear();
    }
    query_.clear();
    page_ = 1;
    sort_col_.reset();
    model_->set_header(sort_col_, sort_desc_, mode_);
    // The session's data and the feed's answer for this key are both dropped before the load,
    // which could otherwise be served the old ones.
    session_->invalidate();
    session_->feed().forget(scan_key());
    reset_loaded();
    co_await load();
    // The flag is still false after a failed load, so the success text does not replace the error.
    if (loaded_) status_->flash(t(u"status.refreshed"));
}

void ScreenerView::switch_mode(const QString& mode)
{
    // An unknown mode, or the one already active, changes nothing.
    if (!MODES.contains(mode) || mode == mode_) return;
    // Edits still waiting in the panel are handed over before mode_ changes.
    panel_->flush();
    mode_ = mode;
    state_.write(QStringLiteral("mode"), mode.toStdString());
    sort_col_.reset();
    page_ = 1;
    model_->set_header(sort_col_, sort_desc_, mode_);
    start([this]() -> async::Task<> {
        if (loaded_ && session_->client()) {
            const QString asked = mode_;
            try {
                QList<qv::screener::Preset> presets = co_await session_->client()->presets(asked);
                // If the mode changed again during the request, this task ends here; the task of
                // the later switch does the rest.
                if (asked != mode_) co_return;
                presets_ = std::move(presets);
            } catch (const api::ApiError& e) {
                // Missing presets do not stop the switch: it goes on with none and reports the
                // error.
                presets_.clear();
                status_->flash(exc_text(e.detail()));
            }
        }
        sync_processors();
        refusal_.reset();
        check_limits();
        co_await refresh();
    });
}

// Gives the model the current UTC time, so countdowns move on between answers without a request.
void ScreenerView::tick_countdown()
{
    if (!session_->client()) return;
    model_->tick(QDateTime::currentDateTimeUtc());
}

}  // namespace qv::screens::screener
