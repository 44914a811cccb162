/*
 * Carries out what the user does with the selected rows of the home list: opening them, starting
 * or stopping collection, archiving and restoring. An action first turns the selection into
 * binding ids, so rows selected or deselected during an await do not alter its work. Collection
 * and archive changes go to the service one binding after another; a refusal is kept as text and
 * the loop goes on. Both end with one summary on the status line and a reload of the list.
 */
#include "qv_term_desktop/screens/bindings/home_list_view.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/api/answered.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"

#include <QMenu>
#include <QTableView>

#include <algorithm>

namespace qv::screens::bindings {

using i18n::t;

namespace {

QString exc(const api::ApiError& e)
{
    return e.detail();
}

}  // namespace

QList<QUuid> HomeListView::selected_ids() const
{
    QList<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    // The selection model gives no promise about row order; sorting makes the actions and their
    // error texts run from top to bottom of the page.
    std::sort(rows.begin(), rows.end());
    QList<QUuid> out;
    for (int row : rows) {
        // A row beyond the ids of the current page is skipped: with three ids, row 3 adds nothing.
        if (row < page_ids_.size()) {
            out.append(page_ids_[row]);
        }
    }
    return out;
}

// Falls back to the bare id when the binding is not in the live list, so an error text still says
// which binding it concerns.
QString HomeListView::name_for(const QUuid& id) const
{
    for (const BindingListView& v : live_) {
        if (v.id == id) {
            return v.name;
        }
    }
    return id.toString(QUuid::WithoutBraces);
}

QString HomeListView::outcome_text(const QString& verb, int done, int total, const QStringList& errors)
{
    // The arguments fill only the literal, so a percent sign in the translated verb is left alone.
    // Two successes out of three read "verb: 2/3".
    QString text = verb + QStringLiteral(": %1/%2").arg(done).arg(total);
    if (!errors.isEmpty()) {
        text += t(u"strategies.errors_suffix") + errors.join(QStringLiteral("; "));
    }
    return text;
}

void HomeListView::open_selected()
{
    const QList<QUuid> ids = selected_ids();
    if (ids.isEmpty()) {
        status_->flash(t(u"strategies.select"));
        return;
    }
    QList<QPair<QUuid, QString>> pairs;
    for (const QUuid& id : ids) {
        pairs.append({id, name_for(id)});
    }
    // One call with all pairs is preferred; without that handler on_open runs once per binding and
    // must therefore be set.
    if (on_open_many) {
        on_open_many(pairs);
        return;
    }
    for (const auto& [id, name] : pairs) {
        on_open(id, name);
    }
}

// Returns null when nothing is selected, so the caller has to check before showing the menu. The
// handlers read the selection again when triggered; only the count in the labels, such as " (3)",
// is fixed here.
QMenu* HomeListView::row_menu()
{
    const int n = int(selected_ids().size());
    if (n == 0) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    // The menu deletes itself on closing; a pointer to it must not be used after that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString count = n > 1 ? QStringLiteral(" (%1)").arg(n) : QString();
    auto item = [&](const char16_t* key, auto action) {
        QAction* a = menu->addAction(t(key) + count);
        connect(a, &QAction::triggered, this, action);
        return a;
    };
    item(u"common.open", [this] { open_selected(); });
    menu->addSeparator();
    item(u"strategies.menu.collect_start",
         [this] { async::spawn(this, [this]() -> async::Task<> { co_await control_collection(true); }); });
    item(u"strategies.menu.collect_stop",
         [this] { async::spawn(this, [this]() -> async::Task<> { co_await control_collection(false); }); });
    menu->addSeparator();
    item(u"strategies.archive",
         [this] { async::spawn(this, [this]() -> async::Task<> { co_await archive_selected(true); }); });
    QAction* restore = item(u"strategies.unarchive", [this] {
        async::spawn(this, [this]() -> async::Task<> { co_await archive_selected(false); });
    });
    // During a freeze only restoring is disabled. Qt hides the tooltips of menu actions by
    // default, so they are switched on for the hint to be seen.
    if (const std::optional<QString> hint = state::frozen_hint()) {
        restore->setEnabled(false);
        restore->setToolTip(*hint);
        menu->setToolTipsVisible(true);
    }
    return menu;
}

async::Task<> HomeListView::control_collection(bool start)
{
    const QList<QUuid> ids = selected_ids();
    if (ids.isEmpty()) {
        status_->flash(t(u"strategies.select"));
        co_return;
    }
    int done = 0;
    QStringList errors;
    for (const QUuid& id : ids) {
        try {
            if (start) {
                auto started = api::answered(api_.start_collection(id));
                co_await started;
            } else {
                auto stopped = api::answered(api_.stop_collection(id));
                co_await stopped;
            }
            // Reached only when the awaited call did not throw, so this counts the accepted calls.
            ++done;
        } catch (const api::ApiError& e) {
            errors.append(name_for(id) + QStringLiteral(": ") + exc(e));
        }
    }
    status_->flash(outcome_text(start ? t(u"strategies.collect_started") : t(u"strategies.collect_stopped_msg"), done,
                                int(ids.size()), errors));
    co_await refresh();
}

// Archiving asks for confirmation and, with a signer, collects signed revocations before the first
// binding is archived; restoring goes straight to the sending loop.
async::Task<> HomeListView::archive_selected(bool archive)
{
    const QList<QUuid> ids = selected_ids();
    if (ids.isEmpty()) {
        status_->flash(t(u"strategies.select"));
        co_return;
    }
    QHash<QUuid, contracts::MandateInput> revocations;
    QStringList errors;
    QList<QUuid> to_send = ids;
    if (archive) {
        const QString what = ids.size() == 1
                                 ? t(u"strategies.confirm.one")
                                 : t(u"strategies.confirm.many", QVariantMap{{QStringLiteral("n"), ids.size()}});
        // Texts first: a literal inside the awaited expression would have to live in the frame.
        const QString title = t(u"strategies.archive");
        const QString body = t(u"strategies.confirm.body", QVariantMap{{QStringLiteral("what"), what}});
        const QString yes_label = t(u"common.yes");
        const bool yes = co_await chrome::ask(this, title, body, yes_label);
        if (!yes) {
            co_return;
        }
        if (revoke_signer) {
            // A binding whose record cannot be read is not archived: its permission would stay in
            // force while the user is told it was withdrawn.
            QList<contracts::BindingDetail> details;
            // The list is rebuilt from the bindings whose record was read; the others stay behind
            // as error texts.
            to_send.clear();
            for (const QUuid& id : ids) {
                try {
                    auto detail = api::answered(api_.get_strategy(id));
                    details.append(co_await detail);
                    to_send.append(id);
                } catch (const api::ApiError& e) {
                    errors.append(name_for(id) + QStringLiteral(": ") + exc(e));
                }
            }
            // No value stops the whole action before anything is archived. An empty map does not:
            // the bindings are then archived without a revocation.
            std::optional<QHash<QUuid, contracts::MandateInput>> signed_ = co_await revoke_signer(details);
            if (!signed_) {
                co_return;  // cancelled or failed; the signer has said why
            }
            revocations = std::move(*signed_);
        }
    }
    QList<QUuid> changed;
    for (const QUuid& id : to_send) {
        try {
            if (archive) {
                std::optional<contracts::MandateInput> revocation;
                if (revocations.contains(id)) {
                    revocation = revocations.value(id);
                }
                auto archived = api::answered(api_.archive_strategy(id, std::move(revocation)));
                co_await archived;
            } else {
                auto restored = api::answered(api_.unarchive_strategy(id));
                co_await restored;
            }
            changed.append(id);
        } catch (const api::ApiError& e) {
            errors.append(name_for(id) + QStringLiteral(": ") + exc(e));
        }
    }
    // The total is the number selected, not sent: with three selected, one unreadable and two
    // archived, the text says 2/3 and carries one error.
    status_->flash(outcome_text(archive ? t(u"strategies.archive") : t(u"strategies.unarchive"), int(changed.size()),
                                int(ids.size()), errors));
    // Only the bindings the service accepted are reported, and before the reload.
    if (!changed.isEmpty()) {
        on_archive_changed(changed);
    }
    co_await refresh();
}

}  // namespace qv::screens::bindings
