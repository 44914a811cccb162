#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/process/loop_watch.h"

#include "support/async_fixture.h"
#include "support/testkit.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using namespace qv::process;
using qv::async::test::LogCapture;

// A watch on fake clocks whose stack source hands out scripted places. The test drives the
// heartbeats and checks itself, so every run sees the same times.
class Stall : public ::testing::Test {
protected:
    Stall()
    {
        Options options;
        options.clock = [this] { return now; };
        options.cpu_clock = [this] { return cpu; };
        options.stack_source = [this](qv::platform::ThreadId) {
            ++samples_taken;
            if (during_sample) {
                during_sample();
            }
            const QString place = places.isEmpty() ? QStringLiteral("  here") : places.value(samples_taken - 1);
            return place.isEmpty() ? places.last() : place;
        };
        options.thread = 1;
        watch = std::make_unique<LoopWatch>(std::move(options));
    }

    // The GUI thread stands `seconds` while the checker runs every CHECK_S; the process keeps
    // using CPU (it is busy, not suspended). Then the loop turns again.
    void stand(double seconds)
    {
        const double end = now + seconds;
        while (now + CHECK_S <= end + 1e-9) {
            now += CHECK_S;
            cpu += CHECK_S;
            watch->check();
        }
        now = end;
        watch->beat();
    }

    // The loop turns normally for `seconds`: no checks are simulated, but the process keeps
    // using CPU, so the next check sees no suspension.
    void run_normally(double seconds)
    {
        now += seconds;
        cpu += seconds;
        watch->beat();
    }

    std::vector<std::string> warnings() const { return log.at(spdlog::level::warn); }

    double now = 100.0;
    double cpu = 5.0;
    int samples_taken = 0;
    QStringList places;
    std::function<void()> during_sample;
    std::unique_ptr<LoopWatch> watch;
    LogCapture log{qv::log::get("qv_term_desktop.loop_watch")};
};

TEST_F(Stall, AShortStallIsNeitherSampledNorReported)
{
    stand(0.2);
    EXPECT_EQ(samples_taken, 0);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(Stall, ALongStallIsSampledAtMostEightTimesAndReportedOnce)
{
    places = {QStringLiteral("  a.cpp:1 in outer\n  a.cpp:9 in inner")};
    stand(3.0);
    EXPECT_EQ(samples_taken, MAX_SAMPLES);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], "Главный поток простоял 3.00 с; стоял здесь в 8 из 8 замеров:\n"
                             "  a.cpp:1 in outer\n  a.cpp:9 in inner");
    stand(0.1);  // ordinary heartbeats after it report nothing
    EXPECT_EQ(warnings().size(), 1u);
}

TEST_F(Stall, TheMostFrequentPlaceWinsAndTiesGoToTheFirstSampled)
{
    const struct {
        QStringList places;
        const char* expected;
    } cases[] = {
        {{"  B", "  A", "  A", "  B", "  A", "  A", "  B", "  A"}, "в 5 из 8 замеров:\n  A"},
        {{"  B", "  A", "  A", "  B", "  A", "  B", "  B", "  A"}, "в 4 из 8 замеров:\n  B"},
    };
    for (const auto& c : cases) {
        places = c.places;
        samples_taken = 0;
        run_normally(1000);  // well past the quiet window of the previous case
        stand(3.0);
        ASSERT_FALSE(warnings().empty());
        EXPECT_NE(warnings().back().find(c.expected), std::string::npos) << warnings().back();
    }
}

TEST_F(Stall, SamplesTakenAfterTheLoopResumedAreDroppedSoNothingIsReported)
{
    during_sample = [this] { watch->beat(); };  // the loop turns while the stack is read
    stand(2.0);
    EXPECT_GT(samples_taken, 0);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(Stall, TheSamePlaceSoonAgainGetsTheShortMessageThenTheFullOneAfterAMinute)
{
    stand(1.0);
    run_normally(29.0);
    stand(1.0);  // ...and 30 s after the first report the same place stalls again
    ASSERT_EQ(warnings().size(), 2u);
    EXPECT_EQ(warnings()[1], "Главный поток простоял 1.00 с там же, где в прошлый раз");
    run_normally(90.0);
    stand(1.0);
    ASSERT_EQ(warnings().size(), 3u);
    EXPECT_NE(warnings()[2].find("замеров:\n  here"), std::string::npos) << warnings()[2];
}

TEST_F(Stall, ASuspendedMachineIsNotAStall)
{
    // The computer sleeps for 30 s: one late check, almost no CPU used meanwhile.
    now += 30.0;
    cpu += 0.01;
    watch->check();
    now += CHECK_S;
    watch->beat();
    EXPECT_EQ(samples_taken, 0);
    EXPECT_TRUE(warnings().empty());
}

TEST(LoopWatchChecker, AFailingCheckEndsTheCheckerButNotTheProcess)
{
    LogCapture log(qv::log::get("qv_term_desktop.loop_watch"));
    std::atomic<double> now{0.0};
    std::atomic<int> calls{0};
    Options options;
    options.clock = [&] { return now.load(); };
    options.cpu_clock = [&] { return now.load(); };
    options.stack_source = [&](qv::platform::ThreadId) -> QString {
        ++calls;
        throw std::runtime_error("stack source broke");
    };
    LoopWatch watch(std::move(options));
    now = 10.0;  // a stall from the first check on
    watch.start();
    watch.start();  // a second start does nothing
    ASSERT_TRUE(qv::testkit::wait_until([&] { return calls.load() == 1; }, 2000));
    for (int i = 0; i < 6; ++i) {
        now = now.load() + 1.0;
        QThread::msleep(60);
    }
    EXPECT_EQ(calls.load(), 1);
    const auto errors = log.at(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("stack source broke"), std::string::npos);
    watch.beat();  // heartbeats still work
}

TEST(LoopWatchInstall, BeatsOnTheOwnersTimerAndSamplesTheRealMainThread)
{
    // Real threads on a real clock: on a heavily loaded machine the checker itself may be held
    // back for over a second, which it rightly takes for a suspension of the process and drops.
    // A few tries keep that noise out; one clean try shows the behaviour.
    bool found = false;
    for (int attempt = 0; attempt < 3 && !found; ++attempt) {
        QObject owner;
        LogCapture log(qv::log::get("qv_term_desktop.loop_watch"));
        install(&owner);
        qv::testkit::pump(150);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the GUI thread stands
        // A loaded machine may add stalls of its own; the one made here shows this test's body
        // with its file and line, and the sleep it stands in below it. The checker writes the
        // report once it has resolved the samples, a moment after the loop turns again.
        qv::testkit::wait_until([&] {
            for (const auto& warning : log.at(spdlog::level::warn)) {
                const auto body = warning.find("loop_watch_test.cpp:");
                found = found || (warning.rfind("Главный поток простоял", 0) == 0 && body != std::string::npos &&
                                  warning.find("TestBody", body) != std::string::npos &&
                                  warning.find("sleep", body) != std::string::npos);
            }
            return found;
        });
    }
    EXPECT_TRUE(found);
}

TEST(LoopWatchThreadStack, CutsTheWatchedThreadsSectionOutOfADump)
{
    const QString dump = QStringLiteral("Thread 0x00000000000001f4 (most recent call first):\n"
                                        "  File \"other.cpp\", line 3 in other\n"
                                        "\n"
                                        "Current thread 0x2a (most recent call first):\n"
                                        "  File \"inner.cpp\", line 20 in inner   \n"
                                        "  <frame without source>  \n"
                                        "  File \"outer.cpp\", line 10 in outer\n"
                                        "Thread 0x2b (most recent call first):\n"
                                        "  File \"next.cpp\", line 1 in next\n");
    EXPECT_EQ(thread_stack(dump, 0x2a), "  outer.cpp:10 in outer\n  <frame without source>\n  inner.cpp:20 in inner");
    EXPECT_EQ(thread_stack(dump, 0x1f4), "  other.cpp:3 in other");
    const QString unavailable = QStringLiteral("  Стек главного потока недоступен");
    EXPECT_EQ(thread_stack(dump, 0x99), unavailable);
    EXPECT_EQ(thread_stack(QStringLiteral("Thread 0x7 (most recent call first):\n  no frames here\n"), 7), unavailable);
    EXPECT_EQ(thread_stack({}, 7), unavailable);
}

TEST(LoopWatchThreadStack, KeepsTheFourteenInnermostFrames)
{
    QString dump = QStringLiteral("Thread 0x5 (most recent call first):\n");
    for (int i = 0; i < 20; ++i) {
        dump += QStringLiteral("  File \"f.cpp\", line %1 in f%1\n").arg(i);
    }
    const QStringList lines = thread_stack(dump, 5).split(u'\n');
    ASSERT_EQ(lines.size(), STACK_DEPTH);
    EXPECT_EQ(lines.first(), "  f.cpp:13 in f13");
    EXPECT_EQ(lines.last(), "  f.cpp:0 in f0");
}

}  // namespace
