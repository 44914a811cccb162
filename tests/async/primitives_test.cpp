/*
 * Tests the single building blocks of the async layer: time limits, events, dialogs, signals and
 * work on other threads. Small helper tasks give a value or an error after a chosen delay, and a
 * record collects how each task ended: its value, its exception, or a failure text that is empty
 * on success. Tests either run the loop until the task is done, or collect the outcome, trigger
 * something and then pump. Delays are picked far apart, so that the order of events does not hang
 * on exact timing.
 */
#include "support/async_fixture.h"

#include "qv_term_desktop/async/async.h"

#include <QDialog>
#include <QLineEdit>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace qv::async {
namespace {

using namespace std::chrono_literals;
using test::pump_for;
using test::pump_until;
using test::run_until_done;

Task<int> value_after(std::chrono::milliseconds delay, int value)
{
    co_await sleep(delay);
    co_return value;
}

// Has no wait inside, so it is finished as soon as it has run. That gives the case where the work
// is done before a limit could apply.
Task<int> ready(int value)
{
    co_return value;
}

// The wait comes first, so the error appears later from the event loop and not while the task is
// being made.
Task<int> fails_after(std::chrono::milliseconds delay)
{
    co_await sleep(delay);
    throw std::runtime_error("inner failed");
}

TEST(WithTimeout, GivesTheValueTheErrorOrTimeout)
{
    struct Case {
        const char* name;
        std::function<Task<int>()> run;
        // Empty for the cases that must fail; then only the failure text is compared.
        std::optional<int> value;
        std::string failure;
    };
    // Two forms are covered: a task that is already running, and a factory that makes the task.
    // The difference matters once the limit passes, as the next test shows. With a limit of 0 ms,
    // finished work still gives its value 3.
    const std::vector<Case> cases = {
        {"work ends first", [] { return with_timeout(value_after(5ms, 7), 2s); }, 7, ""},
        // Left running after the time-out (see below); it ends soon so nothing outlives the test.
        {"limit passes first", [] { return with_timeout(value_after(150ms, 7), 30ms); }, std::nullopt, "Timeout"},
        {"work fails first", [] { return with_timeout(fails_after(5ms), 2s); }, std::nullopt, "inner failed"},
        {"already finished work", [] { return with_timeout(ready(3), 0ms); }, 3, ""},
        {"factory, work ends first",
         [] {
             // A factory may accept a token, as here, or take no arguments, as in the last case.
             return with_timeout(
                 [](CancelToken token) -> Task<int> {
                     co_await sleep(5ms, token);
                     co_return 9;
                 },
                 2s);
         },
         9, ""},
        {"factory, limit passes first",
         [] { return with_timeout([]() -> Task<int> { co_return co_await value_after(1h, 1); }, 30ms); }, std::nullopt,
         "Timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = run_until_done(c.run(), 2s);
        ASSERT_TRUE(out->done);
        EXPECT_EQ(out->failure(), c.failure);
        if (c.value) {
            ASSERT_TRUE(out->value.has_value());
            EXPECT_EQ(*out->value, *c.value);
        }
    }
    // The 150 ms task was started before this line, so 200 ms more is enough for it to end,
    // whatever time the later cases took.
    pump_for(200ms);
}

struct InnerTrace {
    bool cancelled = false;
    bool finished = false;
};

// The sleep gets no token, so a cancel can reach it only through the ambient one that the
// surrounding task set up.
Task<> traced_sleep(std::chrono::milliseconds span, std::shared_ptr<InnerTrace> trace)
{
    try {
        co_await sleep(span);
    } catch (const Cancelled&) {
        trace->cancelled = true;
        // Passed on after being noted, so that the code awaiting this task sees the cancellation
        // as well.
        throw;
    }
    trace->finished = true;
}

TEST(WithTimeout, FactoryWorkIsCancelledButARunningTaskGoesOn)
{
    auto from_factory = std::make_shared<InnerTrace>();
    auto factory = [from_factory] { return traced_sleep(1h, from_factory); };
    auto out = run_until_done(with_timeout(std::move(factory), 20ms));
    EXPECT_EQ(out->failure(), "Timeout");
    // The caller learns of the time-out first. The inner task resumes from the loop, so the flag
    // may come a little later and needs pumping.
    ASSERT_TRUE(pump_until([&] { return from_factory->cancelled; }, 1s)) << "the work's own wait ends";

    auto running = std::make_shared<InnerTrace>();
    // Calling the helper here starts the 60 ms sleep before the limit is applied. At 10 ms the
    // caller gives up, and about 50 ms later the task ends by itself.
    out = run_until_done(with_timeout(traced_sleep(60ms, running), 10ms));
    EXPECT_EQ(out->failure(), "Timeout");
    EXPECT_FALSE(running->finished);
    ASSERT_TRUE(pump_until([&] { return running->finished; }, 2s)) << "an already running task is left to end";
    EXPECT_FALSE(running->cancelled);
}

TEST(WithTimeout, CancelledCallerCancelsTheWork)
{
    CancelSource caller;
    auto inner = std::make_shared<InnerTrace>();
    auto out = std::make_shared<test::Finished<void>>();
    {
        // Makes the caller's token the ambient one while the timed work starts. The block closes
        // before the cancel, so the work must have picked up the token at its start.
        TaskScope scope(caller.token());
        auto factory = [inner] { return traced_sleep(1h, inner); };
        test::collect(with_timeout(std::move(factory), 1h), out);
    }
    pump_for(10ms);
    caller.cancel();
    // Both sides have to end: the outer wait for the caller and the sleep inside the work. With
    // both set to an hour, only the cancel can do it.
    ASSERT_TRUE(pump_until([&] { return out->done && inner->cancelled; }, 2s));
    EXPECT_EQ(out->failure(), "Cancelled");
}

TEST(Event, ResumesEveryWaiterOnceSet)
{
    Event event;
    std::vector<std::shared_ptr<test::Finished<void>>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_shared<test::Finished<void>>());
        test::collect(event.wait(), waiters.back());
    }
    pump_for(10ms);
    for (const auto& waiter : waiters) {
        EXPECT_FALSE(waiter->done);
    }
    EXPECT_FALSE(event.is_set());

    event.set();
    // Setting twice must neither resume a waiter again nor fail.
    event.set();
    EXPECT_TRUE(event.is_set());
    ASSERT_TRUE(
        pump_until([&] { return std::all_of(waiters.begin(), waiters.end(), [](const auto& w) { return w->done; }); }));
    for (const auto& waiter : waiters) {
        EXPECT_EQ(waiter->failure(), "");
    }

    auto late = std::make_shared<test::Finished<void>>();
    test::collect(event.wait(), late);
    // Checked with no pumping in between, which is what shows that the wait returned straight
    // away.
    EXPECT_TRUE(late->done) << "waiting on a set event does not suspend";
}

TEST(Event, DestroyedEventEndsPendingWaits)
{
    auto event = std::make_unique<Event>();
    auto waiter = std::make_shared<test::Finished<void>>();
    test::collect(event->wait(), waiter);
    // Freed while a task is still waiting on it; the waiter must end as cancelled and not hang.
    event.reset();
    ASSERT_TRUE(pump_until([&] { return waiter->done; }));
    EXPECT_EQ(waiter->failure(), "Cancelled");
}

TEST(AwaitDialog, SettlesOnceWithTheCodeOrRejected)
{
    struct Case {
        const char* name;
        // Takes the pointer by reference so that the case which deletes the dialog can also clear
        // it.
        std::function<void(QDialog*&)> end;
        int code;
    };
    const std::vector<Case> cases = {
        {"accepted", [](QDialog*& d) { d->accept(); }, QDialog::Accepted},
        {"rejected", [](QDialog*& d) { d->reject(); }, QDialog::Rejected},
        {"own code, then closed again",
         [](QDialog*& d) {
             // The first code settles the wait, so 5 is the result and the 7 that follows is
             // ignored.
             d->done(5);
             d->done(7);
         },
         5},
        {"destroyed", [](QDialog*& d) { delete std::exchange(d, nullptr); }, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog* dialog = new QDialog;
        dialog->open();
        auto out = std::make_shared<test::Finished<int>>();
        test::collect(await_dialog(dialog), out);
        pump_for(10ms);
        ASSERT_FALSE(out->done);
        c.end(dialog);
        ASSERT_TRUE(pump_until([&] { return out->done; }));
        ASSERT_TRUE(out->value.has_value()) << out->failure();
        EXPECT_EQ(*out->value, c.code);
        // Does nothing in the "destroyed" case, where the pointer was set to null. Without that,
        // the dialog would be deleted twice.
        delete dialog;
    }
    // No dialog counts as a rejected one, so callers need no separate path for null.
    const auto out = run_until_done(await_dialog(nullptr));
    ASSERT_TRUE(out->value.has_value());
    EXPECT_EQ(*out->value, QDialog::Rejected);
}

TEST(WaitSignal, GivesTheArgumentsOfTheNextEmission)
{
    QLineEdit line;
    // Done before the waits start, so this change is not counted. It leaves the cursor at position
    // 3, the end of "abc".
    line.setText(QStringLiteral("abc"));
    QDialog dialog;
    auto none = std::make_shared<test::Finished<void>>();
    auto one = std::make_shared<test::Finished<QString>>();
    // The result follows the signal's arguments: none gives nothing, one gives the value itself,
    // and two give a tuple.
    auto two = std::make_shared<test::Finished<std::tuple<int, int>>>();
    test::collect(wait_signal(&dialog, &QDialog::accepted), none);
    test::collect(wait_signal(&line, &QLineEdit::textChanged), one);
    test::collect(wait_signal(&line, &QLineEdit::cursorPositionChanged), two);

    line.setCursorPosition(1);
    line.setText(QStringLiteral("later"));
    line.setText(QStringLiteral("again"));
    dialog.accept();
    ASSERT_TRUE(pump_until([&] { return none->done && one->done && two->done; }));
    EXPECT_EQ(none->failure(), "");
    EXPECT_EQ(one->value, QStringLiteral("later")) << "only the first emission counts";
    // The old and the new position of the first move: from 3, the end of "abc", to 1. Later text
    // changes do not alter the stored pair.
    EXPECT_EQ(two->value, std::make_tuple(3, 1));
}

// Carries a number besides the text, so the test can tell that the original type came back and not
// just a message.
struct WorkError : std::runtime_error {
    explicit WorkError(int code) : std::runtime_error("work failed"), code(code) {}
    int code;
};

TEST(RunOnWorker, ValueOnTheWorkerAndTheSameExceptionBack)
{
    // Taken on the test's thread; the work compares it with the thread it finds itself on.
    QThread* gui = QThread::currentThread();
    auto on_which = [gui] { return QThread::currentThread() != gui; };
    auto elsewhere = run_until_done(run_on_worker(on_which));
    ASSERT_TRUE(elsewhere->value.has_value());
    EXPECT_TRUE(*elsewhere->value) << "the work runs on another thread";

    auto make_owned = [] { return std::make_unique<int>(11); };
    auto owned = run_until_done(run_on_worker(make_owned));
    ASSERT_TRUE(owned->value.has_value());
    EXPECT_EQ(**owned->value, 11) << "move-only values come back";

    // Captured by reference, which holds because the loop below runs until the work is done before
    // the variable goes out of scope.
    bool ran = false;
    auto side_effect = [&ran] { ran = true; };
    auto nothing = run_until_done(run_on_worker(side_effect));
    EXPECT_TRUE(nothing->done);
    EXPECT_TRUE(ran);

    auto failing = []() -> int { throw WorkError(17); };
    auto failed = run_until_done(run_on_worker(failing));
    // Rethrowing a null exception pointer is undefined, so the test stops here when no error was
    // stored.
    ASSERT_TRUE(failed->error);
    try {
        std::rethrow_exception(failed->error);
    } catch (const WorkError& error) {
        EXPECT_EQ(error.code, 17);
    } catch (...) {
        ADD_FAILURE() << "the worker's exception came back as another type";
    }
}

}  // namespace
}  // namespace qv::async
