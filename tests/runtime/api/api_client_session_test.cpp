// A lapsed trading session is re-opened once, and only for the operations on the session.

#include "support/api_client_fixture.h"

using namespace qv;
using namespace qv::contracts;
using test::SID;
using test::SID_TEXT;
using testkit::HttpResponse;

namespace {

// The code alone marks a lapsed session here; the short detail is not what the client goes by.
const QByteArray GONE = R"({"code":"session_gone","params":{},"detail":"gone"})";
// An older service says it only in its Russian detail.
const QByteArray GONE_IN_DETAIL =
    QStringLiteral(R"({"detail":"Торговая сессия не открыта — откройте окно связки заново"})").toUtf8();

// Adds a short way to name paths under the test strategy and to list what the server received, in
// order. Tests read that list to see whether a session was re-opened.
class CoreSession : public test::CoreClientTest {
protected:
    QString st(const char* rest) const { return QStringLiteral("/strategies/") + SID_TEXT + QString::fromLatin1(rest); }
    // Gives each request as its method and the path after the strategy prefix, such as "POST
    // /session". The prefix is cut by length and not compared, so it suits only requests under
    // this strategy.
    QStringList paths() const
    {
        QStringList out;
        for (const auto& r : server.requests()) {
            out << QString::fromLatin1(r.method) + u' ' + r.path.mid(st("").size());
        }
        return out;
    }
    void SetUp() override
    {
        // The base comes first because the route below needs its server.
        CoreClientTest::SetUp();
        // By default the re-open succeeds; tests that need it to fail set this route again.
        server.route("POST", st("/session"), HttpResponse::with_status(204));
    }
};

TEST_F(CoreSession, EachSessionOperationEngagesAndRepeatsOnce)
{
    ManualLevelInput level;
    level.spread_gross = wire::Decimal(1);
    level.lot_base = wire::Decimal(1);
    struct Case {
        const char* name;
        QByteArray method;
        const char* rest;
        std::function<async::Task<>(api::CoreApiClient&)> op;
    };
    // These five operations share the rule that a 400 saying the session is gone leads to one
    // re-open and one repeat.
    const Case cases[] = {
        {"add", "POST", "/levels", [level](api::CoreApiClient& c) { return c.add_level(SID, level); }},
        {"update", "PATCH", "/levels/1", [level](api::CoreApiClient& c) { return c.update_level(SID, 1, level); }},
        {"arm", "PUT", "/levels/1/armed", [](api::CoreApiClient& c) { return c.arm_level(SID, 1, true); }},
        {"remove", "DELETE", "/levels/1",
         [](api::CoreApiClient& c) { return c.remove_level(SID, 1, LevelSide::entry); }},
        {"settings", "PUT", "/session/level-settings",
         [](api::CoreApiClient& c) {
             return c.set_session_level_settings(SID, wire::Decimal(1), wire::Decimal(1), 1, 1);
         }},
    };
    for (const auto& c : cases) {
        // Both ways of reporting a lapsed session must lead to the same result, so each operation
        // runs twice.
        for (const QByteArray& refusal : {GONE, GONE_IN_DETAIL}) {
            SCOPED_TRACE(std::string(c.name) + " / " + refusal.toStdString());
            server.clear_requests();
            // The replies are used in order: the first attempt gets the refusal, the repeat gets
            // the 204.
            server.route(c.method, st(c.rest),
                         QList<HttpResponse>{HttpResponse::json(refusal, 400), HttpResponse::with_status(204)});
            // Finishing without an exception shows that the caller never learns of the lapse.
            test::finish(c.op(*client));
            const QString op = QString::fromLatin1(c.method) + u' ' + QString::fromLatin1(c.rest);
            // The order matters: the session has to be open again before the operation is
            // repeated.
            EXPECT_EQ(paths(), (QStringList{op, QStringLiteral("POST /session"), op}));
        }
    }
}

TEST_F(CoreSession, ASecondRefusalReachesTheCaller)
{
    // A single reply serves every request, so the repeat is refused as well. The client must then
    // stop after three requests instead of re-opening again and again.
    server.route("POST", st("/manual-trade"), HttpResponse::json(GONE, 400));
    const auto error = test::api_error_of(client->manual_trade(SID, ManualTradeInput{}));
    EXPECT_EQ(error.status(), 400);
    EXPECT_EQ(error.code(), QStringLiteral("session_gone"));
    EXPECT_EQ(paths(), (QStringList{"POST /manual-trade", "POST /session", "POST /manual-trade"}));
}

TEST_F(CoreSession, NotRepeated)
{
    struct Case {
        const char* name;
        int session_status;  // the answer to the re-open
        QByteArray refusal;
        int refusal_status;
        QStringList expected;
    };
    // The first two rows change one condition each, the status (409 instead of 400) or the code,
    // and either is enough to prevent the re-open. In the third the re-open is refused, so the
    // operation is not sent again.
    const Case cases[] = {
        {"another status", 204, GONE, 409, {"POST /manual-trade"}},
        {"another code", 204, R"({"code":"level_not_found","detail":"x"})", 400, {"POST /manual-trade"}},
        {"the re-open fails", 409, GONE, 400, {"POST /manual-trade", "POST /session"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        server.route(
            "POST", st("/session"),
            c.session_status == 204
                ? HttpResponse::with_status(204)
                : HttpResponse::json(R"({"code":"instrument_delisted","detail":"re-open refused"})", c.session_status));
        server.route("POST", st("/manual-trade"), HttpResponse::json(c.refusal, c.refusal_status));
        const auto error = test::api_error_of(client->manual_trade(SID, ManualTradeInput{}));
        // When the re-open fails, the caller gets its 409 and not the 400 that led to it;
        // otherwise the first refusal comes through unchanged.
        EXPECT_EQ(error.status(), c.session_status == 204 ? c.refusal_status : c.session_status);
        EXPECT_EQ(paths(), c.expected);
    }
}

TEST_F(CoreSession, OtherOperationsAreNeverRepeated)
{
    // The refusal is the very one that triggers a re-open elsewhere, so only the choice of
    // operation makes the difference.
    server.route("POST", st("/unarchive"), HttpResponse::json(GONE, 400));
    server.route("GET", st(""), HttpResponse::json(GONE, 400));
    EXPECT_EQ(test::api_error_of(client->unarchive_strategy(SID)).status(), 400);
    EXPECT_EQ(test::api_error_of(client->get_strategy(SID)).status(), 400);
    // One request for each call, with no session request between them.
    EXPECT_EQ(server.requests().size(), 2);
}

}  // namespace

// Closing, signing out or switching account destroys the client; a request on its way then ends
// as a lost connection, and a lapsed session is not re-opened through the destroyed client.
TEST_F(CoreSession, ADestroyedClientEndsItsRequestsInFlightAsNoConnection)
{
    const struct {
        const char* what;
        const char* path;
        HttpResponse answer;
        std::function<async::Task<>(api::CoreApiClient&)> call;
    } cases[] = {
        {"a session release", "/session", HttpResponse::with_status(204).delayed(200),
         [](api::CoreApiClient& c) { return c.release_session(SID); }},
        {"a lapsed session", "/manual-trade", HttpResponse::json(GONE, 400),
         [](api::CoreApiClient& c) -> async::Task<> { co_await c.manual_trade(SID, ManualTradeInput{}); }},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        // The handler below destroys the client, so each case needs a new one.
        client = make_client();
        // The path is compared as a string_view because comparing two char pointers would compare
        // addresses.
        server.route(c.path == std::string_view("/session") ? "DELETE" : "POST", st(c.path),
                     [&](const testkit::RecordedRequest&) {
                         // Runs while the server handles the request, so the client disappears
                         // after sending and before any answer reaches it.
                         client.reset();
                         return c.answer;
                     });
        // The client is dereferenced before the request starts; after this line the pointer is
        // empty.
        const auto error = test::api_error_of(c.call(*client));
        EXPECT_EQ(error.status(), 0) << c.what;
        // In the lapsed-session case a second request would be the re-open, which must not happen
        // once the client is gone.
        EXPECT_EQ(server.requests().size(), 1u) << c.what << ": nothing sent after the client is gone";
        // Outlasts the 200 ms delay of the first case, so its late answer has passed before the
        // next case begins.
        testkit::pump(300);
    }
}
