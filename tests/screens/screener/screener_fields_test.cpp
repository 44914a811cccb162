/*
 * Drives the screener's input widgets with real mouse and key events and watches their texts,
 * signals, focus and dynamic properties. PresetField filters typing by a number rule, offers
 * presets and can restore its held text; PickGroup picks several fields of one column and pastes
 * into them together; Debounce holds back one action per key until things go quiet. Focus and key
 * handling need an active window, so the widget tests that rely on them show a Window or Grid
 * before they send events. The clipboard is shared by the whole process, so it is set right before
 * each paste.
 */
#include "qv_term_desktop/screens/screener/screener_fields_view.h"

#include "screens/screener/screener_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace qv::screens::screener {
namespace {

using namespace test;

// A shown, active window holding the fields, so that focus and key events behave as for a user.
struct Window {
    // Owns the layout and, through it, the fields: adding a widget to the layout makes it a child
    // of this one. The raw pointers that tests hold are therefore valid as long as the Window
    // lives.
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    QHBoxLayout* layout = new QHBoxLayout(top.get());

    PresetField* add(PresetField* field)
    {
        layout->addWidget(field);
        return field;
    }
    void show()
    {
        top->show();
        // Qt gives keyboard focus just to widgets of the active window, so without this wait the
        // hasFocus() checks would depend on timing.
        QApplication::setActiveWindow(top.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(top.get()));
    }
};

TEST(ScreenerFields, InputRulesHoldWhileTyping)
{
    // The columns are the text, whether a whole-number field takes it, and whether a decimal field
    // does. Half-typed texts such as "." and "5." must pass, since the rule runs on what stands in
    // the field after a keystroke. The limits are 12 digits before the separator and 6 after it,
    // so a 13th whole digit or a 7th decimal is refused.
    const std::vector<std::tuple<const char*, bool, bool>> rules = {{"", true, true},
                                                                    {".", false, true},
                                                                    {"5.", false, true},
                                                                    {",5", false, true},
                                                                    {"123456789012,123456", false, true},
                                                                    {"1234567890123", false, false},
                                                                    {"1.1234567", false, false},
                                                                    {"-1", false, false},
                                                                    {"1e5", false, false},
                                                                    {"123456789012", true, true},
                                                                    {"1.5", false, true}};
    for (const auto& [text, integer_ok, decimal_ok] : rules) {
        EXPECT_EQ(field_text_allowed(QString::fromLatin1(text), true), integer_ok) << text;
        EXPECT_EQ(field_text_allowed(QString::fromLatin1(text), false), decimal_ok) << text;
    }

    Window w;
    PresetField* decimal = w.add(new PresetField);
    PresetField* whole = w.add(new PresetField({}, true));
    w.show();
    // Refused keys are dropped one at a time and the rest go on: the minus and the 13th digit
    // vanish, the twelve digits between them stay.
    QTest::keyClicks(decimal, QStringLiteral("-1234567890123"));
    EXPECT_EQ(decimal->text(), QStringLiteral("123456789012"));
    decimal->clear();
    QTest::keyClicks(decimal, QStringLiteral("1e,12345678"));
    EXPECT_EQ(decimal->text(), QStringLiteral("1,123456"));
    // The point is refused, so 4 and 5 join up as 45.
    QTest::keyClicks(whole, QStringLiteral("4.5"));
    EXPECT_EQ(whole->text(), QStringLiteral("45"));
    EXPECT_EQ(field_value(decimal), dec("1.123456"));
    // field_int cuts the fraction off: 1.123456 reads as 1.
    EXPECT_EQ(field_int(decimal), 1);
    EXPECT_EQ(field_int(whole), 45);
}

// Escape puts back the text the field held before the typing and reports it through restored.
// textEdited must stay silent then, or a listener would take the old value for a new entry.
TEST(ScreenerFields, EscapeRestoresTheHeldTextAndEndsTheEdit)
{
    Window w;
    PresetField* field = w.add(new PresetField);
    PresetField* other = w.add(new PresetField);
    field->setText(QStringLiteral("2.5"));
    w.show();
    field->setFocus();
    QSignalSpy edited(field, &QLineEdit::textEdited);
    QSignalSpy restored(field, &PresetField::restored);
    QTest::keyClicks(field, QStringLiteral("7"));
    EXPECT_EQ(edited.count(), 1);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QStringLiteral("2.5"));
    EXPECT_EQ(restored.count(), 1);
    EXPECT_EQ(edited.count(), 1) << "the restored value is no new edit";
    EXPECT_FALSE(field->hasFocus());

    other->setFocus();
    // With nothing typed there is nothing to restore, so no signal comes, but Escape still gives
    // up the focus.
    QSignalSpy unchanged(other, &PresetField::restored);
    QTest::keyClick(other, Qt::Key_Escape);
    EXPECT_EQ(unchanged.count(), 0);
    EXPECT_FALSE(other->hasFocus());
}

TEST(ScreenerFields, ChoosingAPresetEndsTheEditAtOnce)
{
    Window w;
    PresetField* field = w.add(new PresetField({QStringLiteral("0.5"), QStringLiteral("1"), QStringLiteral("1.5")}));
    w.show();
    QSignalSpy edited(field, &QLineEdit::textEdited);
    QSignalSpy finished(field, &QLineEdit::editingFinished);
    QTest::mouseClick(field, Qt::LeftButton);
    QAbstractItemView* popup = field->completer()->popup();
    // The popup may appear after the click has returned, so the test polls for it before sending
    // keys to it.
    QTRY_VERIFY(popup->isVisible());
    EXPECT_EQ(popup->model()->rowCount(), 3) << "every preset is offered";
    // The first Down selects 0.5 and the second selects 1, which Return then takes.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("1"));
    // The number of edit signals is left open; what counts is that the last one carries the chosen
    // preset. The assert guards last(), which needs a non-empty list.
    ASSERT_GE(edited.count(), 1);
    EXPECT_EQ(edited.last().at(0).toString(), QStringLiteral("1"));
    EXPECT_GE(finished.count(), 1);
    EXPECT_FALSE(field->hasFocus());
}

TEST(ScreenerFields, SetFieldWritesPlainTextOnlyWhenItDiffers)
{
    QLineEdit field;
    QSignalSpy edited(&field, &QLineEdit::textEdited);
    set_field(&field, dec("1.500"));
    EXPECT_EQ(field.text(), QStringLiteral("1.5"));
    // Writing a text moves the cursor to its end, here position 3. A cursor that stays at 1
    // therefore shows that 1.50 was seen as equal to the 1.5 on display and not written again.
    field.setCursorPosition(1);
    set_field(&field, dec("1.50"));
    EXPECT_EQ(field.cursorPosition(), 1) << "the same value leaves the field alone";
    set_field(&field, dec("0.000"));
    EXPECT_EQ(field.text(), QStringLiteral("0"));
    set_field(&field, std::nullopt);
    EXPECT_EQ(field.text(), QString());
    // Filling a field from code must not look like typing, otherwise loading values would set off
    // the same handlers as a user's edit.
    EXPECT_EQ(edited.count(), 0);
    set_error(&field, true);
    EXPECT_TRUE(field.property("error").toBool());
    set_error(&field, false);
    EXPECT_FALSE(field.property("error").toBool());
}

// Window is the base because the group needs its top widget at construction. The order of
// destruction matters as well: the group goes first, while the fields it has registered still
// exist.
struct Grid : Window {
    PickGroup group{top.get()};
    QList<PresetField*> a;
    PresetField* b = nullptr;
    Grid()
    {
        // Three fields share column "a" in rows 0 to 2, and "b" stands alone in its column. The
        // row number gives a Shift span its order.
        for (int row = 0; row < 3; ++row) {
            a << add(new PresetField);
            group.register_field(a.back(), QStringLiteral("a"), row);
        }
        b = add(new PresetField({}, true));
        group.register_field(b, QStringLiteral("b"), 0);
        show();
    }
};

TEST(ScreenerPickGroup, ShiftSpansCtrlTogglesWithinOneColumn)
{
    Grid g;
    // A plain click sets the anchor without picking anything. The Shift click on row 2 then spans
    // from that anchor through rows 0, 1 and 2, and Ctrl takes the middle one out again.
    QTest::mouseClick(g.a[0], Qt::LeftButton);
    EXPECT_TRUE(g.group.picked().isEmpty());
    QTest::mouseClick(g.a[2], Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(g.group.picked(), QList<PresetField*>({g.a[0], g.a[1], g.a[2]}));
    EXPECT_TRUE(g.a[1]->property("picked").toBool());
    QTest::mouseClick(g.a[1], Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(g.group.picked(), QList<PresetField*>({g.a[0], g.a[2]}));
    EXPECT_FALSE(g.a[1]->property("picked").toBool());
    EXPECT_FALSE(g.a[1]->hasFocus()) << "a Ctrl press is the group's";

    QTest::mouseClick(g.b, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(g.group.picked(), QList<PresetField*>({g.b})) << "another column drops the picks";
    // The anchor is in column "b" by now, so no span can be drawn. The press drops the old picks
    // and makes row 1 the anchor, from which the next Shift click spans upwards; the picks still
    // come in row order.
    QTest::mouseClick(g.a[1], Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(g.group.picked().isEmpty()) << "no anchor in this column: the press only anchors";
    QTest::mouseClick(g.a[0], Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(g.group.picked(), QList<PresetField*>({g.a[0], g.a[1]}));

    // A deleted field must leave the group by itself, or picked() would hand out a dangling
    // pointer. g.a[0] dangles from here on and must not be used.
    delete g.a[0];
    EXPECT_EQ(g.group.picked(), QList<PresetField*>({g.a[1]}));
}

TEST(ScreenerPickGroup, PasteWritesEveryPickedFieldThatTakesTheText)
{
    Grid g;
    QSignalSpy edited0(g.a[0], &QLineEdit::textEdited);
    QSignalSpy finished1(g.a[1], &QLineEdit::editingFinished);
    QTest::mouseClick(g.a[0], Qt::LeftButton);
    QTest::mouseClick(g.a[1], Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(g.group.picked().size(), 2);

    // The blanks around the text are trimmed and the comma is kept as typed. A paste counts as a
    // finished edit in the picked fields, so both edit signals are expected once.
    QGuiApplication::clipboard()->setText(QStringLiteral("  7,5 "));
    QTest::keySequence(g.a[0], QKeySequence::Paste);
    EXPECT_EQ(g.a[0]->text(), QStringLiteral("7,5"));
    EXPECT_EQ(g.a[1]->text(), QStringLiteral("7,5"));
    EXPECT_EQ(edited0.count(), 1);
    EXPECT_EQ(finished1.count(), 1);

    QGuiApplication::clipboard()->setText(QStringLiteral("   "));
    QTest::keySequence(g.a[0], QKeySequence::Paste);
    EXPECT_EQ(g.a[0]->text(), QStringLiteral("7,5")) << "an empty clipboard writes nothing";
    EXPECT_EQ(finished1.count(), 1);

    // The rule of each field holds for pasted text too.
    for (const QString& text : {QStringLiteral("1e999999999"), QStringLiteral("-3"), QStringLiteral("1234567890123")}) {
        // paste comes back empty when no field took the text. The refused fields keep 7,5, get the
        // error property and do not report a finished edit.
        EXPECT_TRUE(g.group.paste(text).isEmpty()) << text.toStdString();
    }
    EXPECT_EQ(g.a[0]->text(), QStringLiteral("7,5"));
    EXPECT_TRUE(g.a[0]->property("error").toBool());
    EXPECT_EQ(finished1.count(), 1);
}

TEST(ScreenerDebounce, OneActionPerKeyRunsAfterQuietOrAtOnceWhenFlushed)
{
    Debounce debounce(nullptr, 30);
    QStringList ran;
    // Scheduling a key again replaces its action but keeps its place, so the volume key stays
    // first in pending() and v1 is dropped in favour of v2.
    debounce.schedule(QStringLiteral("volume:cex_perp"), [&ran] { ran << QStringLiteral("v1"); });
    debounce.schedule(QStringLiteral("freshness"), [&ran] { ran << QStringLiteral("f"); });
    debounce.schedule(QStringLiteral("volume:cex_perp"), [&ran] { ran << QStringLiteral("v2"); });
    EXPECT_EQ(debounce.pending(), QStringList({"volume:cex_perp", "freshness"}));
    QTRY_COMPARE(ran.size(), 2);
    EXPECT_TRUE(ran.contains(QStringLiteral("v2")));
    EXPECT_FALSE(ran.contains(QStringLiteral("v1")));
    EXPECT_TRUE(debounce.pending().isEmpty());

    ran.clear();
    debounce.schedule(QStringLiteral("b"), [&ran] { ran << QStringLiteral("b"); });
    debounce.schedule(QStringLiteral("a"), [&ran] { ran << QStringLiteral("a"); });
    debounce.flush();
    EXPECT_EQ(ran, QStringList({"b", "a"})) << "in the order the keys became pending";
    // Key "a" has already run and is no longer pending, so flushing it does nothing.
    debounce.flush(QStringLiteral("a"));
    EXPECT_EQ(ran.size(), 2);

    ran.clear();
    debounce.schedule(QStringLiteral("a"), [&ran] { ran << QStringLiteral("a"); });
    debounce.schedule(QStringLiteral("b"), [&ran] { ran << QStringLiteral("b"); });
    debounce.cancel(QStringLiteral("a"));
    EXPECT_EQ(debounce.pending(), QStringList({"b"}));
    debounce.cancel();
    debounce.flush();
    // Waits for twice the 30 ms delay, long enough for a timer that survived the cancel to show
    // itself.
    QTest::qWait(60);
    EXPECT_TRUE(ran.isEmpty());
}

TEST(ScreenerFields, EnterCommitsTakesTheFocusAway)
{
    Window w;
    auto* field = new QLineEdit;
    w.layout->addWidget(field);
    w.add(new PresetField);
    enter_commits(field);
    w.show();
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Return);
    // The focus may leave after the key event has been handled, so this polls instead of checking
    // once.
    QTRY_VERIFY(!field->hasFocus());

    QWidget* holder = captioned(new PresetField, QStringLiteral("From"));
    const auto* label = holder->findChild<QLabel*>(QStringLiteral("fieldCaption"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("From"));
    // The holder was made without a parent, so the test has to delete it.
    delete holder;
}

}  // namespace
}  // namespace qv::screens::screener
