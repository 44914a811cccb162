/*
 * Tests tasks that are started and then left to themselves: how long they live, what ends them and
 * where their errors go. Such a task runs at once up to its first wait and continues from the
 * event loop, while a shared trace records how far it came. An owner that goes away cancels the
 * task, but the task ends later in the loop and not during the owner's destruction. Errors that
 * leave a task go to the crash log, and a cancellation does not. The last two tests cover the
 * depth counter and ambient token behind this.
 */
#include "support/async_fixture.h"

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/log/logger.h"

#include <QDialog>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv::async {
namespace {

using namespace std::chrono_literals;
using test::pump_for;
using test::pump_until;

// What a spawned task did; shared with the test, never reached through the owner.
struct Trace {
    bool reached_wait = false;
    // Set just after the wait, so it may become true only when the wait ended normally.
    bool went_on = false;
    bool cancelled = false;
    bool ended = false;
};

struct EndMark {
    std::shared_ptr<Trace> trace;
    // Runs when the coroutine's local objects are destroyed, by a normal end or by an exception,
    // so the flag marks every way out.
    ~EndMark() { trace->ended = true; }
};

// Puts the sleep one task deeper and passes no token, so the owner's cancellation has to come
// through the ambient one.
Task<> nested_sleep()
{
    co_await sleep(1h);
}

struct OwnerCase {
    const char* name;
    // The wait the task is in when its owner goes; `owner` is the task's owner widget.
    std::function<Task<>(QWidget* owner)> wait;
    // Runs just before the owner is deleted.
    std::function<void()> before_delete = [] {};
};

TEST(Spawn, OwnerDestroyedBeforeTheResultNeverLetsTheTaskGoOn)
{
    test::SilentTcpServer tcp;
    auto event = std::make_shared<Event>();
    const std::vector<OwnerCase> cases = {
        {"reply of the owner's network manager",
         [&tcp](QWidget* owner) -> Task<> {
             // A child of the owner: deleting the owner also destroys the manager and the reply
             // being waited on. The task may then see two reasons to end and must still end only
             // once.
             auto* network = new QNetworkAccessManager(owner);
             co_await wait_reply(network->get(QNetworkRequest(tcp.url(QStringLiteral("http")))));
         }},
        {"sleep", [](QWidget*) -> Task<> { co_await sleep(1h); }},
        {"nested task", [](QWidget*) -> Task<> { co_await nested_sleep(); }},
        {"dialog child of the owner",
         [](QWidget* owner) -> Task<> {
             auto* dialog = new QDialog(owner);
             dialog->open();
             co_await await_dialog(dialog);
         }},
        // The result is already on its way to the task when the owner goes: it must be dropped.
        {"result arrived, not yet delivered", [event](QWidget*) -> Task<> { co_await event->wait(); },
         [event] { event->set(); }},
    };
    // One capture spans all cases and is checked after the loop.
    test::LogCapture crash(qv::log::get(qv::log::CRASH));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* owner = new QWidget;
        auto trace = std::make_shared<Trace>();
        // A copy goes into the factory, so the closure of the inner coroutine lives as long as the
        // spawned task.
        auto wait = c.wait;
        spawn(owner, [owner, trace, wait]() -> Task<> {
            // Declared first, so it is destroyed last among the body's locals.
            EndMark mark{trace};
            trace->reached_wait = true;
            try {
                co_await wait(owner);
            } catch (const Cancelled&) {
                trace->cancelled = true;
                // Rethrown so that the cancellation leaves the task, which is what the empty crash
                // log at the end is about.
                throw;
            }
            trace->went_on = true;
        });
        // Checked without pumping: the spawned task has already run to its first wait when the
        // call returns.
        ASSERT_TRUE(trace->reached_wait);
        pump_for(20ms);
        ASSERT_FALSE(trace->ended);

        // In the last case this sets the event but runs no loop, so the waiting task is due to
        // resume and has not done so when the owner is deleted.
        c.before_delete();
        delete owner;
        // Code run at this moment could use an owner that is half destroyed.
        EXPECT_FALSE(trace->ended) << "nothing of the task runs inside the owner's destructor";
        ASSERT_TRUE(pump_until([&] { return trace->ended; }, 2s));
        EXPECT_TRUE(trace->cancelled);
        EXPECT_FALSE(trace->went_on);
    }
    EXPECT_TRUE(crash.at(spdlog::level::critical).empty()) << "a cancelled task is not a fault";
}

Task<int> answer_later(CancelToken token, std::shared_ptr<Trace> trace)
{
    EndMark mark{trace};
    try {
        co_await sleep(1h, token);
    } catch (const Cancelled&) {
        trace->cancelled = true;
        throw;
    }
    trace->went_on = true;
    co_return 42;
}

TEST(Spawn, RunningTaskFollowsItsOwnerThroughAnExplicitToken)
{
    auto owner = std::make_unique<QObject>();
    auto trace = std::make_shared<Trace>();
    // The task is made before the spawn call gets it, so it takes the owner's token as an
    // argument.
    spawn(owner.get(), answer_later(cancel_on_destroy(owner.get()), trace));
    pump_for(10ms);
    owner.reset();
    ASSERT_TRUE(pump_until([&] { return trace->ended; }, 2s));
    EXPECT_TRUE(trace->cancelled);
    EXPECT_FALSE(trace->went_on);
}

TEST(Spawn, KeepsTheTaskAndTheFactoryCapturesUntilTheTaskEnds)
{
    auto trace = std::make_shared<Trace>();
    std::weak_ptr<Trace> watch = trace;
    auto gate = std::make_shared<Event>();
    // The trace is moved into the lambda, so the weak pointer outside expires exactly when the
    // lambda's captures are freed.
    spawn(nullptr, [trace = std::move(trace), gate]() -> Task<> {
        co_await gate->wait();
        trace->went_on = true;
    });
    pump_for(10ms);
    EXPECT_FALSE(watch.expired()) << "the captures of the lambda coroutine must outlive the spawn call";
    gate->set();
    ASSERT_TRUE(pump_until([&] { return watch.expired(); }, 2s)) << "the finished task is freed";
}

Task<> throws_at_once()
{
    throw std::runtime_error("at once");
    // Never reached, but it makes the function a coroutine. Without it the exception would leave
    // the call itself instead of ending up in the task.
    co_return;
}

Task<> throws_after_wait()
{
    co_await sleep(1ms);
    throw std::runtime_error("after a wait");
}

Task<int> throws_unknown()
{
    co_await sleep(1ms);
    // An int has no message to read, so the log can only give a general text.
    throw 42;
}

Task<> ends_cancelled()
{
    CancelSource source;
    // The token is cancelled before the sleep begins, so the hour never starts.
    source.cancel();
    co_await sleep(1h, source.token());
}

TEST(Spawn, EscapedExceptionsGoToTheCrashLogAndTheLoopGoesOn)
{
    struct Escape {
        const char* name;
        std::function<void()> start;
        const char* logged;  // the critical text must contain this; nullptr: nothing critical
    };
    const std::vector<Escape> cases = {
        {"before the first wait", [] { spawn(nullptr, throws_at_once()); }, "at once"},
        {"after a wait", [] { spawn(nullptr, throws_after_wait()); }, "after a wait"},
        {"factory that throws itself", [] { spawn(nullptr, []() -> Task<> { throw std::logic_error("factory"); }); },
         "factory"},
        {"not a std::exception", [] { spawn(nullptr, throws_unknown()); }, "unknown exception"},
        // The owner is gone before the task fails: the log still names its class.
        {"owner's class is named",
         [] {
             QWidget owner;
             spawn(&owner, throws_after_wait());
         },
         "QWidget"},
        {"cancelled", [] { spawn(nullptr, ends_cancelled()); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case keeps the count below at one line per escape.
        test::LogCapture crash(qv::log::get(qv::log::CRASH));
        c.start();
        // Long enough for the 1 ms sleeps in the helpers to end and their errors to be logged.
        pump_for(50ms);
        const auto logged = crash.at(spdlog::level::critical);
        if (c.logged == nullptr) {
            EXPECT_TRUE(logged.empty());
            continue;
        }
        // Exactly one entry: an error must be neither lost nor reported twice.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged.front().find(c.logged), std::string::npos) << logged.front();
    }
}

TEST(InTask, DepthFollowsTheTaskAcrossItsWaits)
{
    EXPECT_FALSE(in_task());
    // Filled by the task through a reference. The test waits for the done flag before it compares
    // the list.
    std::vector<std::pair<std::string, bool>> seen;
    bool done = false;
    auto event = std::make_shared<Event>();
    spawn(nullptr, [&seen, &done, event]() -> Task<> {
        seen.emplace_back("first stretch", in_task());
        co_await sleep(1ms);
        seen.emplace_back("after sleep", in_task());
        co_await event->wait();
        seen.emplace_back("after event", in_task());
        // Asked on a pool thread, where the answer is no: being in a task belongs to the thread
        // that runs it.
        auto work = [] { return in_task(); };
        const bool on_worker = co_await run_on_worker(work);
        seen.emplace_back("on the worker", on_worker);
        seen.emplace_back("after worker", in_task());
        done = true;
    });
    EXPECT_FALSE(in_task()) << "spawn returns outside the task";
    pump_for(20ms);
    // The task is waiting for the event here. Were the depth still raised, unrelated code run by
    // the loop would appear to be inside the task.
    EXPECT_FALSE(in_task()) << "a suspended task leaves the depth";
    event->set();
    ASSERT_TRUE(pump_until([&] { return done; }));
    EXPECT_FALSE(in_task());

    const std::vector<std::pair<std::string, bool>> expected = {{"first stretch", true},
                                                                {"after sleep", true},
                                                                {"after event", true},
                                                                {"on the worker", false},
                                                                {"after worker", true}};
    EXPECT_EQ(seen, expected);
}

TEST(InTask, ScopesNestAndRestoreTheAmbientToken)
{
    CancelSource outer;
    CancelSource inner;
    EXPECT_EQ(task_depth(), 0);
    {
        TaskScope first(outer.token());
        EXPECT_EQ(task_depth(), 1);
        {
            TaskScope second(inner.token());
            // Given no token, this scope raises the depth from 2 to 3 and leaves the inner token
            // in force.
            TaskScope third;
            EXPECT_EQ(task_depth(), 3);
            inner.cancel();
            EXPECT_THROW(throw_if_cancelled(), Cancelled) << "a plain scope keeps the ambient token";
        }
        // Both inner scopes have closed, so the depth falls from 3 to 1.
        EXPECT_EQ(task_depth(), 1);
        EXPECT_NO_THROW(throw_if_cancelled()) << "the outer token is back";
        EXPECT_TRUE(in_task());
    }
    EXPECT_FALSE(in_task());
    // With no scope left, the ambient token is one that cannot be cancelled, as it is outside of
    // any task.
    EXPECT_FALSE(current_token().can_be_cancelled());
}

}  // namespace
}  // namespace qv::async
