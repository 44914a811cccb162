/*
 * Loads a saved binding into the form and checks what the user then sees and may change. SetUp
 * performs one load with stock replies, and tests that need other data change the fixture's
 * replies first and load again over the same form. A load also checks both legs against the fake
 * server, so the values asserted here mix saved fields with market data.
 */
#include "form_fixture.h"

#include "qv_term_desktop/kit/widgets/buttons.h"

namespace qv::screens::binding_form::test {
namespace {

class FormEditTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // The route has to be in place before the load below, which asks for readiness. Its 40 of
        // 90 candles for lot 0.25 come back in the readiness label.
        server.route(
            "GET", QStringLiteral("/strategies/bbbbbbbb-0000-4000-8000-000000000009/measure-readiness"),
            HttpResponse::json(
                R"({"grid_mode": "manual", "need": 90, "lots": [{"lot_base": "0.25", "have": 40, "ready": false}]})"));
        run(form->load_for_edit(detail()));
    }
};

TEST_F(FormEditTest, TheBindingIsAppliedAndCheckedOnItsMarkets)
{
    EXPECT_EQ(form->header()->text(), QStringLiteral("Editing binding “BTC spread” (v3)"));
    EXPECT_EQ(form->name_field()->text(), QStringLiteral("BTC spread"));
    EXPECT_EQ(leg(Leg::a)->exchange(), QStringLiteral("bybit"));
    EXPECT_EQ(leg(Leg::b)->exchange(), QStringLiteral("gate"));
    EXPECT_EQ(leg(Leg::b)->market_combo()->currentText(), QStringLiteral("Spot"));
    EXPECT_FALSE(leg(Leg::b)->perp_rows_visible());
    EXPECT_TRUE(resolved.contains(QStringLiteral("gate/spot/BTCUSDT")));
    EXPECT_EQ(leg(Leg::a)->account_combo()->currentText(), QStringLiteral("Main (bybit:42)"));
    EXPECT_EQ(leg(Leg::b)->account_combo()->currentText(), QStringLiteral("No connection"));
    // Loaded lots keep their values through the checks, which bring their quotes and pick the
    // rounding step from the pair step.
    EXPECT_EQ(form->lot_grid()->step(), d("0.001"));
    EXPECT_EQ(form->lot_grid()->values(), (QList<Decimal>{d("0.5"), d("0.25")}));
    EXPECT_EQ(form->lot_grid()->readiness_label()->text(), QStringLiteral("History (lot 0.25): 40/90 candles"));
    // The quote comes from the checked price: 0.5 at 50000 gives 25000.
    EXPECT_EQ(form->lot_grid()->quote_field(0)->decimal_value(), d("25000"));
    // A leverage with decimals shows whole; a margin mode the form does not offer shows disabled.
    EXPECT_EQ(leg(Leg::a)->leverage()->decimal_value(), Decimal(2));
    EXPECT_EQ(leg(Leg::a)->margin()->currentText(), QStringLiteral("Isolated"));
}

TEST_F(FormEditTest, LoadedLotsChooseTheirRoundingStepAndKeepTheirBasesThroughAPriceAndAStep)
{
    // Lots whose quotes round coarser than their bases at the leg's price.
    Json reply = resolve_ok("bybit", "perp", "BTCUSDT");
    // At price 3 the lot 0.005 is worth 0.015, shown as 0.02. Working back from 0.02 would give
    // about 0.0067, another lot, so the saved base has to survive the rounding of its quote.
    reply["last_price"] = "3";
    reply["step_base"] = "0.001";
    resolve_replies[QStringLiteral("bybit/perp/BTCUSDT")] = reply;
    Json spot = resolve_ok("gate", "spot", "BTCUSDT");
    spot["last_price"] = "3";
    resolve_replies[QStringLiteral("gate/spot/BTCUSDT")] = spot;
    Json saved = detail_json();
    saved["measure_lots_base"] = {"0.005", "7"};
    saved["measure_lot_base"] = nullptr;
    // Loads over the form SetUp already filled, so the lots from that first load must be replaced,
    // not added to.
    run(form->load_for_edit(wire::parse<contracts::BindingDetail>(saved.dump())));
    EXPECT_EQ(form->lot_grid()->values(), (QList<Decimal>{d("0.005"), d("7")}));
    EXPECT_EQ(form->lot_grid()->quote_field(0)->decimal_value(), d("0.02"));
}

TEST_F(FormEditTest, EditModeLocksWhatCannotChange)
{
    EXPECT_TRUE(form->code_block()->isHidden());
    EXPECT_FALSE(form->clear_button()->isEnabled());
    EXPECT_TRUE(form->swap_button()->isHidden());
    for (Leg which : {Leg::a, Leg::b}) {
        EXPECT_FALSE(leg(which)->exchange_combo()->isEnabled());
        EXPECT_FALSE(leg(which)->ticker()->isEnabled());
        EXPECT_FALSE(leg(which)->min_order()->isEnabled());
        EXPECT_FALSE(leg(which)->market_combo()->isEnabled());
        // The connection stays open to change and the ticker can be checked again, while the
        // fields that say which market the leg trades are locked above.
        EXPECT_TRUE(leg(which)->account_combo()->isEnabled());
        EXPECT_TRUE(leg(which)->check_button()->isEnabled());
    }
}

TEST_F(FormEditTest, AConnectionNoLongerListedAsksForAnother)
{
    // The saved binding still names its connection, but the list fetched by the second load is
    // empty. The leg must then show the request to pick another and report no account, rather than
    // hold on to the old id.
    accounts = Json::array();
    run(form->load_for_edit(detail()));
    EXPECT_EQ(leg(Leg::a)->account_combo()->currentText(), QStringLiteral("— connection deleted, pick another —"));
    EXPECT_FALSE(leg(Leg::a)->account());
}

}  // namespace
}  // namespace qv::screens::binding_form::test
