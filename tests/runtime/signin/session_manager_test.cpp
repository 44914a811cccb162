/*
 * Drives SessionManager against a loopback service that answers with scripted replies. A test sets
 * a route, runs an operation to its end and then looks at three things: the returned outcome or
 * LoginError reason, the requests the server recorded, and the session store and inviter file the
 * manager works on. The route has to be set before the operation that calls it. The tests without
 * a service cover the pure helpers: bot links, nonces and their codes, profile names and the
 * device id file.
 */
#include "qv_term_desktop/runtime/signin/device_id.h"
#include "qv_term_desktop/runtime/signin/login_links.h"
#include "qv_term_desktop/runtime/signin/profile_naming.h"
#include "qv_term_desktop/runtime/signin/referral_code.h"
#include "qv_term_desktop/runtime/signin/session_manager.h"
#include "runtime/identity/identity_fixture.h"
#include "support/service_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

using namespace qv;
using namespace qv::signin;
using namespace qv::service_test;
using identity::SecretFile;
using identity::SessionStore;
using identity::StoredSession;

namespace {

// Builds the reply that ends a sign-in. The first arg() fills each %1, so id 7 gives token tok-7,
// profile_id 7 and uid u7. The text in extra lands after the profile's closing brace, as further
// members of the outer object, so it has to begin with a comma.
QByteArray confirmed(qint64 id, const char* extra = "")
{
    return QStringLiteral(R"({"status":"confirmed","token":"tok-%1","profile":{"profile_id":%1,"uid":"u%1",)"
                          R"("first_name":"Ann","timezone":60,"referral_prompt":true}%2})")
        .arg(id)
        .arg(QString::fromLatin1(extra))
        .toUtf8();
}

const QByteArray PENDING = R"({"status":"pending"})";

// The members depend on each other in the order they are declared: client needs the address of
// server, and manager works on client and store. Reordering them would build one from another that
// does not exist yet.
class SessionManagerTest : public identity::test::SecretsFolderTest {
protected:
    // This body runs after the members below are built. mkpath also succeeds when the folder is
    // already there.
    SessionManagerTest() { QDir().mkpath(secrets()); }

    QString referral_path() const { return dir.path() + QStringLiteral("/referral.txt"); }
    // Writes the bytes as they are, without text translation, so cases can hold CRLF or invalid
    // UTF-8. Truncating keeps the end of a longer earlier case out of a shorter one. ASSERT_TRUE
    // needs a void function and leaves just this helper, not the calling test.
    void write_referral(const QByteArray& text) const
    {
        QFile f(referral_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Follows the same pattern as confirmed(), so a test can tell from the token or uid which
    // account it is looking at. The default zone, 60, is the one confirmed() sends too.
    StoredSession stored(qint64 id, std::optional<int> zone = 60) const
    {
        StoredSession s;
        s.profile_id = id;
        s.uid = QStringLiteral("u%1").arg(id);
        s.token = QStringLiteral("tok-%1").arg(id);
        s.first_name = QStringLiteral("Ann");
        s.timezone = zone;
        return s;
    }
    // The reason a sign-in operation fails with.
    template <class T>
    QString reason_of(async::Task<T> task)
    {
        // When the task succeeds or fails with another type, failure() has already marked the test
        // as failed; "(none)" merely gives the comparison a readable value.
        const auto error = failure<LoginError>(std::move(task));
        return error ? error->reason() : QStringLiteral("(none)");
    }

    testkit::LoopbackHttpServer server;
    AuthApiClient client{server.base(), std::chrono::milliseconds(5000)};
    SessionStore store{SecretFile(path("sessions.json")), session_cipher};
    // The bot name carries an "@" on purpose: the link built from it has to come out with the path
    // /QvBot. The version and the device id are plain values that the tests find again in
    // device_meta and in a request header.
    SessionManager manager{client,
                           store,
                           QStringLiteral("@QvBot"),
                           QStringLiteral("1.4.0"),
                           nullptr,
                           QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA"),
                           referral_path()};
};

}  // namespace

// Follows one sign-in through both halves: begin_login() registers the nonce and returns the link,
// await_confirmation() polls with that nonce until the session is confirmed and stored.
TEST_F(SessionManagerTest, SignInFromNonceToConfirmedSession)
{
    // The blank and the CRLF around the uid must not reach the service; "ref" is expected as the
    // bare ten digits.
    write_referral(" 1234567890\r\n");
    server.route("POST", "/auth/nonce", HttpResponse::json("{}"));
    const LoginHandle handle = run(manager.begin_login());
    EXPECT_EQ(handle.nonce.size(), 32);
    EXPECT_EQ(handle.code, login_code(handle.nonce));
    EXPECT_EQ(QUrl(handle.url).path(), QStringLiteral("/QvBot"));
    EXPECT_EQ(QUrlQuery(QUrl(handle.url)).queryItemValue(QStringLiteral("start")),
              QStringLiteral("login_") + handle.nonce);

    const Json sent = body_json(server.last_request());
    EXPECT_EQ(sent["nonce"], handle.nonce.toStdString());
    EXPECT_EQ(sent["ref"], "1234567890");
    const Json& meta = sent["device_meta"];
    EXPECT_EQ(meta["app"], "Velthorn");
    EXPECT_EQ(meta["version"], "1.4.0");
    EXPECT_EQ(meta["device_id"], "AAAAAAAAAAAAAAAAAAAAAA");
    // Json is an ordered_json, so the parsed object keeps the order of the wire and begin() is the
    // member that was sent first.
    EXPECT_EQ(meta.begin().key(), "app");
    // The host is optional, since it depends on the machine the test runs on; when it is sent, its
    // length in UTF-8 bytes is bounded.
    if (meta.contains("host")) {
        EXPECT_LE(meta["host"].get<std::string>().size(), std::size_t(HOST_MAX_LEN));
    }

    // The replies are served in turn, so the third poll ends the wait. The callback runs for the
    // two pending replies and not for the confirmed one, which gives the count of 2 below.
    server.route("GET", "/auth/poll",
                 QList<HttpResponse>{HttpResponse::json(PENDING), HttpResponse::json(PENDING),
                                     HttpResponse::json(confirmed(7))});
    int pending = 0;
    const LoginOutcome outcome = run(manager.await_confirmation(handle.nonce, std::chrono::milliseconds(10),
                                                                std::chrono::seconds(10), [&pending] { ++pending; }));
    ASSERT_TRUE(std::holds_alternative<StoredSession>(outcome));
    EXPECT_EQ(pending, 2);
    EXPECT_EQ(server.last_request().query_value(QStringLiteral("nonce")), handle.nonce);
    const StoredSession& session = std::get<StoredSession>(outcome);
    EXPECT_EQ(session.token, QStringLiteral("tok-7"));
    // The reply holds no such time, so the manager's side has to fill it in when the session is
    // stored.
    EXPECT_FALSE(session.added_at.isEmpty());
    EXPECT_EQ(manager.active_token(), QStringLiteral("tok-7"));
    EXPECT_TRUE(manager.referral_prompt());
    // The inviter file has served its purpose once the account is stored; a refused sign-in keeps
    // it, as the test with a fourth account shows.
    EXPECT_FALSE(QFile::exists(referral_path()));
}

// Maps whatever can come back from a poll to the reason the user interface gets. A reply that is
// confirmed but lacks the token or the profile counts as a failure, not as a sign-in.
TEST_F(SessionManagerTest, PollOutcomesAndFailuresBecomeReasons)
{
    struct Case {
        const char* name;
        HttpResponse reply;
        QString reason;
    };
    // An expired login takes the reason the service gives, here "rejected", and falls back to
    // "expired" when that is null. A 503 has a reason of its own, while a 400 ends as "generic".
    const Case cases[] = {
        {"rejected in the bot", HttpResponse::json(R"({"status":"expired","reason":"rejected"})"), "rejected"},
        {"expired", HttpResponse::json(R"({"status":"expired","reason":null})"), "expired"},
        {"confirmed without token",
         HttpResponse::json(R"({"status":"confirmed","profile":{"profile_id":1,"uid":"u"}})"), "generic"},
        {"confirmed without profile", HttpResponse::json(R"({"status":"confirmed","token":"t"})"), "generic"},
        {"not a poll result", HttpResponse::json(R"({"status":"done"})"), "generic"},
        {"not JSON", HttpResponse::json("<html>"), "generic"},
        {"service down", HttpResponse::with_status(503), "service_unavailable"},
        {"refused", HttpResponse::json(R"({"detail":"bad nonce"})", 400), "generic"},
        {"still pending at the deadline", HttpResponse::json(PENDING), "timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/auth/poll", c.reply);
        // With a time limit of zero one poll is still made, as the other cases get the reason of
        // their reply. Only a pending reply runs into the limit, so that case ends as "timeout"
        // without waiting.
        EXPECT_EQ(reason_of(manager.await_confirmation(QStringLiteral("n"), std::chrono::milliseconds(5),
                                                       std::chrono::milliseconds(0))),
                  c.reason);
    }
    // None of the failures above may leave a session behind, not even the half-confirmed ones.
    EXPECT_TRUE(store.list().isEmpty());

    // A step ends the wait at once, whatever the status.
    server.route("GET", "/auth/poll",
                 HttpResponse::json(R"({"status":"pending","step":{"kind":"email_bind","ticket":"t"}})"));
    const auto step = run(manager.await_confirmation(QStringLiteral("n")));
    ASSERT_TRUE(std::holds_alternative<LoginStep>(step));
    EXPECT_EQ(std::get<LoginStep>(step).ticket, QStringLiteral("t"));
}

// Each operation that talks to the service reports an unreachable one as "network", whichever step
// of the sign-in it belongs to.
TEST_F(SessionManagerTest, NoConnectionIsNetwork)
{
    // Listening and closing again yields a port on which nothing answers, so connecting is refused
    // quickly. The port is read before close(), because a closed server reports 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    AuthApiClient offline(QStringLiteral("http://127.0.0.1:%1").arg(port), std::chrono::milliseconds(3000));
    SessionManager lone(offline, store, QStringLiteral("QvBot"));
    EXPECT_EQ(reason_of(lone.begin_login()), QStringLiteral("network"));
    EXPECT_EQ(reason_of(lone.await_confirmation(QStringLiteral("n"))), QStringLiteral("network"));
    EXPECT_EQ(reason_of(lone.submit_code(QStringLiteral("t"), QStringLiteral("123456"))), QStringLiteral("network"));
}

TEST_F(SessionManagerTest, AFourthAccountIsRefusedAndKeepsTheInviterFile)
{
    // Three accounts fill the slots, and the one stored last, 3, is the active one. The refusal of
    // account 4 must change neither the list nor the active account.
    for (qint64 id : {1, 2, 3}) {
        store.upsert(stored(id));
    }
    write_referral("1234567890");
    server.route("GET", "/auth/poll", HttpResponse::json(confirmed(4)));
    EXPECT_EQ(reason_of(manager.await_confirmation(QStringLiteral("n"))), QStringLiteral("slots_full"));
    EXPECT_TRUE(QFile::exists(referral_path()));
    EXPECT_EQ(store.list().size(), 3);
    EXPECT_EQ(manager.active()->profile_id, 3);
}

// Covers the steps between the nonce and the session. Only a confirmed answer to the code step
// signs in; the same answer to the e-mail step is refused.
TEST_F(SessionManagerTest, CodeSteps)
{
    server.route("POST", "/auth/step/code",
                 HttpResponse::json(R"({"code":"code_invalid","params":{"attempts_left":2}})", 400));
    // The service's own code becomes the reason, and the params travel along unchanged, so the
    // remaining attempts can be shown.
    const auto refused = failure<LoginError>(manager.submit_code(QStringLiteral("t"), QStringLiteral("111111")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reason(), QStringLiteral("code_invalid"));
    EXPECT_EQ(refused->params(), Json({{"attempts_left", 2}}));

    server.route("POST", "/auth/step/code", HttpResponse::json(PENDING));
    // A pending poll result is well formed but is no way for a code step to end, hence "generic".
    EXPECT_EQ(reason_of(manager.submit_code(QStringLiteral("t"), QStringLiteral("1"))), QStringLiteral("generic"));
    server.route("POST", "/auth/step/email", HttpResponse::json(confirmed(5)));
    EXPECT_EQ(reason_of(manager.submit_email(QStringLiteral("t"), QStringLiteral("a@b.c"))), QStringLiteral("generic"));
    // The confirmed reply to the e-mail step carried a token and a profile, and still nothing may
    // be stored.
    EXPECT_TRUE(store.list().isEmpty());

    server.route("POST", "/auth/step/resend",
                 HttpResponse::json(R"({"kind":"email_code","ticket":"t2","resend_after_s":60})"));
    EXPECT_EQ(run(manager.resend(QStringLiteral("t"))).resend_after_s, 60);

    server.route("POST", "/auth/step/code", HttpResponse::json(confirmed(5)));
    const auto done = run(manager.submit_code(QStringLiteral("t"), QStringLiteral("123456")));
    ASSERT_TRUE(std::holds_alternative<StoredSession>(done));
    EXPECT_EQ(manager.active()->profile_id, 5);
}

TEST_F(SessionManagerTest, ClosingTheDialogCancelsThePollWithNoRequestLeft)
{
    server.route("GET", "/auth/poll", HttpResponse::json(PENDING));
    // A bare pointer, because the test itself deletes the owner to play the closing dialog; the
    // polling task is bound to its lifetime.
    auto* owner = new QObject;
    async::spawn(owner, [this] {
        return manager.await_confirmation(QStringLiteral("n"), std::chrono::milliseconds(100),
                                          std::chrono::seconds(30));
    });
    // Two requests prove that the loop is really polling before it is cancelled; after one, the
    // task might not have reached its pause yet.
    ASSERT_TRUE(testkit::wait_until([this] { return server.requests().size() >= 2; }, 5000));
    delete owner;
    const auto sent = server.requests().size();
    // At an interval of 100 ms a surviving loop would send about five more requests in these 500
    // ms.
    testkit::pump(500);
    EXPECT_EQ(server.requests().size(), sent);
}

// A uid counts when the whole trimmed text is one number of ten digits without a leading zero.
// Anything else is treated like no inviter at all, and the sign-in goes on without it.
TEST_F(SessionManagerTest, InviterFileSendsOnlyAWholeUid)
{
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<QString> uid;
    };
    // The byte escapes stand in literals of their own because a hex escape takes in all hex digits
    // that follow: written together, the digits of the uid would become part of \xBF.
    const Case cases[] = {
        {"between blanks and line breaks", "\n  1234567890 \r\n", QStringLiteral("1234567890")},
        {"leading zero", "0123456789", std::nullopt},
        {"too short", "123456789", std::nullopt},
        {"behind a byte-order mark",
         "\xEF\xBB\xBF"
         "1234567890",
         std::nullopt},
        {"not UTF-8",
         "\xFF\xFE"
         "1",
         std::nullopt},
        {"two uids", "1234567890 1234567891", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_referral(c.text);
        EXPECT_EQ(read_referral_code(referral_path()), c.uid);
    }
    // A missing file and a missing path are ordinary cases and give an empty result instead of an
    // error.
    EXPECT_EQ(read_referral_code(dir.path() + QStringLiteral("/none.txt")), std::nullopt);
    EXPECT_EQ(read_referral_code(std::nullopt), std::nullopt);

    // Ten digits, but with a leading zero: the nonce is registered all the same, and the member
    // "ref" is left out rather than sent empty.
    write_referral("0123456789");
    server.route("POST", "/auth/nonce", HttpResponse::json("{}"));
    run(manager.begin_login());
    EXPECT_FALSE(body_json(server.last_request()).contains("ref"));
}

// The result tells whether the service accepted the logout; the local account goes in either case.
TEST_F(SessionManagerTest, LogoutRemovesTheAccountWhateverTheServiceSays)
{
    store.upsert(stored(1));
    store.upsert(stored(2));
    server.route("POST", "/auth/logout", HttpResponse::json("{}"));
    // Account 2 was stored last and is active, so the header shows that the token belongs to the
    // account being logged out, not to the active one.
    EXPECT_TRUE(run(manager.logout(1)));
    EXPECT_EQ(server.last_request().headers.value("Authorization"), "Bearer tok-1");

    server.route("POST", "/auth/logout", HttpResponse::no_answer());
    // The short limit of 300 ms keeps the test from sitting out the default while the server stays
    // silent.
    EXPECT_FALSE(run(manager.logout(2, std::chrono::milliseconds(300))));
    EXPECT_TRUE(store.list().isEmpty());

    store.upsert(stored(3));
    server.route("POST", "/auth/logout", HttpResponse::with_status(500));
    EXPECT_FALSE(run(manager.logout(3)));
    EXPECT_TRUE(store.list().isEmpty());
}

// These operations work on the store alone; the request count of 0 near the end holds for the
// whole test.
TEST_F(SessionManagerTest, AccountsSwitchForgetAndTimeZone)
{
    store.upsert(stored(1));
    store.upsert(stored(2));
    manager.switch_to(1);
    EXPECT_EQ(manager.active()->profile_id, 1);
    EXPECT_THROW(manager.switch_to(9), std::invalid_argument);

    // The zone is 60 already, so this is the call that changes nothing; it has to return the
    // session as well. The next one must reach the store, not just the returned copy.
    EXPECT_EQ(manager.remember_timezone(60)->timezone, 60);
    EXPECT_EQ(manager.remember_timezone(-120)->timezone, -120);
    EXPECT_EQ(store.active()->timezone, -120);

    manager.forget(1);
    EXPECT_EQ(server.requests().size(), 0);
    ASSERT_EQ(manager.sessions().size(), 1);
    EXPECT_EQ(manager.sessions()[0].profile_id, 2);
}

// A refresh returns the session only when something in it changed. No account, an unchanged
// profile and an unreachable service all give an empty result, and none of them throws.
TEST_F(SessionManagerTest, ProfileRefresh)
{
    EXPECT_EQ(run(manager.refresh_active_profile()), std::nullopt);  // nothing to ask
    store.upsert(stored(1, 180));
    // The zone is null here while 180 is stored. A missing zone does not count as a change, so the
    // result is empty.
    server.route("GET", "/auth/me",
                 HttpResponse::json(R"({"profile_id":1,"uid":"u1","first_name":"Ann","timezone":null})"));
    EXPECT_EQ(run(manager.refresh_active_profile()), std::nullopt);
    EXPECT_EQ(server.last_request().headers.value("X-QV-Client-Version"), "1.4.0");

    server.route("GET", "/auth/me",
                 HttpResponse::json(R"({"profile_id":1,"uid":"u1","first_name":"Bo","referral_prompt":true})"));
    const auto updated = run(manager.refresh_active_profile());
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->first_name, QStringLiteral("Bo"));
    // The reply has no timezone at all; taking over the new name must not wipe the stored one.
    EXPECT_EQ(updated->timezone, 180);
    EXPECT_TRUE(manager.referral_prompt());

    server.route("GET", "/auth/me", HttpResponse::with_status(503));
    EXPECT_EQ(run(manager.refresh_active_profile()), std::nullopt);
}

TEST(SigninLinks, BotLinksAreBuiltFromTheirParts)
{
    // All leading "@" signs are dropped, not just the first. A name that is empty after that, or
    // an empty uid, gives an empty link instead of a broken one.
    const QUrl referral(referral_link(QStringLiteral("@@QvBot"), QStringLiteral("1234567890")));
    EXPECT_EQ(referral.host(), QStringLiteral("t.me"));
    EXPECT_EQ(referral.path(), QStringLiteral("/QvBot"));
    EXPECT_EQ(QUrlQuery(referral).queryItemValue(QStringLiteral("start")), QStringLiteral("ref_1234567890"));
    EXPECT_EQ(referral_link(QStringLiteral("QvBot"), QString()), QString());
    EXPECT_EQ(referral_link(QStringLiteral("@@"), QStringLiteral("1")), QString());
    EXPECT_EQ(upgrade_link(QString()), QString());
    EXPECT_EQ(QUrlQuery(QUrl(upgrade_link(QStringLiteral("QvBot")))).queryItemValue(QStringLiteral("start")),
              QStringLiteral("buy_subscription"));

    // A name with "/", "?" or "#" stays one path segment of the same host.
    const QUrl odd(deeplink(QStringLiteral("bad/bot?x=1#f"), QStringLiteral("n&start=evil")));
    EXPECT_EQ(odd.host(), QStringLiteral("t.me"));
    // The path is counted in its encoded form, where a slash from the name shows as %2F; the
    // single "/" left is the one that begins the path.
    EXPECT_EQ(odd.path(QUrl::FullyEncoded).count(u'/'), 1);
    EXPECT_TRUE(odd.fragment().isEmpty());
    const QUrlQuery query(odd);
    // The "&" of the nonce has to be encoded too, otherwise the query would split into two items
    // and the second could replace "start".
    EXPECT_EQ(query.queryItems().size(), 1);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("start"), QUrl::FullyDecoded), QStringLiteral("login_n&start=evil"));

    EXPECT_TRUE(QUrl(site_referral_link(QStringLiteral("1234567890"))).path().endsWith(u"/r/1234567890"));
    EXPECT_EQ(site_referral_link(QString()), QString());
}

TEST(SigninLinks, NoncesAndLoginCodes)
{
    const QString a = new_nonce();
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, new_nonce());
    // The alphabet leaves out I, O, 0 and 1, which are easy to mix up when read aloud or compared.
    // The \A and \z anchors also rule out a trailing line break, which "$" would let through.
    static const QRegularExpression shape(QStringLiteral(R"(\A[A-HJ-NP-Z2-9]{3}-[A-HJ-NP-Z2-9]{3}\z)"));
    for (int i = 0; i < 50; ++i) {
        const QString nonce = new_nonce();
        EXPECT_TRUE(shape.match(login_code(nonce)).hasMatch()) << login_code(nonce).toStdString();
        // The code depends on nothing but the nonce, so computing it again must give the same
        // text.
        EXPECT_EQ(login_code(nonce), login_code(nonce));
    }
}

// The names come first, then the uid, then a dash. Each part is cleaned before the choice, so a
// name of blanks and marks falls through to the uid.
TEST(SigninNames, FormatProfileName)
{
    struct Case {
        const char* name;
        std::optional<QString> first, last;
        QString uid;
        QString expected;
    };
    const QString thirty(30, u'a');
    // Thirty letters come out as 22 plus the ellipsis. In the last case the cut after 22
    // characters falls behind 20 letters, a blank and a joiner; both are dropped, so the ellipsis
    // follows the last letter directly. A tab turns into a blank, while direction marks vanish.
    const Case cases[] = {
        {"both names", QStringLiteral("Ann"), QStringLiteral("Lee"), QString(), QStringLiteral("Ann\nLee")},
        {"thirty letters", thirty, std::nullopt, QString(), QString(22, u'a') + QChar(0x2026)},
        {"no names, a uid", std::nullopt, std::nullopt, QStringLiteral("u7"), QStringLiteral("u7")},
        {"nothing", std::nullopt, QString(), QString(), QStringLiteral("—")},
        {"controls and marks", QStringLiteral("\u202EA\tn\u200Fn  "), std::nullopt, QString(), QStringLiteral("A nn")},
        {"blank only", QStringLiteral(" \u200E "), std::nullopt, QStringLiteral("u1"), QStringLiteral("u1")},
        {"cut before a joiner and a blank", QString(20, u'b') + QStringLiteral(" \u200D") + QStringLiteral("cccc"),
         std::nullopt, QString(), QString(20, u'b') + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_profile_name(c.first, c.last, c.uid), c.expected);
    }
    // The last argument replaces the line break that separates the names by default.
    EXPECT_EQ(
        format_profile_name(QStringLiteral("Ann"), QStringLiteral("Lee"), QString(), QString(), QStringLiteral(" ")),
        QStringLiteral("Ann Lee"));
}

TEST_F(SessionManagerTest, DeviceIdIsKeptOnlyWhenValid)
{
    const QString file = path("device_id.json");
    config::JsonStore json(file, config::Access::owner_only);
    // The first load finds no file and makes an id; the second has to return the same one, which
    // shows that it was saved.
    const QString made = load_device_id(json).value();
    EXPECT_TRUE(is_device_id(made));
    EXPECT_EQ(load_device_id(json), made);

    struct Case {
        const char* name;
        Json value;
    };
    // An id of 22 characters holds 132 bits, four more than its 16 bytes need, so the last four
    // must be zero. "A" stands for 0 and fits; "B" stands for 1 and sets one of them.
    const Case broken[] = {
        {"unused bits set", "AAAAAAAAAAAAAAAAAAAAAB"},
        {"too short", "AAAA"},
        {"not URL-safe", "AAAAAAAAAAAAAAAAAAAA+A"},
        {"not a text", 42},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.name);
        json.save(Json{{"device_id", c.value}});
        const auto fresh = load_device_id(json);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(is_device_id(*fresh));
        // Compared as JSON values, so the case with the number 42 needs no special treatment.
        EXPECT_NE(Json(fresh->toStdString()), c.value);
        // The replacement has to be written back, or the next load would make yet another id.
        EXPECT_EQ(json.load()["device_id"], fresh->toStdString());
    }
}
