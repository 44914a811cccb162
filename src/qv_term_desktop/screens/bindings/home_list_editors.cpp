// The home list's calc-lot and calc-period editors: one pair per page row, following the
// service's values unless the user is working in them, and saving what the user picks.

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/api/answered.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/bindings/home_list_view.h"

#include <QComboBox>
#include <QSpinBox>
#include <QTableView>

#include <algorithm>

namespace qv::screens::bindings {

using i18n::t;

namespace {

// Each editor carries its binding's id under this property. A sort or a page change can put
// another binding in the same row, and the id shows whether the widget found there still belongs
// to it.
const char* const ID_PROP = "binding_id";

}  // namespace

// Walks the page row by row, looks up the two widgets in the row's cells, and compares the
// binding's values with those last applied. An editor of the same binding is reused, otherwise a
// new one is put into the cell. Values are then set with signals blocked, so that bringing an
// editor up to date is not taken for a user's choice.
void HomeListView::build_range_editors()
{
    // The editors follow the bindings' records alone: while neither they nor the page changed,
    // and no editor is waiting for the user to leave it, there is nothing to bring them to.
    const EditorsShown shown{records_, page_ids_};
    if (editors_shown_ == shown) {
        return;
    }
    bool waiting = false;
    for (std::size_t row = 0; row < page_.size(); ++row) {
        const BindingListView& v = *page_[row];
        const int r = int(row);
        const QVariant id = QVariant::fromValue(v.id);
        const OptDecimal calc_lot = range_lot(v);

        const QModelIndex lot_cell = model_->index(r, LOT_COL);
        const QModelIndex period_cell = model_->index(r, PERIOD_COL);
        auto* combo = qobject_cast<QComboBox*>(table_->indexWidget(lot_cell));
        auto* spin_widget = qobject_cast<QSpinBox*>(table_->indexWidget(period_cell));
        // Editors already showing what the service holds for this binding are left alone.
        const EditorState state{v.available_lots, calc_lot, range_period(v)};
        // Both editors must belong to the binding for the row to be skipped; a matching state
        // alone could describe widgets that stood in another row.
        const bool same_binding =
            combo && combo->property(ID_PROP) == id && spin_widget && spin_widget->property(ID_PROP) == id;
        const auto shown = editor_states_.constFind(v.id);
        if (same_binding && shown != editor_states_.constEnd() && *shown == state) {
            continue;
        }
        // Recorded before the widgets are filled; the focus check at the end of the loop takes it
        // out again if a value could not be applied.
        editor_states_.insert(v.id, state);
        QStringList lots;
        for (const Decimal& lot : v.available_lots) {
            lots.append(text::lot(lot));
        }
        const bool reuse = combo && combo->property(ID_PROP) == id;
        // The cell is empty or holds another binding's editor. A new widget is made instead of
        // retargeting the old one, because the old connection is bound to the former id.
        if (!reuse) {
            combo = new QComboBox();
            combo->setObjectName(QStringLiteral("cellField"));
            combo->setProperty(ID_PROP, id);
            combo->setToolTip(t(u"strategies.range_lot_tip"));
            widgets::no_wheel(combo);
            table_->setIndexWidget(lot_cell, combo);
            const QUuid bid = v.id;
            // The handler keeps the id, not the row or the record, since both may have changed by
            // the time the user picks a lot. The signal activated comes from a user's choice and
            // not from setCurrentIndex.
            connect(combo, &QComboBox::activated, this, [this, bid](int index) {
                const auto it = std::find_if(live_.begin(), live_.end(), [&](const auto& b) { return b.id == bid; });
                // The index is checked against the binding's present lots, which may be fewer than
                // when the combo was filled.
                if (it == live_.end() || index < 0 || index >= it->available_lots.size()) {
                    return;
                }
                // Lot and period are sent together, so the one the user did not touch is taken
                // from the binding's current record.
                save_range_view(bid, it->available_lots[index], range_period(*it));
            });
        }
        // A reused editor follows the service unless the user is working in it.
        if (!reuse || !combo->hasFocus()) {
            const QSignalBlocker block(combo);
            QStringList current;
            for (int i = 0; i < combo->count(); ++i) {
                current.append(combo->itemText(i));
            }
            // The list is rebuilt only when its texts differ, so an unchanged set of lots keeps
            // its items.
            if (current != lots) {
                combo->clear();
                combo->addItems(lots);
            }
            // Stays at -1, no selection, when there is no calc lot or it is not among the
            // available ones. With lots 1, 2 and 5, a calc lot of 2 gives index 1 and a calc lot
            // of 3 gives -1.
            int index = -1;
            for (int i = 0; calc_lot && i < v.available_lots.size(); ++i) {
                if (v.available_lots[i] == *calc_lot) {
                    index = i;
                    break;
                }
            }
            combo->setCurrentIndex(index);
            combo->setEnabled(!lots.isEmpty());
        }

        auto* spin = spin_widget;
        const bool reuse_spin = spin && spin->property(ID_PROP) == id;
        if (!reuse_spin) {
            spin = new QSpinBox();
            spin->setObjectName(QStringLiteral("cellField"));
            spin->setProperty(ID_PROP, id);
            spin->setRange(PERIOD_MIN, PERIOD_MAX);
            // Without this each typed digit would count as a change and be sent to the service;
            // now the number is reported once, when typing is finished.
            spin->setKeyboardTracking(false);
            spin->setToolTip(t(u"strategies.range_period_tip"));
            widgets::no_wheel(spin);
            table_->setIndexWidget(period_cell, spin);
            const QUuid bid = v.id;
            // Unlike the combo's activated, valueChanged also fires when the code sets a value, so
            // each setValue on a connected spin box needs a signal blocker.
            connect(spin, &QSpinBox::valueChanged, this, [this, bid](int value) {
                const auto it = std::find_if(live_.begin(), live_.end(), [&](const auto& b) { return b.id == bid; });
                if (it == live_.end()) {
                    return;  // an archived binding keeps its settings
                }
                save_range_view(bid, range_lot(*it), value);
            });
        }
        if (!reuse_spin || !spin->hasFocus()) {
            const QSignalBlocker block(spin);
            // A period outside the range is shown as the nearest limit. The blocked signal keeps
            // that limit from being saved over the service's own value.
            spin->setValue(std::clamp(range_period(v), PERIOD_MIN, PERIOD_MAX));
        }
        // An editor the user is working in has not taken the service's value: look again later.
        if (combo->hasFocus() || spin->hasFocus()) {
            // Dropping the state makes the next pass handle this row again instead of skipping it
            // as already shown.
            editor_states_.remove(v.id);
            waiting = true;
        }
    }
    // Left empty while an editor is in use, so the early return at the top cannot match and the
    // next call walks the page again.
    editors_shown_ = waiting ? std::nullopt : std::optional(shown);
}

bool HomeListView::is_live(const QUuid& id) const
{
    return std::any_of(live_.begin(), live_.end(), [&](const BindingListView& b) { return b.id == id; });
}

void HomeListView::save_range_view(const QUuid& id, OptDecimal lot, std::int64_t period)
{
    // The binding may have left the live list since its editor was made; nothing is sent for it
    // then.
    if (!is_live(id)) {
        return;
    }
    // The arguments are copied into the closure because the request can finish after this call has
    // returned and its references are gone.
    async::spawn(this, [this, id, lot, period]() -> async::Task<> {
        try {
            auto sent = api::answered(api_.set_range_view(id, lot, period));
            co_await sent;
        } catch (const api::ApiError& e) {
            status_->flash(t(u"strategies.range_view_err", QVariantMap{{QStringLiteral("exc"), e.detail()}}));
            // Both records are cleared so that the next build_range_editors goes through this
            // binding's editors again and does not believe them up to date.
            editor_states_.remove(id);
            editors_shown_.reset();
            // Back to what the service holds for the binding, without sending it again.
            for (int row = 0; row < page_ids_.size(); ++row) {
                if (page_ids_[row] != id) {
                    continue;
                }
                // page_ and page_ids_ run in parallel, so an index found in one is used for the
                // other. The page is searched after the answer, as the binding may have moved or
                // left it meanwhile.
                const BindingListView& v = *page_[std::size_t(row)];
                if (auto* spin = qobject_cast<QSpinBox*>(table_->indexWidget(model_->index(row, PERIOD_COL)))) {
                    const QSignalBlocker block(spin);
                    // Unlike build_range_editors, this overwrites the editor even when it has
                    // focus, since the value in it was refused.
                    spin->setValue(std::clamp(range_period(v), PERIOD_MIN, PERIOD_MAX));
                }
                if (auto* combo = qobject_cast<QComboBox*>(table_->indexWidget(model_->index(row, LOT_COL)))) {
                    const QSignalBlocker block(combo);
                    const OptDecimal calc = range_lot(v);
                    combo->setCurrentIndex(calc ? int(v.available_lots.indexOf(*calc)) : -1);
                }
            }
        }
    });
}

}  // namespace qv::screens::bindings
