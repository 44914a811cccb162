/*
 * Drives InvoiceWatcher by hand to check when it polls an invoice, reports it as paid, drops it or
 * looks for an unknown one. Most tests give it scripted fetches: a tick or discovery starts a
 * request, the request is parked in a list, and the test answers or fails it by index. The clock
 * is a plain number that discovery freshness is measured against. Slots must be added before they
 * can be watched. The last test swaps the scripts for the real slot fetches and a loopback server.
 */
#include "qv_term_desktop/runtime/account/invoice_watcher.h"

#include "qv_term_desktop/runtime/api/errors.h"
#include "support/event_pump.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace qv;
using namespace qv::account;

namespace {

AccountInvoice account_invoice(std::int64_t id, const char* status, bool paid = false)
{
    AccountInvoice invoice;
    invoice.id = id;
    invoice.status = QString::fromUtf8(status);
    invoice.paid = paid;
    return invoice;
}

// The top-up kind of invoice is a separate type from the account one, so both slots can hold the
// same id without meaning the same invoice.
qv::account::TopupInvoice topup_invoice(std::int64_t id, const char* status, bool paid = false)
{
    qv::account::TopupInvoice invoice;
    invoice.id = id;
    invoice.status = QString::fromUtf8(status);
    invoice.paid = paid;
    return invoice;
}

// A fetch function whose requests wait until the test answers them.
class ScriptedFetch {
public:
    // Shared by the waiting coroutine and the list, so clearing the list does not destroy a call
    // that is still in use.
    struct Call {
        // Empty when the watcher is discovering, since it has no invoice to name yet.
        std::optional<std::int64_t> id;
        // Empty means that the service knows no such invoice, which differs from a failed request.
        std::optional<WatchedInvoice> answer;
        std::exception_ptr error;
        async::Event done;
    };

    // The returned function keeps a pointer to this object, so the script must outlive the
    // watcher. The first two arguments are ignored, and no network is used.
    AskFn fn()
    {
        return [this](QString, QString, std::optional<std::int64_t> id) { return run(this, id); };
    }
    // The result is stored before the event is set, because the coroutine reads it on waking. The
    // pump then lets the watcher handle it, so the caller can check the effect at once. An index
    // that was not asked for throws from at().
    void answer(std::size_t i, std::optional<WatchedInvoice> invoice)
    {
        calls.at(i)->answer = std::move(invoice);
        calls.at(i)->done.set();
        testkit::pump();
    }
    // Status 0 plays the part of having no connection.
    void fail(std::size_t i, int status)
    {
        calls.at(i)->error = std::make_exception_ptr(api::ApiError(status, QStringLiteral("refused")));
        calls.at(i)->done.set();
        testkit::pump();
    }

    // In the order they were asked, so an index names a particular poll or discovery.
    std::vector<std::shared_ptr<Call>> calls;

private:
    // A static coroutine with plain parameters keeps copies of them in its own frame, so it does
    // not depend on the lambda that started it.
    static async::Task<std::optional<WatchedInvoice>> run(ScriptedFetch* self, std::optional<std::int64_t> id)
    {
        auto call = std::make_shared<Call>();
        call->id = id;
        // Listed before the wait, so a test can find the call and answer it while it is suspended.
        self->calls.push_back(call);
        co_await call->done.wait();
        if (call->error) {
            std::rethrow_exception(call->error);
        }
        co_return call->answer;
    }
};

struct Paid {
    QString slot;
    std::int64_t id;
    friend bool operator==(const Paid&, const Paid&) = default;
};

class InvoiceWatcherTest : public ::testing::Test {
protected:
    void SetUp() override { make(QStringLiteral("tok")); }

    // Can be called again to replace the watcher, as the test without a token does. The slots and
    // the signal belong to the new object, so they are set up anew.
    void make(const QString& token)
    {
        // The 60.0 is the discovery freshness, in the same unit as the clock function, which reads
        // the test's now.
        watcher = std::make_unique<InvoiceWatcher>(QStringLiteral("http://127.0.0.1:9"), token, nullptr, 60.0,
                                                   [this] { return now; });
        watcher->add_slot(SLOT_ACCOUNT, account.fn());
        watcher->add_slot(SLOT_TOPUP, topup.fn());
        QObject::connect(watcher.get(), &InvoiceWatcher::paid, [this](const QString& slot, const WatchedInvoice& i) {
            paid.push_back({slot, invoice_id(i)});
        });
    }
    // Polls without waiting for the real timer; the pump lets the fetch get as far as its list
    // entry.
    void tick()
    {
        watcher->tick();
        testkit::pump();
    }

    double now = 1000;
    ScriptedFetch account;
    ScriptedFetch topup;
    std::vector<Paid> paid;
    std::unique_ptr<InvoiceWatcher> watcher;  // last: goes before the scripts it asks
};

}  // namespace

TEST_F(InvoiceWatcherTest, WatchNeedsAKnownSlotAndAnIdAndTheTimerRunsWhileAnySlotWatches)
{
    // An unknown slot and an id of 0 are both ignored, and neither starts the timer.
    watcher->watch(QStringLiteral("elsewhere"), account_invoice(5, "pending"));
    watcher->watch(SLOT_ACCOUNT, account_invoice(0, "pending"));
    EXPECT_FALSE(watcher->ticking());
    EXPECT_EQ(watcher->watched(SLOT_ACCOUNT), std::nullopt);

    watcher->watch(SLOT_ACCOUNT, account_invoice(5, "pending"));
    watcher->watch(SLOT_TOPUP, topup_invoice(8, "pending"));
    EXPECT_TRUE(watcher->ticking());
    EXPECT_TRUE(account.calls.empty());  // the first poll waits for the tick
    // Stopping one slot leaves the timer running for the other; stop() without a slot, used below,
    // ends the remaining watch.
    watcher->stop(SLOT_ACCOUNT);
    EXPECT_TRUE(watcher->ticking());
    watcher->stop(SLOT_TOPUP);
    EXPECT_FALSE(watcher->ticking());
    watcher->watch(SLOT_ACCOUNT, account_invoice(6, "pending"));
    EXPECT_TRUE(watcher->ticking());
    watcher->stop();
    EXPECT_FALSE(watcher->ticking());
}

TEST_F(InvoiceWatcherTest, PaidIsReportedOncePerSlotAndInvoice)
{
    watcher->watch(SLOT_ACCOUNT, account_invoice(5, "pending"));
    tick();
    ASSERT_EQ(account.calls.size(), 1u);
    EXPECT_EQ(account.calls[0]->id, 5);
    tick();  // one poll per slot at a time
    EXPECT_EQ(account.calls.size(), 1u);
    account.answer(0, account_invoice(5, "pending"));
    EXPECT_EQ(watcher->watched(SLOT_ACCOUNT), 5);

    tick();
    // A paid answer does three things: it emits the signal, clears the slot and, as no other slot
    // is watched, stops the timer.
    account.answer(1, account_invoice(5, "paid", true));
    EXPECT_EQ(paid, (std::vector<Paid>{{SLOT_ACCOUNT, 5}}));
    EXPECT_EQ(watcher->watched(SLOT_ACCOUNT), std::nullopt);
    EXPECT_FALSE(watcher->ticking());

    // Watched again after it was reported: no second report, and "paid" ends the watch.
    watcher->watch(SLOT_ACCOUNT, account_invoice(5, "pending"));
    tick();
    // The invoice is polled again as usual; just the second signal is held back, so the list stays
    // at one entry.
    account.answer(2, account_invoice(5, "paid", true));
    EXPECT_EQ(paid.size(), 1u);
    EXPECT_EQ(watcher->watched(SLOT_ACCOUNT), std::nullopt);

    // The same id in the other slot is another invoice.
    watcher->watch(SLOT_TOPUP, topup_invoice(5, "pending"));
    tick();
    topup.answer(0, topup_invoice(5, "paid", true));
    EXPECT_EQ(paid, (std::vector<Paid>{{SLOT_ACCOUNT, 5}, {SLOT_TOPUP, 5}}));
}

TEST_F(InvoiceWatcherTest, FinalStatusesAndMissingInvoicesEndTheWatch)
{
    struct Case {
        std::optional<const char*> status;  // none: the service has no such invoice
        bool watched;
    };
    // Pending and confirming keep the watch, and a final status or an empty answer ends it. The
    // paid flag stays false in these rounds, so nothing is reported.
    for (const Case& c : {Case{"pending", true}, Case{"confirming", true}, Case{"failed", false},
                          Case{"expired", false}, Case{"cancelled", false}, Case{std::nullopt, false}}) {
        // Makes index 0 mean this round's poll.
        account.calls.clear();
        watcher->watch(SLOT_ACCOUNT, account_invoice(7, "pending"));
        tick();
        ASSERT_EQ(account.calls.size(), 1u);
        account.answer(0, c.status ? std::optional<WatchedInvoice>(account_invoice(7, *c.status)) : std::nullopt);
        EXPECT_EQ(watcher->watched(SLOT_ACCOUNT).has_value(), c.watched) << c.status.value_or("null");
        EXPECT_EQ(watcher->ticking(), c.watched) << c.status.value_or("null");
    }
    EXPECT_TRUE(paid.empty());
}

TEST_F(InvoiceWatcherTest, OnlyNoConnectionAndServerFaultsAreAskedAgain)
{
    struct Case {
        int status;
        bool watched;
    };
    // No connection (0) and the 5xx answers are treated as passing trouble, while a 4xx answer
    // ends the watch.
    for (const Case& c :
         {Case{0, true}, Case{500, true}, Case{503, true}, Case{404, false}, Case{401, false}, Case{422, false}}) {
        account.calls.clear();
        watcher->watch(SLOT_ACCOUNT, account_invoice(9, "pending"));
        tick();
        account.fail(0, c.status);
        EXPECT_EQ(watcher->watched(SLOT_ACCOUNT).has_value(), c.watched) << c.status;
        // A second tick shows the difference: a slot still watched asks again and has 2 calls, a
        // dropped one stays at 1.
        tick();
        EXPECT_EQ(account.calls.size(), c.watched ? 2u : 1u) << c.status;
        if (c.watched) {
            // A slot has one poll at a time, so the second one is answered here to leave no
            // request open when the next round begins.
            account.answer(1, account_invoice(9, "pending"));
        }
        watcher->stop();
    }
}

TEST_F(InvoiceWatcherTest, AnInvoiceWatchedWhileAnAnswerIsOnItsWayStaysWatched)
{
    watcher->watch(SLOT_ACCOUNT, account_invoice(5, "pending"));
    tick();
    // The poll for invoice 5 is still open when 6 takes the slot. Its late "cancelled" belongs to
    // 5 and must not clear the watch on 6.
    watcher->watch(SLOT_ACCOUNT, account_invoice(6, "pending"));
    account.answer(0, account_invoice(5, "cancelled"));
    EXPECT_EQ(watcher->watched(SLOT_ACCOUNT), 6);
    EXPECT_TRUE(watcher->ticking());

    // The same while a discovery is on its way.
    watcher->stop();
    watcher->discover(SLOT_ACCOUNT);
    testkit::pump();
    ASSERT_EQ(account.calls.size(), 2u);
    EXPECT_EQ(account.calls[1]->id, std::nullopt);
    // A watch set by hand wins over a discovery that was already asked, so the found invoice 4
    // does not replace 11.
    watcher->watch(SLOT_ACCOUNT, account_invoice(11, "pending"));
    account.answer(1, account_invoice(4, "pending"));
    EXPECT_EQ(watcher->watched(SLOT_ACCOUNT), 11);
}

TEST_F(InvoiceWatcherTest, DiscoveryAsksOncePerFreshnessAndWatchesOnlyAnUnpaidInvoice)
{
    watcher->watch(SLOT_TOPUP, topup_invoice(3, "pending"));
    // The first call asks for the account slot, and the second finds that request already made, so
    // there is one call in total.
    watcher->discover();
    watcher->discover();
    testkit::pump();
    EXPECT_EQ(account.calls.size(), 1u);
    EXPECT_TRUE(topup.calls.empty());  // a watched slot is never discovered
    // Discovery looks for something to wait for. An invoice already paid is neither watched nor
    // reported, so old payments are not announced.
    account.answer(0, account_invoice(4, "paid", true));
    EXPECT_EQ(watcher->watched(SLOT_ACCOUNT), std::nullopt);
    EXPECT_TRUE(paid.empty());

    // The clock goes from 1000 to 1059, still inside the 60 of freshness; the next step makes it
    // 1061, and the slot may ask again.
    now += 59;
    watcher->discover(SLOT_ACCOUNT);
    testkit::pump();
    EXPECT_EQ(account.calls.size(), 1u);
    now += 2;
    watcher->discover(SLOT_ACCOUNT);
    testkit::pump();
    ASSERT_EQ(account.calls.size(), 2u);
    account.answer(1, account_invoice(12, "pending"));
    EXPECT_EQ(watcher->watched(SLOT_ACCOUNT), 12);

    // A failed discovery is silent and waits for the next freshness.
    watcher->stop();
    now += 61;
    watcher->discover(SLOT_ACCOUNT);
    testkit::pump();
    // A poll that fails with status 0 is asked again on the next tick, but a failed discovery
    // still uses up its freshness, so the call right after it asks nothing.
    account.fail(2, 0);
    watcher->discover(SLOT_ACCOUNT);
    testkit::pump();
    EXPECT_EQ(account.calls.size(), 3u);
    EXPECT_EQ(watcher->watched(SLOT_ACCOUNT), std::nullopt);
}

TEST_F(InvoiceWatcherTest, WithoutATokenNothingIsAsked)
{
    // An empty token turns off both ways of asking: the tick's poll and discovery.
    make(QString());
    watcher->watch(SLOT_ACCOUNT, account_invoice(5, "pending"));
    tick();
    watcher->discover();
    testkit::pump();
    EXPECT_TRUE(account.calls.empty());
    EXPECT_TRUE(topup.calls.empty());
}

// A separate fixture, because this test needs a real server and none of the scripts.
class InvoiceWatcherService : public service_test::ServiceTest {};

TEST_F(InvoiceWatcherService, TheSlotFetchesAskTheirServicesAndAGoneInvoiceIsDropped)
{
    using testkit::HttpResponse;
    server.route("GET", "/wallet/topup/invoice",
                 HttpResponse::json(R"({"invoice":{"id":17,"status":"paid","paid":true,"amount":"25"}})"));
    // The 404 ends the account slot's watch without a report, so only the top-up slot emits the
    // signal.
    server.route("GET", "/account/invoice", HttpResponse::json(R"({"detail":"no such invoice"})", 404));
    InvoiceWatcher watcher(base(), QStringLiteral("tok"));
    watcher.add_slot(SLOT_TOPUP, topup_invoice_fetch());
    watcher.add_slot(SLOT_ACCOUNT, account_invoice_fetch());
    std::optional<WatchedInvoice> reported;
    QObject::connect(&watcher, &InvoiceWatcher::paid, [&](const QString& slot, const WatchedInvoice& invoice) {
        EXPECT_EQ(slot, SLOT_TOPUP);
        reported = invoice;
    });
    watcher.watch(SLOT_TOPUP, topup_invoice(17, "pending"));
    watcher.watch(SLOT_ACCOUNT, account_invoice(21, "pending"));
    // One tick starts both polls, which finish in either order; the wait below therefore covers
    // both results.
    watcher.tick();
    ASSERT_TRUE(testkit::wait_until([&] { return reported && !watcher.watched(SLOT_ACCOUNT); }));
    // The reported variant keeps the kind its slot fetched, so a receiver can read fields that
    // belong to a top-up, such as the amount.
    ASSERT_TRUE(std::holds_alternative<qv::account::TopupInvoice>(*reported));
    EXPECT_EQ(std::get<qv::account::TopupInvoice>(*reported).amount, wire::Decimal(25));
    // One slot ended by payment and the other by the 404, so nothing is left to poll.
    EXPECT_FALSE(watcher.ticking());

    const auto topup = server.requests_to(QStringLiteral("/wallet/topup/invoice"));
    ASSERT_EQ(topup.size(), 1);
    EXPECT_EQ(topup[0].query, (testkit::QueryItems{{QStringLiteral("id"), QStringLiteral("17")}}));
    const auto account = server.requests_to(QStringLiteral("/account/invoice"));
    ASSERT_EQ(account.size(), 1);
    EXPECT_EQ(account[0].headers.value("Authorization"), "Bearer tok");
}
