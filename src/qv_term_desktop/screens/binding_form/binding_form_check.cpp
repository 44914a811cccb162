// The ticker check of one leg: the service resolves the typed ticker on the leg's exchange and
// market, and the leg takes the instrument, its price, step, minimum order and multiplier; with a
// connection chosen the balance and the position mode are read as well.

#include "qv_term_desktop/runtime/api/refusals.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/i18n/validation_text.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/screens/binding_form/leg_box.h"
#include "qv_term_desktop/screens/binding_form/lot_grid_view.h"
#include "qv_term_desktop/screens/binding_form/strategy_form_view.h"
#include "qv_term_desktop/wire/enums.h"

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/api/client.h"

#include <QComboBox>
#include <QLineEdit>

namespace qv::screens::binding_form {

using i18n::t;

namespace {

// Resolves a leg's typed ticker through the service and fills the leg from the answer. A missing
// exchange or ticker, a failed request or a refusal ends the check with a fail status; otherwise
// the reply goes into the leg's state and fields, and the dependent views are refreshed. With an
// account chosen, the balance and, for perp, the position mode are read last, and a service or
// validation error there does not fail the check. The helper here turns a zero or negative number
// into no value before it reaches the state.
std::optional<Decimal> positive(const std::optional<Decimal>& value)
{
    return value && value->sign() > 0 ? value : std::nullopt;
}

}  // namespace

async::Task<> StrategyFormView::check_ticker(Leg leg)
{
    LegBox* box = leg_box(leg);
    const std::optional<QString> exchange = box->exchange();
    const QString ticker = box->ticker()->text().trimmed();
    if (!exchange || ticker.isEmpty()) {
        box->set_status({StatusKind::fail, t(u"form.check.need_both")});
        co_return;
    }
    contracts::InstrumentResolveInput input;
    input.exchange = *exchange;
    input.symbol = ticker;
    // Any market other than spot is taken as perp, here and in the text form below, which the
    // account requests use.
    input.market = box->market() == u"spot" ? contracts::MarketType::spot : contracts::MarketType::perp;
    const QString market = box->market() == u"spot" ? QStringLiteral("spot") : QStringLiteral("perp");

    contracts::InstrumentResolveResult reply;
    try {
        auto task = api_.resolve_instrument(input);
        reply = co_await std::move(task);
    } catch (const api::ApiError& error) {
        // Clearing comes first, so the reason set next is the status that stays.
        clear_check(leg);
        box->set_status({StatusKind::fail, error.detail()});
        co_return;
    } catch (const wire::ValidationError& error) {
        clear_check(leg);
        box->set_status({StatusKind::fail, i18n::validation_text(error)});
        co_return;
    }
    // A request can succeed and still carry a refusal; an ok reply without an instrument is
    // treated as one too.
    if (!reply.ok || !reply.instrument) {
        clear_check(leg);
        box->set_status({StatusKind::fail, api::humanize(reply.code.value_or(QString()), reply.params, reply.detail)});
        co_return;
    }

    LegState& s = state(leg);
    const contracts::InstrumentView instrument = *reply.instrument;
    s.resolved = instrument.id;
    // The service's spelling replaces the typed one in the field and in the position mode request;
    // without it the trimmed input stays.
    const QString symbol = reply.canonical.value_or(ticker);
    box->ticker()->setText(symbol);
    // Overwritten only when the service suggests a minimum; otherwise the number already in the
    // field stands.
    if (reply.suggested_min_base) {
        box->min_order()->set_decimal(*reply.suggested_min_base);
    }
    if (reply.account_kind) {
        const QString kind = wire::enum_qtext(*reply.account_kind);
        // A kind without a label is shown as its raw text.
        box->acct_kind()->setText(account_kind_labels().value(kind, kind));
    } else {
        box->acct_kind()->clear();
    }
    s.multiplier = reply.base_multiplier;
    bool replaced = false;
    // Keeps the list free of a second entry for this id: a known instrument is replaced in place,
    // a new one is appended after the loop.
    for (contracts::InstrumentView& known : instruments_) {
        if (known.id == instrument.id) {
            known = instrument;
            replaced = true;
        }
    }
    if (!replaced) {
        instruments_.append(instrument);
    }
    s.instrument = instrument;
    refresh_units();
    // A last price of 0 becomes no value, while 0.01 is kept; the step follows the same rule, and
    // the fields below show the filtered values.
    s.last_price = positive(reply.last_price);
    s.step = positive(reply.step_base);
    box->set_number_field(box->last_price(), s.last_price);
    box->set_number_field(box->step(), s.step);
    s.api_closed = !reply.api_tradable;
    refresh_read_only(leg);
    notify_grid(leg);
    grid_->preselect_step();

    const std::optional<QUuid> account = box->account();
    if (account) {
        try {
            // Asks for the balance in the quote of the instrument just resolved. If the read
            // fails, the balance field is left as it is and the check goes on.
            auto task = api_.account_balance(*account, market, instrument.quote);
            const contracts::AccountBalance balance = co_await std::move(task);
            box->balance()->setText(balance_text(balance));
        } catch (const api::ApiError&) {
        } catch (const wire::ValidationError&) {}
    }

    std::optional<QString> finding;
    if (account && market == u"perp") {
        try {
            auto task = api_.account_position_mode(*account, symbol, market);
            const contracts::AccountPositionMode mode = co_await std::move(task);
            // Only an explicit false raises the warning. An unset value counts like true and
            // clears a warning left by an earlier check.
            if (mode.hedge_supported && !*mode.hedge_supported) {
                s.hedge_warning = t(u"form.hedge.unsupported",
                                    {{QStringLiteral("ex"), box->exchange_combo()->currentText().toUpper()},
                                     {QStringLiteral("symbol"), symbol}});
            } else {
                s.hedge_warning.clear();
                // One-way mode yields a finding only if the service sent a detail text; without
                // one the check still ends as ok.
                if (mode.mode == contracts::PositionModeView::one_way) {
                    finding = mode.detail;
                }
            }
        } catch (const api::ApiError&) {
        } catch (const wire::ValidationError&) {}
    }
    refresh_hedge();
    // A finding turns the status to fail, yet the instrument, price and step applied above stay in
    // place.
    if (finding) {
        box->set_status({StatusKind::fail, *finding});
    } else {
        box->set_status({StatusKind::ok, check_success_text(reply.canonical, reply.api_tradable)});
    }
}

}  // namespace qv::screens::binding_form
