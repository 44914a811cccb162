/*
 * Checks the banner rows above the main window's tabs in layers: first the plain functions that
 * word the executor outage, then the strip that shows and hides rows, then the alert that feeds
 * one row from security events. The strip reports changes through signals, and the alert listens
 * to them to store acknowledgements. The freeze state is reached through one shared accessor, so
 * the test that uses it has to reset it when it ends.
 */
#include "qv_term_desktop/screens/main_window/banners_texts.h"
#include "qv_term_desktop/screens/main_window/banners_view.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"

#include "support/event_pump.h"
#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

using namespace qv;
using namespace qv::screens::main_window;

TEST(ExecutorText, NamesOnlyTheUsersExchangesAndNeedsTheirNames)
{
    i18n::set_language(QStringLiteral("en"));
    const QString general = QStringLiteral("No connection to the order executor — orders are not being sent");
    const QHash<QString, QString> mine{{QStringLiteral("okx"), QStringLiteral("OKX")}};
    struct Case {
        bool down;
        QStringList exchanges;
        std::optional<QHash<QString, QString>> mine;
        std::optional<QString> text;
    };
    // A missing name map means the names are not known yet, so a listed exchange gives no text at
    // all. With the map known, only its entries count: bybit and okx against a map holding okx
    // gives a text for OKX alone, even with the flag down.
    const QList<Case> cases = {
        {true, {}, std::nullopt, general},
        {false, {}, mine, std::nullopt},
        {true, {QStringLiteral("bybit")}, std::nullopt, std::nullopt},
        {false,
         {QStringLiteral("bybit"), QStringLiteral("okx")},
         mine,
         QStringLiteral("No connection to the order executor for OKX — orders on them are not being sent")},
        {true, {QStringLiteral("bybit")}, mine, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(executor_text(c.down, c.exchanges, c.mine), c.text) << c.exchanges.join(',').toStdString();
    }
    // The list comes back sorted and without duplicates: okx, bybit, okx becomes bybit, okx.
    EXPECT_EQ(down_exchanges({QStringLiteral("okx"), QStringLiteral("bybit"), QStringLiteral("okx")}),
              (QStringList{"bybit", "okx"}));
    // An exchange with no known name falls back to its code in capitals.
    EXPECT_EQ(exchange_names({QStringLiteral("gate")}, {}).value(QStringLiteral("gate")), QStringLiteral("GATE"));
}

TEST(BannerStripRows, ChangedFollowsTheSetOfShownRows)
{
    BannerStrip strip;
    QSignalSpy changed(&strip, &BannerStrip::changed);
    strip.set_executor_down(true, QStringLiteral("first"));
    // The row is already shown, so this call replaces its text without another signal.
    strip.set_executor_down(true, QStringLiteral("second"));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(strip.executor_row()->text(), QStringLiteral("second"));
    EXPECT_FALSE(strip.isHidden());
    strip.set_code_failures(true);
    EXPECT_EQ(changed.size(), 2);
    strip.set_executor_down(false);
    EXPECT_EQ(changed.size(), 3);
    EXPECT_FALSE(strip.isHidden()) << "the wrong-code row is still shown";
    strip.set_code_failures(false);
    EXPECT_TRUE(strip.isHidden());
}

TEST(BannerStripFreeze, RecheckWaitsTheTimeLeftOrAMinuteAtMost)
{
    auto& freeze = qv::state::freeze_state();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The clock is pinned to one instant, so the intervals below are exact and do not depend on
    // how fast the test runs.
    freeze.set_clock([now] { return now; });
    int over = 0;
    {
        BannerStrip strip([&] { ++over; });
        freeze.set_until(now.addMSecs(200));
        // One millisecond is added to the 200 left, so the re-check lands just after the end and
        // not on it.
        EXPECT_EQ(strip.recheck_timer()->interval(), 201);
        EXPECT_TRUE(strip.shown()[0]);
        freeze.set_until(now.addSecs(7200));
        // Two hours are left, far more than the cap, so the timer takes the cap.
        EXPECT_EQ(strip.recheck_timer()->interval(), BannerStrip::RECHECK_MS);
        EXPECT_TRUE(strip.frozen_row()->text().startsWith(QStringLiteral("Account frozen until ")));
        // The freeze runs out: the strip re-checks, the listeners hear of it, the owner is told once.
        freeze.set_clock([now] { return now.addSecs(7201); });
        // A zero interval stands in for the long wait, and the pump lets the timeout run.
        strip.recheck_timer()->start(0);
        testkit::pump(30);
        EXPECT_FALSE(strip.shown()[0]);
        EXPECT_EQ(over, 1);
    }
    // The strip is already gone here, so the reset cannot reach its callback.
    freeze.reset();
    freeze.set_clock({});
}

TEST(CodeFailures, AFreshEventShowsOnceAndClosingAcknowledgesIt)
{
    testkit::TempUserFolder user;
    QDir().mkpath(user.user_dir());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Resource<qv::account::EventsPage> events(QStringLiteral("events"), {});
    auto page = [&](const char* id, QDateTime at) {
        qv::account::SecurityEvent event;
        event.id = qv::account::NumberText(id);
        event.event = qv::account::NumberText("code_failures");
        event.at = at;
        qv::account::EventsPage p;
        p.events = {event};
        return p;
    };
    BannerStrip strip;
    const qv::account::Marks marks(config::JsonStore(user.file(QStringLiteral("marks.json"))), QStringLiteral("host"),
                                   QStringLiteral("1"));
    int freezes = 0;
    CodeFailuresAlert alert(
        events, marks, &strip, [&] { ++freezes; }, [now] { return now; });
    // The window is a day: 25 hours is too old to show, while the 23 hours used next is inside it.
    events.put(page("old", now.addSecs(-25 * 3600)));
    EXPECT_FALSE(strip.shown()[1]) << "older than a day with no mark";
    events.put(page("e1", now.addSecs(-23 * 3600)));
    EXPECT_TRUE(strip.shown()[1]);
    emit strip.code_failures_closed();
    EXPECT_FALSE(strip.shown()[1]);
    // The same id arrives again, as it would on the next read of the list. The stored mark keeps
    // it quiet, while the new id e2 shows.
    events.put(page("e1", now.addSecs(-23 * 3600)));
    EXPECT_FALSE(strip.shown()[1]) << "an acknowledged event stays quiet";
    events.put(page("e2", now.addSecs(-60)));
    EXPECT_TRUE(strip.shown()[1]);
    emit strip.freeze_requested();
    EXPECT_EQ(freezes, 1);
    EXPECT_EQ(marks.last()->id, QStringLiteral("e2")) << "Freeze acknowledges the event whatever follows";
}
