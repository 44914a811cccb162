/*
 * Checks the table of binding lots, first its plain calculations and then the widget itself. Each
 * row pairs a quote amount with a base lot, tied together by the mean price of the legs and
 * rounded to the chosen step. The tests feed the legs' facts in, type into fields or press
 * buttons, and read the lots, notes and status texts. They also watch the touched flag, which
 * separates the user's own changes from rows and steps filled in by code and decides whether
 * default lots may be replaced.
 */
#include "qv_term_desktop/screens/binding_form/lot_grid_view.h"

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/config/prefs.h"
#include "support/gtest_printers.h"
#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace qv::screens::binding_form {
namespace {

Decimal d(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// A null step leaves the field unset, meaning the pair step is not known yet. A minimum of 0 sets
// no lower limit.
LegFacts priced(const char* price, const char* step = nullptr, const char* min = "0")
{
    LegFacts facts;
    facts.last_price = d(price);
    if (step) {
        facts.step = d(step);
    }
    facts.min_order = d(min);
    return facts;
}

// The text the user sees, which is what saving reads.
QString shown(widgets::DecSpin* field)
{
    return field->decimal_value().to_qstring();
}

void type_into(widgets::DecSpin* field, const QString& text)
{
    // Selecting first makes the typed text replace the old value. Real key events are used because
    // typing must mark the grid as touched, which adding a row from code does not.
    field->selectAll();
    QTest::keyClicks(field, text);
}

void pick_step(LotGridView& grid, const char* step)
{
    // The step must be spelled as it is stored in the combo box, since it is looked up by text and
    // not by value.
    grid.step_combo()->setCurrentIndex(grid.step_combo()->findData(QString::fromLatin1(step)));
}

TEST(LotGridModel, RoundingStepsAndTheStepForALoadedLot)
{
    EXPECT_EQ(rounding_steps().size(), 12);
    EXPECT_EQ(step_decimals(d("100000")), 0);
    EXPECT_EQ(step_decimals(d("0.000001")), 6);
    struct Case {
        const char* value;
        const char* expected;
    };
    // The step is the coarsest that still fits: 0.25 is not a multiple of 0.1, so it needs 0.01.
    // Trailing zeros do not count, so 7.000 gets 1. Zero, and a value finer than the finest step,
    // get the fallback of 0.01.
    for (const Case& c : {Case{"0.5", "0.1"}, Case{"0.25", "0.01"}, Case{"3", "1"}, Case{"7.000", "1"},
                          Case{"0.0000001", "0.01"}, Case{"0", "0.01"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(step_for(d(c.value), d("0.01")), d(c.expected));
    }
    EXPECT_EQ(step_for(std::nullopt, d("1")), d("1"));
}

TEST(LotGridModel, MeanPriceInDisplayUnitsAndTheReadinessLine)
{
    LegFacts a = priced("100");
    LegFacts b;
    EXPECT_EQ(mean_price(a, b), d("100"));  // one priced leg alone
    b = priced("102");
    EXPECT_EQ(mean_price(a, b), d("101"));
    // A leg counting 1000 units per contract: the other leg's price is brought to that unit.
    b.multiplier = Decimal(1000);
    b.last_price = d("0.1");
    // 0.0001 for one unit is 0.1 for a thousand, the same as the other leg, so the mean is 0.1.
    // Without the conversion it would be 0.05005.
    a.last_price = d("0.0001");
    EXPECT_EQ(mean_price(a, b), d("0.1"));

    // Readiness is stored under the lot in configuration units, so lot 5 with multiplier 1000 is
    // found under 5000. With multiplier 1 nothing is stored under 5 and the line falls back to
    // 0/60.
    ReadinessMap map{{Decimal(5000), Readiness{12, 90}}};
    EXPECT_EQ(readiness_line(Decimal(5), map, Decimal(1000)), QStringLiteral("History (lot 5): 12/90 candles"));
    EXPECT_EQ(readiness_line(Decimal(5), map, Decimal(1)), QStringLiteral("History (lot 5): 0/60 candles"));
    EXPECT_TRUE(readiness_line(std::nullopt, map, Decimal(1)).isEmpty());
}

class LotGridTest : public ::testing::Test {
protected:
    // Comes before the grid so that the grid is created with the temporary folder in place and is
    // destroyed before it.
    testkit::TempUserFolder folder;
    LotGridView grid;
};

TEST_F(LotGridTest, QuotesAndBasesFollowEachOtherAtTheStepsPrecision)
{
    pick_step(grid, "0.0001");
    grid.set_leg(true, priced("100"));
    grid.set_leg(false, priced("102"));
    ASSERT_TRUE(grid.add_row(Decimal(0)));
    // The mean price is 101, and 50 / 101 is 0.49504..., shown as 0.4950 at this step. The other
    // way round, 0.5 x 101 gives 50.50.
    type_into(grid.quote_field(0), QStringLiteral("50"));
    EXPECT_EQ(shown(grid.base_field(0)), QStringLiteral("0.4950"));
    type_into(grid.base_field(0), QStringLiteral("0.5"));
    EXPECT_EQ(shown(grid.quote_field(0)), QStringLiteral("50.50"));
    EXPECT_EQ(grid.values(), QList<Decimal>{d("0.5")});
    EXPECT_TRUE(grid.touched());
}

TEST_F(LotGridTest, AQuoteThatRoundsToNoLotIsMarkedAndFollowsAFinerStepOnlyOnTheNextChange)
{
    grid.set_leg(true, priced("100000"));
    grid.set_leg(false, priced("100000"));
    // 20 / 100000 is 0.0002, which is nothing at two decimals. The row stays but is left out of
    // the values.
    grid.add_row(Decimal(20));
    EXPECT_EQ(shown(grid.base_field(0)), QStringLiteral("0.00"));
    EXPECT_TRUE(grid.values().isEmpty());
    EXPECT_TRUE(grid.has_zero_lot());
    EXPECT_FALSE(grid.note(0)->isHidden());
    EXPECT_EQ(grid.note(0)->text(), QStringLiteral("the lot rounds to 0 at this step"));

    // Picking a step by hand only shows the same zero with more decimals. The lot is worked out
    // again when the quote is edited, and 0.00021 then becomes 0.0002.
    pick_step(grid, "0.0001");
    EXPECT_EQ(shown(grid.base_field(0)), QStringLiteral("0.0000"));
    type_into(grid.quote_field(0), QStringLiteral("21"));
    EXPECT_EQ(shown(grid.base_field(0)), QStringLiteral("0.0002"));
    EXPECT_FALSE(grid.has_zero_lot());
    EXPECT_TRUE(grid.note(0)->isHidden());
}

TEST_F(LotGridTest, StepIssuesRoundingAndTheMinimumOrder)
{
    pick_step(grid, "0.0001");
    grid.set_leg(true, priced("100", "0.001"));
    // The legs step by 0.001 and 0.0025, so a lot has to suit both: the smallest common multiple
    // is 0.005.
    grid.set_leg(false, priced("100", "0.0025", "0.02"));
    grid.add_row(Decimal(0), d("0.012"));
    grid.add_row(Decimal(0), d("0.0125"));
    grid.add_row(Decimal(0), d("0.037"));
    // Below the larger minimum order: red, even though also off the step.
    EXPECT_EQ(grid.note(0)->text(),
              QStringLiteral("The lot is below the minimum order size; increase the lot to at least 0.02"));
    EXPECT_EQ(grid.note(2)->text(), QStringLiteral("Lots must be multiples of 0.005. Recommended: round to 0.035"));
    // With the minimum gone, the first row's other problem shows: 0.012 is 2.4 steps and rounds to
    // 0.01.
    grid.set_leg(false, priced("100", "0.0025", "0"));
    EXPECT_EQ(grid.note(0)->text(), QStringLiteral("Lots must be multiples of 0.005. Recommended: round to 0.01"));

    // 0.0125 is exactly 2.5 steps and goes up to 0.015, while 0.037 is 7.4 steps and goes down to
    // 0.035. Quotes follow the new lots at the price of 100.
    grid.round_all();
    EXPECT_EQ(grid.values(), (QList<Decimal>{d("0.01"), d("0.015"), d("0.035")}));  // 0.037 to 0.035
    EXPECT_EQ(shown(grid.quote_field(1)), QStringLiteral("1.50"));
    EXPECT_TRUE(grid.note(0)->isHidden());
}

TEST_F(LotGridTest, RoundAllWithoutAStepTellsOnlyWhenNotQuiet)
{
    QString told;
    grid.on_status = [&](const QString& text) { told = text; };
    // The step picked here is the grid's own rounding. It does not stand in for the pair step,
    // which no leg has supplied, so the lot must stay as it is.
    pick_step(grid, "0.001");
    grid.add_row(Decimal(0), d("0.013"));
    grid.round_all(true);
    EXPECT_TRUE(told.isEmpty());
    grid.round_all(false);
    EXPECT_EQ(told, QStringLiteral("Press “Check” first — the pair step is unknown"));
    EXPECT_EQ(grid.values(), QList<Decimal>{d("0.013")});
}

TEST_F(LotGridTest, TenRowsAtMost)
{
    QString told;
    grid.on_status = [&](const QString& text) { told = text; };
    for (int i = 0; i < MAX_BINDING_LOTS; ++i) {
        ASSERT_TRUE(grid.add_row(Decimal(i + 1)));
    }
    // The eleventh row is asked for through the button. It is refused with a message and, as
    // nothing changed, the grid stays untouched.
    grid.add_button()->click();
    EXPECT_EQ(grid.row_count(), MAX_BINDING_LOTS);
    EXPECT_EQ(told, QStringLiteral("At most 10 binding lots"));
    EXPECT_FALSE(grid.touched());

    // Removing the first row renumbers the others and counts as the user's change.
    QPushButton* remove = nullptr;
    for (QPushButton* button : grid.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("×")) {
            remove = button;
            break;
        }
    }
    ASSERT_NE(remove, nullptr);
    remove->click();
    EXPECT_EQ(grid.row_count(), MAX_BINDING_LOTS - 1);
    // The quotes ran from 1 up, so 2.00 in first place shows that the first row went and the rest
    // moved up.
    EXPECT_EQ(shown(grid.quote_field(0)), QStringLiteral("2.00"));
    EXPECT_TRUE(grid.touched());
    EXPECT_TRUE(grid.add_row(Decimal(11)));
}

TEST_F(LotGridTest, APriceArrivingFillsQuotesOfLoadedLotsAndBasesOfTypedQuotes)
{
    grid.add_row(Decimal(0), d("0.5"));
    grid.add_row(Decimal(40));
    EXPECT_EQ(shown(grid.quote_field(0)), QStringLiteral("0.00"));
    // One price is enough to fill both ways: 0.5 x 80 gives a quote of 40, and 40 / 80 gives a lot
    // of 0.50.
    grid.set_leg(true, priced("80"));
    EXPECT_EQ(shown(grid.quote_field(0)), QStringLiteral("40.00"));
    EXPECT_EQ(shown(grid.base_field(1)), QStringLiteral("0.50"));
}

TEST_F(LotGridTest, TheStepPickedFromThePairStepKeepsTheTypedQuotes)
{
    grid.set_leg(true, priced("100000"));
    grid.add_row(Decimal(20));
    grid.add_row(Decimal(0), d("0.05"));
    EXPECT_TRUE(grid.has_zero_lot());
    grid.set_leg(true, priced("100000", "0.0001"));
    grid.set_leg(false, priced("100000", "0.0001"));
    // Unlike a step picked by hand, this works the lots out again from the quotes: 20 / 100000 is
    // now 0.0002 instead of zero. The loaded 0.05 stays, and the grid does not count as touched.
    grid.preselect_step();
    EXPECT_EQ(grid.step(), d("0.0001"));
    EXPECT_EQ(grid.values(), (QList<Decimal>{d("0.0002"), d("0.05")}));
    EXPECT_FALSE(grid.has_zero_lot());
    EXPECT_FALSE(grid.touched());
}

TEST_F(LotGridTest, DefaultLotsComeBackOnlyWhileUntouchedAndCreating)
{
    config::JsonStore store = config::prefs_store();
    config::DesktopPrefs prefs;
    prefs.measure_lots_quote = {Decimal(25), Decimal(50)};
    // Saved before the grid is asked, because it takes its default lots from the stored
    // preferences.
    config::save_prefs(store, prefs);
    grid.apply_default_lots();
    EXPECT_EQ(grid.row_count(), 2);
    EXPECT_EQ(shown(grid.quote_field(1)), QStringLiteral("50.00"));
    EXPECT_FALSE(grid.touched());

    prefs.measure_lots_quote = {Decimal(30)};
    config::save_prefs(store, prefs);
    grid.reapply_default_lots(true);
    EXPECT_EQ(grid.row_count(), 2);  // editing
    // The new defaults replace the rows and are not added to them, so two rows become one.
    grid.reapply_default_lots(false);
    EXPECT_EQ(grid.row_count(), 1);

    // Typing marks the grid as touched, and from then on the three new defaults must not displace
    // the user's row.
    type_into(grid.quote_field(0), QStringLiteral("31"));
    prefs.measure_lots_quote = {Decimal(1), Decimal(2), Decimal(3)};
    config::save_prefs(store, prefs);
    grid.reapply_default_lots(false);
    EXPECT_EQ(grid.row_count(), 1);
}

TEST_F(LotGridTest, LoadedReadinessIsFoundInConfigUnits)
{
    LegFacts a;
    a.multiplier = Decimal(1000);
    grid.set_leg(true, a);
    grid.add_row(Decimal(0), Decimal(7));
    grid.add_row(Decimal(0), Decimal(5));
    // Both 5000 and 5 are present, so a lookup that skipped the multiplier would show 1/60. The
    // line speaks of the smallest lot, 5, though 7 is in the first row.
    grid.set_readiness({{Decimal(5000), Readiness{33, 60}}, {Decimal(5), Readiness{1, 60}}});
    EXPECT_EQ(grid.readiness_label()->text(), QStringLiteral("History (lot 5): 33/60 candles"));
}

}  // namespace
}  // namespace qv::screens::binding_form
