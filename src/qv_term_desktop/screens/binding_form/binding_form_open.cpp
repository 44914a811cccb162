// Opening the form for a new binding, for a new binding from a pasted pair code, or for editing
// one; applying a state to the widgets; clearing; the pair-code fill and the swap of the legs.

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/trading/binding_code.h"
#include "qv_term_desktop/runtime/trading/market_access.h"
#include "qv_term_desktop/screens/binding_form/leg_box.h"
#include "qv_term_desktop/screens/binding_form/lot_grid_view.h"
#include "qv_term_desktop/screens/binding_form/strategy_form_view.h"
#include "qv_term_desktop/wire/enums.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>

#include <algorithm>

namespace qv::screens::binding_form {

using i18n::t;

namespace {

const QString TICKER_DEFAULT = QStringLiteral("BTCUSDT");

QString loss_style()
{
    return QStringLiteral("color: %1;").arg(design::colors().loss);
}

}  // namespace

// Leaves edit mode before anything else. With edit_id_ empty, save() takes the create path, and
// with loaded_ empty no settings of an earlier binding are carried into the new one.
async::Task<> StrategyFormView::open_create()
{
    edit_id_.reset();
    loaded_.reset();
    apply_mode_locks();
    header_->setText(t(u"shell.tab.new_binding"));
    grid_->clear_readiness();
    clear_form();
    // The default lots have to come after clear_form(), because apply_state() clears the grid rows
    // and would remove them again.
    grid_->apply_default_lots();
    co_await refresh();
}

async::Task<> StrategyFormView::open_create_with_code(QString code)
{
    co_await open_create();
    // The code is put in only after open_create() has finished, since its apply_state() empties
    // the code field. fill_from_code() then reads the text back from the widget.
    code_field_->setText(code);
    co_await fill_from_code();
}

// Opens an existing binding. edit_id_ makes save() update instead of create, and loaded_ stays as
// the copy that collect() takes the kept settings from and update() compares with the new input.
async::Task<> StrategyFormView::load_for_edit(contracts::BindingDetail detail)
{
    edit_id_ = detail.id;
    loaded_ = detail;
    apply_mode_locks();
    header_->setText(t(u"form.header.edit_binding", {{QStringLiteral("name"), detail.name},
                                                     {QStringLiteral("v"), static_cast<qint64>(detail.version)}}));
    grid_->clear_readiness();
    // The refresh is awaited before the state is applied, because apply_leg() looks the saved ids
    // up in instruments_ and accounts_. An id not found there is shown as an unchecked leg or as a
    // deleted account.
    co_await refresh();
    apply_state(detail_to_state(detail));
    apply_market_access();
    co_await load_readiness(detail.id);
    co_await check_ticker(Leg::a);
    co_await check_ticker(Leg::b);
}

// Readiness is an extra on the edit form. When the request or its validation fails, the error is
// dropped and the grid stays as load_for_edit() left it, with no readiness shown.
async::Task<> StrategyFormView::load_readiness(QUuid id)
{
    try {
        auto task = api_.measure_readiness(id);
        const contracts::MeasureReadiness reply = co_await std::move(task);
        ReadinessMap map;
        for (const contracts::LotReadiness& lot : reply.lots) {
            // Each lot brings its own count, while the needed count is one number for the whole
            // reply. With need 10 and lots having 3 and 10, the entries are 3 of 10 and 10 of 10.
            map.append({lot.lot_base, Readiness{lot.have, reply.need}});
        }
        grid_->set_readiness(map);
    } catch (const api::ApiError&) {
    } catch (const wire::ValidationError&) {}
}

// Writes a whole state into the widgets, for an empty form as well as a loaded one. Amounts are
// expected in display units, as detail_to_state() gives them. Leg A goes before leg B because
// market_entries() takes the exchange of leg A as an input.
void StrategyFormView::apply_state(const FormState& form)
{
    code_field_->clear();
    code_status_->clear();
    name_->setText(form.name);
    for (LegBox* box : legs_) {
        box->set_title();
    }
    apply_leg(Leg::a, form.instrument_a_id, form.account_a_id, form.leverage_a, form.margin_mode_a,
              form.min_order_base_a);
    apply_leg(Leg::b, form.instrument_b_id, form.account_b_id, form.leverage_b, form.margin_mode_b,
              form.min_order_base_b);

    QList<Decimal> lots = form.measure_lots_base;
    // A state with only the single lot still gets one row. When the list has entries, the single
    // value is not used.
    if (lots.isEmpty() && form.measure_lot_base) {
        lots.append(*form.measure_lot_base);
    }
    // The step is chosen from the smallest lot: 0.5, 0.02 and 0.1 give 0.02. An empty list passes
    // no value, and min_element is not dereferenced then.
    std::optional<Decimal> smallest;
    if (!lots.isEmpty()) {
        smallest = *std::min_element(lots.begin(), lots.end());
    }
    grid_->choose_step_for(smallest);
    grid_->clear_rows();
    for (const Decimal& lot : lots) {
        grid_->add_row(Decimal(0), lot);
    }
}

// Fills one leg in a fixed order: instrument, connection, leverage, margin, minimum order. The
// grid is told last, when all of them are in place.
void StrategyFormView::apply_leg(Leg leg, const std::optional<QUuid>& instrument_id,
                                 const std::optional<QUuid>& account_id, const std::optional<Decimal>& leverage,
                                 const std::optional<contracts::MarginMode>& margin, const Decimal& min_order)
{
    LegBox* box = leg_box(leg);
    LegState& s = state(leg);
    clear_check(leg);
    const contracts::InstrumentView* found = nullptr;
    if (instrument_id) {
        for (const contracts::InstrumentView& instrument : instruments_) {
            if (instrument.id == *instrument_id) {
                found = &instrument;
                break;
            }
        }
    }
    if (found) {
        // A copy is taken because found points into instruments_. The calls below can then run
        // without depending on that list staying as it is.
        const contracts::InstrumentView instrument = *found;
        select_exchange(leg, instrument.exchange, true, false);
        const QString market = wire::enum_qtext(instrument.market);
        // refilling_ marks index changes made by the program. What should follow a market change
        // is therefore called directly afterwards, as with show_perp_rows().
        refilling_ = true;
        for (int i = 0; i < box->market_combo()->count(); ++i) {
            if (box->market_combo()->itemData(i).toString() == market) {
                box->market_combo()->setCurrentIndex(i);
                break;
            }
        }
        refilling_ = false;
        box->show_perp_rows();
        s.multiplier = instrument.base_multiplier;
        s.instrument = instrument;
        refresh_units();
        box->ticker()->setText(canon_ticker(instrument));
        // A catalog instrument counts as resolved at once. collect() takes the instrument id from
        // here, so the leg can be saved without typing the ticker again.
        s.resolved = instrument.id;
        box->set_status({StatusKind::ok, t(u"form.check.from_catalog")});
    } else {
        // Reached without an id and also with an id the catalog does not hold. The leg gets the
        // perp market and the default ticker but no resolved instrument, so build_config() refuses
        // it until a check succeeds.
        refilling_ = true;
        for (int i = 0; i < box->market_combo()->count(); ++i) {
            if (box->market_combo()->itemData(i).toString() == u"perp") {
                box->market_combo()->setCurrentIndex(i);
                break;
            }
        }
        refilling_ = false;
        box->show_perp_rows();
        box->ticker()->setText(TICKER_DEFAULT);
        s.resolved.reset();
        box->set_status({StatusKind::neutral, t(u"form.not_checked")});
    }

    // Connection.
    QComboBox* accounts = box->account_combo();
    if (account_id) {
        const contracts::AccountView* listed = nullptr;
        for (const contracts::AccountView& account : accounts_) {
            // An account without a credential is treated like a missing one and ends in the branch
            // with the deleted entry.
            if (account.id == *account_id && account.has_credential) {
                listed = &account;
            }
        }
        if (listed) {
            // The combo may hold the accounts of another exchange. It is then refilled for the
            // exchange of the saved account, or select_account() would have no entry to pick.
            if (accounts->findData(account_id->toString(QUuid::WithoutBraces)) < 0) {
                const contracts::AccountView account = *listed;
                refilling_ = true;
                accounts->clear();
                for (const contracts::AccountView& other : accounts_for(accounts_, account.exchange)) {
                    accounts->addItem(account_text(other), other.id.toString(QUuid::WithoutBraces));
                }
                accounts->addItem(t(u"form.acc.none"));
                refilling_ = false;
            }
            select_account(leg, account_id);
        } else {
            refilling_ = true;
            // The entry is added without item data, so no account id stands behind the text.
            accounts->insertItem(0, t(u"form.acc.deleted"));
            accounts->setCurrentIndex(0);
            refilling_ = false;
            refresh_read_only(leg);
        }
    } else {
        select_account(leg, std::nullopt);
    }

    // Leverage: the field shows whole numbers; a loaded value with decimals goes back as it was
    // until the user changes the field.
    program_text_ = true;
    // A loaded 2.5 is shown as 2 and kept in loaded_leverage, a loaded 3 is shown as 3 with
    // nothing kept, and 0.5 would round down to 0 and is raised to 1. No leverage also shows 1.
    Decimal whole = leverage ? leverage->quantize(0, wire::Rounding::floor) : Decimal(1);
    if (whole < Decimal(1)) {
        whole = Decimal(1);
    }
    box->leverage()->set_decimal(whole);
    program_text_ = false;
    s.loaded_leverage = leverage && !leverage->is_integer() ? leverage : std::nullopt;

    // Margin: a mode the combo does not offer shows as a disabled entry and goes back unchanged.
    QComboBox* margins = box->margin();
    // Everything after the first entry goes, including a disabled mode that an earlier call
    // appended. Without this it would still be listed for the next binding.
    while (margins->count() > 1) {
        margins->removeItem(margins->count() - 1);
    }
    margins->setCurrentIndex(0);
    if (margin) {
        const QString mode = wire::enum_qtext(*margin);
        int at = margins->findData(mode);
        if (at < 0) {
            margins->addItem(t(u"form.margin.isolated"), mode);
            at = margins->count() - 1;
            if (auto* model = qobject_cast<QStandardItemModel*>(margins->model())) {
                model->item(at)->setEnabled(false);
            }
        }
        margins->setCurrentIndex(at);
    }
    box->min_order()->set_decimal(min_order);
    notify_grid(leg);
}

void StrategyFormView::clear_form()
{
    apply_state(FormState());
}

// Takes a leg back to no exchange and the default ticker. fill_from_code() uses it to undo a code
// that could be applied only in part.
void StrategyFormView::reset_leg(Leg leg)
{
    select_exchange(leg, std::nullopt, true);
    leg_box(leg)->ticker()->setText(TICKER_DEFAULT);
}

// Returns the text of the failure, or nothing on success. A failure after select_exchange() leaves
// the leg changed, so the caller has to reset it.
std::optional<QString> StrategyFormView::apply_code_leg(Leg leg, const trading::CodeLeg& code)
{
    LegBox* box = leg_box(leg);
    if (box->exchange_combo()->findData(code.exchange) < 0) {
        // If leg B names the exchange leg A already uses, the message is about spot on that
        // exchange instead of an unknown exchange.
        if (leg == Leg::b && leg_box(Leg::a)->exchange() == code.exchange) {
            return trading::unavailable_text(code.exchange, QStringLiteral("spot"));
        }
        return t(u"form.code.err_exchange", {{QStringLiteral("ex"), code.exchange}});
    }
    select_exchange(leg, code.exchange, false);
    const QString market = wire::enum_qtext(code.market);
    const auto entries = market_entries(leg, code.exchange, exchanges_, leg_box(Leg::a)->exchange(), edit_mode());
    int at = -1;
    for (int i = 0; i < entries.size(); ++i) {
        // The settle currency decides only when both sides name one. With entries perp/USDC and
        // perp/USDT, a code for perp/USDT gives index 1, and a code without settle gives index 0.
        // The index is used directly in the market combo, so both must have the same order.
        if (entries[i].market == market && (!code.settle || !entries[i].settle || *entries[i].settle == *code.settle)) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        if (market == u"spot") {
            return leg == Leg::a ? t(u"form.code.err_spot_max")
                                 : trading::unavailable_text(code.exchange, QStringLiteral("spot"));
        }
        const QString flavor =
            t(u"common.market.perp_flavor", {{QStringLiteral("settle"), code.settle.value_or(QStringLiteral("?"))}});
        return t(u"form.code.err_flavor", {{QStringLiteral("flavor"), flavor}, {QStringLiteral("ex"), code.exchange}});
    }
    if (box->market_combo()->currentIndex() != at) {
        box->market_combo()->setCurrentIndex(at);  // runs the market handler
    }
    box->ticker()->setText(code.symbol);
    return std::nullopt;
}

// Decoding comes before any widget of the legs is touched, so an unreadable code leaves the form
// as it was. The max leg becomes leg A and goes first, because leg B is matched against leg A's
// exchange.
async::Task<> StrategyFormView::fill_from_code()
{
    trading::BindingCode code;
    try {
        code = trading::decode_binding_code(code_field_->text());
    } catch (const trading::BindingCodeError& error) {
        code_status_->setStyleSheet(loss_style());
        code_status_->setText(error.text());
        co_return;
    }
    std::optional<QString> failure = apply_code_leg(Leg::a, code.max_leg);
    if (!failure) {
        failure = apply_code_leg(Leg::b, code.min_leg);
    }
    if (failure) {
        // Both legs are reset whichever one failed, since leg A may be filled already when leg B
        // is refused.
        reset_leg(Leg::b);
        reset_leg(Leg::a);
        code_status_->setStyleSheet(loss_style());
        code_status_->setText(*failure);
        co_return;
    }
    name_->setText(code.max_leg.symbol);
    co_await check_ticker(Leg::a);
    co_await check_ticker(Leg::b);
    // Rounding waits for both checks, because the lot step depends on the price and step of both
    // legs, as collect() shows.
    grid_->round_all(true);
    code_status_->clear();
}

// A snapshot of what the widgets of a leg hold, for swap_legs(). Of the resolved instrument only
// the fact is kept, not the id, so the other leg has to check the ticker again.
StrategyFormView::LegInputs StrategyFormView::inputs(Leg leg) const
{
    const LegBox* box = leg_box(leg);
    LegInputs in;
    in.exchange = box->exchange();
    in.account = box->account();
    in.market = box->market();
    in.settle = box->settle();
    in.ticker = box->ticker()->text();
    in.leverage = box->leverage()->decimal_value();
    in.margin = box->margin()->currentData();
    in.min_order = box->min_order()->decimal_value();
    in.resolved = state(leg).resolved.has_value();
    return in;
}

void StrategyFormView::put_inputs(Leg leg, const LegInputs& in)
{
    LegBox* box = leg_box(leg);
    select_exchange(leg, in.exchange, true);
    // The entries are read after select_exchange(), which decides what they are. The loop ends
    // right after the index change, so the reference is not used once the market handler has run.
    const QList<MarketEntry>& entries = box->entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].market == in.market && (!in.settle || !entries[i].settle || *entries[i].settle == *in.settle)) {
            if (box->market_combo()->currentIndex() != i) {
                box->market_combo()->setCurrentIndex(i);  // runs the market handler
            }
            break;
        }
    }
    select_account(leg, in.account);
    box->ticker()->setText(in.ticker);
    program_text_ = true;
    box->leverage()->set_decimal(in.leverage);
    program_text_ = false;
    // A mode this combo does not offer leaves its selection unchanged.
    const int margin = box->margin()->findData(in.margin);
    if (margin >= 0) {
        box->margin()->setCurrentIndex(margin);
    }
    box->min_order()->set_decimal(in.min_order);
}

async::Task<> StrategyFormView::swap_legs()
{
    if (!swap_allowed()) {
        co_return;
    }
    // Both snapshots are needed before the first write, since put_inputs() on leg A overwrites the
    // values leg B is to receive.
    const LegInputs a = inputs(Leg::a);
    const LegInputs b = inputs(Leg::b);
    put_inputs(Leg::a, b);
    put_inputs(Leg::b, a);
    // Leg A now holds the inputs of b, so b.resolved decides whether it is checked. The minimum is
    // written again after the check so that the swapped value is the one that stays.
    if (b.resolved) {
        co_await check_ticker(Leg::a);
        leg_box(Leg::a)->min_order()->set_decimal(b.min_order);
    }
    if (a.resolved) {
        co_await check_ticker(Leg::b);
        leg_box(Leg::b)->min_order()->set_decimal(a.min_order);
    }
    apply_swap_state();
}

}  // namespace qv::screens::binding_form
