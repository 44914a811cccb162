/*
 * Drives the calendar pop-up through its stepping methods, wheel and key events and the calendar's
 * own click signal, then reads back the page, the arrows and the selection. Most tests call
 * set_range first, since every move is judged against those bounds. Month steps are refused at a
 * year's edge, while year steps are clamped into the range. Picks and keys may also close the
 * pop-up, so visibility is checked along with the result.
 */
#include "qv_term_desktop/kit/widgets/calendar_popup.h"

#include "qv_term_desktop/runtime/text/report_period.h"

#include <QCalendarWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextCharFormat>
#include <QWheelEvent>

#include <gtest/gtest.h>

using qv::widgets::CalendarPopup;

namespace {

// Both bounds fall inside a month, so March 2024 and December 2026 can be shown although some of
// their days are out of range.
const QDate LOW(2024, 3, 10);
const QDate HIGH(2026, 12, 15);

using Page = QPair<int, int>;

// Sends a wheel turn straight to the day table's viewport, with no real pointer involved. The
// angle is in Qt's eighths of a degree, 120 to a usual notch; a negative one moves to later
// months.
void wheel(CalendarPopup& popup, int angle)
{
    QWidget* target = popup.day_table()->viewport();
    const QPointF at(10, 10);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace

TEST(CalendarPopup, MonthStepsStayInsideTheYearAndTheBounds)
{
    CalendarPopup popup;
    popup.set_range(LOW, HIGH);
    struct Case {
        QDate shown;
        int step;
        bool moved;
        Page after;
    };
    // A step that would leave the year is refused as a whole, not shortened: from June 2025, -5
    // reaches January, while -6 would be December 2024 and leaves the page on June.
    const Case cases[] = {
        {QDate(2024, 3, 20), -1, false, {2024, 3}},  // the lower bound's month
        {QDate(2025, 1, 5), -1, false, {2025, 1}},   // a year boundary
        {QDate(2025, 12, 5), 1, false, {2025, 12}},  // a year boundary
        {QDate(2026, 12, 1), 1, false, {2026, 12}},  // the upper bound's month
        {QDate(2025, 6, 1), 1, true, {2025, 7}},    {QDate(2025, 6, 1), -5, true, {2025, 1}},
        {QDate(2025, 6, 1), -6, false, {2025, 6}},
    };
    for (const Case& c : cases) {
        popup.show_date(c.shown);
        EXPECT_EQ(popup.step_month(c.step), c.moved) << c.shown.toString().toStdString() << " " << c.step;
        EXPECT_EQ(popup.page(), c.after) << c.shown.toString().toStdString();
    }
}

TEST(CalendarPopup, YearStepsClampIntoTheBoundsAndSetTheArrows)
{
    CalendarPopup popup;
    popup.set_range(LOW, HIGH);
    popup.show_date(QDate(2026, 6, 1));
    EXPECT_TRUE(popup.step_year(-1));
    EXPECT_EQ(popup.page(), Page(2025, 6));
    popup.show_date(QDate(2025, 2, 1));
    // February 2024 lies before the lower bound, so the page lands on March 2024 and still counts
    // as moved. From there another step back has nowhere to go and returns false.
    EXPECT_TRUE(popup.step_year(-1));
    EXPECT_EQ(popup.page(), Page(2024, 3));
    EXPECT_FALSE(popup.previous_year()->isEnabled());
    EXPECT_TRUE(popup.next_year()->isEnabled());
    EXPECT_FALSE(popup.step_year(-1));
    // The two-year step keeps the month that clamping left, March, and does not return to the
    // February shown earlier.
    EXPECT_TRUE(popup.step_year(2));
    EXPECT_EQ(popup.page(), Page(2026, 3));
    EXPECT_FALSE(popup.next_year()->isEnabled());
    EXPECT_EQ(popup.year_label()->text(), QStringLiteral("2026"));
    EXPECT_EQ(popup.month_label()->text(), QStringLiteral("March"));

    // Without a date the upper bound is selected; a date before the range selects the lower one.
    popup.show_date(std::nullopt);
    EXPECT_EQ(popup.calendar()->selectedDate(), HIGH);
    popup.show_date(QDate(2019, 1, 1));
    EXPECT_EQ(popup.calendar()->selectedDate(), LOW);
}

TEST(CalendarPopup, AnInvertedRangeLeavesOneDay)
{
    CalendarPopup popup;
    popup.set_range(QDate(2026, 5, 20), QDate(2026, 5, 10));
    // The upper bound wins: both ends become 10 May, although the range was asked to start on the
    // 20th.
    EXPECT_EQ(popup.bounds(), qMakePair(QDate(2026, 5, 10), QDate(2026, 5, 10)));
    EXPECT_EQ(popup.calendar()->minimumDate(), popup.calendar()->maximumDate());
}

TEST(CalendarPopup, WheelTurnsStepMonthsPerNotch)
{
    CalendarPopup popup;
    popup.set_range(LOW, HIGH);
    popup.show_date(QDate(2025, 6, 1));
    // Half a notch moves nothing but is remembered, so the second -60 completes one step to July.
    // The 240 that follows is two notches back, to May.
    wheel(popup, -60);
    EXPECT_EQ(popup.page(), Page(2025, 6));
    wheel(popup, -60);
    EXPECT_EQ(popup.page(), Page(2025, 7));
    wheel(popup, 240);
    EXPECT_EQ(popup.page(), Page(2025, 5));
    // A turn that cannot move still uses up its notch.
    popup.show_date(QDate(2025, 1, 1));
    // Going back from January would cross the year and is refused. Had the turn been kept, the
    // opposite one would only cancel it and the page would stay on January; instead it reaches
    // February.
    wheel(popup, 120);
    wheel(popup, -120);
    EXPECT_EQ(popup.page(), Page(2025, 2));
}

TEST(CalendarPopup, PicksOnlyDaysInsideTheBounds)
{
    CalendarPopup popup;
    popup.set_range(LOW, HIGH);
    QSignalSpy picked(&popup, &CalendarPopup::picked);
    popup.show();
    // The signal is emitted by hand to offer a day just before the bound, which must neither be
    // reported nor close the pop-up. The bound itself, one day later, is accepted.
    emit popup.calendar()->clicked(QDate(2024, 3, 9));
    EXPECT_EQ(picked.count(), 0);
    EXPECT_TRUE(popup.isVisible());
    emit popup.calendar()->clicked(QDate(2024, 3, 10));
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toDate(), QDate(2024, 3, 10));
    EXPECT_FALSE(popup.isVisible());
}

TEST(CalendarPopup, KeysStepMonthsCloseOrGoBackToTheField)
{
    QLineEdit field;
    field.show();
    CalendarPopup popup;
    // Set before opening, so that a typed digit has a field to go to.
    popup.set_forward_to(&field);
    popup.set_range(LOW, HIGH);
    popup.open_for(&field, QDate(2025, 6, 1));
    QTest::keyClick(popup.day_table(), Qt::Key_PageDown);
    EXPECT_EQ(popup.page(), Page(2025, 7));
    QTest::keyClick(popup.day_table(), Qt::Key_Up);
    EXPECT_EQ(popup.page(), Page(2025, 6));
    // A digit closes the pop-up and ends up as text in the field, which is read only after pending
    // events have run.
    QTest::keyClick(popup.day_table(), Qt::Key_7);
    EXPECT_FALSE(popup.isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(field.text(), QStringLiteral("7"));

    // Opening again after the close, this time without a date, shows that the same pop-up can be
    // reused.
    popup.open_for(&field, std::nullopt);
    ASSERT_TRUE(popup.isVisible());
    QTest::keyClick(popup.day_table(), Qt::Key_Escape);
    EXPECT_FALSE(popup.isVisible());
}

TEST(CalendarPopup, OpensAboveAnAnchorAtTheBottomOfTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    QLineEdit field;
    field.setWindowFlag(Qt::FramelessWindowHint);
    // The field's top is 40 pixels above the screen's last row and it is 24 high, which leaves
    // about 16 pixels below, too few for a calendar. It is frameless so that no title bar shifts
    // these numbers.
    field.setGeometry(area.left() + 20, area.bottom() - 40, 112, 24);
    field.show();
    CalendarPopup popup;
    popup.set_range(LOW, HIGH);
    popup.open_for(&field, std::nullopt);
    EXPECT_LE(popup.geometry().bottom(), field.mapToGlobal(QPoint(0, 0)).y());
    EXPECT_GE(popup.x(), area.left());
}

TEST(CalendarPopup, TodayIsBoldOnlyInsideTheBounds)
{
    // Read once, so the ranges and the checks share one day.
    const QDate today = qv::text::local_today();
    CalendarPopup popup;
    popup.set_range(today.addDays(-40), today);
    EXPECT_EQ(popup.calendar()->dateTextFormat(today).fontWeight(), QFont::Bold);
    EXPECT_NE(popup.calendar()->dateTextFormat(today.addDays(-41)).foreground().color(), QColor());
    // Moving the upper bound to yesterday must also take back the bold format given by the first
    // range, since the calendar keeps its date formats until they are replaced.
    popup.set_range(today.addDays(-40), today.addDays(-1));
    EXPECT_NE(popup.calendar()->dateTextFormat(today).fontWeight(), QFont::Bold);
}

TEST(CalendarPopup, WeeksStartOnMonday)
{
    CalendarPopup popup;
    // Set explicitly by the pop-up, as QCalendarWidget otherwise follows the locale.
    EXPECT_EQ(popup.calendar()->firstDayOfWeek(), Qt::Monday);
}
