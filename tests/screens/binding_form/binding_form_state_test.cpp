/*
 * Checks the form's state as plain data, with no window: building a configuration from it, loading
 * it back from a saved binding, and the small number and lookup helpers. Refusals arrive as a
 * thrown FormError, whose text is compared with the wording the user reads. Amounts pass through
 * per-leg multipliers on the way out and are divided by them on the way back, so the tests follow
 * the same numbers in both directions. Decimals are made from text, which keeps values such as
 * 0.001 exact.
 */
#include "qv_term_desktop/screens/binding_form/binding_form_state.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/wire/model.h"

#include <gtest/gtest.h>

namespace qv::screens::binding_form {
namespace {

Decimal d(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// The two ids differ in the last digit alone. They must stay different, because legs with one and
// the same instrument are refused.
const QUuid INSTR_A = QUuid::fromString(QLatin1String("11111111-2222-4333-8444-555555555551"));
const QUuid INSTR_B = QUuid::fromString(QLatin1String("11111111-2222-4333-8444-555555555552"));

// A state that passes every check: two perp legs on different exchanges.
FormState valid_state()
{
    FormState s;
    s.name = QStringLiteral("BTC pair");
    s.instrument_a_id = INSTR_A;
    s.instrument_b_id = INSTR_B;
    // The markets are left at their default, perp for both, so the exchanges have to differ: two
    // perp legs on one exchange are refused.
    s.exchange_a = QStringLiteral("bybit");
    s.exchange_b = QStringLiteral("okx");
    s.margin_mode_a = MarginMode::cross;
    s.margin_mode_b = MarginMode::cross;
    s.min_order_base_a = d("0.001");
    s.min_order_base_b = d("0.001");
    return s;
}

// Returns an empty string when the state is accepted. Only FormError is caught, so another kind of
// exception still fails the test. The default multipliers of 1 leave amounts as entered.
QString error_of(const FormState& s, const Decimal& ma = Decimal(1), const Decimal& mb = Decimal(1))
{
    try {
        build_config(s, ma, mb);
    } catch (const FormError& e) {
        return e.text();
    }
    return {};
}

TEST(BindingFormModel, BuildConfigReportsTheFirstProblemInOrder)
{
    struct Case {
        const char* name;
        std::function<void(FormState&)> change;
        const char* expected;
    };
    const QList<Case> cases = {
        {"blank name beats everything",
         [](FormState& s) {
             // The emptied state lacks its instruments too, so getting the name message shows that
             // the name is checked first. It also shows that a name of spaces counts as blank.
             s = FormState();
             s.name = QStringLiteral("   ");
         },
         "Enter a binding name"},
        {"unresolved leg", [](FormState& s) { s.instrument_b_id.reset(); }, "Select a trading pair for both legs"},
        {"same instrument", [](FormState& s) { s.instrument_b_id = INSTR_A; }, "Legs must trade different instruments"},
        {"same market of one exchange", [](FormState& s) { s.exchange_b = s.exchange_a; },
         "On one exchange the legs go on different markets: perp on MAX, spot on MIN"},
        {"spot on both, one exchange",
         [](FormState& s) {
             // This state breaks two rules at once, one market on one exchange and spot on both
             // legs. The message about one exchange has to win.
             s.exchange_b = s.exchange_a;
             s.market_a = s.market_b = QStringLiteral("spot");
         },
         "On one exchange the legs go on different markets: perp on MAX, spot on MIN"},
        {"spot on both, two exchanges", [](FormState& s) { s.market_a = s.market_b = QStringLiteral("spot"); },
         "Spot-Spot binding is not allowed — spot trades only against a perp leg"},
        {"spot on A", [](FormState& s) { s.market_a = QStringLiteral("spot"); },
         "Spot leg must be Leg B · MIN (long-only)"},
        {"zero minimum order", [](FormState& s) { s.min_order_base_b = Decimal(0); },
         "Set the “Minimum order” for both legs (filled in on “Check”)"},
        {"contract refuses a leverage of 0", [](FormState& s) { s.leverage_a = Decimal(0); }, "leverage_a: "},
        {"one exchange, perp and spot",
         [](FormState& s) {
             // One exchange is fine once the markets differ the right way round: leg A stays perp
             // and leg B becomes spot.
             s.exchange_b = s.exchange_a;
             s.market_b = QStringLiteral("spot");
         },
         ""},
        {"two exchanges, both perp", [](FormState&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case keeps one case's change out of the next.
        FormState s = valid_state();
        c.change(s);
        const QString error = error_of(s);
        // An expected text ending in a space is only a prefix, so the rest of the contract's
        // message may change freely. The empty text has no such ending and is compared whole,
        // which demands success.
        if (QString::fromUtf8(c.expected).endsWith(u' ')) {
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.expected))) << error.toStdString();
        } else {
            EXPECT_EQ(error, QString::fromUtf8(c.expected));
        }
    }
}

TEST(BindingFormModel, LotsAreDistinctPositiveSortedAndConvertedWithThePairMultiplier)
{
    FormState s = valid_state();
    // 0.02 and 0.020 are equal as numbers, so one goes, and so does the zero. What is left comes
    // out in rising order, 0.01 then 0.02, and the single lot equals the smaller one.
    s.measure_lots_base = {d("0.02"), d("0.01"), d("0.020"), Decimal(0)};
    auto input = build_config(s);
    ASSERT_TRUE(input.measure_lots_base);
    EXPECT_EQ(*input.measure_lots_base, (QList<Decimal>{d("0.01"), d("0.02")}));
    EXPECT_EQ(input.measure_lot_base, d("0.01"));
    EXPECT_FALSE(input.mandate);
    EXPECT_FALSE(input.position_limit_base_a);

    // With no lots both fields must be absent, not an empty list or a zero, and they go onto the
    // wire as null.
    s.measure_lots_base.clear();
    input = build_config(s);
    EXPECT_FALSE(input.measure_lots_base);
    EXPECT_FALSE(input.measure_lot_base);
    const auto json = wire::to_json(input);
    EXPECT_TRUE(json["measure_lots_base"].is_null());
    EXPECT_TRUE(json["measure_lot_base"].is_null());
}

TEST(BindingFormModel, MultipliersConvertBothWaysAndEditKeepsTheSavedSettings)
{
    FormState s = valid_state();
    // With multipliers 1 and 1000 the lot of 5 becomes 5000, so lots do not simply use leg A's.
    // Minimum orders use their own leg's: 2 stays 2 on A and becomes 2000 on B.
    s.measure_lots_base = {Decimal(5)};
    s.min_order_base_a = Decimal(2);
    s.min_order_base_b = Decimal(2);
    const auto input = build_config(s, Decimal(1), Decimal(1000));
    EXPECT_EQ(*input.measure_lots_base, QList<Decimal>{Decimal(5000)});
    EXPECT_EQ(input.measure_lot_base, Decimal(5000));
    EXPECT_EQ(input.min_order_base_a, Decimal(2));
    EXPECT_EQ(input.min_order_base_b, Decimal(2000));
    // A new binding carries the service's defaults.
    EXPECT_EQ(input.entry_verify_sec, d("0.3"));
    EXPECT_EQ(input.min_exit_range_net, d("0.003"));

    // Takes the built numbers back through a saved binding. Leg B's multiplier of 1000 turns 5000
    // into 5 and 2000 into 2, while leg A's 2 is unchanged.
    BindingDetail detail;
    detail.name = input.name;
    detail.instrument_a_id = input.instrument_a_id;
    detail.instrument_b_id = input.instrument_b_id;
    detail.leg_a = contracts::BindingLeg{};
    detail.leg_b = contracts::BindingLeg{};
    detail.leg_b->base_multiplier = Decimal(1000);
    detail.min_order_base_a = input.min_order_base_a;
    detail.min_order_base_b = input.min_order_base_b;
    detail.measure_lots_base = input.measure_lots_base;
    detail.measure_lot_base = input.measure_lot_base;
    detail.leverage_a = d("2.5");
    detail.entry_verify_sec = d("1.5");
    detail.exit_verify_sec = d("0.7");
    detail.min_exit_range_net = d("0.01");
    const FormState back = detail_to_state(detail);
    EXPECT_EQ(back.measure_lots_base, QList<Decimal>{Decimal(5)});
    EXPECT_EQ(back.measure_lot_base, Decimal(5));
    EXPECT_EQ(back.min_order_base_a, Decimal(2));
    EXPECT_EQ(back.min_order_base_b, Decimal(2));
    EXPECT_EQ(back.leverage_a, d("2.5"));
    EXPECT_EQ(back.market_a, QStringLiteral("perp"));
    EXPECT_FALSE(back.exchange_a);

    FormState edited = back;
    // The bare legs above name no exchange, so the loaded state has none and the copy is given
    // both before it is built again.
    edited.exchange_a = QStringLiteral("bybit");
    edited.exchange_b = QStringLiteral("okx");
    const auto again = build_config(edited, Decimal(1), Decimal(1000));
    // These must be the saved values. Falling back to the defaults for new bindings, such as 0.3
    // here, would overwrite the user's settings on an edit.
    EXPECT_EQ(again.entry_verify_sec, d("1.5"));
    EXPECT_EQ(again.exit_verify_sec, d("0.7"));
    EXPECT_EQ(again.min_exit_range_net, d("0.01"));
}

TEST(BindingFormModel, LotStepCheckNamesTheFirstOffLot)
{
    // A missing step and a step of zero both mean there is nothing to check against, so an odd lot
    // passes.
    EXPECT_NO_THROW(validate_binding_lot_steps({d("0.013")}, std::nullopt));
    EXPECT_NO_THROW(validate_binding_lot_steps({d("0.013")}, Decimal(0)));
    EXPECT_NO_THROW(validate_binding_lot_steps({d("0.010"), d("0.025")}, d("0.005")));
    try {
        // 0.01 is two steps of 0.005, but 0.012 is 2.4 steps and is the one named. 0.013 is off as
        // well and goes unmentioned. The message drops the trailing zeros of both numbers.
        validate_binding_lot_steps({d("0.01"), d("0.0120"), d("0.013")}, d("0.0050"));
        // Reached only if nothing was thrown; without it the test would pass silently.
        FAIL();
    } catch (const FormError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Lot 0.012 isn't a multiple of the pair step 0.005 base — round the set"));
    }
}

TEST(BindingFormModel, SmallNumbersAndLookups)
{
    EXPECT_EQ(base_from_quote(Decimal(100), Decimal(3)).to_qstring(), QStringLiteral("33.33333333"));
    // The product is 999.99999, which rounds to 1000.00 at two decimals.
    EXPECT_EQ(quote_estimate(d("0.015"), d("66666.666")).to_qstring(), QStringLiteral("1000.00"));
    EXPECT_EQ(base_from_quote(Decimal(2), Decimal(3)).to_qstring(), QStringLiteral("0.66666667"));  // half up
    // A price of zero counts as missing, so the other price stands alone instead of being halved
    // to 25.
    EXPECT_EQ(avg_price(Decimal(0), Decimal(50)), Decimal(50));
    EXPECT_EQ(avg_price(Decimal(100), Decimal(102)), Decimal(101));
    EXPECT_FALSE(avg_price(std::nullopt, std::nullopt));

    InstrumentView instrument;
    // With no base and quote the ticker comes from the symbol, in capitals and without dashes, and
    // keeps the SWAP ending. Once both are known they are joined instead.
    instrument.symbol = QStringLiteral("btc-usdt-swap");
    EXPECT_EQ(canon_ticker(instrument), QStringLiteral("BTCUSDTSWAP"));
    instrument.base = QStringLiteral("BTC");
    instrument.quote = QStringLiteral("USDT");
    EXPECT_EQ(canon_ticker(instrument), QStringLiteral("BTCUSDT"));

    QList<AccountView> accounts(3);
    accounts[0].exchange = QStringLiteral("okx");
    accounts[0].has_credential = true;
    // The second okx account has no credential and must be left out, hence one match and not two.
    accounts[1].exchange = QStringLiteral("okx");
    accounts[2].exchange = QStringLiteral("bybit");
    accounts[2].has_credential = true;
    EXPECT_EQ(accounts_for(accounts, QStringLiteral("okx")).size(), 1);
    EXPECT_TRUE(accounts_for(accounts, std::nullopt).isEmpty());
    EXPECT_EQ(account_kind_labels().value(QStringLiteral("unified")), QStringLiteral("Unified"));
}

}  // namespace
}  // namespace qv::screens::binding_form
