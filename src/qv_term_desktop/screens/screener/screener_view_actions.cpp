// What the user can do with one row of the screener results.

#include "qv_term_desktop/screens/screener/screener_view.h"

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/funding_history.h"
#include "qv_term_desktop/screens/screener/screener_alert_wizard.h"
#include "qv_term_desktop/screens/screener/screener_alerts_page.h"
#include "qv_term_desktop/screens/screener/screener_results_view.h"
#include "qv_term_desktop/screens/screener/screener_texts.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTableView>
#include <QUrl>

namespace qv::screens::screener {

namespace {

// Carries out what a user can do with one result row: trade, favourite, alert, blacklist, funding
// history, copying and the row menu that offers most of these. The actions that take a key look
// the row up in the table model again when they run, because an answer may have replaced the rows
// since the click. Failures of the service end as a short text in the status line. A change that
// alters which rows belong in the list ends with a refresh.
QString save_error(const api::ApiError& error)
{
    return t(u"screener.status.save_failed", {{QStringLiteral("exc"), error.detail()}});
}

// Falls back to the code when the name is missing or empty; with neither, the text is empty.
QString processor_text(const qv::screener::ProcessorRef& processor)
{
    if (processor.name && !processor.name->isEmpty()) return *processor.name;
    return processor.code.value_or(QString());
}

}  // namespace

// Returns a copy, so a coroutine can go on using the row after a wait during which the model was
// refilled. A key that is no longer in the table gives no value.
std::optional<qv::screener::Row> ScreenerView::shown_row(const QString& key) const
{
    const int row = model_->find(key);
    if (row < 0) return std::nullopt;
    return model_->line(row).row;
}

// Does nothing when the row is gone, has no binding code, or no trade handler is set.
void ScreenerView::trade(const QString& key)
{
    const auto row = shown_row(key);
    if (!row || !row->binding_code || row->binding_code->isEmpty()) return;
    if (on_trade) on_trade(*row->binding_code);
}

// Asks the service to flip the flag, then patches the shown rows with the state it answered, not
// with a local guess. The key is taken by value since the coroutine may run on after the caller's
// string is gone.
async::Task<> ScreenerView::toggle_favorite(QString key)
{
    qv::screener::ScreenerApiClient* client = session_->client();
    const auto row = shown_row(key);
    if (!client || !row) co_return;
    // A non-empty lock text means the plan blocks favourites; it is shown instead of sending the
    // request.
    const QString lock = locks_.value(QString::fromLatin1(FEATURE_FAVORITES));
    if (!lock.isEmpty()) {
        status_->flash(lock);
        co_return;
    }
    qv::screener::FavoriteToggle answer;
    try {
        answer = co_await client->toggle_favorite(row->identity);
    } catch (const qv::screener::ScreenerApiError& e) {
        status_->flash(save_error(e));
        // A refusal can be the first sign of a changed plan, so it may trigger a reload of the
        // metadata.
        maybe_plan_moved(e);
        co_return;
    } catch (const api::ApiError& e) {
        status_->flash(save_error(e));
        co_return;
    }
    status_->flash(answer.favorite ? t(u"screener.fav.added") : t(u"screener.fav.removed"));
    // The view's own rows are patched beside the model below, so that both hold the same flag
    // until the next answer.
    for (qv::screener::Row& held : rows_) {
        if (held.key == key) held.favorite = answer.favorite;
    }
    // Read again because the locks may have changed while the request was running.
    const QString fav_lock = locks_.value(QString::fromLatin1(FEATURE_FAVORITES));
    for (int r = 0; r < model_->rowCount(); ++r) {
        const FlatRow& line = model_->line(r);
        // The loop does not stop at the first match, so any further line with the same key gets
        // the new flag too.
        if (line.synthetic() || line.row.key != key) continue;
        model_->set_favorite(r, answer.favorite);
        if (ActionCell* cell = action_cell(r)) cell->set_favorite(answer.favorite, fav_lock);
    }
    // In the favourites list a removed row has to leave the table, which takes a new answer; in
    // the other lists it stays.
    if (list_ == u"favorites" && !answer.favorite) co_await refresh();
}

void ScreenerView::new_alert(const QString& key)
{
    const auto row = shown_row(key);
    if (!session_->client() || !row) return;
    const QString lock = locks_.value(QString::fromLatin1(FEATURE_ALERTS));
    if (!lock.isEmpty()) {
        status_->flash(lock);
        return;
    }
    QStringList labels;
    // At most two legs are named; a row with one leg gives its label without the separator.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, row->legs.size()); ++i) labels.append(leg_label(row->legs[i]));
    open_alert_wizard(row->identity, labels.join(QStringLiteral(" / ")), processor_text(row->processor), std::nullopt);
}

// Works from the alert alone, so the row it was made for need not be among the current results.
void ScreenerView::edit_alert(const qv::screener::Alert& alert)
{
    if (!session_->client()) return;
    open_alert_wizard(alert_identity(alert), alert_legs_label(alert), processor_text(alert.processor), alert);
}

void ScreenerView::open_alert_wizard(const qv::screener::Identity& identity, const QString& legs_label,
                                     const QString& processor_name, std::optional<qv::screener::Alert> alert)
{
    // Entries of destroyed wizards are dropped here, which keeps the list from growing with each
    // opening.
    wizards_.removeIf([](const QPointer<AlertWizard>& wizard) { return wizard.isNull(); });
    // The wizard may outlive the view (it belongs to the window).
    AlertWizard* wizard =
        open_wizard(session_->shared_client(), identity, legs_label, processor_name,
                    meta_ ? std::optional(meta_->alert_defaults) : std::nullopt, std::move(alert), window(),
                    [view = QPointer<ScreenerView>(this)](const qv::screener::Alert& saved) {
                        if (view) view->alert_saved(saved);
                    });
    wizards_.append(wizard);
}

// Skips null entries, since the list is cleaned only when another wizard opens.
QList<AlertWizard*> ScreenerView::wizards() const
{
    QList<AlertWizard*> open;
    for (const QPointer<AlertWizard>& wizard : wizards_) {
        if (wizard) open.append(wizard.data());
    }
    return open;
}

// Puts the saved alert straight into the alerts page, without loading its list again.
void ScreenerView::alert_saved(const qv::screener::Alert& alert)
{
    status_->flash(t(u"screener.wizard.saved"));
    alerts_page_->upsert(alert);
}

// The index is checked against the row as it is now, because the row may have changed while the
// menu was open.
async::Task<> ScreenerView::blacklist_leg(QString key, int leg_index)
{
    qv::screener::ScreenerApiClient* client = session_->client();
    const auto row = shown_row(key);
    if (!client || !row || leg_index < 0 || leg_index >= row->legs.size()) co_return;
    const qv::screener::Leg leg = row->legs[leg_index];
    qv::screener::BlacklistAdded added;
    try {
        added = co_await client->add_blacklist(leg.market_kind, leg.exchange_id, leg.ticker);
    } catch (const api::ApiError& e) {
        status_->flash(save_error(e));
        co_return;
    }
    const QString label = added.item.display.isEmpty() ? leg_label(leg) : added.item.display;
    status_->flash(added.added ? t(u"screener.blacklist.added", {{QStringLiteral("leg"), label}})
                               : t(u"screener.blacklist.exists", {{QStringLiteral("leg"), label}}));
    // Done even when the leg was already listed, so the page does not keep an older list.
    blacklist_page_->invalidate();
    // Only a newly added leg can change the results, so an existing one costs no scan.
    if (added.added) co_await refresh();
}

void ScreenerView::open_history(int row)
{
    if (row < 0 || row >= model_->rowCount() || !session_->client()) return;
    const FlatRow& line = model_->line(row);
    if (line.synthetic()) return;
    QList<qv::screener::ScreenerLeg> legs;
    for (const qv::screener::Leg& leg : history_legs(line.row))
        legs.append({leg.exchange_id, leg.exchange, leg.ticker});
    if (legs.isEmpty()) return;
    // One history window per view: the previous one is closed before the next opens.
    if (history_) history_->close();
    auto* dialog = new common::FundingHistoryDialog(session_->shared_client(), legs, window());
    history_ = dialog;
    dialog->show();
    // The load is tied to the dialog, which belongs to the window and not to this view.
    async::spawn(dialog, [dialog]() -> async::Task<> { co_await dialog->load(); });
}

void ScreenerView::copy(const QString& text)
{
    QApplication::clipboard()->setText(text);
    status_->flash(t(u"common.copied"));
}

// Builds the menu as a child of the view. Its actions capture the key, not the row number, because
// the table may be reordered or refilled while the menu is open.
QMenu* ScreenerView::row_menu(int row)
{
    if (row < 0 || row >= model_->rowCount()) return nullptr;
    const FlatRow& line = model_->line(row);
    if (line.synthetic()) return nullptr;
    const qv::screener::Row data = line.row;
    const QString key = data.key;
    auto* menu = new QMenu(this);
    if (is_row_tradable(data, core_exchanges_)) {
        menu->addAction(t(u"screener.trade"), this, [this, key] { trade(key); });
    }
    menu->addAction(data.favorite ? t(u"screener.fav.remove") : t(u"screener.fav.add"), this,
                    [this, key] { start([this, key]() -> async::Task<> { co_await toggle_favorite(key); }); });
    menu->addAction(t(u"screener.alert.create"), this, [this, key] { new_alert(key); });
    if (!data.legs.isEmpty()) {
        QMenu* black = menu->addMenu(t(u"screener.menu.blacklist"));
        // The loop index is passed on as the leg index, so entry 0 blacklists the first leg and
        // entry 1 the second.
        for (int i = 0; i < std::min<qsizetype>(2, data.legs.size()); ++i) {
            black->addAction(blacklist_leg_label(data.legs[i]), this, [this, key, i] {
                start([this, key, i]() -> async::Task<> { co_await blacklist_leg(key, i); });
            });
        }
    }
    // Lines with a parent key sit inside an open related block and get no related entry of their
    // own.
    if (!line.parent_key) {
        const bool expanded = expansion(key) != nullptr;
        QAction* related = menu->addAction(expanded ? t(u"screener.related.collapse") : t(u"screener.menu.related"),
                                           this, [this, key] { toggle_related(key); });
        const Limits limits = meta_ ? Limits(meta_->plan.limits.begin(), meta_->plan.limits.end()) : Limits();
        // The entry stays visible but greyed out when the plan does not allow related rows or the
        // row has no related legs.
        related->setEnabled(related_allowed(limits) && !related_legs(data).isEmpty());
    }
    for (int i = 0; i < std::min<qsizetype>(2, data.legs.size()); ++i) {
        const std::optional<QString> link = link_for(data, i);
        // A leg without a link gets no entry.
        if (!link || link->isEmpty()) continue;
        menu->addAction(t(u"screener.menu.open_exchange", {{QStringLiteral("leg"), leg_label(data.legs[i])}}), this,
                        [url = *link] { widgets::open_link(QUrl(url)); });
    }
    if (data.binding_code && !data.binding_code->isEmpty()) {
        menu->addAction(t(u"screener.menu.copy_code"), this, [this, code = *data.binding_code] { copy(code); });
    }
    if (data.tv_formula && !data.tv_formula->isEmpty()) {
        menu->addAction(t(u"screener.menu.copy_formula"), this, [this, f = *data.tv_formula] { copy(f); });
    }
    return menu;
}

}  // namespace qv::screens::screener
