/*
 * Tests the shared helpers themselves: the temporary user folder, the fake clock, the event-loop
 * wait, the widget renderer and the data reader. The tests are independent of one another; the one
 * that changes the process environment puts back what it found.
 */
#include "support/event_pump.h"
#include "support/fake_clock.h"
#include "support/temp_user_folder.h"
#include "support/test_data.h"
#include "support/widget_render.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>

using namespace qv::testkit;

TEST(TempUserFolder, PointsTheOverrideAtItselfAndRestoresTheOldValue)
{
    const char* name = TempUserFolder::ENV_NAME;
    // The value from outside the test is kept here because the loop below overwrites the variable
    // in both rounds.
    const std::optional<QByteArray> before =
        qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;

    // One round starts with the variable unset and one with it set, which covers both branches of
    // the destructor.
    for (const std::optional<QByteArray>& outer :
         {std::optional<QByteArray>(), std::optional<QByteArray>("/elsewhere")}) {
        SCOPED_TRACE(outer.value_or("<unset>").toStdString());
        if (outer)
            qputenv(name, *outer);
        else
            qunsetenv(name);
        QString path;
        {
            TempUserFolder folder;
            path = folder.path();
            EXPECT_EQ(qEnvironmentVariable(name), path);
            EXPECT_TRUE(QFileInfo(path).isDir());
            EXPECT_EQ(folder.user_dir(), path + "/qv-term");
            // The folder must still be missing here; the write below is what creates it, together
            // with "state".
            EXPECT_FALSE(QFileInfo::exists(folder.user_dir()));

            ASSERT_TRUE(folder.write("state/a.json", "{}"));
            EXPECT_EQ(folder.read("state/a.json"), "{}");
            EXPECT_TRUE(folder.exists("state/a.json"));
            EXPECT_FALSE(folder.exists("state/b.json"));
        }
        // The inner scope has ended, so the folder is gone from disk and the variable must be back
        // to the outer state.
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(qEnvironmentVariableIsSet(name), outer.has_value());
        if (outer) {
            EXPECT_EQ(qgetenv(name), *outer);
        }
    }

    if (before)
        qputenv(name, *before);
    else
        qunsetenv(name);
}

TEST(FakeClock, WallClockMayJumpWhileMonotonicOnlyAdvances)
{
    FakeClock clock;
    const auto wall = clock.wall();
    const auto monotonic = clock.monotonic();
    EXPECT_EQ(wall(), FakeClock::START_WALL_MS);
    const qint64 start = monotonic();

    clock.advance(1500);
    EXPECT_EQ(wall(), FakeClock::START_WALL_MS + 1500);
    EXPECT_EQ(monotonic(), start + 1500);

    // Setting the wall clock back to 1000 leaves the monotonic reading at start + 1500, so
    // measured intervals survive a clock jump.
    clock.set(1'000);
    EXPECT_EQ(clock.now_ms(), 1'000);
    EXPECT_EQ(clock.monotonic_ms(), start + 1500);
}

TEST(EventPump, WaitUntilRunsTimersAndDeferredDeletes)
{
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    EXPECT_TRUE(wait_until([&] { return fired; }, 2000));

    // QPointer turns null when its object is destroyed, which shows that the wait handled the
    // deferred delete.
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    EXPECT_TRUE(wait_until([&] { return doomed.isNull(); }, 1000));

    QElapsedTimer clock;
    clock.start();
    // A condition that stays false must use up the whole 100 ms; the upper bound leaves room for a
    // slow machine.
    EXPECT_FALSE(wait_until([] { return false; }, 100));
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST(WidgetRender, PaintsANeverShownWidgetWithItsLaidOutChildren)
{
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    parent.setPalette(red);
    auto* layout = new QHBoxLayout(&parent);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* child = new QWidget;
    child->setAutoFillBackground(true);
    QPalette blue;
    blue.setColor(QPalette::Window, Qt::blue);
    child->setPalette(blue);
    child->setFixedSize(30, 20);
    layout->addWidget(child);
    // With margins of 10 the 30x20 child exactly fills the inside of 50x40: x from 10 to 39 and y
    // from 10 to 29. So (25, 20) is blue, while (2, 2) and (48, 38) lie in the red margin.
    parent.resize(50, 40);

    const QImage image = render(parent);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(image.size(), QSize(50, 40));
    EXPECT_EQ(pixel_at(image, 2, 2), QColor(Qt::red));
    EXPECT_EQ(pixel_at(image, QPoint(25, 20)), QColor(Qt::blue));
    EXPECT_EQ(pixel_at(parent, QPoint(48, 38)), QColor(Qt::red));
}

TEST(TestData, ReadsFromTheDataFolderAndFailsLoudlyOnAMissingFile)
{
    EXPECT_EQ(read_data("testkit_sample.txt"), "sample data for the test kit\n");
    // The macro wants exactly one failure, the one from read_data. Were the array not empty, the
    // inner EXPECT_TRUE would add a second and fail the test.
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(read_data("no_such_file.bin").isEmpty()), "cannot read test data");
}
