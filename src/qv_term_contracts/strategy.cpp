/*
 * Maps the binding models and the bodies of binding operations to JSON keys, with the limits each
 * value must meet. Every schema is a function-local static, built on first use and then shared, so
 * one schema can draw on another without depending on start-up order. Limits on a single value sit
 * beside its field; rules that span fields or list items run in an after hook. Inputs carry most
 * of the limits, while models that come from the service mostly state just which keys must be
 * there.
 */
#include "qv_term_contracts/strategy.h"

#include "qv_term_contracts/settings.h"

namespace qv::contracts {

using wire::field;
using wire::REQUIRED;

const wire::Schema<MandateInput>& MandateInput::schema()
{
    // REQUIRED asks for the key and min_len(1) for some content, so a present but empty text is
    // refused too. SECRET is what keeps both texts out of the log form; a further field that helps
    // authorise trading needs it as well.
    static const wire::Schema<MandateInput> s(
        "MandateInput",
        field("mandate", &MandateInput::mandate, REQUIRED | wire::SECRET, wire::min_len(1), wire::max_len(16384)),
        field("sig", &MandateInput::sig, REQUIRED | wire::SECRET, wire::min_len(1), wire::max_len(256)));
    return s;
}

const wire::Schema<BindingConfigInput>& BindingConfigInput::schema()
{
    using M = BindingConfigInput;
    // Built in a lambda because the lot check has to be added before the schema becomes const.
    static const wire::Schema<M> s = [] {
        // The limits differ at zero: ge(0) lets a verify time of 0 through, while gt(0) refuses a
        // leverage or order size of 0. For a REQUIRED field held in an optional, such as
        // account_a_id, the key must be there but may be null. The list limit of 10 equals
        // MAX_MEASURE_LOTS but is written separately, so changing that constant does not change
        // this one.
        wire::Schema<M> made("BindingConfigInput", field("name", &M::name, REQUIRED, wire::min_len(1)),
                             field("account_a_id", &M::account_a_id, REQUIRED),
                             field("account_b_id", &M::account_b_id, REQUIRED),
                             field("instrument_a_id", &M::instrument_a_id, REQUIRED),
                             field("instrument_b_id", &M::instrument_b_id, REQUIRED),
                             field("entry_verify_sec", &M::entry_verify_sec, wire::OPTIONAL, wire::ge(0)),
                             field("exit_verify_sec", &M::exit_verify_sec, wire::OPTIONAL, wire::ge(0)),
                             field("min_exit_range_net", &M::min_exit_range_net, wire::OPTIONAL, wire::ge(0)),
                             field("leverage_a", &M::leverage_a, wire::OPTIONAL, wire::gt(0)),
                             field("leverage_b", &M::leverage_b, wire::OPTIONAL, wire::gt(0)),
                             field("margin_mode_a", &M::margin_mode_a), field("margin_mode_b", &M::margin_mode_b),
                             field("min_order_base_a", &M::min_order_base_a, REQUIRED, wire::gt(0)),
                             field("min_order_base_b", &M::min_order_base_b, REQUIRED, wire::gt(0)),
                             field("measure_lot_base", &M::measure_lot_base, wire::OPTIONAL, wire::gt(0)),
                             field("measure_lots_base", &M::measure_lots_base, wire::OPTIONAL, wire::max_len(10)),
                             field("position_limit_base_a", &M::position_limit_base_a, wire::OPTIONAL, wire::gt(0)),
                             field("position_limit_base_b", &M::position_limit_base_b, wire::OPTIONAL, wire::gt(0)),
                             field("mandate", &M::mandate));
        made.after([](const M& m) {
            // An absent list is allowed and must not be dereferenced. A present but empty list
            // goes through the check and passes.
            if (m.measure_lots_base) {
                check_measure_lots(*m.measure_lots_base, "measure_lots_base");
            }
        });
        return made;
    }();
    return s;
}

const wire::Schema<BindingLeg>& BindingLeg::schema()
{
    using M = BindingLeg;
    // Only exchange and symbol must be given. The struct's own initialisers cover fields such as
    // market (perp) and base_multiplier (1), and the optionals stay empty.
    static const wire::Schema<M> s("BindingLeg", field("exchange", &M::exchange, REQUIRED),
                                   field("symbol", &M::symbol, REQUIRED), field("market", &M::market),
                                   field("quote", &M::quote), field("step_base", &M::step_base),
                                   field("base_multiplier", &M::base_multiplier), field("delisted_at", &M::delisted_at),
                                   field("read_only", &M::read_only));
    return s;
}

const wire::Schema<BindingListView>& BindingListView::schema()
{
    using M = BindingListView;
    // These fields also form the first part of BindingDetail, so a field added or made REQUIRED
    // here changes the full view as well.
    static const wire::Schema<M> s("BindingListView", field("id", &M::id, REQUIRED), field("name", &M::name, REQUIRED),
                                   field("status", &M::status, REQUIRED), field("version", &M::version, REQUIRED),
                                   field("running", &M::running, REQUIRED), field("collecting", &M::collecting),
                                   field("collect_data", &M::collect_data), field("range_lot_base", &M::range_lot_base),
                                   field("range_period", &M::range_period), field("available_lots", &M::available_lots),
                                   field("position_state", &M::position_state), field("updated_at", &M::updated_at),
                                   field("created_at", &M::created_at), field("last_activity_at", &M::last_activity_at),
                                   field("leg_a", &M::leg_a), field("leg_b", &M::leg_b));
    return s;
}

const wire::Schema<BindingDetail>& BindingDetail::schema()
{
    using M = BindingDetail;
    // The call to BindingListView::schema() builds the base schema first if nothing has used it
    // yet. Leverage and margin mode are REQUIRED here but not in BindingConfigInput: the service
    // must send the keys, even as null. No after hook is attached, so a stored lot list with
    // repeats is still readable.
    static const wire::Schema<M> s(
        "BindingDetail", wire::inherit(BindingListView::schema()), field("account_a_id", &M::account_a_id, REQUIRED),
        field("account_b_id", &M::account_b_id, REQUIRED), field("instrument_a_id", &M::instrument_a_id, REQUIRED),
        field("instrument_b_id", &M::instrument_b_id, REQUIRED),
        field("leg_risk_timeout_sec", &M::leg_risk_timeout_sec), field("entry_verify_sec", &M::entry_verify_sec),
        field("exit_verify_sec", &M::exit_verify_sec), field("min_exit_range_net", &M::min_exit_range_net),
        field("leverage_a", &M::leverage_a, REQUIRED), field("leverage_b", &M::leverage_b, REQUIRED),
        field("margin_mode_a", &M::margin_mode_a, REQUIRED), field("margin_mode_b", &M::margin_mode_b, REQUIRED),
        field("min_order_base_a", &M::min_order_base_a, REQUIRED),
        field("min_order_base_b", &M::min_order_base_b, REQUIRED), field("measure_lot_base", &M::measure_lot_base),
        field("measure_lots_base", &M::measure_lots_base), field("last_price_a", &M::last_price_a),
        field("last_price_b", &M::last_price_b), field("position_limit_base_a", &M::position_limit_base_a),
        field("position_limit_base_b", &M::position_limit_base_b), field("mandate_version", &M::mandate_version),
        field("mandate_receipt", &M::mandate_receipt), field("mandate_receipts", &M::mandate_receipts));
    return s;
}

const wire::Schema<CollectionResult>& CollectionResult::schema()
{
    using M = CollectionResult;
    // The resulting state must be stated, so a reply that lacks collecting is not taken for the
    // struct's false.
    static const wire::Schema<M> s("CollectionResult", field("binding_id", &M::binding_id, REQUIRED),
                                   field("collecting", &M::collecting, REQUIRED), field("message", &M::message));
    return s;
}

const wire::Schema<ManualTradeInput>& ManualTradeInput::schema()
{
    using M = ManualTradeInput;
    // A size of 0 or below is refused; there is no upper limit. No rule ties direction to action,
    // so a trade without a direction passes this schema for open and close alike.
    static const wire::Schema<M> s("ManualTradeInput", field("action", &M::action, REQUIRED), field("scope", &M::scope),
                                   field("size_base", &M::size_base, REQUIRED, wire::gt(0)),
                                   field("direction", &M::direction));
    return s;
}

const wire::Schema<ManualLevelInput>& ManualLevelInput::schema()
{
    using M = ManualLevelInput;
    static const wire::Schema<M> s = [] {
        // lot_base must be given and be above 0, while spread_gross has no limit, so zero and
        // negative spreads are accepted. A requote timeout of 0 passes, but a level_limit_base of
        // 0 does not: leave it out to set no limit.
        wire::Schema<M> made(
            "ManualLevelInput", field("side", &M::side), field("spread_gross", &M::spread_gross),
            field("gross_on_chart", &M::gross_on_chart), field("lot_base", &M::lot_base, REQUIRED, wire::gt(0)),
            field("level_limit_base", &M::level_limit_base, wire::OPTIONAL, wire::gt(0)),
            field("requote_timeout_sec", &M::requote_timeout_sec, wire::OPTIONAL, wire::ge(0)), field("mode", &M::mode),
            field("on_full", &M::on_full), field("direction", &M::direction), field("sliding", &M::sliding),
            field("range_from_entry", &M::range_from_entry, wire::OPTIONAL, wire::gt(0)));
        // Links three fields, which limits on single fields can't do. A level that isn't sliding
        // leaves at once, so a range_from_entry sent with it is not refused.
        made.after([](const M& m) {
            if (!m.sliding) {
                return;
            }
            // LevelSide::entry is the struct's default, so a sliding level that never sets its
            // side is refused here.
            if (m.side != LevelSide::exit) {
                wire::fail("sliding_exit_only", "a range level is only possible on the exit side");
            }
            // Tests presence, not size: gt(0) on the field judges a value that is given, and this
            // line insists that there is one. A sliding exit level with 0.002 passes; without a
            // range it fails.
            if (!m.range_from_entry) {
                wire::fail("sliding_needs_range", "a range level needs range_from_entry");
            }
        });
        return made;
    }();
    return s;
}

const wire::Schema<ManualLegResult>& ManualLegResult::schema()
{
    using M = ManualLegResult;
    // Only the leg's identity is REQUIRED. A leg that placed nothing can leave out the order
    // details and keep the defaults: side none, placed false and no order_id.
    static const wire::Schema<M> s("ManualLegResult", field("leg", &M::leg, REQUIRED),
                                   field("exchange", &M::exchange, REQUIRED), field("symbol", &M::symbol, REQUIRED),
                                   field("side", &M::side), field("size_base", &M::size_base),
                                   field("placed", &M::placed), field("order_id", &M::order_id),
                                   field("message", &M::message), field("code", &M::code), field("params", &M::params));
    return s;
}

const wire::Schema<ManualTradeResult>& ManualTradeResult::schema()
{
    using M = ManualTradeResult;
    // The legs key must be present, but no minimum length is set, so an empty list is accepted.
    // The two counts are not compared with the legs.
    static const wire::Schema<M> s("ManualTradeResult", field("binding_id", &M::binding_id, REQUIRED),
                                   field("action", &M::action, REQUIRED), field("legs", &M::legs, REQUIRED),
                                   field("message", &M::message), field("placed", &M::placed),
                                   field("total", &M::total));
    return s;
}

const wire::Schema<LotReadiness>& LotReadiness::schema()
{
    using M = LotReadiness;
    // The ready flag is taken as sent; it is not worked out from have.
    static const wire::Schema<M> s("LotReadiness", field("lot_base", &M::lot_base, REQUIRED),
                                   field("have", &M::have, REQUIRED), field("ready", &M::ready, REQUIRED));
    return s;
}

const wire::Schema<MeasureReadiness>& MeasureReadiness::schema()
{
    using M = MeasureReadiness;
    // Unlike in LotReadiness, have and ready are not REQUIRED here, and the struct starts with
    // ready = true. Code that needs to know whether the service sent the flag can't tell from this
    // model.
    static const wire::Schema<M> s("MeasureReadiness", field("grid_mode", &M::grid_mode, REQUIRED),
                                   field("need", &M::need, REQUIRED), field("selected_lot_base", &M::selected_lot_base),
                                   field("have", &M::have), field("ready", &M::ready), field("lots", &M::lots));
    return s;
}

const wire::Schema<RangeViewUpdate>& RangeViewUpdate::schema()
{
    using M = RangeViewUpdate;
    // Both ends of the period count as valid: 2 and 600 pass, 1 and 601 fail. Neither field is
    // REQUIRED, so a body that sets just one of them, or none, is valid.
    static const wire::Schema<M> s("RangeViewUpdate", field("lot_base", &M::lot_base, wire::OPTIONAL, wire::gt(0)),
                                   field("period", &M::period, wire::OPTIONAL, wire::ge(2), wire::le(600)));
    return s;
}

const wire::Schema<LevelArmInput>& LevelArmInput::schema()
{
    using M = LevelArmInput;
    // armed is REQUIRED because its default, false, is itself a command: a forgotten key would
    // otherwise read as a request to disarm. A side that is not set stays entry.
    static const wire::Schema<M> s("LevelArmInput", field("armed", &M::armed, REQUIRED),
                                   field("direction", &M::direction), field("side", &M::side));
    return s;
}

const wire::Schema<LevelSettingsInput>& LevelSettingsInput::schema()
{
    using M = LevelSettingsInput;
    // All four must be sent, whereas BindingConfigInput falls back to 0.3 for its verify times.
    // Zero is valid for each. Verify times are decimals and may be fractions such as 0.3; requote
    // timeouts are whole numbers.
    static const wire::Schema<M> s(
        "LevelSettingsInput", field("entry_verify_sec", &M::entry_verify_sec, REQUIRED, wire::ge(0)),
        field("exit_verify_sec", &M::exit_verify_sec, REQUIRED, wire::ge(0)),
        field("entry_requote_timeout_sec", &M::entry_requote_timeout_sec, REQUIRED, wire::ge(0)),
        field("exit_requote_timeout_sec", &M::exit_requote_timeout_sec, REQUIRED, wire::ge(0)));
    return s;
}

}  // namespace qv::contracts
