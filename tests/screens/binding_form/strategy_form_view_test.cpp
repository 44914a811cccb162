/*
 * Drives the create form of a two-leg pair through its own widgets against a scripted server, and
 * reads the results back from those widgets. Choosing an exchange or market on one leg narrows
 * what the other may hold. A ticker check turns typed text into a resolved instrument, which fills
 * the leg's price, step and minimum order and, once both legs are checked, sets the lot grid's
 * rounding step. Replies are set before the call that fetches them, and run() drives each
 * asynchronous form call.
 */
#include "form_fixture.h"

#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/runtime/state/freeze.h"

#include <QDateTime>
#include <QTest>

namespace qv::screens::binding_form::test {
namespace {

// Makes the two reply settings public because the arrange functions in CheckOutcomes get a plain
// FormViewTest&. A TEST_F body belongs to a derived class, and C++ refuses access to a protected
// member through a reference to the base.
class FormViewTest : public FormTest {
public:
    using FormTest::position_mode;
    using FormTest::resolve_replies;

protected:
    // The base SetUp() has to come first, as form is used right after it. The tests then start
    // with filled exchange lists and no exchange chosen.
    void SetUp() override
    {
        FormTest::SetUp();
        run(form->open_create());
    }
};

TEST_F(FormViewTest, ReferenceDataFillsTheExchangeListsWithEnabledPerpExchanges)
{
    EXPECT_EQ(exchange_codes(Leg::a), (QStringList{"bybit", "okx", "gate"}));
    EXPECT_EQ(form->status_line()->text(), QStringLiteral("Exchanges: 3 · connections: 2"));
    EXPECT_FALSE(leg(Leg::a)->exchange());
    EXPECT_EQ(leg(Leg::a)->account_combo()->currentText(), QStringLiteral("—"));
    EXPECT_EQ(form->lot_grid()->row_count(), 5);  // the default lots

    // A 500 for /accounts makes the second load fail. The failure is reported in the status line,
    // while the lists from the first load survive.
    server.route("GET", QStringLiteral("/accounts"), HttpResponse::json(R"({"detail": "down"})", 500));
    run(form->refresh());
    EXPECT_TRUE(form->status_line()->text().startsWith(QStringLiteral("Couldn't load reference data: ")));
    EXPECT_EQ(exchange_codes(Leg::a).size(), 3);  // left as it was
}

TEST_F(FormViewTest, MarketListsKeepSpotOnLegBAndTheLegsApart)
{
    choose_exchange(Leg::a, "bybit");
    // Two settle currencies: two perp entries and no tip; leg A never lists spot.
    EXPECT_EQ(market_texts(Leg::a), (QStringList{"Perp. contract USDT-M", "Perp. contract USDC-M"}));
    EXPECT_TRUE(leg(Leg::a)->market_combo()->toolTip().isEmpty());
    EXPECT_EQ(leg(Leg::a)->account_combo()->currentText(), QStringLiteral("Main (bybit:42)"));

    choose_exchange(Leg::b, "bybit");
    // Leg A already holds bybit, so leg B is offered only spot there: the legs cannot both be
    // perps on one exchange.
    EXPECT_EQ(market_texts(Leg::b), QStringList{"Spot"});

    choose_exchange(Leg::a, "okx");
    // okx offers no spot: it is left out of leg B's list, whose choice stays.
    EXPECT_FALSE(exchange_codes(Leg::b).contains(QStringLiteral("okx")));
    EXPECT_EQ(leg(Leg::b)->exchange(), QStringLiteral("bybit"));
    EXPECT_EQ(market_texts(Leg::a), QStringList{"Perp. contract USDT-M"});
    EXPECT_EQ(leg(Leg::a)->market_combo()->toolTip(),
              QStringLiteral("MAX leg is always a perp contract: spot is long-only, so it can only be the MIN leg (B). "
                             "Other contract flavours are not listed on this exchange yet"));
    // No account is connected for okx, so the combo says so and the read-only note appears.
    // isHidden() reads the note's own flag, whether or not the parent window is shown.
    EXPECT_EQ(leg(Leg::a)->account_combo()->currentText(), QStringLiteral("No connection"));
    EXPECT_FALSE(leg(Leg::a)->read_only_note()->isHidden());

    choose_exchange(Leg::b, "gate");
    EXPECT_EQ(leg(Leg::b)->market(), QStringLiteral("spot"));  // the market chosen before stays
    choose_market(Leg::b, "perp");
    leg(Leg::b)->ticker()->setText(QStringLiteral("BTCUSDT"));
    run(form->check_ticker(Leg::b));
    // An ASSERT, because the later check that the resolution is gone would pass for nothing if leg
    // B had never been resolved.
    ASSERT_TRUE(form->resolved(Leg::b));
    // Leg A moves to leg B's exchange, which offers spot: leg B keeps the exchange, goes to spot
    // and loses its check.
    choose_exchange(Leg::a, "gate");
    EXPECT_EQ(leg(Leg::b)->exchange(), QStringLiteral("gate"));
    EXPECT_EQ(market_texts(Leg::b), QStringList{"Spot"});
    EXPECT_FALSE(form->resolved(Leg::b));
    EXPECT_EQ(leg(Leg::b)->status_label()->text(), QStringLiteral("not checked"));
}

TEST_F(FormViewTest, LegAMovingToLegBsExchangeWithoutSpotClearsLegB)
{
    // Leg B may take okx while leg A is elsewhere. Once leg A moves there, leg B could stay only
    // as spot, which okx does not offer, so its exchange is dropped and its market list is left
    // empty and disabled.
    choose_exchange(Leg::b, "okx");
    ASSERT_EQ(leg(Leg::b)->exchange(), QStringLiteral("okx"));
    choose_exchange(Leg::a, "okx");
    EXPECT_FALSE(leg(Leg::b)->exchange());
    EXPECT_EQ(leg(Leg::b)->status_label()->text(), QStringLiteral("not checked"));
    EXPECT_TRUE(market_texts(Leg::b).isEmpty());
    EXPECT_FALSE(leg(Leg::b)->market_combo()->isEnabled());
}

TEST_F(FormViewTest, SpotOnLegBHidesLeverageAndLocksTheSwap)
{
    choose_exchange(Leg::a, "bybit");
    choose_exchange(Leg::b, "gate");
    // With gate chosen the swap is still allowed; the change to spot is what blocks it, because a
    // swap would move spot to leg A, which lists perps only.
    EXPECT_TRUE(form->swap_button()->isEnabled());
    choose_market(Leg::b, "spot");
    EXPECT_FALSE(leg(Leg::b)->perp_rows_visible());
    EXPECT_TRUE(leg(Leg::a)->perp_rows_visible());
    EXPECT_FALSE(form->swap_button()->isEnabled());
    EXPECT_EQ(form->swap_button()->toolTip(),
              QStringLiteral("Spot can only be leg B · MIN — the legs can't be swapped"));
}

TEST_F(FormViewTest, ACheckFillsTheLegAndFeedsTheLotGrid)
{
    choose_exchange(Leg::a, "bybit");
    leg(Leg::a)->ticker()->setText(QStringLiteral("btc-usdt"));
    // Replies are keyed by exchange, market and the ticker as typed. The reply names the
    // instrument BTCUSDT, and the form writes that name over btc-usdt.
    resolve_replies[QStringLiteral("bybit/perp/btc-usdt")] = resolve_ok("bybit", "perp", "BTCUSDT");
    run(form->check_ticker(Leg::a));
    EXPECT_EQ(form->resolved(Leg::a), QUuid::fromString(instrument_id("bybit", "perp", "BTCUSDT")));
    EXPECT_EQ(leg(Leg::a)->ticker()->text(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(leg(Leg::a)->status_label()->text(), QStringLiteral("✓ BTCUSDT"));
    EXPECT_EQ(leg(Leg::a)->min_order()->decimal_value(), d("0.001"));
    EXPECT_EQ(leg(Leg::a)->last_price()->text(), QStringLiteral("50000"));
    EXPECT_EQ(leg(Leg::a)->step()->text(), QStringLiteral("0.001"));
    EXPECT_EQ(leg(Leg::a)->acct_kind()->text(), QStringLiteral("Unified"));
    EXPECT_EQ(leg(Leg::a)->balance()->text(), QStringLiteral("1234.57 USDT (total 2000.00)"));
    // With one leg checked the pair step is unknown: the rounding step stays.
    EXPECT_EQ(form->lot_grid()->step(), d("0.01"));
    choose_exchange(Leg::b, "gate");
    choose_market(Leg::b, "perp");
    run(form->check_ticker(Leg::b));
    // Both steps known: the rounding step follows the pair step, and the default quotes give
    // bases at that precision (20 / 50000 still rounds to no lot: marked, and counted as none).
    EXPECT_EQ(form->lot_grid()->step(), d("0.001"));
    const auto values = form->lot_grid()->values();
    ASSERT_FALSE(values.isEmpty());
    // 20 / 50000 = 0.0004 lies below the 0.001 step, so row 0 shows a note and values() begins
    // with a later row. has_zero_lot() is false because row 0 counts as no lot, not as a lot of
    // zero.
    EXPECT_EQ(values.first(), d("0.001"));
    EXPECT_FALSE(form->lot_grid()->note(0)->isHidden());
    EXPECT_FALSE(form->lot_grid()->has_zero_lot());
    const auto balance_reads =
        server.requests_to(QStringLiteral("/accounts/") + ACC_BYBIT + QStringLiteral("/balance"));
    ASSERT_FALSE(balance_reads.isEmpty());
    EXPECT_TRUE(balance_reads.first().query.contains({QStringLiteral("market"), QStringLiteral("perp")}));

    // Typing into a resolved ticker forgets the check.
    QTest::keyClicks(leg(Leg::a)->ticker(), QStringLiteral("X"));
    // Key clicks reach the field as user edits, whereas setText() would not emit textEdited. The
    // last price goes too, so no stale figure stays beside an unchecked ticker.
    EXPECT_FALSE(form->resolved(Leg::a));
    EXPECT_EQ(leg(Leg::a)->status_label()->text(), QStringLiteral("not checked"));
    EXPECT_TRUE(leg(Leg::a)->last_price()->text().isEmpty());
}

TEST_F(FormViewTest, CheckOutcomes)
{
    // One row per outcome of a check. arrange overrides the default good replies. The status and
    // resolved are separate expectations, since a leg can show ✗ and still be resolved, as in the
    // one-way case.
    struct Case {
        const char* name;
        std::function<void(FormViewTest&)> arrange;
        const char* status;
        bool resolved;
        bool hedge_shown;
        bool api_note;
    };
    const QList<Case> cases = {
        {"one-way position mode is a finding, the leg stays resolved",
         [](FormViewTest& t) {
             t.position_mode = Json{{"ok", true}, {"detail", "Switch the account to hedge mode"}, {"mode", "one_way"}};
         },
         "✗ Switch the account to hedge mode", true, false, false},
        {"no hedge support warns and passes",
         [](FormViewTest& t) {
             t.position_mode = Json{{"ok", true}, {"detail", ""}, {"mode", "unknown"}, {"hedge_supported", false}};
         },
         "✓ BTCUSDT", true, true, false},
        {"an exchange without API orders marks the leg read-only",
         [](FormViewTest& t) {
             Json reply = FormTest::resolve_ok("bybit", "perp", "BTCUSDT");
             reply["api_tradable"] = false;
             t.resolve_replies[QStringLiteral("bybit/perp/BTCUSDT")] = reply;
         },
         "✓ BTCUSDT · read-only", true, false, true},
        {"a refused lookup shows the refusal's text",
         [](FormViewTest& t) {
             t.resolve_replies[QStringLiteral("bybit/perp/BTCUSDT")] =
                 Json{{"ok", false}, {"detail", "no such ticker"}, {"code", "no_such_thing_here"}};
         },
         "✗ no such ticker", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The good replies return before arrange() runs and a new form is opened after it, so that
        // no case sees the overrides or the resolved leg of the one before.
        position_mode = Json{{"ok", true}, {"detail", ""}, {"mode", "hedge"}, {"hedge_supported", true}};
        resolve_replies.clear();
        c.arrange(*this);
        run(form->open_create());
        choose_exchange(Leg::a, "bybit");
        run(form->check_ticker(Leg::a));
        EXPECT_EQ(leg(Leg::a)->status_label()->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(form->resolved(Leg::a).has_value(), c.resolved);
        EXPECT_EQ(!form->hedge_warning()->isHidden(), c.hedge_shown);
        if (c.hedge_shown) {
            EXPECT_EQ(form->hedge_warning()->text(),
                      QStringLiteral("BYBIT does not support hedge mode for BTCUSDT. Do not open arbitrage trades of "
                                     "opposite polarities at the same time."));
        }
        EXPECT_EQ(leg(Leg::a)->read_only_note()->text().contains(QStringLiteral("does not accept API orders")),
                  c.api_note);
    }
    run(form->open_create());
    leg(Leg::a)->ticker()->clear();
    run(form->check_ticker(Leg::a));
    EXPECT_EQ(leg(Leg::a)->status_label()->text(), QStringLiteral("✗ select an exchange and ticker"));
}

TEST_F(FormViewTest, AFrozenAccountDisablesSaveWithTheHint)
{
    EXPECT_TRUE(form->save_button()->isEnabled());
    // The freeze is set on shared state, not on the form. The button must react at once: no
    // refresh and no run() stands between the change and the expectation.
    state::freeze_state().set_until(QDateTime::currentDateTimeUtc().addSecs(3600));
    EXPECT_FALSE(form->save_button()->isEnabled());
    EXPECT_TRUE(form->save_button()->toolTip().startsWith(QStringLiteral("Unavailable: the account is frozen until")));
    state::freeze_state().set_until(std::optional<QDateTime>());
    EXPECT_TRUE(form->save_button()->isEnabled());
    EXPECT_TRUE(form->save_button()->toolTip().isEmpty());
}

TEST_F(FormViewTest, APairCodeFillsAndChecksBothLegs)
{
    // In the code p stands for perp and s for spot. Leg A's ticker is given in lower case, yet the
    // name field ends up as ETHUSDT.
    run(form->open_create_with_code(pair_code({"bybit", "p", "ethusdt", "gate", "s", "ETHUSDT"})));
    EXPECT_EQ(leg(Leg::a)->exchange(), QStringLiteral("bybit"));
    EXPECT_EQ(leg(Leg::b)->exchange(), QStringLiteral("gate"));
    EXPECT_EQ(leg(Leg::b)->market(), QStringLiteral("spot"));
    EXPECT_EQ(form->name_field()->text(), QStringLiteral("ETHUSDT"));
    EXPECT_TRUE(form->resolved(Leg::a));
    EXPECT_TRUE(form->resolved(Leg::b));
    // This is the fixture's record of lookups, written as exchange/market/ticker. It shows that
    // leg B was really looked up on spot.
    EXPECT_TRUE(resolved.contains(QStringLiteral("gate/spot/ETHUSDT")));
    EXPECT_TRUE(form->code_status()->text().isEmpty());
}

TEST_F(FormViewTest, PairCodeFailuresResetBothLegs)
{
    struct Case {
        const char* name;
        QString code;
        const char* text;
    };
    // The first three codes parse but ask for something the form does not offer; the last does not
    // parse. For example, p:eur asks for a EUR perp, while bybit lists USDT and USDC.
    const QList<Case> cases = {
        {"spot MIN beside a MAX exchange without spot", pair_code({"okx", "p", "btcusdt", "okx", "s", "BTCUSDT"}),
         "Trading methods on the Spot market are currently unavailable for OKX"},
        {"a settle currency the exchange does not list",
         pair_code({"bybit", "p:eur", "btceur", "gate", "p", "BTCUSDT"}),
         "The code asks for Perp. contract EUR-M, which we do not trade on bybit"},
        {"an exchange not offered", pair_code({"kraken", "p", "btcusdt", "gate", "s", "BTCUSDT"}),
         "exchange kraken is not available for trading"},
        {"not a code", QStringLiteral("hello"), "this is not a pair code (expected QV2…)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(form->open_create());
        // Leg A gets an exchange first, so that finding it empty afterwards proves the reset.
        choose_exchange(Leg::a, "gate");
        form->code_field()->setText(c.code);
        run(form->fill_from_code());
        EXPECT_EQ(form->code_status()->text(), QString::fromUtf8(c.text));
        // The leg expectations cover only the codes that parse. One of them carries btceur, yet
        // leg A's ticker reads BTCUSDT, so a failed code leaves no ticker of its own behind.
        if (QString::fromUtf8(c.name) != u"not a code") {
            EXPECT_FALSE(leg(Leg::a)->exchange());
            EXPECT_FALSE(leg(Leg::b)->exchange());
            EXPECT_EQ(leg(Leg::a)->ticker()->text(), QStringLiteral("BTCUSDT"));
        }
    }
}

TEST_F(FormViewTest, SwappingResolvedLegsChecksBothAgainAndKeepsTheirMinimumOrders)
{
    choose_exchange(Leg::a, "bybit");
    choose_exchange(Leg::b, "gate");
    choose_market(Leg::b, "perp");
    leg(Leg::b)->ticker()->setText(QStringLiteral("ETHUSDT"));
    // The legs differ in ticker and in minimum order, 0.05 against 0.001, so a value left on the
    // wrong side by the swap would show.
    Json eth = resolve_ok("gate", "perp", "ETHUSDT");
    eth["suggested_min_base"] = "0.05";
    resolve_replies[QStringLiteral("gate/perp/ETHUSDT")] = eth;
    run(form->check_ticker(Leg::a));
    run(form->check_ticker(Leg::b));
    // Drops the two lookups made so far, so the list compared below holds just those of the swap,
    // leg A first.
    resolved.clear();

    run(form->swap_legs());
    EXPECT_EQ(leg(Leg::a)->exchange(), QStringLiteral("gate"));
    EXPECT_EQ(leg(Leg::b)->exchange(), QStringLiteral("bybit"));
    EXPECT_EQ(leg(Leg::a)->ticker()->text(), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(resolved, (QStringList{"gate/perp/ETHUSDT", "bybit/perp/BTCUSDT"}));
    EXPECT_EQ(leg(Leg::a)->min_order()->decimal_value(), d("0.05"));
    EXPECT_EQ(leg(Leg::b)->min_order()->decimal_value(), d("0.001"));
    EXPECT_EQ(leg(Leg::a)->account_combo()->currentText(), QStringLiteral("Gate one (gate:7)"));
}

TEST_F(FormViewTest, ClearFieldsEmptiesTheFormAndAddsNoDefaultLots)
{
    choose_exchange(Leg::a, "bybit");
    form->name_field()->setText(QStringLiteral("x"));
    run(form->check_ticker(Leg::a));
    form->clear_button()->click();
    // Clearing keeps the exchange and ticker but forgets the check, so the leg has to be checked
    // again. The lot grid ends with no rows, unlike the five that opening the form gives.
    EXPECT_EQ(leg(Leg::a)->exchange(), QStringLiteral("bybit"));
    EXPECT_EQ(leg(Leg::a)->ticker()->text(), QStringLiteral("BTCUSDT"));
    EXPECT_FALSE(form->resolved(Leg::a));
    EXPECT_EQ(leg(Leg::a)->leverage()->decimal_value(), Decimal(10));
    EXPECT_TRUE(form->name_field()->text().isEmpty());
    EXPECT_EQ(form->lot_grid()->row_count(), 0);
}

}  // namespace
}  // namespace qv::screens::binding_form::test
