/*
 * Converts between the binding as the service stores it and the form state, with amounts in
 * display units on the form side. detail_to_state() scales a loaded binding up for the widgets,
 * and build_config() checks a state and scales it back into the input to be sent. Anything the
 * user must correct leaves as a FormError with translated text, including refusals of the wire
 * model. The functions keep no state between calls, and the small helpers pick accounts, tickers,
 * prices and rounded amounts for the form.
 */
#include "qv_term_desktop/screens/binding_form/binding_form_state.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/i18n/validation_text.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/runtime/trading/lotmath.h"
#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/validation_error.h"

#include "qv_term_contracts/symbols.h"

#include <algorithm>

namespace qv::screens::binding_form {

using i18n::t;

namespace {

[[noreturn]] void fail(QStringView key)
{
    throw FormError(t(key));
}

// Zero and negative lots are dropped along with repeats: 0.1, 0, 0.05, 0.1 gives 0.05, 0.1.
QList<Decimal> distinct_positive_sorted(const QList<Decimal>& lots)
{
    QList<Decimal> out;
    for (const Decimal& lot : lots) {
        if (lot.sign() > 0 && !out.contains(lot)) {
            out.append(lot);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

QString refusal_text(const wire::ValidationError& error)
{
    if (error.message().empty()) {
        return t(u"form.err.validation");
    }
    return i18n::validation_text(error);
}

}  // namespace

// The text is kept twice, as a standard string for what() and as a QString for text(), so the form
// can show it without converting back.
FormError::FormError(const QString& text) : std::invalid_argument(text.toStdString()), text_(text)
{}

// The minimum orders and limits use the multiplier of their own leg, while the lots, which apply
// to both legs, use the common display multiplier. A missing leg counts as multiplier 1. Markets
// and exchanges are not filled here.
FormState detail_to_state(const BindingDetail& detail)
{
    const Decimal mult_a = detail.leg_a ? detail.leg_a->base_multiplier : Decimal(1);
    const Decimal mult_b = detail.leg_b ? detail.leg_b->base_multiplier : Decimal(1);
    const Decimal mult = trading::display_mult(mult_a, mult_b);

    FormState state;
    state.name = detail.name;
    state.instrument_a_id = detail.instrument_a_id;
    state.instrument_b_id = detail.instrument_b_id;
    state.account_a_id = detail.account_a_id;
    state.account_b_id = detail.account_b_id;
    state.leverage_a = detail.leverage_a;
    state.leverage_b = detail.leverage_b;
    state.margin_mode_a = detail.margin_mode_a;
    state.margin_mode_b = detail.margin_mode_b;
    state.min_order_base_a = *trading::to_display(detail.min_order_base_a, mult_a);
    state.min_order_base_b = *trading::to_display(detail.min_order_base_b, mult_b);
    state.position_limit_base_a = trading::to_display(detail.position_limit_base_a, mult_a);
    state.position_limit_base_b = trading::to_display(detail.position_limit_base_b, mult_b);
    for (const Decimal& lot : detail.measure_lots_base.value_or(QList<Decimal>())) {
        state.measure_lots_base.append(*trading::to_display(lot, mult));
    }
    state.measure_lot_base = trading::to_display(detail.measure_lot_base, mult);
    state.kept = KeptSettings{detail.entry_verify_sec, detail.exit_verify_sec, detail.min_exit_range_net};
    return state;
}

// Checks run in order and the first failure throws, so one message is shown at a time. The
// multipliers must be those the state was shown with, or the amounts come out scaled wrongly.
BindingConfigInput build_config(const FormState& state, const Decimal& mult_a, const Decimal& mult_b)
{
    const QString name = state.name.trimmed();
    if (name.isEmpty()) {
        fail(u"form.err.name");
    }
    if (!state.instrument_a_id || !state.instrument_b_id) {
        fail(u"form.err.pair");
    }
    if (*state.instrument_a_id == *state.instrument_b_id) {
        fail(u"form.err.same_instrument");
    }
    // Compared only when both exchanges are known; two unset ones are not taken as equal.
    if (state.exchange_a && state.exchange_b && *state.exchange_a == *state.exchange_b &&
        state.market_a == state.market_b) {
        fail(u"form.err.same_market");
    }
    // Has to come before the next check, which would otherwise catch two spot legs with the
    // message for a single one. After both, spot can stand on leg B only.
    if (state.market_a == u"spot" && state.market_b == u"spot") {
        fail(u"form.err.spot_spot");
    }
    if (state.market_a == u"spot") {
        fail(u"form.err.spot_min");
    }
    if (state.min_order_base_a.sign() <= 0 || state.min_order_base_b.sign() <= 0) {
        fail(u"form.err.min_order");
    }

    const Decimal mult = trading::display_mult(mult_a, mult_b);
    QList<Decimal> lots;
    for (const Decimal& lot : distinct_positive_sorted(state.measure_lots_base)) {
        lots.append(*trading::to_config(lot, mult));
    }
    std::optional<Decimal> measured = state.measure_lot_base;
    // Without a chosen lot the smallest positive one is used, so 0.5 and 0.1 give 0.1. lots has
    // one entry for each distinct lot, so first() has an element here. The value is still in
    // display units and is converted below.
    if (!measured && !lots.isEmpty()) {
        measured = distinct_positive_sorted(state.measure_lots_base).first();
    }

    BindingConfigInput input;
    input.name = name;
    input.account_a_id = state.account_a_id;
    input.account_b_id = state.account_b_id;
    input.instrument_a_id = *state.instrument_a_id;
    input.instrument_b_id = *state.instrument_b_id;
    if (state.kept) {
        input.entry_verify_sec = state.kept->entry_verify_sec;
        input.exit_verify_sec = state.kept->exit_verify_sec;
        input.min_exit_range_net = state.kept->min_exit_range_net;
    }
    input.leverage_a = state.leverage_a;
    input.leverage_b = state.leverage_b;
    input.margin_mode_a = state.margin_mode_a;
    input.margin_mode_b = state.margin_mode_b;
    input.min_order_base_a = *trading::to_config(state.min_order_base_a, mult_a);
    input.min_order_base_b = *trading::to_config(state.min_order_base_b, mult_b);
    input.measure_lot_base = trading::to_config(measured, mult);
    // With no lots the field stays unset instead of holding an empty list.
    if (!lots.isEmpty()) {
        input.measure_lots_base = lots;
    }
    try {
        return wire::checked(std::move(input));
    } catch (const wire::ValidationError& error) {
        // A refusal by the model becomes a FormError, so save() needs one handler for all input
        // errors.
        throw FormError(refusal_text(error));
    }
}

// An unknown, zero or negative step means there is nothing to check against, and all lots pass.
// Otherwise the first lot off the step is named in the error.
void validate_binding_lot_steps(const QList<Decimal>& lots, const std::optional<Decimal>& step)
{
    if (!step || step->sign() <= 0) {
        return;
    }
    for (const Decimal& lot : lots) {
        if (!trading::step_ok(lot, step)) {
            throw FormError(t(u"form.err.binding_lot_step",
                              {{QStringLiteral("lot"), text::num(lot)}, {QStringLiteral("step"), text::num(*step)}}));
        }
    }
}

// Base BTC and quote USDT give BTCUSDT. If either is empty, the ticker is derived from the symbol.
QString canon_ticker(const InstrumentView& instrument)
{
    if (!instrument.base.isEmpty() && !instrument.quote.isEmpty()) {
        return instrument.base + instrument.quote;
    }
    return contracts::canonical(instrument.symbol);
}

// No exchange gives an empty list. Accounts without a credential are left out, and the order of
// the input is kept.
QList<AccountView> accounts_for(const QList<AccountView>& accounts, const std::optional<QString>& exchange)
{
    QList<AccountView> out;
    if (!exchange) {
        return out;
    }
    for (const AccountView& account : accounts) {
        if (account.exchange == *exchange && account.has_credential) {
            out.append(account);
        }
    }
    return out;
}

QMap<QString, QString> account_kind_labels()
{
    return {{QStringLiteral("unified"), t(u"form.acct_kind.unified")},
            {QStringLiteral("futures"), t(u"form.acct_kind.futures")},
            {QStringLiteral("spot"), t(u"form.acct_kind.spot")}};
}

// Prices that are missing or not positive are left out of the mean: 100 and 102 give 101, 100 and
// 0 give 100, and no usable price gives no value.
std::optional<Decimal> avg_price(const std::optional<Decimal>& a, const std::optional<Decimal>& b)
{
    QList<Decimal> known;
    for (const auto& price : {a, b}) {
        if (price && price->sign() > 0) {
            known.append(*price);
        }
    }
    if (known.isEmpty()) {
        return std::nullopt;
    }
    Decimal sum;
    for (const Decimal& price : known) {
        sum += price;
    }
    return sum / Decimal(static_cast<int>(known.size()));
}

// Rounded to eight decimals: 100 at a price of 30000 gives 0.00333333. The price must not be zero,
// as it is not checked here.
Decimal base_from_quote(const Decimal& quote, const Decimal& price)
{
    return (quote / price).quantize(-8, wire::Rounding::half_up);
}

// Rounded to two decimals with halves going up: 0.25 at 10.5 is 2.625 and gives 2.63.
Decimal quote_estimate(const Decimal& base, const Decimal& price)
{
    return (base * price).quantize(-2, wire::Rounding::half_up);
}

}  // namespace qv::screens::binding_form
