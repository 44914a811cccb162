/*
 * Tests one LevelRow, the editable line for a trading level, from both directions. Frames from
 * outside come in through sync() and must update the fields without sending anything or
 * overwriting the one being typed in. User edits go out through the on_edit, on_arm and on_delete
 * callbacks, which the tests record and count. Between the two lies a conversion: fields show lots
 * divided by a multiplier and spreads in percent, while the input carries config units. Many tests
 * emit widget signals themselves, so they exercise the row's handlers without real typing.
 */
#include "qv_term_desktop/screens/levels/level_row_view.h"

#include "qv_term_desktop/kit/design/runtime.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "support/testkit.h"
#include "support/widget_render.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace qv::screens::levels {
namespace {

using contracts::LevelFillView;
using contracts::ManualLevelInput;

// Builds decimals from text, so expected values such as 0.005 compare exactly, with no binary
// rounding.
Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// The numbers are chosen to be followed through the tests: limit 30 over lot 10 shows a multiple
// of 3, and a gross spread of 0.005 shows as 0.5 percent.
LevelFillView entry_fill(std::int64_t idx = 2)
{
    LevelFillView f;
    f.idx = idx;
    f.side = contracts::FillSide::entry;
    f.polarity = contracts::FillPolarity::a_long_b_short;
    f.lot_base = dec("10");
    f.limit_base = dec("30");
    f.spread_gross = dec("0.005");
    f.spread_net = dec("0.004");
    f.mode = contracts::FillMode::while_holds;
    f.on_full = contracts::FillOnFull::disarm;
    f.requote_timeout_sec = 4;
    return f;
}

class LevelRowTest : public testkit::TempUserFolderTest {
protected:
    // The callback is attached after construction, so filling the fields for the first time is not
    // recorded. It captures the fixture, so the row must not outlive the test.
    std::unique_ptr<LevelRow> make(const LevelFillView& fill, const Decimal& mult = Decimal(1))
    {
        // The last three arguments come in the same order as in set_limits(); the middle one is
        // the lot step and the last the multiplier that divides the shown lots.
        auto row = std::make_unique<LevelRow>(fill, QStringLiteral("a_long_b_short"), QList<Decimal>{dec("1")},
                                              Decimal(0), std::nullopt, mult);
        row->on_edit = [this](std::int64_t idx, const ManualLevelInput& input) { edits.push_back({idx, input}); };
        return row;
    }

    // Gives the widget keyboard focus in a shown, active window.
    static void focus(QWidget* window, QWidget* field)
    {
        window->show();
        window->activateWindow();
        // setFocus() gives real keyboard focus only in an active window, so activation is awaited
        // before the field is asked to take it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        field->setFocus();
        ASSERT_TRUE(testkit::wait_until([&] { return field->hasFocus(); }, 1000));
    }

    std::vector<std::pair<std::int64_t, ManualLevelInput>> edits;
};

TEST_F(LevelRowTest, AFrameLeavesTheFieldBeingTypedInAndMovesTheOthers)
{
    auto row = make(entry_fill());
    EXPECT_EQ(row->lot_combo()->currentText(), QStringLiteral("10"));
    EXPECT_EQ(row->mult_field()->decimal_value(), dec("3"));
    focus(row.get(), row->lot_combo()->lineEdit());
    EXPECT_TRUE(row->is_editing());
    // The limit stays at 30 while the lot is typed, so the multiple becomes 30 / 5 = 6.
    row->lot_combo()->setEditText(QStringLiteral("5"));
    EXPECT_EQ(row->mult_field()->decimal_value(), dec("6"));  // follows the typed lot

    auto next = entry_fill();
    next.lot_base = dec("20");
    next.spread_gross = dec("0.007");
    row->sync(next, QStringLiteral("a_long_b_short"), {dec("1")});
    // The frame says 20, but the lot field has the focus and keeps the typed 5. The gross field
    // has no focus and moves to 0.7.
    EXPECT_EQ(row->lot_combo()->currentText(), QStringLiteral("5"));
    EXPECT_EQ(row->gross_field()->decimal_value(), dec("0.7"));
    EXPECT_TRUE(edits.empty());  // a frame fires no edit

    // Now the roles swap: the gross field is protected and stays at 0.7 although the frame says
    // 0.9, while the lot field, no longer focused, takes the frame's 8.
    focus(row.get(), row->gross_field());
    next.spread_gross = dec("0.009");
    next.lot_base = dec("8");
    row->sync(next, QStringLiteral("a_long_b_short"), {dec("1")});
    EXPECT_EQ(row->gross_field()->decimal_value(), dec("0.7"));
    EXPECT_EQ(row->lot_combo()->currentText(), QStringLiteral("8"));
}

// A frame equal to the last one sets nothing, so whatever moved a field since (an edit, a field
// kept while it had the focus, other limits) must still make the next such frame write it back.
TEST_F(LevelRowTest, ARepeatedFrameStillWritesBackWhatMovedSinceTheLast)
{
    const QString ref = QStringLiteral("a_long_b_short");
    const LevelFillView fill = entry_fill();
    // One way to move a field away from the frame: move changes it, and shows_frame tells whether
    // the row displays the frame's value.
    struct Case {
        const char* what;
        std::function<void(LevelRow&)> move;
        std::function<bool(LevelRow&)> shows_frame;
    };
    // The returned lambda keeps only the pointer, which works because the callers pass string
    // literals.
    const auto lot_is = [](const char* text) {
        return [text](LevelRow& r) { return r.lot_combo()->currentText() == QString::fromLatin1(text); };
    };
    const std::vector<Case> cases = {
        {"typed lot", [](LevelRow& r) { r.lot_combo()->setEditText(QStringLiteral("7")); }, lot_is("10")},
        {"typed gross", [](LevelRow& r) { r.gross_field()->set_decimal(dec("0.9")); },
         [](LevelRow& r) { return r.gross_field()->decimal_value() == dec("0.5"); }},
        {"picked mode",
         [](LevelRow& r) { r.mode_combo()->setCurrentIndex(r.mode_combo()->findData(QStringLiteral("crossing"))); },
         [](LevelRow& r) { return r.mode_combo()->currentData().toString() == u"while_holds"; }},
        {"clicked arm", [](LevelRow& r) { r.arm_toggle()->setChecked(true); },
         [](LevelRow& r) { return !r.arm_toggle()->isChecked(); }},
        {"dragged gross", [](LevelRow& r) { r.set_gross(dec("0.02")); },
         [](LevelRow& r) { return r.gross_field()->decimal_value() == dec("0.5"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto row = make(fill);
        // This first sync makes fill the last frame seen, so the sync after the move is a true
        // repeat.
        row->sync(fill, ref, {dec("1")});
        ASSERT_TRUE(c.shows_frame(*row));
        c.move(*row);
        // Without this check a move that changed nothing would let the case pass without testing
        // the write-back.
        ASSERT_FALSE(c.shows_frame(*row));
        row->sync(fill, ref, {dec("1")});
        EXPECT_TRUE(c.shows_frame(*row));
    }

    // Other limits scale the shown lots of the same frame.
    auto scaled = make(fill);
    // With a multiplier of 10 the unchanged lot of 10 has to show as 1, so an equal frame cannot
    // be skipped after the limits change.
    scaled->set_limits(Decimal(0), std::nullopt, dec("10"));
    scaled->sync(fill, ref, {dec("1")});
    EXPECT_EQ(scaled->lot_combo()->currentText(), QStringLiteral("1"));

    // A field kept for having the focus takes the frame's value at the next equal frame after.
    auto row = make(fill);
    focus(row.get(), row->lot_combo()->lineEdit());
    row->lot_combo()->setEditText(QStringLiteral("7"));
    row->sync(fill, ref, {dec("1")});
    EXPECT_EQ(row->lot_combo()->currentText(), QStringLiteral("7"));
    // Moving the focus to another widget lifts the protection. The wait makes sure the line edit
    // has lost it before the same frame arrives again.
    row->arm_toggle()->setFocus();
    ASSERT_TRUE(testkit::wait_until([&] { return !row->lot_combo()->lineEdit()->hasFocus(); }, 1000));
    row->sync(fill, ref, {dec("1")});
    EXPECT_EQ(row->lot_combo()->currentText(), QStringLiteral("10"));
}

TEST_F(LevelRowTest, InputsCarryTheFieldsInConfigUnits)
{
    auto row = make(entry_fill(), dec("10"));
    // 10 and 30 config units show as 1 and 3.
    EXPECT_EQ(row->lot_combo()->currentText(), QStringLiteral("1"));
    row->lot_combo()->setEditText(QStringLiteral("0.5"));
    row->mult_field()->set_decimal(dec("3"));
    // Setting the values above sends nothing; only the finished edit does, which is why exactly
    // one input is expected. The limit follows the lot: 0.5 times 3 shows 1.5, and times the
    // multiplier 10 the input carries lot 5 and limit 15.
    emit row->mult_field()->editingFinished();
    EXPECT_EQ(row->limit_combo()->currentText(), QStringLiteral("1.5"));
    ASSERT_EQ(edits.size(), 1u);
    const ManualLevelInput& in = edits[0].second;
    EXPECT_EQ(edits[0].first, 2);
    EXPECT_EQ(in.lot_base, dec("5"));
    EXPECT_EQ(in.level_limit_base, dec("15"));
    EXPECT_EQ(in.spread_gross, dec("0.005"));
    EXPECT_EQ(in.mode, contracts::LevelExecMode::while_holds);
    EXPECT_EQ(in.on_full, contracts::LevelOnFull::disarm);
    EXPECT_EQ(in.requote_timeout_sec, 4);
    EXPECT_TRUE(in.gross_on_chart);

    // Choosing the mode already chosen sends the level again.
    emit row->mode_combo()->activated(row->mode_combo()->currentIndex());
    EXPECT_EQ(edits.size(), 2u);

    // Without a limit: 0 in both limit fields and no limit in the input.
    auto plain = entry_fill();
    plain.limit_base.reset();
    auto unlimited = make(plain);
    EXPECT_EQ(unlimited->limit_combo()->currentText(), QStringLiteral("0"));
    EXPECT_EQ(unlimited->mult_field()->decimal_value(), Decimal(0));
    EXPECT_FALSE(unlimited->current_input()->level_limit_base);

    // An exit row sends the fill's when-filled value though its combo is hidden.
    auto exit = entry_fill();
    exit.side = contracts::FillSide::exit;
    auto exit_row = make(exit);
    // The row is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // asks whether the combo would appear if the row were shown.
    EXPECT_FALSE(exit_row->on_full_combo()->isVisibleTo(exit_row.get()));
    EXPECT_EQ(exit_row->current_input()->on_full, contracts::LevelOnFull::disarm);
    // The fill still carries a limit of 30, but an exit level's input must leave it out.
    EXPECT_FALSE(exit_row->current_input()->level_limit_base);

    // A range row: its field is the range from entry, never below 0.0001 %.
    auto range = entry_fill();
    range.side = contracts::FillSide::exit;
    range.sliding = true;
    range.range_from_entry = dec("0.012");
    auto range_row = make(range);
    EXPECT_TRUE(range_row->kind_sliding());
    EXPECT_EQ(range_row->gross_field()->decimal_value(), dec("1.2"));
    // A range of -5 percent is raised to the smallest allowed one: 0.0001 percent, which is
    // 0.000001 in config units.
    range_row->gross_field()->set_decimal(dec("-5"));
    const auto ranged = range_row->current_input();
    ASSERT_TRUE(ranged);
    EXPECT_EQ(*ranged->range_from_entry, dec("0.000001"));
    EXPECT_TRUE(ranged->sliding);
}

TEST_F(LevelRowTest, AnEditWithoutAPositiveLotIsNotSentButSaysWhy)
{
    auto row = make(entry_fill());
    // Empty, zero and unreadable text are all refused the same way, and the field itself is marked
    // as well as the message line.
    for (const char* text : {"", "0", "abc"}) {
        SCOPED_TRACE(text);
        row->lot_combo()->setEditText(QString::fromLatin1(text));
        emit row->lot_combo()->lineEdit()->editingFinished();
        EXPECT_TRUE(edits.empty());
        EXPECT_FALSE(row->issue_line()->isHidden());
        EXPECT_EQ(row->issue_line()->text(), QStringLiteral("Enter a lot above zero — the level was not sent"));
        EXPECT_TRUE(row->lot_combo()->lineEdit()->styleSheet().contains(design::colors().loss));
    }
    row->lot_combo()->setEditText(QStringLiteral("2"));
    emit row->lot_combo()->lineEdit()->editingFinished();
    // One edit in total: the three refused ones were dropped, not kept back and sent along with
    // the valid one.
    EXPECT_EQ(edits.size(), 1u);
    EXPECT_TRUE(row->issue_line()->isHidden());
}

TEST_F(LevelRowTest, FindingsColourTheirField)
{
    auto fill = entry_fill();
    fill.limit_base = dec("5");  // below the lot of 10
    // Two findings hold at once: 10 is not a multiple of 4, and the limit of 5 is below the lot.
    // The lot step is reported first, with 12 as the suggested multiple.
    auto row = std::make_unique<LevelRow>(fill, QString(), QList<Decimal>{}, Decimal(0), dec("4"));
    EXPECT_EQ(row->issue_line()->text(), QStringLiteral("Lots must be multiples of 4. Recommended: round to 12"));
    EXPECT_TRUE(row->lot_combo()->lineEdit()->styleSheet().contains(design::colors().warn));
    // Dropping the lot step leaves only the limit finding, so the colour has to move to the limit
    // field and the lot field's style must be cleared.
    row->set_limits(Decimal(0), std::nullopt, Decimal(1));
    EXPECT_EQ(row->issue_line()->text(), QStringLiteral("Level limit is below the lot — won't fit even one lot"));
    EXPECT_TRUE(row->limit_combo()->lineEdit()->styleSheet().contains(design::colors().loss));
    EXPECT_TRUE(row->lot_combo()->lineEdit()->styleSheet().isEmpty());
}

TEST_F(LevelRowTest, AProvisionalRowSendsNothingUntilItIsTakenOver)
{
    // Index -1 marks a row that has no real level index yet, so there is nothing a request could
    // refer to.
    auto provisional = entry_fill(-1);
    auto row = make(provisional);
    int arms = 0;
    int deletes = 0;
    row->on_arm = [&](std::int64_t, bool, const QString&, const QString&) { ++arms; };
    row->on_delete = [&](std::int64_t, const QString&) { ++deletes; };
    EXPECT_FALSE(row->arm_toggle()->isEnabled());
    EXPECT_FALSE(row->delete_button()->isEnabled());
    EXPECT_FALSE(row->gross_field()->isEnabled());
    EXPECT_FALSE(row->lot_combo()->isEnabled());
    // Even a signal that reaches it sends nothing with index -1.
    emit row->gross_field()->editingFinished();
    emit row->delete_button()->clicked();
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(deletes, 0);

    // The same row object takes the real index 7 and keeps its callbacks; from here on its
    // controls are enabled and edits carry that index.
    row->adopt(entry_fill(7), QStringLiteral("a_long_b_short"), {});
    EXPECT_TRUE(row->arm_toggle()->isEnabled());
    EXPECT_TRUE(row->gross_field()->isEnabled());
    emit row->gross_field()->editingFinished();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, 7);
    row->arm_toggle()->click();
    EXPECT_EQ(arms, 1);
}

TEST_F(LevelRowTest, ARowOfASideItDoesNotKnowShowsTheLevelButSendsNothing)
{
    // No request could name that side: an edit, arm or delete would act on an entry level.
    auto odd = entry_fill(3);
    // The text matches neither entry nor exit, so the row has to cope with a side outside the
    // enumerators it handles.
    odd.side = wire::OpenEnum<contracts::FillSide>::from_text("both");
    auto row = make(odd);
    int arms = 0;
    int deletes = 0;
    row->on_arm = [&](std::int64_t, bool, const QString&, const QString&) { ++arms; };
    row->on_delete = [&](std::int64_t, const QString&) { ++deletes; };
    EXPECT_EQ(row->gross_field()->decimal_value(), dec("0.5"));
    EXPECT_FALSE(row->current_input().has_value());
    EXPECT_FALSE(row->arm_toggle()->isEnabled());
    EXPECT_FALSE(row->delete_button()->isEnabled());
    EXPECT_FALSE(row->gross_field()->isEnabled());
    emit row->gross_field()->editingFinished();
    emit row->delete_button()->clicked();
    // Emitted directly because click() on a disabled button does nothing, and the handler itself
    // must refuse as well.
    emit row->arm_toggle()->clicked(true);
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(arms, 0);
    EXPECT_EQ(deletes, 0);
}

TEST_F(LevelRowTest, ArmToggleUnderFreezeAndCommissionBlock)
{
    auto armed = entry_fill();
    armed.armed = true;
    auto row = make(armed);
    std::vector<bool> sent;
    row->on_arm = [&](std::int64_t, bool on, const QString&, const QString&) { sent.push_back(on); };
    // A freeze works one way only: it stops arming but still lets an armed level be disarmed.
    // Hence the toggle stays enabled until the click below switches it off.
    row->set_arm_frozen(QStringLiteral("frozen until then"));
    EXPECT_TRUE(row->arm_toggle()->isEnabled());  // an armed level can be switched off
    row->arm_toggle()->click();
    EXPECT_EQ(sent, std::vector<bool>{false});
    EXPECT_FALSE(row->arm_toggle()->isEnabled());  // but not on again
    EXPECT_EQ(row->arm_toggle()->toolTip(), QStringLiteral("frozen until then"));
    // The freeze is lifted first, so that the disabled toggle and its tooltip below come from the
    // commission block alone.
    row->set_arm_frozen(std::nullopt);

    row->set_arm_blocked(true);
    EXPECT_FALSE(row->arm_toggle()->isEnabled());
    EXPECT_TRUE(row->arm_toggle()->toolTip().startsWith(u"Top up the commission balance"));
    // The click left the toggle off; this frame reports the level armed again, so the block is
    // checked for that state too.
    row->sync(armed, QString(), {});
    EXPECT_FALSE(row->arm_toggle()->isEnabled());  // both ways
}

TEST_F(LevelRowTest, CollapseRestoresWithoutFiring)
{
    auto row = make(entry_fill());
    int fired = 0;
    row->on_collapse = [&](bool) { ++fired; };
    // Setting the state from code must not report back through on_collapse, otherwise restoring a
    // saved state would look like a user's click.
    row->set_collapsed(true);
    EXPECT_TRUE(row->collapsed());
    EXPECT_EQ(fired, 0);
    // A findChild without a name returns the first icon button it meets, so the check relies on
    // that being the collapse chevron.
    EXPECT_EQ(static_cast<widgets::IconButton*>(row->findChild<widgets::IconButton*>())->icon_name(),
              QStringLiteral("chevron-right"));
}

TEST_F(LevelRowTest, APaletteSwitchRepaintsTheRowInTheNewColours)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The row is built under one palette and switched while alive, so colours fixed at
    // construction would show up as a failure.
    design::apply(*app, QStringLiteral("ink"));
    auto row = make(entry_fill());
    // The row is rendered without being shown, so no layout pass from a window gives it a size; it
    // is set by hand.
    row->resize(420, row->sizeHint().height());
    design::apply(*app, QStringLiteral("sand"));
    testkit::pump(10);
    const auto& sand = design::colors();
    EXPECT_TRUE(row->styleSheet().contains(sand.surface_2));
    EXPECT_TRUE(row->rank_label()->styleSheet().contains(sand.text));
    EXPECT_TRUE(row->status_label()->styleSheet().contains(sand.text_muted));
    // The head line's ground is the evening palette's, not the black of the palette before.
    const QImage image = testkit::render(*row);
    // Samples the middle of the row at the height of the rank label. Lightness runs from 0 to 255,
    // so a value above 128 means a light ground.
    const QColor ground = testkit::pixel_at(image, row->width() / 2, row->rank_label()->geometry().center().y());
    EXPECT_GT(ground.lightness(), 128) << ground.name().toStdString();
    // The palette belongs to the whole application and outlasts this test, so it is put back. The
    // checks above are EXPECTs, which do not return early and skip this line.
    design::apply(*app, QStringLiteral("ink"));
}

}  // namespace
}  // namespace qv::screens::levels
