/*
 * Builds the cells of the home list's rows and keeps them by binding id, so that a repeated show
 * redoes as little as it can. For each binding, show either builds the whole row with list_row or
 * reuses the kept one, rewriting its live cells and its funding countdown where these are out of
 * date. tick writes the countdown alone, both into the displayed cells and into the kept rows.
 * Kept rows are not compared with the records they came from, so forget has to run before show
 * when anything but the live spreads has changed.
 */
#include "qv_term_desktop/screens/bindings/home_list_model.h"

#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/deal_colors.h"

namespace qv::screens::bindings {

using i18n::t;

namespace {

// Two absent spreads count as the same, an absent and a present one do not. These three fields
// alone decide whether the live cells are rewritten, so a live cell that comes to depend on
// another field needs it compared here too.
bool same_live(const LiveSpreadView* now, const std::optional<LiveSpreadView>& was)
{
    if (!now || !was) {
        return !now && !was;
    }
    return now->div_entry == was->div_entry && now->conv_entry == was->conv_entry && now->lot_base == was->lot_base;
}

// Refreshes the countdown text and leaves the cell's icon flag and tooltip as list_row set them.
void set_funding_text(widgets::CellRow& row, const BindingListView& view, const HomeData& data, qint64 now_ms)
{
    row[FUNDING_COL].text = funding_cell(data.funding_of(view.id), now_ms);
}

}  // namespace

widgets::CellRow list_row(const BindingListView& v, const HomeData& data, QStringView mode, qint64 now_ms, bool history)
{
    QStringList texts = strategy_row(v, data.totals_of(v.id), data.unrealized_of(v.id), data.range_of(v.id), mode,
                                     data.live_of(v.id), data.funding_of(v.id), now_ms);
    texts[LOT_COL].clear();
    texts[PERIOD_COL].clear();
    widgets::CellRow row = widgets::cell_row(texts);

    row[BINDING_COL].set(widgets::LEGS_ROLE, QVariant::fromValue(binding_lines(v)));
    row[COLLECT_COL]
        .set(widgets::ICON_FLAG_ROLE, !v.collecting)
        .set(Qt::ToolTipRole, v.collecting ? QVariant() : QVariant(t(u"strategies.collect_tip")))
        .foreground(collection_color(v));
    // The colours are matched to the columns by index, so row_pnl_colors has to return them in the
    // order of PNL_COLS.
    const auto pnl = row_pnl_colors(data.totals_of(v.id), data.unrealized_of(v.id));
    for (std::size_t i = 0; i < PNL_COLS.size(); ++i) {
        row[PNL_COLS[i]].foreground(pnl[i], true);
    }
    row[STATUS_COL].foreground(status_color(v));
    const OptDecimal diff = funding_diff(data.funding_of(v.id), mode, &v);
    row[FUNDING_DIFF_COL].foreground(diff ? std::optional(common::pnl_color(*diff)) : std::nullopt, diff.has_value());
    const QString tip = funding_tip(data.funding_of(v.id));
    row[FUNDING_AT_COL].set(Qt::ToolTipRole, tip.isEmpty() ? QVariant() : QVariant(tip));
    // The funding cell carries the history icon, and then the icon's tooltip, exactly when the
    // binding has resolved perpetual legs; otherwise it explains the funding rates.
    const QString funding_tip_text = history ? t(u"screener.history.tip") : tip;
    row[FUNDING_COL]
        .set(widgets::ICON_FLAG_ROLE, history)
        .set(Qt::ToolTipRole, funding_tip_text.isEmpty() ? QVariant() : QVariant(funding_tip_text));
    return row;
}

HomeListModel::HomeListModel(QObject* parent) : widgets::RowsModel(list_cols(), parent)
{}

widgets::RowsDelta HomeListModel::show(const Views& page, const HomeData& data, QStringView mode, qint64 now_ms,
                                       const HistoryFn& history)
{
    // Whole seconds: 12 000 to 12 999 ms all give 12, so a second show within that time leaves the
    // countdown text alone.
    const qint64 second = now_ms / 1000;
    QList<widgets::CellRow> rows;
    rows.reserve(qsizetype(page.size()));
    for (const BindingListView* v : page) {
        const bool marked = history && history(*v);
        const LiveSpreadView* live = data.live_of(v->id);
        auto it = memo_.find(v->id);
        // This branch serves rows that will be kept. A changed mode or history mark skips it,
        // because the rebuild below fills the live cells as well.
        if (it != memo_.end() && it->mode == mode && it->history == marked && !same_live(live, it->live)) {
            // Only the live cells follow the live spreads.
            it->row[ENTRY_COL].text = live_entry_cell(live, mode);
            it->row[EXIT_COL].text = live_exit_cell(live, mode);
            it->row[SLIPPAGE_COL].text = slippage_cell(live, mode);
            it->live = live ? std::optional(*live) : std::nullopt;
        }
        if (it == memo_.end() || it->mode != mode || it->history != marked) {
            Memo memo{mode.toString(), marked, live ? std::optional(*live) : std::nullopt, second,
                      list_row(*v, data, mode, now_ms, marked)};
            it = memo_.insert(v->id, std::move(memo));
        } else if (it->second != second) {
            set_funding_text(it->row, *v, data, now_ms);
            it->second = second;
        }
        rows.append(it->row);
    }
    // The rows of bindings that left the page are kept for when they come back, up to a bound.
    if (memo_.size() > 2 * qsizetype(page.size()) + 100) {
        // With 50 rows on the page the bound is 200, and a 201st entry cuts the memo back to the
        // page. Each binding of the page was stored by the loop above, so value() finds its row.
        QHash<QUuid, Memo> kept;
        for (const BindingListView* v : page) {
            kept.insert(v->id, memo_.value(v->id));
        }
        memo_ = std::move(kept);
    }
    return set_rows(std::move(rows));
}

// The page must be the one last shown, because its index is used as the model's row. The kept row
// gets the same text and second; otherwise the next show would put the older countdown back on the
// screen.
void HomeListModel::tick(const Views& page, const HomeData& data, qint64 now_ms)
{
    for (std::size_t r = 0; r < page.size(); ++r) {
        const BindingListView& v = *page[r];
        const QString text = funding_cell(data.funding_of(v.id), now_ms);
        set_cell(int(r), FUNDING_COL, Qt::DisplayRole, text);
        const auto it = memo_.find(v.id);
        if (it != memo_.end()) {
            it->row[FUNDING_COL].text = text;
            it->second = now_ms / 1000;
        }
    }
}

}  // namespace qv::screens::bindings
