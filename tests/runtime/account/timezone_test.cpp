/*
 * Checks the account's UTC offset from setting to display: which offsets are kept, when listeners
 * are told, how an offset is labelled and how times are shifted by it. The offset and its
 * listeners are shared by the whole process, so tests that set them use a fixture that resets
 * both. A last test covers the stored referral link, which is independent of the offset.
 */
#include "qv_term_desktop/runtime/account/profile.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace qv::text;

namespace {

// Counts the notifications each test causes, starting from no offset and no other listener.
class UtcOffset : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        subscribe([this] { ++calls; });
    }
    // The listener holds a pointer to this fixture, so it must be dropped before the fixture is
    // destroyed. Resetting also keeps the offset from reaching later tests.
    void TearDown() override { reset(); }

    int calls = 0;
};

// Prints the clock reading without its zone, so comparisons look only at what the user would see.
QString wall(const QDateTime& dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

}  // namespace

TEST_F(UtcOffset, AcceptsTheRangeAndNotifiesOnChangesOnly)
{
    struct Step {
        std::optional<int> set;
        std::optional<int> held;
        int calls;
    };
    // The steps build on one another and calls is a running total. 841 is one past the upper
    // limit, so it clears the held -720 and counts as a change; -721 then finds nothing held and
    // stays silent. Zero is a real offset, distinct from none, so the last step notifies.
    const Step steps[] = {
        {840, 840, 1},
        {840, 840, 1},
        {-720, -720, 2},
        {841, std::nullopt, 3},
        {std::nullopt, std::nullopt, 3},
        {-721, std::nullopt, 3},
        {330, 330, 4},
        {std::nullopt, std::nullopt, 5},
        {0, 0, 6},
    };
    for (const Step& s : steps) {
        set_user_timezone(s.set);
        // 9999 only marks "no value" in the failure message; it lies outside the accepted range
        // and cannot be mistaken for an offset.
        EXPECT_EQ(user_timezone(), s.held) << s.set.value_or(9999);
        EXPECT_EQ(calls, s.calls) << s.set.value_or(9999);
    }
    // Going from 0 to none here is silent as well, since the total is still 6 at the end.
    reset();
    EXPECT_FALSE(user_timezone().has_value());
    set_user_timezone(60);
    EXPECT_EQ(calls, 6);  // reset dropped the listener
}

TEST(UtcOffsetChoices, RunFromPlusTwelveToMinusTwelveByHours)
{
    EXPECT_EQ(TIMEZONES.front(), 720);
    EXPECT_EQ(TIMEZONES.back(), -720);
    // Together with the two ends this fixes the list completely: 25 entries, falling by 60 minutes
    // each.
    for (std::size_t i = 1; i < TIMEZONES.size(); ++i) {
        EXPECT_EQ(TIMEZONES[i - 1] - TIMEZONES[i], 60);
    }
}

TEST(ZoneLabel, WritesHoursAndMinutesWithATrueMinus)
{
    // The sign applies to the whole offset, so -570 is 9 hours 30 and -30 keeps its minus before a
    // zero hour. Minutes appear only when not zero and take two digits, as in 0:05.
    const std::pair<std::optional<int>, QString> cases[] = {
        {std::nullopt, QStringLiteral("UTC")}, {0, QStringLiteral("UTC")},
        {180, QStringLiteral("UTC+3")},        {-300, QStringLiteral("UTC\u22125")},
        {330, QStringLiteral("UTC+5:30")},     {-570, QStringLiteral("UTC\u22129:30")},
        {840, QStringLiteral("UTC+14")},       {-30, QStringLiteral("UTC\u22120:30")},
        {60, QStringLiteral("UTC+1")},         {345, QStringLiteral("UTC+5:45")},
        {-5, QStringLiteral("UTC\u22120:05")},
    };
    for (const auto& [minutes, label] : cases) {
        EXPECT_EQ(zone_label(minutes), label) << minutes.value_or(9999);
    }
}

TEST_F(UtcOffset, ToUserTzShowsTheAccountZoneNeverTheComputers)
{
    // The computer's zone must play no part; a zone with DST makes a mistake visible.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "America/New_York");

    const QDateTime utc_late(QDate(2024, 1, 1), QTime(22, 30), Qt::UTC);
    const QDateTime at_plus_two(QDate(2024, 1, 1), QTime(10, 0), Qt::OffsetFromUTC, 7200);
    // On this date New York moves its clocks. Taken as local time, noon would be 16:00 UTC and the
    // checks below would fail.
    const QDateTime zone_less(QDate(2024, 3, 10), QTime(12, 0));  // counts as UTC

    EXPECT_EQ(wall(to_user_tz(utc_late)), QStringLiteral("2024-01-01 22:30:00.000"));
    // With no offset set, a time keeps its own reading: 10:00 at +2 is not turned into 08:00 UTC.
    EXPECT_EQ(wall(to_user_tz(at_plus_two)), QStringLiteral("2024-01-01 10:00:00.000"));
    EXPECT_EQ(wall(to_user_tz(zone_less)), QStringLiteral("2024-03-10 12:00:00.000"));

    set_user_timezone(180);
    EXPECT_EQ(wall(to_user_tz(utc_late)), QStringLiteral("2024-01-02 01:30:00.000"));
    // 10:00 at +2 is 08:00 UTC, and three hours more give 11:00.
    EXPECT_EQ(wall(to_user_tz(at_plus_two)), QStringLiteral("2024-01-01 11:00:00.000"));
    EXPECT_EQ(wall(to_user_tz(zone_less)), QStringLiteral("2024-03-10 15:00:00.000"));
    set_user_timezone(-570);
    EXPECT_EQ(wall(to_user_tz(utc_late)), QStringLiteral("2024-01-01 13:00:00.000"));
    EXPECT_EQ(wall(from_ms(1704148200123)), QStringLiteral("2024-01-01 13:00:00.123"));  // 22:30:00.123 UTC
    EXPECT_FALSE(to_user_tz(QDateTime()).isValid());

    // The result is a wall-clock reading: converting it again reads it as UTC.
    EXPECT_EQ(to_user_tz(utc_late).timeSpec(), Qt::UTC);

    // A null value means TZ was not set at all, which differs from set but empty, so it is removed
    // rather than written back.
    if (saved.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", saved);
    }
}

TEST(ReferralLink, StoresTextAndNullAsEmpty)
{
    qv::account::set_referral_link(QStringLiteral("https://t.me/bot?start=ref_42"));
    EXPECT_EQ(qv::account::referral_link(), QStringLiteral("https://t.me/bot?start=ref_42"));
    qv::account::set_referral_link(QString());
    EXPECT_TRUE(qv::account::referral_link().isEmpty());
    // A null string is stored as an empty one that is not null, so readers meet a single form of
    // "no link".
    EXPECT_FALSE(qv::account::referral_link().isNull());
}
