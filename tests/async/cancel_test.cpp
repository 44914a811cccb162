/*
 * Tests how cancellation travels from a source through its tokens into every kind of wait the
 * async layer offers. The first tests cover tokens alone: callbacks, parent and child sources, and
 * tokens tied to an object's life. The later ones run a table of waits, each with a way to start
 * it, a sign that it is in flight and a check of what cancelling did to the awaited object. Tasks
 * are wrapped so that their ending lands in a shared record, and the event loop must be pumped
 * before that ending shows.
 */
#include "support/async_fixture.h"

#include "qv_term_desktop/async/async.h"

#include <QDialog>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace qv::async {
namespace {

using namespace std::chrono_literals;
using test::pump_for;
using test::pump_until;

TEST(CancelToken, CallbacksRunOnceAndOnlyWhileRegistered)
{
    CancelSource source;
    int kept = 0;
    int dropped = 0;
    // The returned registration has to be kept, since the callback stays registered only as long
    // as it lives.
    auto registration = source.token().on_cancel([&] { ++kept; });
    // Resetting the registration before the cancel withdraws the callback, so its counter must
    // stay at 0.
    source.token().on_cancel([&] { ++dropped; }).reset();
    EXPECT_FALSE(source.token().is_cancelled());

    source.cancel();
    // The second cancel must change nothing: the counter is 1 afterwards, not 2.
    source.cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_TRUE(source.token().is_cancelled());
    EXPECT_THROW(source.token().throw_if_cancelled(), Cancelled);

    int late = 0;
    auto after = source.token().on_cancel([&] { ++late; });
    EXPECT_EQ(late, 1) << "registering on a cancelled token runs the callback at once";
}

TEST(CancelToken, DefaultTokenNeverCancelsAndLinkedSourcesFollowTheirParent)
{
    // A token without a source has nothing that could cancel it, so code can take one by default
    // and check it freely.
    CancelToken none;
    EXPECT_FALSE(none.can_be_cancelled());
    EXPECT_NO_THROW(none.throw_if_cancelled());

    CancelSource parent;
    CancelSource child(parent.token());
    CancelSource grandchild(child.token());
    // Cancelling the middle source reaches down to the grandchild but not up to the parent, which
    // a second child then needs uncancelled.
    child.cancel();
    EXPECT_TRUE(grandchild.is_cancelled());
    EXPECT_FALSE(parent.is_cancelled()) << "cancelling a child leaves the parent alone";

    CancelSource other_child(parent.token());
    parent.cancel();
    EXPECT_TRUE(other_child.is_cancelled());
    EXPECT_TRUE(CancelSource(parent.token()).is_cancelled()) << "a child of a cancelled parent starts cancelled";
}

TEST(CancelToken, FollowsTheLifeOfAnObject)
{
    auto object = std::make_unique<QObject>();
    CancelToken token = cancel_on_destroy(object.get());
    EXPECT_FALSE(token.is_cancelled());
    // Destroying the object is itself the cancel; no source is called by hand.
    object.reset();
    EXPECT_TRUE(token.is_cancelled());
    // A null object counts as one already gone, so work tied to it ends at once instead of running
    // without an owner.
    EXPECT_TRUE(cancel_on_destroy(nullptr).is_cancelled());
}

// What the peers and objects of the waits below need; one per case.
struct WaitEnv {
    // Members are destroyed in reverse order, so the socket client goes before the servers it
    // talks to, and the network manager goes last.
    QNetworkAccessManager network;
    test::SilentTcpServer tcp;
    test::SilentWsServer ws;
    QWebSocket client;
    // Not owned here: the network manager is the reply's parent and deletes it. Kept so the check
    // can look at the reply after the cancel.
    QNetworkReply* reply = nullptr;
    Event event;
    QDialog dialog;
    QLineEdit line;
    // Holds the worker case's job until a value is set. If a test stops early, destroying the
    // promise also makes the future ready, so the worker does not stay blocked.
    std::promise<void> gate;
    // A shared future can be copied, so the job on the worker carries its own copy and does not
    // reach into this struct.
    std::shared_future<void> gate_open = gate.get_future().share();
};

struct CancelCase {
    const char* name;
    // The task keeps the reference to the environment across its waits, so the environment must
    // outlive the task.
    std::function<Task<>(WaitEnv&, CancelToken)> start;
    // Holds once the wait is really in flight (the peer saw the connection, ...).
    std::function<bool(WaitEnv&)> in_flight;
    // What the cancellation must have done to the awaited object.
    std::function<void(WaitEnv&)> check;
};

struct Outcome {
    bool done = false;
    bool cancelled = false;
    // Text of an exception other than a cancellation. It is printed when an expectation fails, to
    // tell why a wait ended early.
    std::string other;
};

// Turns any ending of the work into flags instead of letting an exception escape. The record is
// passed by shared pointer and kept in the coroutine, so it stays valid whichever side ends first.
Task<> observe(Task<> work, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await work;
    } catch (const Cancelled&) {
        outcome->cancelled = true;
    } catch (const std::exception& error) {
        outcome->other = error.what();
    }
    // Set last, so whoever sees it can already rely on the other two fields.
    outcome->done = true;
}

const std::vector<CancelCase>& cancel_cases()
{
    // The coroutines below are lambdas, whose closures must exist as long as the tasks run. The
    // static table keeps them for the whole program.
    static const std::vector<CancelCase> cases = {
        {"sleep", [](WaitEnv&, CancelToken token) -> Task<> { co_await sleep(1h, token); },
         [](WaitEnv&) { return true; }, [](WaitEnv&) {}},
        {"network reply",
         [](WaitEnv& env, CancelToken token) -> Task<> {
             QNetworkRequest request(env.tcp.url(QStringLiteral("http")));
             request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
             // Stored before the wait starts, so the check finds the reply even though the task
             // has ended by exception.
             env.reply = env.network.get(request);
             co_await wait_reply(env.reply, token);
         },
         [](WaitEnv& env) { return env.tcp.accepted() > 0; },
         [](WaitEnv& env) {
             ASSERT_NE(env.reply, nullptr);
             EXPECT_TRUE(env.reply->isFinished());
             EXPECT_EQ(env.reply->error(), QNetworkReply::OperationCanceledError);
         }},
        {"websocket handshake",
         [](WaitEnv& env, CancelToken token) -> Task<> {
             env.client.open(env.tcp.url(QStringLiteral("ws")));
             co_await wait_connected(&env.client, token);
         },
         [](WaitEnv& env) { return env.tcp.accepted() > 0; },
         [](WaitEnv& env) { EXPECT_EQ(env.client.state(), QAbstractSocket::UnconnectedState); }},
        {"websocket message",
         [](WaitEnv& env, CancelToken token) -> Task<> {
             env.client.open(env.ws.url());
             // This wait gets no token: the connection must come about first, so that the cancel
             // hits the wait for a message and not the handshake.
             if (!co_await wait_connected(&env.client)) {
                 throw std::runtime_error("no connection to the silent server");
             }
             co_await wait_text_message(&env.client, token);
         },
         [](WaitEnv& env) { return env.ws.accepted() > 0 && env.client.state() == QAbstractSocket::ConnectedState; },
         [](WaitEnv& env) { EXPECT_EQ(env.client.state(), QAbstractSocket::UnconnectedState); }},
        {"event", [](WaitEnv& env, CancelToken token) -> Task<> { co_await env.event.wait(token); },
         [](WaitEnv&) { return true; }, [](WaitEnv& env) { EXPECT_FALSE(env.event.is_set()); }},
        {"dialog",
         [](WaitEnv& env, CancelToken token) -> Task<> {
             env.dialog.open();
             co_await await_dialog(&env.dialog, token);
         },
         [](WaitEnv& env) { return env.dialog.isVisible(); },
         [](WaitEnv& env) {
             EXPECT_FALSE(env.dialog.isVisible());
             EXPECT_EQ(env.dialog.result(), QDialog::Rejected);
         }},
        {"signal",
         [](WaitEnv& env, CancelToken token) -> Task<> {
             co_await wait_signal(&env.line, &QLineEdit::textChanged, token);
         },
         [](WaitEnv&) { return true; }, [](WaitEnv&) {}},
        {"worker",
         [](WaitEnv& env, CancelToken token) -> Task<> {
             // The job blocks a pool thread until the gate opens; cancelling ends only the wait
             // for it.
             auto work = [gate = env.gate_open] { gate.wait(); };
             co_await run_on_worker(std::move(work), token);
         },
         [](WaitEnv&) { return true; },
         // The work itself cannot be stopped: let it end so the pool is idle again.
         [](WaitEnv& env) { env.gate.set_value(); }},
    };
    return cases;
}

TEST(Cancellation, EndsEveryKindOfWaitAtOnce)
{
    for (const auto& c : cancel_cases()) {
        SCOPED_TRACE(c.name);
        // A fresh environment per case, declared before the task so that it is destroyed after it.
        WaitEnv env;
        CancelSource source;
        auto outcome = std::make_shared<Outcome>();
        auto task = observe(c.start(env, source.token()), outcome);

        ASSERT_TRUE(pump_until([&] { return c.in_flight(env); }));
        // The wait is given time to end by itself. If it did, the cancel below would prove
        // nothing.
        pump_for(30ms);
        ASSERT_FALSE(outcome->done) << outcome->other;

        source.cancel();
        EXPECT_FALSE(outcome->done) << "the task resumes from the event loop, not inside cancel()";
        // Two seconds is far below the one-hour sleep in the table, so only the cancel can explain
        // an ending in time.
        ASSERT_TRUE(pump_until([&] { return outcome->done; }, 2s));
        EXPECT_TRUE(outcome->cancelled) << outcome->other;
        c.check(env);
    }
}

TEST(Cancellation, WaitOnAnAlreadyCancelledTokenDoesNotStart)
{
    // One environment serves every case here, unlike above, and the per-case checks are not run.
    WaitEnv env;
    CancelSource source;
    source.cancel();
    for (const auto& c : cancel_cases()) {
        if (std::string(c.name) == "worker") {
            continue;  // the work is handed to the pool before the wait begins
        }
        SCOPED_TRACE(c.name);
        auto outcome = std::make_shared<Outcome>();
        auto task = observe(c.start(env, source.token()), outcome);
        ASSERT_TRUE(pump_until([&] { return outcome->done; }, 2s));
        EXPECT_TRUE(outcome->cancelled) << outcome->other;
    }
}

TEST(Cancellation, AwaitedObjectDestroyedEndsTheWait)
{
    // No token appears in these waits. The only thing that can end them is the loss of the object
    // they wait on.
    struct Gone {
        const char* name;
        // Takes the base class so that one table can hold all kinds. Each entry casts back to the
        // type its own maker created, so the two must match.
        std::function<Task<>(QObject*)> wait;
        std::function<QObject*(WaitEnv&)> make;
    };
    const std::vector<Gone> cases = {
        {"reply", [](QObject* o) -> Task<> { co_await wait_reply(static_cast<QNetworkReply*>(o)); },
         [](WaitEnv& env) { return env.network.get(QNetworkRequest(env.tcp.url(QStringLiteral("http")))); }},
        {"socket", [](QObject* o) -> Task<> { co_await wait_connected(static_cast<QWebSocket*>(o)); },
         [](WaitEnv& env) {
             auto* socket = new QWebSocket;
             socket->open(env.tcp.url(QStringLiteral("ws")));
             return socket;
         }},
        {"signal sender",
         [](QObject* o) -> Task<> { co_await wait_signal(static_cast<QLineEdit*>(o), &QLineEdit::textChanged); },
         [](WaitEnv&) { return new QLineEdit; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaitEnv env;
        QObject* object = c.make(env);
        auto outcome = std::make_shared<Outcome>();
        auto task = observe(c.wait(object), outcome);
        // Lets the wait settle first, so the deletion meets a pending wait and not one that is
        // just starting.
        pump_for(20ms);
        ASSERT_FALSE(outcome->done) << outcome->other;
        // Deleted directly, so the object is gone before the loop runs again; the wait has to
        // notice this without touching it.
        delete object;
        ASSERT_TRUE(pump_until([&] { return outcome->done; }, 2s));
        EXPECT_TRUE(outcome->cancelled) << outcome->other;
    }
}

}  // namespace
}  // namespace qv::async
