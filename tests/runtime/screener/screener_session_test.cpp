/*
 * Runs a ScreenerSession against a scripted HTTP server and judges it largely by how many requests
 * reach a path. What was loaded or published is served again without a request until invalidate()
 * or a forced load, and a failed load leaves nothing behind. Later tests cover the relay between
 * joined tabs and the end of a session while loads are open. Request counts run on through a test,
 * so an expected number includes the requests made before it.
 */
#include "qv_term_desktop/runtime/screener/screener_session.h"

#include "qv_term_desktop/wire/validation_error.h"
#include "support/event_pump.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QSignalSpy>

#include <stdexcept>

namespace qv::screener {
namespace {

using service_test::body_json;
using service_test::error_of;
using service_test::is_a;
using service_test::run;
using testkit::HttpResponse;

const LegKey BTC{QStringLiteral("binance"), QStringLiteral("BTCUSDT"), QStringLiteral("perp")};
const LegKey PEPE{QStringLiteral("binance"), QStringLiteral("PEPEUSDT"), QStringLiteral("spot")};

class ScreenerSessionTest : public service_test::ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // The 50 ms delay keeps a load open while further calls come in. A later route for the
        // same method and path takes the place of the one set here.
        server.route("GET", "/screener/meta",
                     HttpResponse::json(R"({"profile": {"profile_id": 1}, "plan": {"name": "Free"}})").delayed(50));
        server.route("GET", "/screener/catalog", HttpResponse::json("{}").delayed(50));
        server.route("GET", "/screener/templates",
                     HttpResponse::json(R"({"templates": [{"id": 1, "name": "A"}]})").delayed(50));
    }

    std::shared_ptr<ScreenerApiClient> make()
    {
        return std::make_shared<ScreenerApiClient>(
            ScreenerApiOptions{base(), QStringLiteral("tok"), std::chrono::seconds(5)},
            [] { return QStringLiteral("en"); });
    }

    qsizetype asked(const char* path) const
    {
        qsizetype n = 0;
        for (const auto& r : server.requests()) {
            n += r.path == QLatin1String(path) ? 1 : 0;
        }
        return n;
    }

    // Built with the fixture, before SetUp runs, so base() must already be usable by then.
    ScreenerSession session{make()};
};

TEST_F(ScreenerSessionTest, TabsLoadingTogetherSendOneRequestOfEachKind)
{
    // All six calls are made before any is awaited, and the second tab's are awaited first, so the
    // order of waiting must not cost a second request.
    auto meta_a = session.meta();
    auto catalog_a = session.catalog();
    auto templates_a = session.templates();
    auto meta_b = session.meta();
    auto catalog_b = session.catalog();
    auto templates_b = session.templates();
    EXPECT_EQ(run(std::move(meta_b)).plan.name, QStringLiteral("Free"));
    run(std::move(catalog_b));
    EXPECT_EQ(run(std::move(templates_b)).size(), 1);
    run(std::move(meta_a));
    run(std::move(catalog_a));
    run(std::move(templates_a));
    EXPECT_EQ(asked("/screener/meta"), 1);
    EXPECT_EQ(asked("/screener/catalog"), 1);
    EXPECT_EQ(asked("/screener/templates"), 1);

    run(session.templates(true));
    EXPECT_EQ(asked("/screener/templates"), 2);
    session.invalidate();
    run(session.meta());
    EXPECT_EQ(asked("/screener/meta"), 2);
}

TEST_F(ScreenerSessionTest, AFailedFetchHoldsNothing)
{
    server.route("GET", "/screener/meta", HttpResponse::json(R"({"detail": "later"})", 503));
    EXPECT_TRUE(is_a<ScreenerApiError>(error_of(session.meta())));
    // This reply succeeds as HTTP but has no profile, so it fails in parsing. It must not be held
    // either: the count of 3 below shows that each call asked anew.
    server.route("GET", "/screener/meta", HttpResponse::json(R"({"polling": {}})"));
    EXPECT_TRUE(is_a<wire::ValidationError>(error_of(session.meta())));
    server.route("GET", "/screener/meta", HttpResponse::json(R"({"profile": {"profile_id": 4}})"));
    EXPECT_EQ(run(session.meta()).profile.profile_id, 4);
    EXPECT_EQ(asked("/screener/meta"), 3);
    EXPECT_FALSE(session.feed().has_key(make_key(SCAN, QStringLiteral("m"), 1, {})));
}

TEST_F(ScreenerSessionTest, ReloadingTheMetaSignalsOnlyASuccess)
{
    QSignalSpy changed(&session, &ScreenerSession::meta_changed);
    run(session.meta());
    // The connection closes before any body byte. The reload ends without throwing and keeps the
    // held meta; this route is still in place when Free is read back, so that value can't come
    // from the server.
    server.route("GET", "/screener/meta", HttpResponse::close_mid_body("{}", 0));
    run(session.reload_meta());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(run(session.meta()).plan.name, QStringLiteral("Free"));  // the old one stays

    server.route("GET", "/screener/meta", HttpResponse::json(R"({"profile": {"profile_id": 1},
                                                                 "plan": {"name": "Pro"}})"));
    run(session.reload_meta());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(run(session.meta()).plan.name, QStringLiteral("Pro"));

    ScreenerSession without(nullptr);
    run(without.reload_meta());  // quietly nothing
    for (auto error : {error_of(without.meta()), error_of(without.catalog()), error_of(without.templates()),
                       error_of(without.instruments({BTC}))}) {
        ASSERT_TRUE(is_a<std::runtime_error>(error));
        try {
            std::rethrow_exception(error);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "screener session has no client");
        }
    }
}

TEST_F(ScreenerSessionTest, InstrumentsAskEachNewKeyOnceAndRememberOnlyExplicitMisses)
{
    // One leg answers two distinct keys. Answers are matched by position: BTC takes the first, and
    // PEPE, in second place, has none.
    server.route("POST", "/screener/legs",
                 HttpResponse::json(R"({"legs": [{"exchange_id": 4, "ticker": "BTCUSDT", "market": "perp"}]})"));
    const Resolved first = run(session.instruments({BTC, PEPE, BTC}));
    ASSERT_EQ(asked("/screener/legs"), 1);
    EXPECT_EQ(body_json(server.last_request())["legs"].size(), 2u);  // [A, B], the repeat dropped
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(first.value(BTC));
    EXPECT_FALSE(first.value(PEPE));  // beyond the shorter answer: unknown

    run(session.instruments({PEPE, BTC}));
    EXPECT_EQ(asked("/screener/legs"), 1);  // both remembered, the miss too

    // A failed or malformed reply remembers nothing; the next call asks again.
    const LegKey eth{QStringLiteral("okx"), QStringLiteral("ETH-USDT-SWAP"), QStringLiteral("perp")};
    server.route("POST", "/screener/legs", HttpResponse::with_status(503));
    EXPECT_TRUE(is_a<ScreenerApiError>(error_of(session.instruments({eth}))));
    server.route("POST", "/screener/legs", HttpResponse::json(R"({"other": []})"));
    EXPECT_TRUE(is_a<wire::ValidationError>(error_of(session.instruments({eth}))));
    // An explicit null is an answer and is remembered, so the second of these two calls sends
    // nothing. The total of 4 is one request for BTC and PEPE, then one each for the 503, the
    // malformed body and the null.
    server.route("POST", "/screener/legs", HttpResponse::json(R"({"legs": [null]})"));
    run(session.instruments({eth}));
    run(session.instruments({eth}));
    EXPECT_EQ(asked("/screener/legs"), 4);

    session.invalidate();
    run(session.instruments({BTC}));
    EXPECT_EQ(asked("/screener/legs"), 5);
}

TEST_F(ScreenerSessionTest, TemplatesAreRelayedToTheOtherTabsThatShowThem)
{
    struct Tab {
        QObject object;
        // Read through a callback at publish time, so a tab changes what it follows by setting
        // this, with no new join.
        std::optional<std::int64_t> shown;
        QList<std::int64_t> got;
        int lists = 0;
    };
    Tab a;
    Tab b;
    auto c = std::make_unique<Tab>();
    // The callbacks hold a raw pointer to the tab, so the session must stop calling them once the
    // joined object is destroyed, as happens to c further down.
    for (Tab* tab : {&a, &b, c.get()}) {
        session.join(
            &tab->object, [tab] { return tab->shown; }, [tab](const TemplateDetail& d) { tab->got.append(d.id); },
            [tab](const QList<TemplateSummary>&) { ++tab->lists; });
    }
    a.shown = 5;
    b.shown = 5;
    c->shown = 6;
    TemplateDetail five;
    five.id = 5;
    session.publish_template(five, &a.object);
    EXPECT_TRUE(a.got.isEmpty());  // never its own
    EXPECT_EQ(b.got, QList<std::int64_t>{5});
    EXPECT_TRUE(c->got.isEmpty());
    b.shown = 6;
    session.publish_template(five, &a.object);
    EXPECT_EQ(b.got.size(), 1);  // it shows another one now

    c.reset();  // destroyed: left
    session.leave(&b.object);
    TemplateSummary only;
    only.id = 9;
    only.name = QStringLiteral("Nine");
    // The published list also replaces what the session holds, so templates() below returns it
    // without a request.
    session.publish_templates({only}, &b.object);
    EXPECT_EQ(a.lists, 1);
    EXPECT_EQ(b.lists, 0);
    const QList<TemplateSummary> held = run(session.templates());
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].id, 9);
    EXPECT_EQ(asked("/screener/templates"), 0);
}

TEST_F(ScreenerSessionTest, ASessionDestroyedWhileTabsWaitEndsTheirWaits)
{
    auto own = std::make_unique<ScreenerSession>(make());
    auto holder = own->meta();
    auto waiter = own->catalog();  // queued behind the meta fetch
    // Neither load has been awaited and the server delays its replies, so both are open when the
    // session goes. The results outlive it and must end with Cancelled instead of waiting forever.
    own.reset();
    EXPECT_TRUE(is_a<async::Cancelled>(error_of(std::move(waiter))));
    EXPECT_TRUE(is_a<async::Cancelled>(error_of(std::move(holder))));
}

}  // namespace
}  // namespace qv::screener
