/*
 * Checks the row that picks a report period, either from presets or as a custom range in two date
 * fields. The combo's value decides the mode: a number of days, 0 for all time or -1 for custom.
 * Presets lock the fields and request days; a custom range unlocks them and requests dates, but
 * only if both pass the checks against today and the accounting start. Today depends on the user's
 * time zone, which is shared by the whole process, so the test that changes it has to reset it.
 */
#include "qv_term_desktop/screens/reports/date_field.h"

#include "qv_term_desktop/kit/widgets/calendar_popup.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv::screens::reports;
using qv::text::local_today;
using qv::text::PeriodRequest;

namespace {

QStringList items(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

// A value that isn't in the list gives index -1, which would clear the choice.
void choose(PeriodRow& row, qint64 value)
{
    row.combo()->setCurrentIndex(row.combo()->findData(QVariant::fromValue<qint64>(value)));
}

// setText only fills the field; commit is the step that parses the text and lets the row check it.
void type(DateField* field, const QString& text)
{
    field->setText(text);
    field->commit();
}

}  // namespace

TEST(PeriodRow, PresetItemsAndTheChosenOne)
{
    qv::i18n::set_language(QStringLiteral("en"));
    // The repeated 30 and the negative entry are dropped, and 0 moves behind the day counts as All
    // time. The custom entry comes last. A default that isn't offered, such as 99, falls back to
    // the first item.
    const QList<std::int64_t> presets = {30, 0, 30, 7, -5};
    struct Case {
        std::int64_t default_days;
        QString chosen;
    };
    for (const Case& c :
         {Case{99, "Last 30 days"}, Case{7, "Last 7 days"}, Case{0, "All time"}, Case{-1, "Custom period"}}) {
        PeriodRow row(presets, c.default_days, std::nullopt);
        EXPECT_EQ(items(row.combo()), (QStringList{"Last 30 days", "Last 7 days", "All time", "Custom period"}));
        EXPECT_EQ(row.combo()->currentText(), c.chosen) << c.default_days;
    }
    PeriodRow one({1}, 1, std::nullopt);
    EXPECT_EQ(one.combo()->itemText(0), QStringLiteral("Last 1 day"));
}

TEST(PeriodRow, PresetsLockTheFieldsAndRequestTheirDays)
{
    const QDate start(2025, 1, 1);
    PeriodRow row({30, 7}, 30, start);
    const auto [from, to] = row.fields();
    EXPECT_TRUE(from->locked());
    EXPECT_TRUE(from->isReadOnly());
    EXPECT_EQ(to->value(), local_today());
    EXPECT_EQ(row.request(), (PeriodRequest{30, std::nullopt, std::nullopt}));
    EXPECT_EQ(row.note()->text(), QStringLiteral("Accounting start: 01.01.2025"));
    QTest::mouseClick(from, Qt::LeftButton);
    EXPECT_FALSE(from->calendar()->isVisible()) << "a locked field opens no calendar";

    QSignalSpy changed(&row, &PeriodRow::changed);
    // All time can be chosen although the presets {30, 7} have no 0. The first field then shows
    // the accounting start.
    choose(row, 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(row.request(), (PeriodRequest{0, std::nullopt, std::nullopt}));
    EXPECT_EQ(from->value(), start);
    row.show_resolved(QDate(2025, 2, 3), QDate(2025, 3, 4));
    EXPECT_EQ(from->text(), QStringLiteral("03.02.2025"));
    // A resolved range without an end is ignored as a whole, so the earlier start stays.
    row.show_resolved(QDate(2025, 2, 5), std::nullopt);
    EXPECT_EQ(from->text(), QStringLiteral("03.02.2025"));
}

TEST(PeriodRow, CustomRangesAreCheckedAndRequestedInOrder)
{
    const QDate start(2025, 1, 10);
    PeriodRow row({30}, -1, start);
    const auto [from, to] = row.fields();
    EXPECT_FALSE(from->locked());

    // Eight digits without dots are accepted and rewritten with them. The range then runs
    // backwards, from 1 February to 1 January; turned round, its start of 1 January is lifted to
    // 10 January.
    type(from, QStringLiteral("01022025"));
    type(to, QStringLiteral("01.01.2025"));
    EXPECT_EQ(from->text(), QStringLiteral("01.02.2025"));
    EXPECT_TRUE(row.is_valid());
    // Reversed and raised to the accounting start; the fields keep what was typed.
    EXPECT_EQ(row.request(), (PeriodRequest{std::nullopt, start, QDate(2025, 2, 1)}));
    EXPECT_EQ(to->text(), QStringLiteral("01.01.2025"));

    type(from, QString());
    EXPECT_FALSE(row.is_valid());
    EXPECT_EQ(row.request(), std::nullopt);
    EXPECT_EQ(row.note()->text(), QStringLiteral("Failed to parse date. Use DD.MM.YYYY format"));
    // Only the field that can't be read is marked, not its neighbour.
    EXPECT_TRUE(from->property("error").toBool());
    EXPECT_FALSE(to->property("error").toBool());

    type(from, qv::text::format_date(local_today().addDays(1)));
    EXPECT_EQ(row.note()->text(), QStringLiteral("Cannot specify a date later than today"));
    type(from, qv::text::format_date(local_today()));
    EXPECT_TRUE(row.is_valid());

    // Both ends lie before 10 January 2025, so lifting the start would leave no range. It is
    // refused, and both fields are marked.
    type(from, QStringLiteral("01.01.2024"));
    type(to, QStringLiteral("05.01.2025"));
    EXPECT_EQ(row.note()->text(), QStringLiteral("The specified range is before your accounting start date"));
    EXPECT_TRUE(from->property("error").toBool());
    EXPECT_TRUE(to->property("error").toBool());
}

TEST(PeriodRow, APickedDayFillsTheFieldAndCommits)
{
    PeriodRow row({30}, -1, std::nullopt);
    DateField* from = row.fields().first;
    QSignalSpy committed(from, &DateField::committed);
    from->show();
    QTest::mouseClick(from, Qt::LeftButton);
    ASSERT_TRUE(from->calendar()->isVisible());
    const QDate day = local_today().addDays(-3);
    emit from->calendar()->calendar()->clicked(day);
    EXPECT_EQ(from->text(), qv::text::format_date(day));
    EXPECT_GE(committed.count(), 1);
    EXPECT_FALSE(from->calendar()->isVisible());
}

TEST(PeriodRow, ADayRefusedAsTomorrowIsTakenOnceItHasCome)
{
    // Moving the account's offset from UTC−12 to UTC+14 moves "today" on by a day or two.
    qv::text::set_user_timezone(-12 * 60);
    // The day in the westernmost zone; the day after it is still in the future there, so the range
    // is refused at first.
    const QDate west = local_today();
    PeriodRow row({30}, -1, std::nullopt);
    const auto [from, to] = row.fields();
    type(to, qv::text::format_date(west.addDays(1)));
    type(from, qv::text::format_date(west.addDays(-3)));
    EXPECT_FALSE(row.is_valid());
    qv::text::set_user_timezone(14 * 60);
    // The new offset alone isn't relied on: this call makes the row check the dates again, with
    // nothing typed anew.
    row.refresh_today();
    EXPECT_TRUE(row.is_valid());
    EXPECT_EQ(row.request(), (PeriodRequest{std::nullopt, west.addDays(-3), west.addDays(1)}));
    // Clears the shared offset so that later tests don't run at UTC+14.
    qv::text::set_user_timezone(std::nullopt);
}
