/*
 * Drives the screener's two popup pickers, one for processors with their presets and one for
 * templates, by mouse clicks on a shown window. A shared fixture builds the picker and opens its
 * list, and each derived fixture wires the hooks to append one line to a common log, then loads
 * starting data. Loading data calls no hook, so the log is empty when a test body begins. The
 * tests compare the rows of the open list, the picker's own text and selection, and the exact
 * order of the logged calls.
 */
#include "qv_term_desktop/screens/screener/screener_processor_menu.h"
#include "qv_term_desktop/screens/screener/screener_template_menu.h"

#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <vector>

namespace qv::screens::screener {
namespace {

using widgets::PopupList;
using widgets::PopupRow;
using Ids = QList<std::int64_t>;

// Clicks the middle of the row, away from the box at its left edge. The assertion only leaves this
// helper: on a null row the test records a failure and carries on.
void click_row(PopupRow* row)
{
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
}

// Clicks 8 pixels from the left edge, where the check box sits. In the template list this differs
// from a row click: the box asks for a new default, the row chooses the template.
void click_box(PopupRow* row)
{
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(8, row->height() / 2));
}

// Labels in list order, so a position in the result is also the index to use with rows().
QStringList texts(const PopupList* list)
{
    QStringList out;
    for (const PopupRow* row : list->rows()) {
        out << row->text();
    }
    return out;
}

qv::screener::Preset preset(std::int64_t id, const char* name, Ids ids)
{
    qv::screener::Preset p;
    p.id = id;
    p.name = QString::fromLatin1(name);
    p.processor_ids = std::move(ids);
    return p;
}

// A picker on a shown window, with every hook recorded as one line.
template <typename Picker>
class PickerTest : public ::testing::Test {
protected:
    // Everything the picker needs to take clicks is set up here, before the derived constructor
    // wires hooks and loads data.
    PickerTest()
    {
        // A static local of a template is made once per picker type, and it is never deleted, so
        // the folder stays in place for all tests of that type until the process ends.
        static auto* folder = new testkit::TempUserFolder;
        (void)folder;
        // The window is the parent and deletes the picker, so the fixture keeps a plain pointer
        // and must not delete it.
        picker = new Picker(&window);
        picker->setGeometry(10, 10, 120, 30);
        window.resize(400, 600);
        window.show();
        QApplication::setActiveWindow(&window);
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Returns whatever the picker holds as its popup after the click. The pointer is good only
    // while that list lives, so tests that close the list and look at it afterwards hold it in a
    // QPointer.
    PopupList* open()
    {
        QTest::mouseClick(picker, Qt::LeftButton);
        return picker->popup;
    }

    QWidget window;
    Picker* picker;
    QStringList calls;
};

// Starts with options 1, 2 and 3 and a wanted selection of {3, 9, 1}. The presets are chosen to be
// awkward: "Wide" covers every option, and "Mixed" repeats id 2.
class ProcessorPickerTest : public PickerTest<ProcessorPicker> {
protected:
    ProcessorPickerTest()
    {
        picker->on_changed = [this] { calls << QStringLiteral("changed"); };
        picker->on_preset = [this](std::int64_t id) { calls << QStringLiteral("preset %1").arg(id); };
        picker->on_preset_create = [this] { calls << QStringLiteral("create"); };
        picker->on_preset_rename = [this](const qv::screener::Preset& p) {
            calls << QStringLiteral("rename ") + p.name;
        };
        picker->on_preset_delete = [this](const qv::screener::Preset& p) {
            calls << QStringLiteral("delete ") + p.name;
        };
        picker->on_locked = [this](const QString& text) { calls << QStringLiteral("locked ") + text; };
        picker->set_options({{QStringLiteral("Perp / Perp"), 1},
                             {QStringLiteral("Perp / Spot"), 2},
                             {QStringLiteral("Spot / Perp"), 3}},
                            {3, 9, 1});
        picker->set_presets({preset(10, "Wide", {1, 2, 3}), preset(11, "Mixed", {2, 3, 2})});
    }
};

TEST_F(ProcessorPickerTest, SelectionKeepsOnlyOfferedIdsAndFindsItsPreset)
{
    // {3, 9, 1} loses 9 and comes back in option order as {1, 3}, which equals neither preset, so
    // there is no current preset below.
    EXPECT_EQ(picker->selected_ids(), Ids({1, 3})) << "9 is no longer offered";
    EXPECT_EQ(picker->text(), QStringLiteral("2 of 3 selected"));
    EXPECT_EQ(picker->toolTip(), QStringLiteral("Markets compared in the results and presets of the arbitrage type"));
    EXPECT_TRUE(picker->compact());
    EXPECT_FALSE(picker->current_preset().has_value());

    // 7 is dropped and the rest becomes {2, 3}. Preset 11 stores {2, 3, 2}, so it matches only if
    // the ids are compared as a set.
    picker->set_selected({3, 2, 7});
    EXPECT_EQ(picker->selected_ids(), Ids({2, 3})) << "in option order";
    ASSERT_TRUE(picker->current_preset().has_value());
    EXPECT_EQ(picker->current_preset()->id, 11) << "order and repeats aside";
    picker->set_selected({1, 2, 3});
    EXPECT_EQ(picker->current_preset()->id, 10);
    EXPECT_TRUE(calls.isEmpty()) << "setting is not choosing";

    // Choosing ids reports "changed", while applying a preset reports only the preset's id. One
    // user action gives one call, even though both replace the selection.
    picker->choose({2});
    picker->apply_preset(preset(11, "Mixed", {3, 2}));
    EXPECT_EQ(calls, QStringList({"changed", "preset 11"}));
    EXPECT_EQ(picker->selected_ids(), Ids({2, 3}));
    EXPECT_EQ(picker->text(), QStringLiteral("2 of 3 selected"));
}

TEST_F(ProcessorPickerTest, TogglingKeepsTheListOpenAndMarksFollowTheSelection)
{
    PopupList* list = open();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(texts(list), QStringList({"Create preset", "Select/clear all", "Wide", "Mixed", "Perp / Perp",
                                        "Perp / Spot", "Spot / Perp"}));
    // Rows 0 and 1 are actions, 2 and 3 presets, 4 to 6 options. The pointers are fetched once and
    // used across all clicks below, which works only while toggling updates the rows in place and
    // does not rebuild the list.
    const QList<PopupRow*> rows = list->rows();
    PopupRow* all = rows[1];
    EXPECT_FALSE(all->checked());
    EXPECT_FALSE(rows[2]->active());
    EXPECT_EQ(rows[2]->buttons.size(), 2);
    EXPECT_EQ(rows[2]->buttons[0]->toolTip(), QStringLiteral("Rename preset"));
    EXPECT_EQ(rows[2]->buttons[1]->toolTip(), QStringLiteral("Delete preset"));
    EXPECT_TRUE(rows[4]->checked());
    EXPECT_FALSE(rows[5]->checked());
    EXPECT_TRUE(rows[6]->checked());

    click_row(rows[5]);  // now every option: the toggle-all mark and "Wide" light up
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(picker->selected_ids(), Ids({1, 2, 3}));
    EXPECT_TRUE(all->checked());
    EXPECT_TRUE(rows[2]->active());
    click_row(rows[4]);  // {2, 3}: "Mixed"
    EXPECT_FALSE(all->checked());
    EXPECT_FALSE(rows[2]->active());
    EXPECT_TRUE(rows[3]->active());
    EXPECT_FALSE(rows[4]->checked());

    // The selection is {2, 3}, so the first click on this row fills it up to all three. The next
    // click finds it full and clears it.
    click_row(all);
    EXPECT_EQ(picker->selected_ids(), Ids({1, 2, 3}));
    EXPECT_TRUE(rows[4]->checked());
    click_row(all);
    EXPECT_TRUE(picker->selected_ids().isEmpty());
    EXPECT_FALSE(rows[6]->checked());
    EXPECT_FALSE(rows[2]->active());
    EXPECT_EQ(picker->text(), QStringLiteral("0 of 3 selected"));
    // Two option clicks and two clicks on the toggle-all row: one call each, however many ids a
    // click changes.
    EXPECT_EQ(calls, QStringList({"changed", "changed", "changed", "changed"}));
    EXPECT_TRUE(list->isVisible());
}

TEST_F(ProcessorPickerTest, PresetRowsAndActionsCloseTheListAndReport)
{
    struct Case {
        const char* what;
        int row;
        int button;  // -1: the row itself
        QStringList calls;
    };
    // Each case opens a fresh list, clicks once and expects exactly one call. On a preset row,
    // button 0 renames and button 1 deletes, and neither may also apply the preset.
    const std::vector<Case> cases = {
        {"create", 0, -1, {"create"}},
        {"apply", 3, -1, {"preset 11"}},
        {"rename", 2, 0, {"rename Wide"}},
        {"delete", 3, 1, {"delete Mixed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        // A QPointer becomes null when the list is deleted, so the checks after the click can tell
        // a closed list from a live one.
        const QPointer<PopupList> list = open();
        ASSERT_TRUE(list);
        PopupRow* row = list->rows()[c.row];
        if (c.button < 0) {
            click_row(row);
        } else {
            QTest::mouseClick(row->buttons[c.button], Qt::LeftButton);
        }
        EXPECT_EQ(calls, c.calls);
        // The list may be gone at once or merely hidden with its deletion still pending. The next
        // line runs the event loop until it is really deleted.
        EXPECT_TRUE(!list || !list->isVisible());
        QTRY_VERIFY(!list);
    }
    // The apply case set {2, 3}; the rename and delete cases after it left the selection alone, as
    // they only report.
    EXPECT_EQ(picker->selected_ids(), Ids({2, 3})) << "the applied preset";
}

TEST_F(ProcessorPickerTest, ALockedPlanShowsNoPresetsAndCreatesNothing)
{
    // The fixture has already loaded two presets, so this also shows that locking hides rows that
    // were there before.
    picker->set_locked(QStringLiteral("Presets come with Pro"));
    const QPointer<PopupList> list = open();
    ASSERT_TRUE(list);
    EXPECT_EQ(texts(list),
              QStringList({"Create preset", "Select/clear all", "Perp / Perp", "Perp / Spot", "Spot / Perp"}));
    // The create row stays clickable, but it reports the lock text in place of "create" and still
    // closes the list.
    click_row(list->rows()[0]);
    EXPECT_EQ(calls, QStringList({"locked Presets come with Pro"}));
    QTRY_VERIFY(!list);

    // Id 1 is not among the empty options, so the selection is empty too. Comparing the two counts
    // alone would give 0 of 0 and wrongly check the toggle-all row.
    picker->set_options({}, {1});
    const QPointer<PopupList> empty = open();
    EXPECT_FALSE(empty->rows()[1]->checked()) << "no options: nothing to be all of";
    EXPECT_EQ(picker->text(), QStringLiteral("0 of 0 selected"));
}

// Template 1 is the default and template 2 the chosen one, so a test that mixes up the two roles
// fails.
class TemplatePickerTest : public PickerTest<TemplatePicker> {
protected:
    TemplatePickerTest()
    {
        picker->on_select = [this](std::int64_t id) { calls << QStringLiteral("select %1").arg(id); };
        picker->on_create = [this] { calls << QStringLiteral("create"); };
        picker->on_rename = [this](std::int64_t id) { calls << QStringLiteral("rename %1").arg(id); };
        picker->on_delete = [this](std::int64_t id) { calls << QStringLiteral("delete %1").arg(id); };
        picker->on_default = [this](std::int64_t id) { calls << QStringLiteral("default %1").arg(id); };
        picker->set_templates({summary(1, "Main", true), summary(2, "Night", false)}, 2);
    }
    static qv::screener::TemplateSummary summary(std::int64_t id, const char* name, bool is_default)
    {
        qv::screener::TemplateSummary s;
        s.id = id;
        s.name = QString::fromLatin1(name);
        s.is_default = is_default;
        return s;
    }
};

TEST_F(TemplatePickerTest, ChoosingKeepsOnlyListedTemplates)
{
    EXPECT_EQ(picker->text(), QStringLiteral("Night"));
    // Without an argument the question is about the chosen template, here 2; with an id it is
    // about that one. An unlisted id is simply not the default.
    EXPECT_FALSE(picker->is_default());
    EXPECT_TRUE(picker->is_default(1));
    EXPECT_FALSE(picker->is_default(5));
    picker->select(5);
    EXPECT_EQ(picker->chosen_id(), 2);
    EXPECT_TRUE(calls.isEmpty()) << "an unknown id calls no hook";
    picker->select(1);
    EXPECT_EQ(calls, QStringList({"select 1"}));
    EXPECT_EQ(picker->current_name(), QStringLiteral("Main"));
    EXPECT_TRUE(picker->is_default());

    // Template 1 is chosen and asked for again, but the new list holds only 3. The choice becomes
    // empty and does not jump to the one template left.
    picker->set_templates({summary(3, "Only", false)}, 1);
    EXPECT_EQ(picker->chosen_id(), std::nullopt) << "the chosen one is gone";
    EXPECT_EQ(picker->text(), QString());
    EXPECT_EQ(picker->current_name(), QString());
    EXPECT_FALSE(picker->is_default());
}

TEST_F(TemplatePickerTest, TheListMarksTheChosenAndTheDefaultAndAsksOnlyForANewDefault)
{
    PopupList* list = open();
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->width(), TemplatePicker::POPUP_MIN_WIDTH);
    ASSERT_EQ(texts(list), QStringList({"Create template", "Main", "Night"}));
    PopupRow* main = list->rows()[1];
    PopupRow* night = list->rows()[2];
    // The check mark shows the default and the active state shows the chosen template, so here
    // each row carries exactly one of the two.
    EXPECT_TRUE(main->checked());
    EXPECT_FALSE(main->active());
    EXPECT_FALSE(night->checked());
    EXPECT_TRUE(night->active());
    ASSERT_EQ(night->buttons.size(), 2);
    EXPECT_EQ(night->buttons[0]->toolTip(), QStringLiteral("Rename template"));
    EXPECT_EQ(night->buttons[1]->toolTip(), QStringLiteral("Delete template"));

    click_box(main);  // already the default: asking to uncheck does nothing
    click_box(night);
    EXPECT_EQ(calls, QStringList({"default 2"}));
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(night->checked()) << "the marks wait for the service's answer";
    EXPECT_TRUE(main->checked());

    // Unlike a new default, a choice takes effect at once: the list closes and the picker's text
    // changes without new data being set.
    click_row(main);
    EXPECT_EQ(calls, QStringList({"default 2", "select 1"}));
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(picker->text(), QStringLiteral("Main"));
}

TEST_F(TemplatePickerTest, ActionsCloseTheListAndTheOnlyTemplateCannotBeDeleted)
{
    QPointer<PopupList> list = open();
    click_row(list->rows()[0]);
    // Each action closes the list, so it is opened anew before the next click. Row 2 is "Night"
    // and its first button renames, which gives "rename 2".
    QTest::mouseClick(open()->rows()[2]->buttons[0], Qt::LeftButton);
    list = open();
    QTest::mouseClick(list->rows()[1]->buttons[1], Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({"create", "rename 2", "delete 1"}));
    EXPECT_FALSE(list->isVisible());

    // With a single template the list has the create row and one template row, and that row loses
    // its delete button.
    picker->set_templates({summary(1, "Main", true)}, 1);
    list = open();
    ASSERT_EQ(list->rows().size(), 2);
    EXPECT_EQ(list->rows()[1]->buttons.size(), 1) << "rename only";
}

}  // namespace
}  // namespace qv::screens::screener
