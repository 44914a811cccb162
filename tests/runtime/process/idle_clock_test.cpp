/*
 * Checks the two sources of idle time: the system's figure when there is one, otherwise the time
 * since the program last received input.
 */
#include "qv_term_desktop/runtime/process/idle_clock.h"

#include "qv_term_desktop/platform/idle_time.h"

#include "support/event_pump.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

using namespace qv;
using namespace qv::process;

TEST(IdleClock, WithoutSystemIdleTimeAnyInputToTheProgramCountsAsActivity)
{
    qv::process::IdleClock clock([] { return std::optional<std::uint64_t>(); });
    testkit::pump(60);
    // The margin below the 60 ms pump allows for coarse timers.
    EXPECT_GE(clock.idle_ms(), 50u);
    QWidget target;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // sendEvent delivers at once, so the clock has seen the key before the next line reads it.
    QApplication::sendEvent(&target, &key);
    EXPECT_LT(clock.idle_ms(), 50u);
}

TEST(IdleClock, TheSystemsIdleTimeWinsWhereItIsKnown)
{
    qv::process::IdleClock clock([] { return std::optional<std::uint64_t>(123456); });
    QWidget target;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(&target, &key);
    EXPECT_EQ(clock.idle_ms(), 123456u);
}

TEST(SystemIdleTime, IsUnknownWithoutADisplay)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "a display is present";
    }
    EXPECT_EQ(platform::system_idle_ms(), std::nullopt);
}
