/*
 * Checks how a report's date range is built from typed dates, presets and an optional start of
 * accounting. Typed text is parsed and compared with today, and the resulting ends are put in
 * order and cut to the start of accounting. Most tests pass today in; the last one reads the real
 * clock to see the user's time offset applied.
 */
#include "qv_term_desktop/runtime/text/report_period.h"

#include "qv_term_desktop/runtime/text/timefmt.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace qv::text;

// Day and month need two digits and the year four, with dots or with nothing between them; blanks
// around the text are ignored. The date must exist: 29 February passes in 2024 and fails in 2023.
TEST(ReportPeriod, ReadsTwoDateFormsOnly)
{
    const QDate feb1(2024, 2, 1);
    const std::pair<const char*, std::optional<QDate>> cases[] = {
        {"01.02.2024", feb1},
        {"01022024", feb1},
        {"  01.02.2024 ", feb1},
        {" 01022024\t", feb1},
        {"29.02.2024", QDate(2024, 2, 29)},
        {"1.2.2024", std::nullopt},
        {"2024-02-01", std::nullopt},
        {"01.02.24", std::nullopt},
        {"31.02.2024", std::nullopt},
        {"00.01.2024", std::nullopt},
        {"01.13.2024", std::nullopt},
        {"01.01.0000", std::nullopt},
        {"29.02.2023", std::nullopt},
        {"", std::nullopt},
        {"01.02.2024x", std::nullopt},
        {"0102 2024", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_date(QString::fromLatin1(text)), want) << text;
    EXPECT_EQ(format_date(QDate(2024, 2, 1)), QStringLiteral("01.02.2024"));
}

// Today itself is allowed and tomorrow is the first date refused. Text that cannot be read gets
// the format error instead.
TEST(ReportPeriod, TypedDatesAreCheckedAgainstToday)
{
    const QDate today(2026, 12, 15);
    EXPECT_EQ(check_date(QStringLiteral("15.12.2026"), today), (DateCheck{today, {}}));
    EXPECT_EQ(check_date(QStringLiteral("16.12.2026"), today), (DateCheck{std::nullopt, ERR_FUTURE}));
    EXPECT_EQ(check_date(QStringLiteral("15/12/2026"), today), (DateCheck{std::nullopt, ERR_FORMAT}));
}

TEST(ReportPeriod, PresetRanges)
{
    const QDate today(2026, 12, 15);
    struct Case {
        int days;
        std::optional<QDate> start_of_accounting;
        QDate from;
    };
    // The start is today minus the days, raised to the start of accounting and never later than
    // today: 30 days before 15 December is 15 November, but a start on 1 December wins. Zero or
    // fewer days mean the whole time since accounting began, or since the fixed floor when no
    // start is known.
    const Case cases[] = {
        {30, std::nullopt, QDate(2026, 11, 15)},
        {30, QDate(2026, 12, 1), QDate(2026, 12, 1)},
        {30, QDate(2027, 1, 1), today},  // an accounting start after today
        {0, std::nullopt, ALL_TIME_FLOOR},
        {-5, QDate(2025, 6, 1), QDate(2025, 6, 1)},
        {7, QDate(2020, 1, 1), QDate(2026, 12, 8)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preset_range(c.days, today, c.start_of_accounting), qMakePair(c.from, today)) << c.days;
    }
    EXPECT_EQ(floor_of(std::nullopt), QDate(2020, 1, 1));
}

// Reversed ends are swapped rather than refused. A start of accounting inside the range moves its
// beginning, and on the last day it leaves a range of one day. One day later nothing is left, so
// both ends are empty and the error is set.
TEST(ReportPeriod, CustomRanges)
{
    const QDate a(2026, 3, 1);
    const QDate b(2026, 4, 1);
    EXPECT_EQ(resolve_range(b, a), (RangeCheck{a, b, {}}));
    EXPECT_EQ(resolve_range(a, b, QDate(2026, 3, 10)), (RangeCheck{QDate(2026, 3, 10), b, {}}));
    EXPECT_EQ(resolve_range(a, b, b), (RangeCheck{b, b, {}}));
    EXPECT_EQ(resolve_range(a, b, QDate(2026, 4, 2)), (RangeCheck{std::nullopt, std::nullopt, ERR_BEFORE_START}));
}

// Offsets are in minutes and shared by the whole process, hence the reset before the checks. At
// 11:00 UTC the east is at 01:00 tomorrow and the west at 23:00 yesterday, two dates apart; at
// 12:00 UTC they are one apart.
TEST(ReportPeriod, TodayFollowsTheAccountsOffset)
{
    const QDate utc = QDateTime::currentDateTimeUtc().date();
    qv::text::set_user_timezone(std::nullopt);
    EXPECT_EQ(local_today(), utc);
    qv::text::set_user_timezone(14 * 60);
    const QDate east = local_today();
    qv::text::set_user_timezone(-12 * 60);
    const QDate west = local_today();
    qv::text::set_user_timezone(std::nullopt);
    EXPECT_GE(west.daysTo(east), 1) << "26 hours apart straddle at least one midnight";
    EXPECT_LE(west.daysTo(east), 2);
}
