// What each core operation puts on the wire: method, path, query and body.

#include "support/api_client_fixture.h"

#include "qv_term_desktop/wire/model.h"

#include <functional>

using namespace qv;
using namespace qv::contracts;
using api::CoreApiClient;
using qv::test::SID;
using qv::test::SID_TEXT;

namespace {

// Turns a task with any result into one without, so that operations of different return types fit
// the one Op signature. The task is taken by value, which keeps it alive in this coroutine's frame
// while it is awaited; errors still pass through to the caller.
template <class T>
async::Task<> drop(async::Task<T> task)
{
    co_await task;
}

using Op = std::function<async::Task<>(CoreApiClient&)>;

// The same id twice, as a value for the calls and as text for the expected paths. The text has no
// braces, although QUuid::toString adds them by default, so the client has to strip them.
const QUuid AID = test::uuid("0b5f0c3a-8c1d-4e2f-a3b4-c5d6e7f80912");
const QString AID_TEXT = QStringLiteral("0b5f0c3a-8c1d-4e2f-a3b4-c5d6e7f80912");
// A marker for bodies whose exact text is not checked. It is not valid JSON, so it cannot be
// mistaken for a real expected body.
const QByteArray ANY_OBJECT = "<any JSON object>";

// Keeps the scale as written, so "0.50" stays 0.50; several rows rely on that zero showing up in
// the body or query.
wire::Decimal dec(const char* text)
{
    return wire::Decimal::from_string(std::string_view(text));
}

// One row of the table: a call and the exact request it must cause. The test loop runs the call
// and compares every part.
struct Shape {
    const char* name;
    Op op;
    QByteArray method;
    QString target;                  // as sent, escapes included
    // No value means more than an empty body: the request must then carry no Content-Type either.
    std::optional<QByteArray> body;  // exact compact JSON, ANY_OBJECT, or none at all
};

QByteArray s(const QString& text)
{
    return text.toUtf8();
}

// Builds the table on each call. Inputs that several rows need are prepared first and copied into
// the lambdas, because the locals are gone by the time the rows run.
std::vector<Shape> shapes()
{
    const QString st = QStringLiteral("/strategies/") + SID_TEXT;
    const QString ac = QStringLiteral("/accounts/") + AID_TEXT;
    // Only the size is set. The "open", "both" and null direction in the expected body are the
    // defaults of the input type, so changing those defaults breaks this row.
    ManualTradeInput trade;
    trade.size_base = dec("0.50");
    // Serves both the signing row and the archive row with a revocation, which send the same body
    // to different paths.
    MandateInput mandate;
    mandate.mandate = QStringLiteral("m");
    mandate.sig = QStringLiteral("s");
    // The add and update rows check only that a filled JSON object is sent, so these numbers are
    // not compared with anything.
    ManualLevelInput level;
    level.spread_gross = dec("0.004");
    level.lot_base = dec("1");
    // Left at its defaults. The expected body comes from the same serializer the models use, so
    // this row checks that the client sends that text unchanged, not what the text says.
    ProfileSettingsView settings;
    // The market is not set and must go out as its default, "perp".
    InstrumentResolveInput lookup;
    lookup.exchange = QStringLiteral("bybit");
    lookup.symbol = QStringLiteral("BTCUSDT");

    // Optional values follow different rules, and the rows pin each one down. The range view sends
    // an unset field as null, while pairing without a signer leaves the key out. Archiving and
    // deleting send no body at all when their optional argument is missing. In the chart query, a
    // lookback of 0, a period of 0, an empty axis and a tf of 1 are dropped, which leaves the path
    // without a question mark. A lot of 0.50 keeps its last zero, and a space in the axis becomes
    // %20.
    return {
        {"list", [](CoreApiClient& c) { return drop(c.list_strategies()); }, "GET", "/strategies", std::nullopt},
        {"archived defaults", [](CoreApiClient& c) { return drop(c.list_archived_strategies()); }, "GET",
         "/strategies/archived?limit=500&offset=0", std::nullopt},
        {"archived paged", [](CoreApiClient& c) { return drop(c.list_archived_strategies(50, 100)); }, "GET",
         "/strategies/archived?limit=50&offset=100", std::nullopt},
        {"totals", [](CoreApiClient& c) { return drop(c.strategy_totals()); }, "GET", "/strategies/totals",
         std::nullopt},
        {"get", [](CoreApiClient& c) { return drop(c.get_strategy(SID)); }, "GET", st, std::nullopt},
        {"create", [](CoreApiClient& c) { return drop(c.create_strategy(BindingConfigInput{})); }, "POST",
         "/strategies", ANY_OBJECT},
        {"update", [](CoreApiClient& c) { return drop(c.update_strategy(SID, BindingConfigInput{})); }, "PUT", st,
         ANY_OBJECT},
        {"sign", [mandate](CoreApiClient& c) { return drop(c.sign_strategy(SID, mandate)); }, "PUT", st + "/mandate",
         R"({"mandate":"m","sig":"s"})"},
        {"archive without revocation", [](CoreApiClient& c) { return drop(c.archive_strategy(SID)); }, "POST",
         st + "/archive", std::nullopt},
        {"archive with revocation", [mandate](CoreApiClient& c) { return drop(c.archive_strategy(SID, mandate)); },
         "POST", st + "/archive", R"({"mandate":"m","sig":"s"})"},
        {"unarchive", [](CoreApiClient& c) { return drop(c.unarchive_strategy(SID)); }, "POST", st + "/unarchive",
         std::nullopt},
        {"range view lot", [](CoreApiClient& c) { return drop(c.set_range_view(SID, dec("0.50"), std::nullopt)); },
         "POST", st + "/range-view", R"({"lot_base":"0.50","period":null})"},
        {"range view period", [](CoreApiClient& c) { return drop(c.set_range_view(SID, std::nullopt, 20)); }, "POST",
         st + "/range-view", R"({"lot_base":null,"period":20})"},
        {"manual trade", [trade](CoreApiClient& c) { return drop(c.manual_trade(SID, trade)); }, "POST",
         st + "/manual-trade", R"({"action":"open","scope":"both","size_base":"0.50","direction":null})"},
        {"engage", [](CoreApiClient& c) { return drop(c.engage_session(SID)); }, "POST", st + "/session", std::nullopt},
        {"release", [](CoreApiClient& c) { return drop(c.release_session(SID)); }, "DELETE", st + "/session",
         std::nullopt},
        {"arm", [](CoreApiClient& c) { return drop(c.arm_level(SID, 2, true)); }, "PUT", st + "/levels/2/armed",
         R"({"armed":true,"direction":null,"side":"entry"})"},
        {"arm exit with direction",
         [](CoreApiClient& c) { return drop(c.arm_level(SID, 0, false, Direction::a_short_b_long, LevelSide::exit)); },
         "PUT", st + "/levels/0/armed", R"({"armed":false,"direction":"a_short_b_long","side":"exit"})"},
        {"level settings",
         [](CoreApiClient& c) { return drop(c.set_session_level_settings(SID, dec("0.3"), dec("1.50"), 2, 3)); }, "PUT",
         st + "/session/level-settings",
         R"({"entry_verify_sec":"0.3","exit_verify_sec":"1.50","entry_requote_timeout_sec":2,"exit_requote_timeout_sec":3})"},
        {"add level", [level](CoreApiClient& c) { return drop(c.add_level(SID, level)); }, "POST", st + "/levels",
         ANY_OBJECT},
        {"update level", [level](CoreApiClient& c) { return drop(c.update_level(SID, 4, level)); }, "PATCH",
         st + "/levels/4", ANY_OBJECT},
        {"remove level", [](CoreApiClient& c) { return drop(c.remove_level(SID, 3, LevelSide::exit)); }, "DELETE",
         st + "/levels/3?side=exit", std::nullopt},
        {"readiness", [](CoreApiClient& c) { return drop(c.measure_readiness(SID)); }, "GET", st + "/measure-readiness",
         std::nullopt},
        {"collection start", [](CoreApiClient& c) { return drop(c.start_collection(SID)); }, "POST",
         st + "/data-collection/start", std::nullopt},
        {"collection stop", [](CoreApiClient& c) { return drop(c.stop_collection(SID)); }, "POST",
         st + "/data-collection/stop", std::nullopt},
        {"chart without query", [](CoreApiClient& c) { return drop(c.chart(SID, 0, std::nullopt, 0, QString(), 1)); },
         "GET", st + "/chart", std::nullopt},
        {"chart lot keeps its zero", [](CoreApiClient& c) { return drop(c.chart(SID, std::nullopt, dec("0.50"))); },
         "GET", st + "/chart?lot_base=0.50", std::nullopt},
        {"chart every key",
         [](CoreApiClient& c) { return drop(c.chart(SID, 60, dec("2"), 20, QStringLiteral("mid price"), 5)); }, "GET",
         st + "/chart?lookback_minutes=60&lot_base=2&period=20&axis=mid%20price&tf=5", std::nullopt},
        {"positions", [](CoreApiClient& c) { return drop(c.positions(SID)); }, "GET", st + "/positions", std::nullopt},
        {"orders", [](CoreApiClient& c) { return drop(c.orders(SID)); }, "GET", st + "/orders", std::nullopt},
        {"stats", [](CoreApiClient& c) { return drop(c.stats(SID)); }, "GET", st + "/stats", std::nullopt},
        {"position view", [](CoreApiClient& c) { return drop(c.position_view(SID)); }, "GET", st + "/position-view",
         std::nullopt},
        {"orders all", [](CoreApiClient& c) { return drop(c.orders_all()); }, "GET", "/orders", std::nullopt},
        {"positions all", [](CoreApiClient& c) { return drop(c.positions_all()); }, "GET", "/positions", std::nullopt},
        {"accounts", [](CoreApiClient& c) { return drop(c.accounts()); }, "GET", "/accounts", std::nullopt},
        {"instruments", [](CoreApiClient& c) { return drop(c.instruments()); }, "GET", "/instruments", std::nullopt},
        {"resolve", [lookup](CoreApiClient& c) { return drop(c.resolve_instrument(lookup)); }, "POST",
         "/instruments/resolve", R"({"exchange":"bybit","symbol":"BTCUSDT","market":"perp"})"},
        {"position mode, a symbol that tries to add keys",
         [](CoreApiClient& c) {
             // Left unescaped, the "#" would start a fragment and cut off the market, and the "?"
             // and "=" would blur where the value ends. Escaped, the whole symbol remains one
             // value: "/" becomes %2F, "?" %3F, "=" %3D and "#" %23.
             return drop(c.account_position_mode(AID, QStringLiteral("BTC/USDT?x=1#y"), QStringLiteral("perp")));
         },
         "GET", ac + "/position-mode?symbol=BTC%2FUSDT%3Fx%3D1%23y&market=perp", std::nullopt},
        {"balance, a plus stays a plus",
         [](CoreApiClient& c) {
             // Many servers read a bare "+" in a query as a space, so it has to go out as %2B. The
             // "&" and "=" are escaped too; otherwise "a=b" would arrive as a separate parameter.
             return drop(c.account_balance(AID, QStringLiteral("spot"), QStringLiteral("US+DT&a=b")));
         },
         "GET", ac + "/balance?market=spot&quote=US%2BDT%26a%3Db", std::nullopt},
        {"exchanges", [](CoreApiClient& c) { return drop(c.exchanges()); }, "GET", "/exchanges", std::nullopt},
        {"egress all", [](CoreApiClient& c) { return drop(c.egress_ips()); }, "GET", "/egress-ips", std::nullopt},
        {"egress one", [](CoreApiClient& c) { return drop(c.egress_ips(QStringLiteral("okx"))); }, "GET",
         "/egress-ips?exchange=okx", std::nullopt},
        {"registry", [](CoreApiClient& c) { return drop(c.signer_registry()); }, "GET", "/signers/registry",
         std::nullopt},
        {"settings", [](CoreApiClient& c) { return drop(c.profile_settings()); }, "GET", "/profile/settings",
         std::nullopt},
        {"set settings", [settings](CoreApiClient& c) { return drop(c.set_profile_settings(settings)); }, "PUT",
         "/profile/settings", s(QString::fromStdString(wire::dump(settings)))},
        {"create account", [](CoreApiClient& c) { return drop(c.create_account(AccountCreateInput{})); }, "POST",
         "/accounts", ANY_OBJECT},
        {"update account", [](CoreApiClient& c) { return drop(c.update_account(AID, AccountUpdateInput{})); }, "PUT",
         ac, ANY_OBJECT},
        {"delete account without order", [](CoreApiClient& c) { return drop(c.delete_account(AID)); }, "DELETE", ac,
         std::nullopt},
        {"delete account with order",
         [](CoreApiClient& c) { return drop(c.delete_account(AID, QStringLiteral("env-1"))); }, "DELETE", ac,
         R"({"order":"env-1"})"},
        {"test account", [](CoreApiClient& c) { return drop(c.test_account(AccountTestInput{})); }, "POST",
         "/accounts/test", ANY_OBJECT},
        {"device status", [](CoreApiClient& c) { return drop(c.device_status(DeviceStatusInput{})); }, "POST",
         "/devices/status", ANY_OBJECT},
        {"pair request without signer",
         [](CoreApiClient& c) { return drop(c.device_pair_request(QStringLiteral("sealed-x"))); }, "POST",
         "/devices/pair/request", R"({"sealed":"sealed-x"})"},
        {"pair approve with signer",
         [](CoreApiClient& c) { return drop(c.device_pair_approve(QStringLiteral("s2"), QStringLiteral("sig-1"))); },
         "POST", "/devices/pair/approve", R"({"sealed":"s2","signer":"sig-1"})"},
        {"device remove", [](CoreApiClient& c) { return drop(c.device_remove(QStringLiteral("s3"))); }, "POST",
         "/devices/remove", R"({"sealed":"s3"})"},
    };
}

// Adds nothing to the shared fixture; the name only groups these tests.
class CoreRequests : public test::CoreClientTest {};

TEST_F(CoreRequests, EveryOperationSendsItsRequest)
{
    // Every answer is a refusal without a code: nothing is repeated and no model is needed.
    server.set_default(testkit::HttpResponse::json(R"({"detail":"no"})", 404));
    // All rows share one client and one server, so each pass must clean up what the one before it
    // recorded.
    for (const auto& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        // Without this the count below would include the requests of earlier rows.
        server.clear_requests();
        try {
            // The operation has to be awaited to its end, since the request is judged only after
            // the refusal has come back.
            test::finish(shape.op(*client));
            // Reached only if the call succeeds, which would mean that the client took a 404 for
            // an answer.
            ADD_FAILURE() << "a refusal was expected";
        } catch (const api::ApiError& error) {
            EXPECT_EQ(error.status(), 404);
        }
        // Exactly one request: a refusal without a code must cause neither a repeat nor a
        // follow-up. It is an ASSERT because the lines below read the last request, which has to
        // exist.
        ASSERT_EQ(server.requests().size(), 1);
        const auto request = server.last_request();
        EXPECT_EQ(request.method, shape.method);
        // Compares the raw target, so the order of the query keys and each escape count, not just
        // the decoded values.
        EXPECT_EQ(QString::fromUtf8(request.target), shape.target);
        // This is the token the fixture gives its client.
        EXPECT_EQ(request.headers.value("Authorization"), QByteArray("Bearer tok-123"));
        // A request without a body has to be without one altogether: an empty object or a leftover
        // Content-Type would fail here.
        if (!shape.body) {
            EXPECT_TRUE(request.body.isEmpty()) << request.body.toStdString();
            EXPECT_FALSE(request.headers.contains("Content-Type"));
        } else {
            EXPECT_EQ(request.headers.value("Content-Type"), QByteArray("application/json"));
            if (*shape.body == ANY_OBJECT) {
                // The last argument turns exceptions off. Text that cannot be parsed gives a
                // discarded value, which is not an object, so the check fails with the body
                // printed instead of ending the test with a parse error.
                const auto tree = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
                // An empty object is not enough: "{}" would mean that the input's fields were not
                // written.
                EXPECT_TRUE(tree.is_object() && !tree.empty()) << request.body.toStdString();
            } else {
                // A byte-for-byte comparison, so key order, spacing and the way numbers are
                // written are all part of the contract.
                EXPECT_EQ(request.body, *shape.body);
            }
        }
    }
}

// The settings go out with a second key that states the opposite of disarm_levels_on_exit, for
// services that know only that one.
TEST_F(CoreRequests, SettingsCarryTheOlderKeyLast)
{
    // The reply holds only the newer key, which has to be enough to read the settings back.
    server.route("PUT", "/profile/settings", testkit::HttpResponse::json(R"({"disarm_levels_on_exit":true})"));
    ProfileSettingsView settings;
    // True here must come out as false under the older key, as the check on the body's end shows.
    settings.disarm_levels_on_exit = true;
    const auto saved = test::finish(client->set_profile_settings(settings));
    EXPECT_TRUE(saved.disarm_levels_on_exit);
    // The comma at the start and the brace at the end show that the older key comes after other
    // keys and is the last in the object.
    EXPECT_TRUE(server.last_request().body.endsWith(R"(,"keep_levels_after_exit":false})"))
        << server.last_request().body.toStdString();
}

TEST_F(CoreRequests, WithoutATokenNoAuthorizationIsSent)
{
    // An empty token means an anonymous client.
    auto anonymous = make_client(QString());
    server.route("GET", "/exchanges", testkit::HttpResponse::json("[]"));
    EXPECT_TRUE(test::finish(anonymous->exchanges()).isEmpty());
    // The header has to be missing altogether, not sent as "Bearer" with nothing after it.
    EXPECT_FALSE(server.last_request().headers.contains("Authorization"));
    EXPECT_TRUE(anonymous->token().isEmpty());
    // The base address is reported just as it was given.
    EXPECT_EQ(anonymous->base_url(), server.base());
}

}  // namespace
