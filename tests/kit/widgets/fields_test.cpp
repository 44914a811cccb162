/*
 * Exercises the input fields by typing, clicking and turning the wheel, then compares their text,
 * value, signals and geometry. Decimal values are compared exactly, in places as text so that the
 * number of decimals counts too. Helpers replace a field's text through key events and send wheel
 * turns straight to a widget. Several tests show real windows, because focus, scroll ranges and
 * header positions depend on layout and activation. The last one also swaps the application's
 * design and puts it back.
 */
#include "qv_term_desktop/kit/widgets/fields.h"

#include "qv_term_desktop/kit/design/runtime.h"
#include "qv_term_desktop/kit/design/tokens.h"

#include "support/testkit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace qv::widgets;
using qv::Decimal;

namespace {

Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// Goes through key events rather than setting the text, so the field can refuse single characters
// as they are typed. Selecting and deleting first removes the old content; an empty text therefore
// leaves the field empty.
void type_into(QAbstractSpinBox& spin, const QString& text)
{
    spin.findChild<QLineEdit*>()->selectAll();
    QTest::keyClick(&spin, Qt::Key_Backspace);
    QTest::keyClicks(&spin, text);
}

// A delta of 120 is one notch of an ordinary wheel. The negative default moves a scroll bar down
// and would step a spin box down.
void wheel(QWidget* target, int delta = -120)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

}  // namespace

TEST(DecSpin, ReadsTypedTextWithACommaAsDecimal)
{
    // The typed separator stays in the text, while the value has a point and the field's number of
    // decimals, so 1,5 reads as 1.50. The last case has 17 significant digits, more than a double
    // can be relied on to keep, so the value has to come from the text.
    const struct {
        int decimals;
        const char* typed;
        const char* shown;  // what the field holds after typing (rejected keys never land)
        const char* value;  // decimal_value, at the field's decimals
    } cases[] = {
        {2, "1,5", "1,5", "1.50"},     {2, "1.5", "1.5", "1.50"},
        {2, "1,555", "1,55", "1.55"},   // a third decimal is refused
        {2, "12a,3", "12,3", "12.30"},  // letters are refused
        {0, "7,", "7,", "7"},          {8, "123456789,12345678", "123456789,12345678", "123456789.12345678"},
    };
    for (const auto& c : cases) {
        DecSpin spin(c.decimals);
        type_into(spin, QString::fromLatin1(c.typed));
        EXPECT_EQ(spin.cleanText(), QString::fromLatin1(c.shown)) << c.typed;
        // Exactly the digits of the text, not what a double would round them to.
        EXPECT_EQ(spin.decimal_value().to_sci_string(), dec(c.value).to_sci_string()) << c.typed;
    }
}

TEST(DecSpin, IncompleteTextFallsBackToTheAcceptedValue)
{
    DecSpin spin(2, 0.1, 100);
    EXPECT_EQ(spin.decimal_value().to_sci_string(), "0.10");  // 0 clamped to the lowest
    EXPECT_EQ(spin.text(), QStringLiteral("0.10"));
    type_into(spin, QStringLiteral("3,25"));
    EXPECT_DOUBLE_EQ(spin.value(), 3.25);
    // An emptied field has no number of its own, so the value accepted before, 3.25, is still
    // reported.
    type_into(spin, QString());
    EXPECT_EQ(spin.decimal_value().to_sci_string(), "3.25");
    type_into(spin, QStringLiteral("999"));  // above the range: never taken
    EXPECT_NE(spin.decimal_value(), dec("999"));
    spin.set_decimal(dec("42.5"));
    EXPECT_EQ(spin.decimal_value().to_sci_string(), "42.50");
}

TEST(Fields, AmountText)
{
    // Output is plain notation without trailing zeros after the point: 1E+2 is written out as 100
    // and keeps its zeros, 1E-7 becomes 0.0000001, and 0.000 loses its point too.
    const std::pair<const char*, const char*> cases[] = {
        {"1.2500", "1.25"}, {"100", "100"},       {"1E+2", "100"},       {"0.000", "0"},    {"0.10", "0.1"},
        {"5", "5"},         {"2.500E+3", "2500"}, {"1E-7", "0.0000001"}, {"-3.50", "-3.5"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fmt_amount(dec(in)), QString::fromLatin1(out)) << in;
}

TEST(VolumeCombo, ValueIsPositiveDecimalOrZero)
{
    VolumeCombo combo;
    // In these cases value() gives 0 for text that is not a positive finite number, so 0 means
    // there is no usable volume. Outer spaces are ignored and one comma counts as the decimal
    // point; 1,2,3 has two and is refused.
    const std::pair<const char*, const char*> cases[] = {
        {"", "0"},          {"abc", "0"},    {"-2", "0"},    {"0", "0"},   {"1,5", "1.5"},
        {" 2.25 ", "2.25"}, {"1e3", "1E+3"}, {"1,2,3", "0"}, {"inf", "0"}, {"nan", "0"},
    };
    for (const auto& [typed, value] : cases) {
        combo.setEditText(QString::fromLatin1(typed));
        EXPECT_EQ(combo.value(), dec(value)) << typed;
    }
    combo.set_value(dec("0.5000"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("0.5"));
}

TEST(VolumeCombo, LotsRefillQuietlyAndKeepTypedText)
{
    VolumeCombo combo;
    QSignalSpy edits(&combo, &QComboBox::editTextChanged);
    QSignalSpy index(&combo, &QComboBox::currentIndexChanged);
    const QList<Decimal> lots{dec("0.010"), dec("0.1"), dec("1")};

    // With true, a fresh combo takes the first lot and shows it without trailing zeros, 0.010 as
    // 0.01. Typed text wins over that, as the 7 shows further on, and with false an empty field
    // stays empty.
    combo.set_lots(lots, true);
    EXPECT_EQ(combo.currentText(), QStringLiteral("0.01"));
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemData(2).value<Decimal>(), dec("1"));

    combo.setEditText(QStringLiteral("7"));
    edits.clear();
    index.clear();
    combo.set_lots({dec("5"), dec("6")}, true);
    EXPECT_EQ(combo.currentText(), QStringLiteral("7"));
    combo.setEditText(QString());
    // Setting the text emits a signal itself, so this record is emptied again before the refill
    // under test. The index record is not, so its zero count covers both later refills.
    edits.clear();
    combo.set_lots(lots, false);
    EXPECT_EQ(combo.currentText(), QString());
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(index.count(), 0);
}

TEST(VolumeCombo, UnitHidesRatherThanCoverTheNumber)
{
    VolumeCombo combo;
    EXPECT_EQ(combo.unit_label(), nullptr);
    // A fixed width makes the outcome depend on the text alone: 15 digits leave no room for BTC,
    // one or two digits do. The combo must be shown, since isVisible() is false for a child of a
    // hidden parent.
    combo.setFixedWidth(110);
    combo.show();
    combo.set_unit(QStringLiteral("BTC"));
    ASSERT_NE(combo.unit_label(), nullptr);
    EXPECT_EQ(combo.unit(), QStringLiteral("BTC"));
    const struct {
        const char* text;
        bool unit_shown;
    } steps[] = {{"1", true}, {"123456789012345", false}, {"12", true}};
    for (const auto& s : steps) {
        combo.setEditText(QString::fromLatin1(s.text));
        EXPECT_EQ(combo.unit_label()->isVisible(), s.unit_shown) << s.text;
        const int margin = combo.lineEdit()->textMargins().right();
        EXPECT_EQ(margin > 0, s.unit_shown) << s.text;
    }
}

TEST(CheckCombo, SummaryOfTheCheckedOptions)
{
    // The all text stands in for the names when it is not empty and every option is checked;
    // otherwise the names are joined. They follow the order of the options, not of the call:
    // checking 3 then 1 gives A, C.
    const struct {
        const char* all_text;
        QVariantList checked;
        const char* summary;
    } cases[] = {
        {"All", {}, "—"},           {"All", {1, 2, 3}, "All"}, {"All", {1, 2}, "A, B"},
        {"", {1, 2, 3}, "A, B, C"}, {"", {3, 1}, "A, C"},
    };
    for (const auto& c : cases) {
        CheckCombo combo;
        combo.summary_words(QString::fromLatin1(c.all_text));
        combo.add_option(QStringLiteral("A"), 1);
        combo.add_option(QStringLiteral("B"), 2);
        combo.add_option(QStringLiteral("C"), 3);
        combo.set_checked(c.checked);
        EXPECT_EQ(combo.summary(), QString::fromUtf8(c.summary)) << c.summary;
        EXPECT_EQ(combo.checked_values().size(), c.checked.size());
    }
    CheckCombo empty;
    empty.summary_words(QStringLiteral("All"), QStringLiteral("none"));
    EXPECT_EQ(empty.summary(), QStringLiteral("none"));
}

TEST(CheckCombo, ClickTogglesAndKeepsTheListOpen)
{
    CheckCombo combo;
    int changes = 0;
    combo.on_changed = [&] { ++changes; };
    combo.add_option(QStringLiteral("A"), QStringLiteral("a"), true);
    combo.add_option(QStringLiteral("B"), QStringLiteral("b"));
    // Replaces the whole set, so A loses its check here, and on_changed is not called. The click
    // further down turns A on again, which gives a and b.
    combo.set_checked({QStringLiteral("b")});
    EXPECT_EQ(changes, 0);
    combo.show();
    combo.showPopup();
    QAbstractItemView* view = combo.view();
    ASSERT_TRUE(qv::testkit::wait_until([&] { return view->isVisible(); }, 2000));
    const QRect first = view->visualRect(combo.model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(combo.checked_values(), (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    // A release below the last option toggles nothing and still keeps the list.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(2, view->viewport()->height() - 1));
    EXPECT_TRUE(view->isVisible());
    combo.hidePopup();
}

TEST(SearchCombo, FinishingAnEditResolvesOrRestores)
{
    SearchCombo combo;
    combo.add_choice(QStringLiteral("Apex"), QStringLiteral("apex"));
    combo.add_choice(QStringLiteral("Apple"), QStringLiteral("apple"));
    combo.add_choice(QStringLiteral("Kiwi"), QStringLiteral("kiwi"), {QStringLiteral(" KW ")});
    combo.setCurrentIndex(2);
    const struct {
        const char* typed;
        int current;
        const char* shown;
    } steps[] = {
        {"apex", 0, "Apex"},  // exact, any case
        {"ap", 0, "Apex"},    // two items start with it and it is no alias
        {"app", 1, "Apple"},  // one item starts with it
        {"KW", 2, "Kiwi"},    // alias
        {"", 2, "Kiwi"},      // an emptied field brings the last choice back
        {"kiwi", 2, "Kiwi"},  // current already: the exact text comes back
    };
    // The steps build on each other: ap fits both Apex and Apple, so the choice left by the step
    // before, 0, is restored, and app then moves it to 1. The signal is emitted by hand in place
    // of Enter or a loss of focus.
    for (const auto& s : steps) {
        combo.setEditText(QString::fromLatin1(s.typed));
        emit combo.lineEdit()->editingFinished();
        EXPECT_EQ(combo.currentIndex(), s.current) << s.typed;
        EXPECT_EQ(combo.currentText(), QString::fromLatin1(s.shown)) << s.typed;
    }
    // With the selection cleared there is no last choice to return to, so unknown text such as zzz
    // ends as an empty field with index -1.
    combo.clear_selection();
    emit combo.lineEdit()->editingFinished();
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.currentText(), QString());
    combo.setEditText(QStringLiteral("zzz"));
    emit combo.lineEdit()->editingFinished();
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.currentText(), QString());
    EXPECT_FALSE(combo.lineEdit()->placeholderText().isEmpty());

    combo.clear();
    EXPECT_EQ(combo.count(), 0);
    // The aliases must go together with the items, or kw could still lead to an index in an empty
    // list.
    EXPECT_EQ(combo.resolve(QStringLiteral("kw")), -1);
}

TEST(NoWheel, UnfocusedFieldsLetTheFormScroll)
{
    QWidget window;
    auto* outer = new QVBoxLayout(&window);
    auto* area = new QScrollArea;
    outer->addWidget(area);
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    auto* spin = new DecSpin(2, 0, 100);
    spin->setValue(50);
    auto* volume = new VolumeCombo;
    volume->set_lots({dec("1"), dec("2"), dec("3")});
    volume->setCurrentIndex(1);
    auto* search = new SearchCombo;
    for (const char* name : {"a", "b", "c"}) search->add_choice(QString::fromLatin1(name), {});
    search->setCurrentIndex(1);
    RowsField* rows = rows_field(99, 50);
    QList<QWidget*> fields{spin, volume, search, rows};
    for (QWidget* field : fields) column->addWidget(field);
    // The tall spacer makes the form far higher than the 200 px window, which gives the scroll bar
    // room to move.
    column->addSpacing(3000);
    area->setWidget(form);
    area->setWidgetResizable(true);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto state = [&] {
        return QStringList{spin->text(), QString::number(volume->currentIndex()),
                           QString::number(search->currentIndex()), rows->text()};
    };
    const QStringList before = state();
    for (QWidget* field : fields) {
        // Qt's spin and combo boxes by default take focus from the wheel as well; a turn meant for
        // the form would then focus the field under the pointer.
        EXPECT_EQ(field->focusPolicy(), Qt::StrongFocus);
        const int scrolled = area->verticalScrollBar()->value();
        wheel(field);
        EXPECT_GT(area->verticalScrollBar()->value(), scrolled) << field->metaObject()->className();
    }
    EXPECT_EQ(state(), before);

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // A field has focus only in the active window, hence the activation first. Once focused it
    // takes the turn itself: 50 goes up to 51 and the form stays put.
    spin->setFocus();
    ASSERT_TRUE(spin->hasFocus());
    const int scrolled = area->verticalScrollBar()->value();
    wheel(spin, 120);
    EXPECT_EQ(spin->value(), 51);
    EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);

    // Without a scroll area the turn is simply dropped.
    DecSpin lone(0);
    lone.setValue(5);
    wheel(&lone);
    EXPECT_EQ(lone.value(), 5);
}

TEST(HeaderFilterCombo, FollowsItsSection)
{
    QTableWidget table(3, 12);
    table.horizontalHeader()->setMinimumHeight(60);
    table.resize(400, 200);
    int calls = 0;
    QString last;
    HeaderFilterCombo combo(&table, 1,
                            {{QStringLiteral("All"), QVariant(), QString()},
                             {QStringLiteral("Long"), QStringLiteral("long"), QStringLiteral("#22c55e")}},
                            [&](const QString& value) {
                                ++calls;
                                last = value;
                            });
    EXPECT_EQ(combo.objectName(), QStringLiteral("headerField"));
    EXPECT_EQ(calls, 0);  // building it calls nothing
    EXPECT_EQ(combo.itemData(1, Qt::ForegroundRole).value<QColor>(), QColor(QStringLiteral("#22c55e")));
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&table));
    qv::testkit::pump(10);
    QHeaderView* header = table.horizontalHeader();
    EXPECT_TRUE(combo.isVisible());
    // The combo sits at the bottom of the header, 2 px in from each side of the section. Its top
    // is at height - 23 and it is 21 px high, which leaves 2 px below. The width is the section's
    // less 4, but at least 24.
    EXPECT_EQ(combo.geometry(), QRect(header->sectionViewportPosition(1) + 2, header->height() - 23,
                                      std::max(24, header->sectionSize(1) - 4), 21));

    // Scrolled out of view to the left, and back. Scrolling the combo away while it has the focus
    // must not make the table scroll back.
    combo.setFocus();
    ASSERT_TRUE(qv::testkit::wait_until([&] { return table.horizontalScrollBar()->maximum() >= 4; }, 3000));
    // By default a table scrolls by columns, so 4 puts columns 0 to 3 out on the left. Twelve
    // columns in 400 px give it the range to do so.
    table.horizontalScrollBar()->setValue(4);
    EXPECT_LT(header->sectionViewportPosition(1), 0);
    EXPECT_FALSE(combo.isVisible());
    table.horizontalScrollBar()->setValue(0);
    EXPECT_TRUE(combo.isVisible());

    header->resizeSection(1, 150);
    EXPECT_EQ(combo.width(), 146);
    // The header would not shrink a section below its own minimum size, so that limit is lowered
    // first. The combo's width of 10 - 4 = 6 is then raised to 24.
    header->setMinimumSectionSize(1);
    header->resizeSection(1, 10);
    EXPECT_EQ(combo.width(), 24);  // never narrower than the band is high

    table.setColumnHidden(1, true);
    qv::testkit::pump(10);
    EXPECT_FALSE(combo.isVisible());
    table.setColumnHidden(1, false);
    header->resizeSection(1, 100);
    EXPECT_TRUE(combo.isVisible());

    combo.setCurrentIndex(1);
    combo.setCurrentIndex(0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(last, QString());
}

TEST(RowsFields, StayTheirSize)
{
    QSpinBox* spin = rows_spin(500, 20);
    std::unique_ptr<QSpinBox> owner(spin);
    EXPECT_EQ(spin->maximum(), 500);
    EXPECT_EQ(spin->minimum(), 1);
    EXPECT_EQ(spin->value(), 20);
    EXPECT_GE(spin->minimumWidth(), 84);

    std::unique_ptr<RowsField> field(rows_field(99, 7));
    EXPECT_EQ(field->objectName(), QStringLiteral("compactField"));
    EXPECT_TRUE(field->property("qvNoSpinArrows").toBool());
    field->show();
    // The design is shared by the whole application, so the active one is remembered here and set
    // again at the end, and the style sheet is emptied; later tests would otherwise run under
    // sand.
    const qv::design::Palette* before = qv::design::active();
    qv::design::apply(*qApp, QStringLiteral("linen"));
    qv::testkit::pump(10);
    EXPECT_EQ(field->size(), QSize(CONTROL_H, CONTROL_H));
    qv::design::apply(*qApp, QStringLiteral("sand"));
    qv::testkit::pump(10);
    EXPECT_EQ(field->size(), QSize(CONTROL_H, CONTROL_H));
    qv::design::set_active(before);
    qApp->setStyleSheet(QString());
}
