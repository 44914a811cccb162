/*
 * Checks how the end of an account freeze is read, changed and announced. A moment comes in
 * through parse_until(), then set_until() replaces the stored end while note_refusal() may only
 * push it further out. until(), frozen() and left_s() compare that end with the clock at each
 * reading, whereas stored() returns it as it is. The rules are tried on a private FreezeState with
 * a clock the test moves; the hint, the code feed and the watchers go through freeze_state(),
 * which the whole process shares and TearDown resets. The last test uses real time and needs the
 * event loop to run.
 */
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "support/event_pump.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QObject>

#include <memory>
#include <stdexcept>

using namespace qv::state;

using Json = nlohmann::ordered_json;

namespace {

// Dereferences the result unchecked, so only readable literals may be passed. It leans on the
// parser under test, which the ParseUntil table checks against fixed texts.
QDateTime utc(const char* iso)
{
    return *parse_until(QStringView(QString::fromLatin1(iso)));
}

// A freeze state on a clock the test moves, counting its notifications.
class Freeze : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock reads the member now, so assigning to it moves time without calling the state,
        // and no listener hears of it.
        state.set_clock([this] { return now; });
        state.subscribe([this] { ++calls; });
    }
    void TearDown() override
    {
        freeze_state().reset();
        // A test may have given the process state a clock that captures this fixture. It has to go
        // before the fixture does, or the next reading would use a dead object.
        freeze_state().set_clock(nullptr);
        qv::text::reset();
    }

    FreezeState state;
    QDateTime now = utc("2025-03-01T12:00:00Z");
    int calls = 0;
};

}  // namespace

TEST(ParseUntil, ReadsIsoTextWithOrWithoutZone)
{
    struct Case {
        const char* text;
        const char* utc;  // the moment in UTC, or null for unreadable
    };
    // Offsets are subtracted to reach UTC: 15:00 at +03:00 and 07:30 at -04:30 are both 12:00. A
    // bare date means midnight, blanks around the text are ignored, and microseconds are brought
    // down to milliseconds. A month 13, an hour 25 or an offset of 25 hours makes the whole text
    // unreadable instead of rolling over into the next unit.
    const Case cases[] = {
        {"2025-03-01T15:00:00+03:00", "2025-03-01T12:00:00.000Z"},
        {"2025-03-01T12:00:00Z", "2025-03-01T12:00:00.000Z"},
        {"2025-03-01T12:00:00", "2025-03-01T12:00:00.000Z"},
        {"2025-03-01 12:00", "2025-03-01T12:00:00.000Z"},
        {"2025-03-01T12:00:00.123456Z", "2025-03-01T12:00:00.123Z"},
        {"2025-03-01T07:30:00-04:30", "2025-03-01T12:00:00.000Z"},
        {"2025-03-01T12:00:00+0000", "2025-03-01T12:00:00.000Z"},
        {"2025-03-01", "2025-03-01T00:00:00.000Z"},
        {" 2025-03-01T12:00:00Z\n", "2025-03-01T12:00:00.000Z"},
        {"", nullptr},
        {"tomorrow", nullptr},
        {"2025-13-01T00:00:00Z", nullptr},
        {"2025-03-01T25:00:00Z", nullptr},
        {"2025-03-01T12:00:00+25:00", nullptr},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_until(QStringView(QString::fromLatin1(c.text)));
        if (c.utc == nullptr) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        } else {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            // Turned to UTC before comparing, so a case does not depend on the zone the parsed
            // value keeps.
            EXPECT_EQ(parsed->toUTC().toString(Qt::ISODateWithMs), QString::fromLatin1(c.utc)) << c.text;
        }
    }
    // JSON that is not a string, null included, counts as no time and does not throw.
    EXPECT_FALSE(parse_until(Json(42)).has_value());
    EXPECT_FALSE(parse_until(Json()).has_value());
    EXPECT_TRUE(parse_until(Json("2025-03-01T12:00:00Z")).has_value());
    // A date-time without zone counts as UTC.
    EXPECT_EQ(*parse_until(QDateTime(QDate(2025, 3, 1), QTime(12, 0))), utc("2025-03-01T12:00:00Z"));
    EXPECT_FALSE(parse_until(QDateTime()).has_value());
}

TEST_F(Freeze, ExactSetsReplaceAndNotifyOnlyOnChange)
{
    state.set_until(QStringLiteral("2025-03-02T12:00:00+00:00"));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(state.frozen());
    // The same moment again, written with Z or in another zone, changes nothing.
    state.set_until(QStringLiteral("2025-03-02T12:00:00Z"));
    // 15:00 at +03:00 is again 12:00 UTC: the comparison is by moment, not by text or zone.
    state.set_until(utc("2025-03-02T15:00:00+03:00"));
    EXPECT_EQ(calls, 1);
    // An earlier time shortens, none clears at once.
    state.set_until(QStringLiteral("2025-03-01T18:00:00Z"));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(*state.until(), utc("2025-03-01T18:00:00Z"));
    // From 12:00 on the test clock to 18:00 is 6 hours, or 21600 seconds.
    EXPECT_DOUBLE_EQ(*state.left_s(), 6 * 3600.0);
    state.set_until(std::nullopt);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(state.frozen());
    // Without a freeze the remaining time is empty and not 0.
    EXPECT_FALSE(state.left_s().has_value());
}

TEST_F(Freeze, RefusalsOnlyExtend)
{
    const Json later = {{"until", "2025-03-03T00:00:00Z"}};
    const Json earlier = {{"until", "2025-03-02T00:00:00Z"}};
    // An unreadable time, an absent key, null and an array in place of an object are each ignored,
    // without a notice and without storing anything.
    state.note_refusal(Json{{"until", "soon"}});
    state.note_refusal(Json{{"reason", "x"}});
    state.note_refusal(Json());
    state.note_refusal(Json::array({"2025-03-03T00:00:00Z"}));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(state.stored().has_value());

    state.note_refusal(earlier);
    EXPECT_EQ(calls, 1);
    state.note_refusal(later);
    EXPECT_EQ(calls, 2);
    // Refusals may arrive out of order, so one naming 2 March does not pull the end back from 3
    // March. Shortening is left to set_until().
    state.note_refusal(earlier);
    state.note_refusal(later);
    state.note_refusal(Json{{"until", "garbage"}});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(*state.until(), utc("2025-03-03T00:00:00Z"));
}

TEST_F(Freeze, APassedEndIsStoredButNotSeen)
{
    state.set_until(QStringLiteral("2025-03-01T13:00:00Z"));
    // Nothing calls the state here. Moving the clock is enough for until() and frozen() to change
    // their answer.
    now = utc("2025-03-01T13:00:01Z");
    EXPECT_FALSE(state.until().has_value());
    EXPECT_FALSE(state.frozen());
    ASSERT_TRUE(state.stored().has_value());
    // Exactly at the end it is no longer frozen.
    now = utc("2025-03-01T13:00:00Z");
    EXPECT_FALSE(state.frozen());
    now = utc("2025-03-01T13:00:01Z");
    // A refusal with the same past time changes nothing; a later one sets it.
    state.note_refusal(Json{{"until", "2025-03-01T13:00:00Z"}});
    EXPECT_EQ(calls, 1);
    // 14:00 is later than the stored 13:00 and still ahead of the clock, so it is stored,
    // announced and seen as a freeze.
    state.note_refusal(Json{{"until", "2025-03-01T14:00:00Z"}});
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(state.frozen());
    // refresh() announces even though no value changed, unlike the setters.
    state.refresh();
    EXPECT_EQ(calls, 3);
}

TEST_F(Freeze, AnAnswerOlderThanTheLastChangeDoesNotUndoIt)
{
    // A summary read starts while not frozen; the freeze answer arrives first.
    const auto started = state.stamp();
    // This change is newer than the stamp in started, so the clearing call that carries that stamp
    // is dropped, with no notice. Without the stamp it would lift a freeze that had just been
    // learnt of.
    state.set_until(QStringLiteral("2025-03-02T12:00:00Z"));
    state.set_until(std::nullopt, started);
    EXPECT_TRUE(state.frozen());
    EXPECT_EQ(calls, 1);
    // A refusal is a change too.
    const auto before_refusal = state.stamp();
    state.note_refusal(Json{{"until", "2025-03-04T00:00:00Z"}});
    // Without its stamp this would shorten the end from 4 March to 2 March.
    state.set_until(QStringLiteral("2025-03-02T12:00:00Z"), before_refusal);
    EXPECT_EQ(*state.until(), utc("2025-03-04T00:00:00Z"));
    // An answer with no change in between applies.
    state.set_until(std::nullopt, state.stamp());
    EXPECT_FALSE(state.frozen());
}

TEST_F(Freeze, ListenersRunInOrderOverACopyAndBoundOnesAreDropped)
{
    std::vector<int> order;
    // Declared before the first listener, which captures it by reference and calls it only once a
    // round runs, after it has been assigned.
    std::function<void()> unsubscribe_second;
    auto owner = std::make_unique<QObject>();
    state.subscribe([&] {
        order.push_back(1);
        unsubscribe_second();  // removed for later rounds, still called in this one
        state.subscribe([&] { order.push_back(9); });
    });
    unsubscribe_second = state.subscribe([&] { order.push_back(2); });
    state.subscribe([&] { order.push_back(3); }, owner.get());
    state.refresh();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    order.clear();
    // The second round is 1 and 9: listener 2 was unsubscribed, 3 goes with its owner, and the 9
    // added in the first round has its turn. The 9 added during this round waits for the next, so
    // only one is seen.
    owner.reset();
    state.refresh();
    EXPECT_EQ(order, (std::vector<int>{1, 9}));
    unsubscribe_second();  // already gone: harmless
}

TEST_F(Freeze, AListenerFailurePropagatesAndResetDropsEveryone)
{
    state.subscribe([] { throw std::runtime_error("listener broke"); });
    // The end is stored before the listeners are told, so the freeze holds although the call
    // throws.
    EXPECT_THROW(state.set_until(QStringLiteral("2025-03-02T12:00:00Z")), std::runtime_error);
    EXPECT_TRUE(state.frozen());
    const int before = calls;
    state.reset();
    EXPECT_FALSE(state.stored().has_value());
    state.set_until(QStringLiteral("2025-03-05T12:00:00Z"));
    // The fixture's own listener was dropped by reset() too, so its counter stands still while the
    // new end is stored.
    EXPECT_EQ(calls, before);
    // The unsubscribe function outlives its holder safely.
    std::function<void()> unsubscribe;
    {
        FreezeState scoped;
        unsubscribe = scoped.subscribe([] {});
    }
    // The state is already destroyed, so the function has to notice that and do nothing.
    unsubscribe();
}

TEST_F(Freeze, HintAndCodeFeedUseTheProcessState)
{
    FreezeState& process = freeze_state();
    process.set_clock([this] { return now; });
    EXPECT_FALSE(frozen_hint().has_value());
    EXPECT_FALSE(note_frozen(u"rate_limited", Json{{"until", "2025-03-02T12:00:00Z"}}));
    EXPECT_FALSE(process.stored().has_value());
    // The result says whether the code is the freeze code, not whether a time was stored: params
    // of no use still give true and leave the state empty.
    EXPECT_TRUE(note_frozen(u"account_frozen", Json("not params")));
    EXPECT_FALSE(process.stored().has_value());
    EXPECT_TRUE(note_frozen(u"account_frozen", Json{{"until", "2025-03-02T12:00:00Z"}}));
    EXPECT_EQ(frozen_hint(), QStringLiteral("Unavailable: the account is frozen until 02.03.2025 12:00"));
    // The offset is in minutes: 180 is +03:00, which turns 12:00 into 15:00.
    qv::text::set_user_timezone(180);
    EXPECT_EQ(until_text(*process.until()), QStringLiteral("02.03.2025 15:00"));
    qv::i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(frozen_hint(), QStringLiteral("Недоступно: аккаунт заморожен до 02.03.2025 15:00"));
    // Put back by hand, as this fixture's TearDown has no step for the language.
    qv::i18n::set_language(QStringLiteral("en"));
}

TEST_F(Freeze, WatchersFollowTheirOwnersLifetime)
{
    int freeze_calls = 0;
    int zone_calls = 0;
    auto owner = std::make_unique<QObject>();
    watch_freeze(owner.get(), [&] { ++freeze_calls; });
    qv::text::watch_timezone(owner.get(), [&] { ++zone_calls; });
    EXPECT_EQ(freeze_calls, 1);  // at once
    EXPECT_EQ(zone_calls, 0);    // only on a change
    freeze_state().refresh();
    qv::text::set_user_timezone(60);
    EXPECT_EQ(freeze_calls, 2);
    EXPECT_EQ(zone_calls, 1);
    owner.reset();
    freeze_state().refresh();
    // 120 differs from the 60 set before, so a watcher still attached would be called and counted.
    qv::text::set_user_timezone(120);
    EXPECT_EQ(freeze_calls, 2);
    EXPECT_EQ(zone_calls, 1);
}

TEST(FreezeEnd, ListenersHearWhenTheEndPasses)
{
    // No clock is set, so the state follows the system clock and the end really passes during the
    // test.
    FreezeState state;
    int calls = 0;
    state.subscribe([&] { ++calls; });
    state.set_until(QDateTime::currentDateTimeUtc().addMSecs(300));
    ASSERT_TRUE(state.frozen());
    EXPECT_EQ(calls, 1);
    // Nobody refreshes: the end passing alone tells the listeners.
    ASSERT_TRUE(qv::testkit::wait_until([&] { return calls == 2; }));
    EXPECT_FALSE(state.frozen());
    // A cleared freeze arms nothing: its own notice only.
    state.set_until(QDateTime::currentDateTimeUtc().addMSecs(200));
    state.set_until(std::optional<QDateTime>());
    const int after_clear = calls;
    // Waits 400 ms, well past the 200 ms at which the cleared end would have been announced.
    qv::testkit::pump(400);
    EXPECT_EQ(calls, after_clear);
}
