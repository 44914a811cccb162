// How the core client reads replies and what a failed request tells the user.

#include "support/api_client_fixture.h"

#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QElapsedTimer>

using namespace qv;
using namespace qv::contracts;
using test::SID;
using testkit::HttpResponse;

namespace {

class CoreReplies : public test::CoreClientTest {};

// For lists and for operations without a result, a success with no body is a normal answer.
// Profile settings are the exception, tested further down.
TEST_F(CoreReplies, EmptyRepliesReadAsEmpty)
{
    server.route("GET", "/accounts", HttpResponse::with_status(200));
    EXPECT_TRUE(test::finish(client->accounts()).isEmpty());

    server.route("GET", "/egress-ips", HttpResponse::with_status(200));
    EXPECT_TRUE(test::finish(client->egress_ips()).ips.isEmpty());

    // There is no value to check: the call passes by finishing without an exception.
    server.route("POST", "/strategies/" + test::SID_TEXT + "/unarchive", HttpResponse::with_status(204));
    test::finish(client->unarchive_strategy(SID));
}

TEST_F(CoreReplies, SignerRegistryMayBeAbsent)
{
    const QString path = QStringLiteral("/signers/registry");
    struct Case {
        const char* name;
        HttpResponse reply;
        bool present;
    };
    // Five different replies mean that no registry is published, and all of them must give an
    // empty optional instead of an error. The last row shows that a filled object is still read.
    const Case cases[] = {
        {"204", HttpResponse::with_status(204), false},
        {"empty 200", HttpResponse::with_status(200), false},
        {"null", HttpResponse::json("null"), false},
        {"empty object", HttpResponse::json("{}"), false},
        {"empty text", HttpResponse::json(R"("")"), false},
        {"a registry", HttpResponse::json(R"({"manifest":"m","signature":"ab01"})"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", path, c.reply);
        const auto registry = test::finish(client->signer_registry());
        EXPECT_EQ(registry.has_value(), c.present);
        if (registry) {
            // Read only when a registry came back, so an absent one never gets dereferenced.
            EXPECT_EQ(registry->signature, QStringLiteral("ab01"));
        }
    }
}

TEST_F(CoreReplies, UnreadableSuccessIsNotAnApiError)
{
    // The local settings must survive an empty answer, so it does not read as "every default".
    server.route("GET", "/profile/settings", HttpResponse::with_status(200));
    EXPECT_THROW(test::finish(client->profile_settings()), wire::ValidationError);
    server.route("PUT", "/profile/settings", HttpResponse::with_status(200));
    EXPECT_THROW(test::finish(client->set_profile_settings(ProfileSettingsView{})), wire::ValidationError);

    // A success status does not make a body readable. A gateway page under 200 ends as a
    // ValidationError, so code that catches only ApiError will not see it.
    server.route("GET", "/accounts", HttpResponse::ok("<html>gateway</html>", "text/html"));
    EXPECT_THROW(test::finish(client->accounts()), wire::ValidationError);
    // An operation without a result accepts an empty body, as with the 204 above, but not text
    // that is not JSON.
    server.route("POST", "/strategies/" + test::SID_TEXT + "/unarchive", HttpResponse::ok("done"));
    EXPECT_THROW(test::finish(client->unarchive_strategy(SID)), wire::ValidationError);
    // One bad item fails the whole list.
    server.route("GET", "/egress-ips", HttpResponse::json(R"({"ips":["1.2.3.4",5]})"));
    EXPECT_THROW(test::finish(client->egress_ips()), wire::ValidationError);
}

TEST_F(CoreReplies, RedirectsAreNotFollowed)
{
    // The target would give a valid empty list, so a client that followed the redirect would
    // succeed here and no error would be found.
    server.route("GET", "/exchanges", HttpResponse::redirect(302, "/elsewhere"));
    server.route("GET", "/elsewhere", HttpResponse::json("[]"));
    const auto error = test::api_error_of(client->exchanges());
    EXPECT_EQ(error.status(), 302);
    // Gives a late request 100 ms to arrive; without the wait, the check for no requests could
    // pass too early.
    testkit::pump(100);
    EXPECT_TRUE(server.requests_to(QStringLiteral("/elsewhere")).isEmpty());
}

TEST_F(CoreReplies, RefusalsCarryTheCatalogueTextAndPayload)
{
    // The client builds its text from the code and params: "okx" is shown as "OKX" and the symbol
    // is filled in. The server's own detail "d" is not shown but remains in the payload.
    server.route("POST", "/strategies/" + test::SID_TEXT + "/session",
                 HttpResponse::json(
                     R"({"code":"instrument_delisted","params":{"exchange":"okx","symbol":"ABC"},"detail":"d"})", 409));
    const auto error = test::api_error_of(client->engage_session(SID));
    EXPECT_EQ(error.status(), 409);
    EXPECT_TRUE(error.detail().startsWith(u"OKX has delisted the ABC contract"));
    EXPECT_EQ(error.code(), QStringLiteral("instrument_delisted"));
    EXPECT_EQ(error.payload()["detail"], "d");
}

TEST_F(CoreReplies, AFrozenRefusalIsKnownToTheFreezeStateWhenCaught)
{
    auto& freeze = qv::state::freeze_state();
    // The clock is held at 08:00 on the day of the freeze, so the 10:00 end lies two hours ahead
    // whenever the test runs.
    freeze.set_clock([] { return QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC); });
    server.route("GET", "/accounts",
                 HttpResponse::json(R"({"code":"account_frozen","params":{"until":"2025-03-01T10:00:00Z"}})", 403));
    std::optional<QDateTime> seen;
    try {
        test::finish(client->accounts());
    } catch (const api::ApiError& error) {
        // Read inside the handler, because the freeze must already be known when the caller
        // catches the error, not some time later.
        seen = freeze.until();
        EXPECT_EQ(error.status(), 403);
    }
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
    // Takes the fixed clock away again, since the freeze state is reached through a global
    // accessor and not owned by this test.
    freeze.set_clock(nullptr);
}

struct TransportCase {
    const char* name;
    HttpResponse reply;
    bool changes;          // run an operation that changes something
    const char* text_key;  // what the user reads
};

TEST_F(CoreReplies, NoAnswerSaysWhetherTheActionMayHaveHappened)
{
    // A limit of 0.4 seconds keeps the silent cases short.
    auto quick = make_client(QStringLiteral("tok"), 0.4);
    // Each fault is run twice, once on a read and once on a change. Only the change gets the
    // "maybe done" text, because the server may have acted before the answer was lost; a read can
    // simply be tried again.
    const TransportCase cases[] = {
        {"time-out on a read", HttpResponse::no_answer(), false, "common.no_connection"},
        {"time-out on a trade", HttpResponse::no_answer(), true, "common.no_answer_maybe_done"},
        {"cut mid-reply on a read", HttpResponse::close_mid_body(R"({"receipt":"abcdef"})", 5), false,
         "common.no_connection"},
        {"cut mid-reply on a device order", HttpResponse::close_mid_body(R"({"receipt":"abcdef"})", 5), true,
         "common.no_answer_maybe_done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_default(c.reply);
        QElapsedTimer clock;
        clock.start();
        // Both calls are POST requests, so the client cannot tell a read from a change by the HTTP
        // method alone.
        const auto error = c.changes ? test::api_error_of(quick->device_pair_request(QStringLiteral("s")))
                                     : test::api_error_of(quick->device_status(DeviceStatusInput{}));
        EXPECT_EQ(error.status(), 0);
        EXPECT_EQ(error.detail(), qv::t(QString::fromLatin1(c.text_key)));
        EXPECT_TRUE(error.payload().empty());
        // A loose upper bound, more than ten times the 0.4-second limit: it catches a call that
        // hangs without depending on exact timing.
        EXPECT_LT(clock.elapsed(), 5000);
        // Drops what this case left open on the server before the next one starts.
        server.abort_all_connections();
    }
}

TEST_F(CoreReplies, NothingSentIsNoConnectionEvenForChanges)
{
    // A server is started only to obtain a port and is destroyed at the end of the block, so
    // nothing should be listening there when the client connects.
    quint16 port = 0;
    {
        testkit::LoopbackHttpServer gone;
        port = gone.port();
    }
    api::CoreApiClient offline(QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("tok"), 2.0);
    // A trade changes something, yet the text is the plain "no connection" one: the connection was
    // never made, so the order cannot have been carried out.
    const auto error = test::api_error_of(offline.manual_trade(SID, ManualTradeInput{}));
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.detail(), qv::t(u"common.no_connection"));
}

TEST_F(CoreReplies, TheTokenIsRefusedToPlainRemoteAddresses)
{
    // Documentation range: never routed, so a request that was sent would time out instead.
    api::CoreApiClient remote(QStringLiteral("http://192.0.2.10:8080"), QStringLiteral("tok"), 0.3);
    // The different text shows that the refusal came from the client itself, before anything was
    // sent.
    const auto refused = test::api_error_of(remote.accounts());
    EXPECT_EQ(refused.status(), 0);
    EXPECT_EQ(refused.detail(), qv::t(u"common.insecure_address"));

    // Without a token there is nothing to protect, so the same address is tried and fails as an
    // ordinary lost connection after 0.3 seconds.
    api::CoreApiClient anonymous(QStringLiteral("http://192.0.2.10:8080"), QString(), 0.3);
    EXPECT_EQ(test::api_error_of(anonymous.accounts()).detail(), qv::t(u"common.no_connection"));

    // Loopback by name is this computer too.
    api::CoreApiClient local(QStringLiteral("http://localhost:%1").arg(server.port()), QStringLiteral("tok"), 2.0);
    server.route("GET", "/accounts", HttpResponse::json("[]"));
    EXPECT_TRUE(test::finish(local.accounts()).isEmpty());
    EXPECT_EQ(server.last_request().headers.value("Authorization"), QByteArray("Bearer tok"));
}

TEST_F(CoreReplies, TheTimeOutComesFromTheSettings)
{
    // With no third argument the limit comes from the settings, given in seconds and held in
    // milliseconds. The fixture's client passes its own limit, hence the 2000 below.
    api::CoreApiClient from_settings(server.base(), QString());
    EXPECT_EQ(from_settings.timeout().count(), qint64(config::get_settings().request_timeout_s * 1000));
    EXPECT_EQ(client->timeout().count(), 2000);
}

TEST_F(CoreReplies, AClosedClientFailsAtOnce)
{
    // A call on a closed client is allowed, but ends with status 0 and sends nothing.
    client->aclose();
    EXPECT_TRUE(client->closed());
    EXPECT_EQ(test::api_error_of(client->accounts()).status(), 0);
    // Leaves time for a stray request to show up before the list is checked.
    testkit::pump(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
