/*
 * Drives a Resource<int> through loading, retrying, pushed values and closing, with time and
 * replies under the test's control. The fixture hands each resource a clock the test moves, timers
 * the test fires and a flag telling whether the loop runs, while its fetch is a coroutine that
 * pops scripted answers from a shared Service. A test queues an answer first, then calls refresh
 * or fires a timer, and reads the outcome from status, value, error and the number of listener
 * calls. Unless the service holds, a load ends within the call that starts it, so results are
 * checked right after. The last test uses the real event loop instead.
 */
#include "qv_term_desktop/runtime/state/remote_values.h"

#include "support/manual_timers.h"
#include "support/testkit.h"

#include <gtest/gtest.h>

#include <QObject>

#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace qv::state;
using qv::api::ApiError;
using qv::async::Task;
using qv::resources_test::ManualTimers;

namespace {

// The fake clock and delay_ms count milliseconds, while fresh_s and retry_s are in seconds, so a
// fresh_s of 10 is compared with 10 * S.
constexpr qint64 S = 1000;

// The service behind a resource: answers from a script, optionally held until released.
struct Service {
    // One of the two fields is set. serve looks at failure first and dereferences value only when
    // failure is null.
    struct Answer {
        std::optional<int> value;
        std::exception_ptr failure;
    };
    std::deque<Answer> script;
    int calls = 0;
    // Read once, when a load starts: changing it later neither holds nor frees a load already
    // under way.
    bool hold = false;
    // Each held load puts a new event here, so release() opens the gate of the newest one. It
    // stays null until a held load has started, and release() then does nothing.
    std::shared_ptr<qv::async::Event> gate;
    // When set, the held wait does not watch the load's cancellation, as a fetch built on
    // other waits would not.
    bool deaf = false;

    void answer(int value) { script.push_back({value, nullptr}); }
    template <class E>
    void fail(E error)
    {
        script.push_back({std::nullopt, std::make_exception_ptr(std::move(error))});
    }
    void release()
    {
        if (gate) {
            gate->set();
        }
    }
};

// The pointer is taken by value so that the coroutine keeps its service alive after the test has
// put another one in the fixture or dropped the resource.
Task<int> serve(std::shared_ptr<Service> service)
{
    ++service->calls;
    if (service->hold) {
        // The local copy keeps this load's own event alive while it waits, even if a later load
        // replaces service->gate.
        auto gate = service->gate = std::make_shared<qv::async::Event>();
        if (service->deaf) {
            // The wait is created under a scope with a fresh token that nobody cancels. The scope
            // ends with the lambda, before the co_await, so the rest of the coroutine still runs
            // under the load's own scope.
            auto waiting = [&gate] {
                qv::async::TaskScope plain{qv::async::CancelToken()};
                return gate->wait();
            }();
            co_await std::move(waiting);
        } else {
            co_await gate->wait();
        }
    }
    // A load the test did not plan for fails here rather than returning a made-up value.
    if (service->script.empty()) {
        throw std::logic_error("no answer scripted");
    }
    // Copied, because pop_front destroys the element. The answer is taken after the gate opens, so
    // a held load gets whatever is first in the script at that moment.
    const Service::Answer answer = service->script.front();
    service->script.pop_front();
    if (answer.failure) {
        std::rethrow_exception(answer.failure);
    }
    co_return *answer.value;
}

class ResourceTest : public ::testing::Test {
protected:
    // The closure reads loop through this at each call, so a resource already made sees later
    // changes of the flag. It also means that no resource may outlive the fixture.
    Options options()
    {
        Options o;
        o.clock = clock.monotonic();
        o.schedule = timers.schedule();
        o.running = [this] { return loop; };
        return o;
    }
    // The fetch captures the service that is current now. A test that wants a new Service must
    // assign it before calling make. The listener adds to the same counter for each resource a
    // test makes.
    std::unique_ptr<Resource<int>> make(Options o)
    {
        auto fetch = [service = service] { return serve(service); };
        auto made = std::make_unique<Resource<int>>(QStringLiteral("test value"), fetch, std::move(o));
        made->subscribe([this] { ++notified; });
        return made;
    }
    std::unique_ptr<Resource<int>> make() { return make(options()); }

    qv::testkit::FakeClock clock;
    ManualTimers timers;
    std::shared_ptr<Service> service = std::make_shared<Service>();
    bool loop = true;
    int notified = 0;
};

// The boundary is exact: at 59 s the value is still fresh and refresh returns an empty handle, at
// 60 s a load starts. The third load runs with no time passed at all, because it is forced.
TEST_F(ResourceTest, LoadsOnFirstRefreshAndStaysFreshForAMinute)
{
    auto r = make();
    EXPECT_EQ(r->status(), Status::loading);
    service->answer(1);
    service->answer(2);
    service->answer(3);

    ASSERT_TRUE(r->refresh());
    EXPECT_EQ(r->status(), Status::ready);
    EXPECT_EQ(r->value(), 1);
    EXPECT_EQ(notified, 1);

    clock.advance(59 * S);
    EXPECT_FALSE(r->refresh());
    EXPECT_EQ(service->calls, 1);
    clock.advance(1 * S);
    EXPECT_TRUE(r->refresh());
    EXPECT_EQ(r->value(), 2);
    // Forced ignores the freshness.
    EXPECT_TRUE(r->refresh(true));
    EXPECT_EQ(r->value(), 3);
    EXPECT_EQ(service->calls, 3);
}

// Even a forced refresh joins the load in progress and returns the same handle, so two loads of
// one resource do not overlap here.
TEST_F(ResourceTest, ARunningLoadIsSharedAndItsHandleTellsTheEnd)
{
    auto r = make();
    service->hold = true;
    service->answer(5);
    const LoadHandle first = r->refresh();
    ASSERT_TRUE(first);
    EXPECT_TRUE(r->busy());
    EXPECT_EQ(r->refresh(true), first);
    EXPECT_EQ(r->refresh(), first);
    EXPECT_EQ(service->calls, 1);

    bool done = false;
    first->on_done([&done] { done = true; });
    service->release();
    // The load may end only after release() has returned, so the test waits for the handle instead
    // of checking at once.
    ASSERT_TRUE(qv::testkit::wait_until([&] { return first->finished(); }));
    EXPECT_TRUE(done);
    EXPECT_FALSE(r->busy());
    EXPECT_EQ(r->value(), 5);
    // A callback added after the end is called immediately. A caller needs no check of finished()
    // first and cannot miss the end.
    bool late = false;
    first->on_done([&late] { late = true; });
    EXPECT_TRUE(late);
}

TEST_F(ResourceTest, FailuresRetryOnTheLadderAndKeepTheLastValue)
{
    auto r = make();
    service->answer(7);
    r->refresh();
    ASSERT_EQ(r->value(), 7);

    // The first four failures climb the steps 5, 15, 30 and 60 s, and the fifth shows that the
    // last step repeats.
    const std::vector<qint64> expected = {5 * S, 15 * S, 30 * S, 60 * S, 60 * S};
    service->fail(ApiError(503, QStringLiteral("busy")));
    r->refresh(true);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto timer = timers.pending();
        ASSERT_TRUE(timer) << "failure " << i;
        EXPECT_EQ(timer->delay_ms, expected[i]) << "failure " << i;
        EXPECT_EQ(r->status(), Status::offline);
        EXPECT_EQ(r->value(), 7);
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->status(), 503);
        EXPECT_EQ(r->error()->detail(), "busy");
        // The last pass leaves its 60 s timer pending with no answer scripted. The success below
        // is delivered by firing that timer.
        if (i + 1 < expected.size()) {
            service->fail(ApiError(503, QStringLiteral("busy")));
            timers.fire_pending();
        }
    }
    // Only the first change of status called the listeners: the same failure again is silent.
    EXPECT_EQ(notified, 2);

    // A success resets the ladder.
    service->answer(8);
    timers.fire_pending();
    EXPECT_EQ(r->status(), Status::ready);
    EXPECT_FALSE(r->error());
    EXPECT_FALSE(timers.pending());
    // Status 0 is an ApiError too and is retried like a 503. The delay is 5 s again, not 60 s,
    // which shows that the success set the count of failures back.
    service->fail(ApiError(0, QStringLiteral("no connection")));
    r->refresh(true);
    ASSERT_TRUE(timers.pending());
    EXPECT_EQ(timers.pending()->delay_ms, 5 * S);
}

// The time of an attempt is recorded whether it succeeds or not. At 30 s the failed one still lies
// within the 60 s of freshness, so callers that refresh often do not hammer a failing service.
TEST_F(ResourceTest, AFailedAttemptAlsoCountsForFreshness)
{
    auto r = make();
    service->fail(ApiError(500, QStringLiteral("oops")));
    r->refresh();
    EXPECT_EQ(r->status(), Status::offline);
    EXPECT_FALSE(r->value());
    clock.advance(30 * S);
    EXPECT_FALSE(r->refresh());
    // The ladder's retry is forced and runs anyway.
    service->answer(1);
    timers.fire_pending();
    EXPECT_EQ(r->status(), Status::ready);
}

TEST_F(ResourceTest, ACustomLadderAndAnEmptyOne)
{
    Options o = options();
    // With no ladder the retry delay falls back to the freshness time, here 10 s. The same 10 s
    // make an unforced refresh due, so the load below starts without the timer being fired.
    o.retry_s = {};
    o.fresh_s = 10;
    auto r = make(std::move(o));
    service->fail(ApiError(500, QString()));
    r->refresh();
    ASSERT_TRUE(timers.pending());
    EXPECT_EQ(timers.pending()->delay_ms, 10 * S);
    clock.advance(10 * S);
    service->answer(1);
    EXPECT_TRUE(r->refresh());
}

// A 404 drops the value, leaves no retry pending and blocks even forced refreshes. The three calls
// are the first answer, the 500 and the 404; nothing is added after an hour.
TEST_F(ResourceTest, NotFoundMakesItMissingForGood)
{
    auto r = make();
    service->answer(4);
    r->refresh();
    service->fail(ApiError(500, QStringLiteral("first")));
    r->refresh(true);
    ASSERT_TRUE(timers.pending());

    service->fail(ApiError(404, QStringLiteral("no route")));
    timers.fire_pending();
    EXPECT_EQ(r->status(), Status::missing);
    EXPECT_FALSE(r->value());
    EXPECT_FALSE(timers.pending());
    // The error of before stays.
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->detail(), "first");

    clock.advance(3600 * S);
    EXPECT_FALSE(r->refresh());
    EXPECT_FALSE(r->refresh(true));
    EXPECT_EQ(service->calls, 3);

    // A pushed value is the way out of missing: it makes the resource ready and clears the error
    // kept from before.
    r->put(9);
    EXPECT_EQ(r->status(), Status::ready);
    EXPECT_EQ(r->value(), 9);
    EXPECT_FALSE(r->error());
}

// An exception that is no ApiError is reported with status 0 and an empty detail, so its own text
// does not reach the user of the resource. It is retried like a service failure.
TEST_F(ResourceTest, AFailureOutsideTheServiceBecomesStatusZero)
{
    auto r = make();
    service->fail(std::runtime_error("reply did not validate"));
    r->refresh();
    EXPECT_EQ(r->status(), Status::offline);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->status(), 0);
    EXPECT_EQ(r->error()->detail(), "");
    EXPECT_TRUE(timers.pending());
}

// Listeners hear of a change, not of a load. The values 3, 3, a pushed 3 and then 4 give two
// calls, and the source of an equal value makes no difference.
TEST_F(ResourceTest, AnEqualValueCallsNoListener)
{
    auto r = make();
    service->answer(3);
    service->answer(3);
    service->answer(4);
    r->refresh();
    r->refresh(true);
    EXPECT_EQ(notified, 1);
    r->put(3);
    EXPECT_EQ(notified, 1);
    r->refresh(true);
    EXPECT_EQ(notified, 2);
}

TEST_F(ResourceTest, NothingStartsBeforeTheLoopRuns)
{
    auto r = make();
    loop = false;
    EXPECT_FALSE(r->refresh());
    EXPECT_FALSE(r->refresh(true));
    EXPECT_EQ(service->calls, 0);
    loop = true;
    service->answer(1);
    // No attempt was recorded, so the first unforced refresh is due at once.
    EXPECT_TRUE(r->refresh());
    EXPECT_EQ(r->value(), 1);
}

// Built directly, because make() always supplies a fetch. With a null fetch refresh is refused and
// the status stays loading rather than turning offline.
TEST_F(ResourceTest, WithoutFetchOnlyPutGivesAValue)
{
    Resource<int> r(QStringLiteral("pushed"), nullptr, options());
    EXPECT_FALSE(r.refresh());
    EXPECT_FALSE(r.refresh(true));
    EXPECT_EQ(r.status(), Status::loading);
    EXPECT_FALSE(r.value());
    r.put(2);
    EXPECT_EQ(r.status(), Status::ready);
    EXPECT_EQ(r.value(), 2);
}

TEST_F(ResourceTest, PutIsFreshAndCancelsTheRetry)
{
    auto r = make();
    service->fail(ApiError(502, QStringLiteral("gateway")));
    r->refresh();
    ASSERT_TRUE(timers.pending());
    // By 61 s the failed attempt no longer counts as fresh, so the refused refresh at the end can
    // only come from the time recorded by put.
    clock.advance(61 * S);
    r->put(6);
    EXPECT_FALSE(timers.pending());
    EXPECT_FALSE(r->error());
    EXPECT_EQ(r->failures(), 0);
    EXPECT_FALSE(r->refresh());
}

// The put lands while the load is held, and whatever the load then brings is dropped: the old
// value does not replace 7, the failure sets no error and no retry, and the 404 does not turn the
// resource missing. The load's handle still finishes and busy goes back to false.
TEST_F(ResourceTest, ALoadStartedBeforePutNeverOverwritesIt)
{
    const struct {
        const char* what;
        std::function<void(Service&)> outcome;
    } cases[] = {
        {"older value", [](Service& s) { s.answer(1); }},
        {"failure", [](Service& s) { s.fail(ApiError(500, QStringLiteral("late"))); }},
        {"not found", [](Service& s) { s.fail(ApiError(404, QString())); }},
    };
    for (const auto& c : cases) {
        service = std::make_shared<Service>();
        service->hold = true;
        c.outcome(*service);
        auto r = make();
        const LoadHandle load = r->refresh();
        ASSERT_TRUE(load);
        r->put(7);
        service->release();
        ASSERT_TRUE(qv::testkit::wait_until([&] { return load->finished(); })) << c.what;
        EXPECT_EQ(r->status(), Status::ready) << c.what;
        EXPECT_EQ(r->value(), 7) << c.what;
        EXPECT_FALSE(r->error()) << c.what;
        EXPECT_FALSE(timers.pending()) << c.what;
        EXPECT_FALSE(r->busy()) << c.what;
    }
}

// In the first round the gate stays shut, so only cancellation can end the load. In the deaf round
// the wait ignores cancellation, the answer 1 arrives after close, and the value must still be 3.
TEST_F(ResourceTest, CloseCancelsTheLoadAndDropsALateResult)
{
    for (const bool deaf : {false, true}) {
        service = std::make_shared<Service>();
        service->hold = true;
        service->deaf = deaf;
        service->answer(1);
        auto r = make();
        r->put(3);
        // Forced, because the put just before made the value fresh and an unforced refresh would
        // start nothing.
        const LoadHandle load = r->refresh(true);
        ASSERT_TRUE(load);
        r->close();
        EXPECT_FALSE(r->busy());
        if (deaf) {
            service->release();
        }
        ASSERT_TRUE(qv::testkit::wait_until([&] { return load->finished(); })) << deaf;
        EXPECT_EQ(r->status(), Status::ready);
        EXPECT_EQ(r->value(), 3) << deaf;
    }
}

TEST_F(ResourceTest, ARetryFiringAfterTheResourceIsGoneDoesNothing)
{
    auto r = make();
    service->fail(ApiError(500, QString()));
    r->refresh();
    // Taken before the reset, since a cancelled timer is no longer reported as pending. Firing it
    // by hand stands for a timeout that was already on its way when the resource went.
    const auto timer = timers.pending();
    ASSERT_TRUE(timer);
    r.reset();
    EXPECT_TRUE(timer->cancelled);
    timer->fire();
    EXPECT_EQ(service->calls, 1);
}

// A listener subscribed with an owner lives as long as that QObject: it counts the first put and
// misses the second. Calling unsubscribe twice is harmless and removes only its own listener, so
// the fixture's counter still reaches 3.
TEST_F(ResourceTest, ListenersOfDestroyedObjectsAreDroppedOthersStillCalled)
{
    auto r = make();
    auto owner = std::make_unique<QObject>();
    int owned_calls = 0;
    int later_calls = 0;
    r->subscribe([&owned_calls] { ++owned_calls; }, owner.get());
    auto unsubscribe = r->subscribe([&later_calls] { ++later_calls; });
    r->put(1);
    owner.reset();
    r->put(2);
    EXPECT_EQ(owned_calls, 1);
    EXPECT_EQ(later_calls, 2);
    unsubscribe();
    unsubscribe();
    r->put(3);
    EXPECT_EQ(later_calls, 2);
    EXPECT_EQ(notified, 3);
}

// The value is stored before the listeners run, so it is 1 although put throws.
TEST_F(ResourceTest, AFailingListenerReachesTheCallerOfPut)
{
    auto r = make();
    r->subscribe([] { throw std::runtime_error("listener broke"); });
    EXPECT_THROW(r->put(1), std::runtime_error);
    EXPECT_EQ(r->value(), 1);
}

// The type and the status decide, not the text: a runtime_error saying "404" does not count, and a
// null exception pointer gives false.
TEST(ResourceMissing, OnlyANotFoundServiceErrorCounts)
{
    EXPECT_TRUE(is_missing(std::make_exception_ptr(ApiError(404, QString()))));
    EXPECT_FALSE(is_missing(std::make_exception_ptr(ApiError(403, QString()))));
    EXPECT_FALSE(is_missing(std::make_exception_ptr(std::runtime_error("404"))));
    EXPECT_FALSE(is_missing(nullptr));
}

// No clock or schedule is set, so the defaults are in use: a retry after 0.01 s, with up to 2000
// ms allowed for it.
TEST(ResourceQtTimer, ARealRetryRunsOnTheEventLoop)
{
    int calls = 0;
    // The co_return makes the whole lambda a coroutine, so the throw on the first call ends up in
    // the Task and not in the caller of fetch. calls is declared before r and therefore outlives
    // the fetch that refers to it.
    auto fetch = [&calls]() -> Task<int> {
        ++calls;
        if (calls == 1) {
            throw ApiError(500, QString());
        }
        co_return 2;
    };
    Options o;
    o.retry_s = {0.01};
    Resource<int> r(QStringLiteral("real timer"), fetch, o);
    r.refresh();
    EXPECT_EQ(r.status(), Status::offline);
    ASSERT_TRUE(qv::testkit::wait_until([&] { return r.status() == Status::ready; }, 2000));
    EXPECT_EQ(r.value(), 2);
}

}  // namespace
