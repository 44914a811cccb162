// The home list's header: its texts with the sort arrows in force, and what a click on a
// header does (a sort, the status filter's menu, the range mode's menu).

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/bindings/home_list_view.h"

#include <QHeaderView>
#include <QMenu>
#include <QTableView>

#include <algorithm>

namespace qv::screens::bindings {

using i18n::t;

namespace {

const log::Module logger("qv_term_desktop.screens.bindings.home_list");

QString arrow(bool up)
{
    return up ? QStringLiteral("  ▲") : QStringLiteral("  ▼");
}

}  // namespace

void HomeListView::update_headers()
{
    // Stays empty if no filter in the list has the selected key.
    QString flabel;
    for (const auto& [key, label] : status_filters()) {
        if (key == sel_.status) {
            flabel = label;
        }
    }
    QString mode_label;
    for (const auto& [key, label] : range_modes()) {
        // The current mode is reduced to one of two keys, so every mode that counts as divergence
        // shows the same label.
        if (key == (is_divergence(sel_.mode) ? DIVERGENCE : CONVERGENCE)) {
            mode_label = label;
        }
    }
    const QStringList base = list_cols();
    auto date_arrow = [](const QString& state) {
        // A state other than the two directions gives no arrow.
        return state == DATE_DESC ? arrow(false) : state == DATE_ASC ? arrow(true) : QString();
    };
    // Arrows only on the sorts in force: the delta sort replaces all others while it is on, and
    // the activity sort wins over the created one.
    const bool by_delta = sel_.delta_sort == DELTA_DESC || sel_.delta_sort == DELTA_ASC;
    const bool by_activity = !by_delta && (sel_.activity_sort == DATE_DESC || sel_.activity_sort == DATE_ASC);
    // The name arrow gives way to the delta sort only. With delta off, activity descending,
    // created ascending and name ascending, the header shows activity down and name up, and
    // created has no arrow.
    const QString name_arrow = by_delta                      ? QString()
                               : sel_.name_sort == SORT_ASC  ? arrow(true)
                               : sel_.name_sort == SORT_DESC ? arrow(false)
                                                             : QString();
    const QString delta_arrow = sel_.delta_sort == DELTA_DESC  ? arrow(false)
                                : sel_.delta_sort == DELTA_ASC ? arrow(true)
                                                               : QString();
    const QString created_arrow = by_delta || by_activity ? QString() : date_arrow(sel_.created_sort);
    const QString activity_arrow = by_delta ? QString() : date_arrow(sel_.activity_sort);
    for (int col = 0; col < COL_COUNT; ++col) {
        // Each pass starts from the plain title, so arrows from an earlier call do not pile up.
        QString text = base[col];
        QString tip;
        switch (col) {
        case NAME_COL:
            text += name_arrow;
            break;
        case STATUS_COL:
            // The title is replaced, not extended, because the translated text has the chosen
            // filter's label inside it.
            text = t(u"strategies.status_header", QVariantMap{{QStringLiteral("flabel"), flabel}});
            break;
        case RANGE_COL:
            text = t(u"strategies.range_header", QVariantMap{{QStringLiteral("mode"), mode_label}});
            tip = t(u"strategies.range_mode_tip");
            break;
        case DELTA_COL:
            text += delta_arrow;
            break;
        case ENTRY_COL:
        case EXIT_COL:
            tip = t(u"strategies.spread_live_tip");
            break;
        case SLIPPAGE_COL:
            tip = t(u"strategies.slippage_tip");
            break;
        case FUNDING_COL:
        case FUNDING_AT_COL:
            tip = t(u"strategies.funding_head_tip");
            break;
        case FUNDING_DIFF_COL:
            tip = t(u"strategies.funding_diff_tip");
            break;
        case CREATED_COL:
            text += created_arrow;
            break;
        case UPDATED_COL:
            text += activity_arrow;
            tip = t(u"strategies.activity_tip");
            break;
        default:
            break;
        }
        model_->set_header(col, text, tip);
    }
}

// Writes the two date sorts, the name sort and the range mode in one patch. The delta sort, the
// status filter and the page number are not part of it. The created sort goes under
// list.date_sort, so a reader of the saved state must use that key.
void HomeListView::save_sort()
{
    wire::Json patch = wire::Json::object();
    patch["list.date_sort"] = sel_.created_sort.toStdString();
    patch["list.activity_sort"] = sel_.activity_sort.toStdString();
    patch["list.name_sort"] = sel_.name_sort.toStdString();
    patch["list.range_mode"] = sel_.mode.toStdString();
    try {
        // A failed write is only logged: the selection in memory still holds, and the click goes
        // on to redraw the table.
        view_state_.update(patch);
    } catch (const std::exception& e) {
        logger()->warn("the sort keys were not saved: {}", e.what());
    }
}

// A click on a sort column moves its sort to the next state and falls through to render_table at
// the end. The two menu columns return early instead, as nothing has changed until an entry is
// chosen, and the chosen entry's handler does the redraw.
void HomeListView::header_clicked(int col)
{
    switch (col) {
    case NAME_COL:
        sel_.name_sort = next_sort(sel_.name_sort);
        save_sort();
        break;
    case STATUS_COL: {
        auto* menu = new QMenu(this);
        for (const auto& [key, label] : status_filters()) {
            QAction* action = menu->addAction(label);
            action->setCheckable(true);
            action->setChecked(key == sel_.status);
            // The key is copied into the handler because the loop's variable is gone by the time
            // an entry is chosen.
            connect(action, &QAction::triggered, this, [this, key = key] { choose_status_filter(key); });
            if (key == FILTER_NOT_ARCHIVED) {
                menu->addSeparator();
            }
        }
        show_menu(col, menu);
        return;
    }
    case RANGE_COL: {
        auto* menu = new QMenu(this);
        for (const auto& [key, label] : range_modes()) {
            QAction* action = menu->addAction(label);
            action->setCheckable(true);
            action->setChecked(key == sel_.mode);
            connect(action, &QAction::triggered, this, [this, key = key] { choose_range_mode(key); });
        }
        show_menu(col, menu);
        return;
    }
    case DELTA_COL:
        sel_.delta_sort = next_delta_sort(sel_.delta_sort);
        // A new delta order moves bindings across pages, so the view goes back to the first one.
        // This sort is not saved.
        sel_.page = 1;
        break;
    case CREATED_COL:
        sel_.created_sort = next_date_sort(sel_.created_sort);
        // The two date sorts exclude each other. Since the activity sort wins over the created
        // one, leaving it on would make this click seem to do nothing. Both are set before
        // save_sort, so the stored pair is consistent too.
        sel_.activity_sort = DATE_OFF;
        save_sort();
        break;
    case UPDATED_COL:
        sel_.activity_sort = next_date_sort(sel_.activity_sort);
        sel_.created_sort = DATE_OFF;
        save_sort();
        break;
    default:
        // The remaining columns have no click action, so the table is not redrawn for them.
        return;
    }
    render_table();
}

void HomeListView::show_menu(int col, QMenu* menu)
{
    // A menu is built anew for each click with the view as its parent; without this the closed
    // ones would stay until the view itself is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QHeaderView* header = table_->horizontalHeader();
    // With the table scrolled sideways a section can begin left of the visible part, at -40 for
    // example; the menu then opens at 0, the visible edge. The header's height puts it just below
    // the titles.
    const QPoint at(std::max(0, header->sectionViewportPosition(col)), header->viewport()->height());
    // popup returns at once, so the choice arrives later through the action's signal.
    menu->popup(header->viewport()->mapToGlobal(at));
}

void HomeListView::choose_status_filter(const QString& key)
{
    sel_.status = key;
    // Archived bindings are loaded only when a filter first needs them. Once archived_ is set,
    // choosing such a filter again starts no new load.
    if ((key == FILTER_ALL || key == STATUS_ARCHIVED) && !archived_) {
        start_archive_load();
    }
    // Drawn without waiting for the load, so the filter takes effect at once with the bindings at
    // hand.
    render_table();
}

void HomeListView::choose_range_mode(const QString& mode)
{
    // Picking the mode already in force writes nothing and keeps the current page.
    if (mode == sel_.mode) {
        return;
    }
    sel_.mode = mode;
    save_sort();
    sel_.page = 1;
    render_table();
}

}  // namespace qv::screens::bindings
