/*
 * Drives the loopback HTTP server with real clients and checks both ends: what the client receives
 * and what the server recorded. Tests script routes first, then send requests through fetch, or as
 * raw bytes where the exact wire form matters. The recorded requests and connection ids show what
 * a reply alone cannot, such as a followed redirect or a reused connection.
 */
#include "support/event_pump.h"
#include "support/loopback_http_server.h"
#include "testkit/http_client.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace qv::testkit;

namespace {

// Every test gets its own server and manager, so routes, records and kept connections do not carry
// over. Members are destroyed in reverse order, so the manager goes before the server.
class HttpServerTest : public ::testing::Test {
protected:
    LoopbackHttpServer server;
    QNetworkAccessManager manager;
};

// Writes raw bytes on a fresh connection and collects everything until the server closes it.
QByteArray raw_exchange(const LoopbackHttpServer& server, const QByteArray& bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    EXPECT_TRUE(wait_until([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write(bytes);
    QByteArray received;
    // The wait ends early when the server closes the connection, so the bytes sent should lead to
    // a closing reply. The result is not checked: if the wait gives up, the bytes collected so far
    // are returned.
    wait_until([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    return received + socket.readAll();
}

}  // namespace

TEST_F(HttpServerTest, RecordsTheRequestAsSentAndGivesTheScriptedReply)
{
    // The route is registered under the decoded path, while the request below spells the last
    // slash as %2F; the match shows that routing works on the decoded form.
    server.route("POST", "/api/v1/items/x",
                 HttpResponse::json(R"({"id":7})", 201).phrase("Made It").header("X-Trace", "t-1"));

    const QByteArray json = R"({"name":"a b","price":"12.50"})";
    const FetchResult reply =
        fetch(manager, "POST", server.url("/api/v1/items%2Fx?q=a+b&plus=%2B&flag&k=v%3Dw&q=2"),
              {.body = json, .headers = {{"Content-Type", "application/json"}, {"X-Api-Token", "secret"}}});

    ASSERT_TRUE(reply.finished);
    EXPECT_EQ(reply.error, QNetworkReply::NoError);
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.reason, "Made It");
    EXPECT_EQ(reply.header("x-trace"), "t-1");
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.body, R"({"id":7})");

    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.raw_path, "/api/v1/items%2Fx");
    EXPECT_EQ(request.path, "/api/v1/items/x");
    EXPECT_EQ(request.raw_query, "q=a+b&plus=%2B&flag&k=v%3Dw&q=2");
    // The parsed query keeps order and duplicates: "+" becomes a space, %2B a plus sign, %3D an
    // equals sign inside the value, and a bare "flag" has an empty value.
    const QueryItems expected{{"q", "a b"}, {"plus", "+"}, {"flag", ""}, {"k", "v=w"}, {"q", "2"}};
    EXPECT_EQ(request.query, expected);
    EXPECT_EQ(request.query_value("q"), "a b");  // the first of a repeated key
    EXPECT_TRUE(request.has_query("flag"));
    EXPECT_FALSE(request.has_query("missing"));
    // The lookups here use other letter cases than the headers were sent with, so they also check
    // that names match regardless of case.
    EXPECT_EQ(request.headers.value("x-api-token"), "secret");
    EXPECT_EQ(request.headers.value("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(request.headers.value("Content-Length"), QByteArray::number(json.size()));
    EXPECT_EQ(request.body, json);
}

TEST_F(HttpServerTest, UnscriptedRequestsGetA404AndRoutesPreferTheExactMatch)
{
    // The broad routes are registered first, so a server that simply took the first matching route
    // would fail the cases below.
    server.route(LoopbackHttpServer::ANY, "*", HttpResponse::ok("any"));
    server.route("GET", "*", HttpResponse::ok("get anything"));
    server.route(LoopbackHttpServer::ANY, "/exact", HttpResponse::ok("exact any method"));
    server.route("GET", "/exact", HttpResponse::ok("first"));
    server.route("GET", "/exact", HttpResponse::ok("exact get"));  // replaces "first"
    server.route("GET", "/echo",
                 [](const RecordedRequest& r) { return HttpResponse::ok(r.query_value("say").toUtf8()); });

    const struct {
        QByteArray method;
        QString path;
        QByteArray body;
    } cases[] = {
        {"GET", "/exact", "exact get"},    {"DELETE", "/exact", "exact any method"},
        {"GET", "/other", "get anything"}, {"PUT", "/other", "any"},
        {"GET", "/echo?say=hi", "hi"},
    };
    // "GET /exact" matches four routes and must take the one exact in both method and path.
    // "DELETE /exact" shows an exact path beating "*", and "GET /other" shows a named method
    // beating ANY.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.path.toStdString());
        EXPECT_EQ(fetch(manager, c.method, server.url(c.path)).body, c.body);
    }

    // The "*" routes go too; otherwise they would answer and no 404 could appear.
    server.clear_routes();
    const FetchResult missing = fetch(manager, "GET", server.url("/exact"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.reason, "Not Found");
}

TEST_F(HttpServerTest, QueuedRepliesComeInTurnAndTheLastRepeats)
{
    server.route("GET", "/poll",
                 QList<HttpResponse>{HttpResponse::with_status(503, "busy"), HttpResponse::ok("second"),
                                     HttpResponse::ok("last")});
    QList<QByteArray> bodies;
    QList<int> statuses;
    // Four requests meet three queued replies, so the fourth shows the last one being repeated.
    for (int i = 0; i < 4; ++i) {
        const FetchResult reply = fetch(manager, "GET", server.url("/poll"));
        bodies.append(reply.body);
        statuses.append(reply.status);
    }
    EXPECT_EQ(bodies, (QList<QByteArray>{"busy", "second", "last", "last"}));
    EXPECT_EQ(statuses, (QList<int>{503, 200, 200, 200}));
}

TEST_F(HttpServerTest, ChunkedReplyArrivesWhole)
{
    // The empty piece is the edge case: in chunked coding a chunk of length zero ends the body, so
    // sending it as it stands would cut the reply off after "hello ".
    server.route("GET", "/file", HttpResponse::chunked({"hello ", "", "chunked ", QByteArray(5000, 'x')}).every(20));
    const FetchResult reply = fetch(manager, "GET", server.url("/file"));
    EXPECT_EQ(reply.error, QNetworkReply::NoError);
    EXPECT_EQ(reply.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(reply.body, "hello chunked " + QByteArray(5000, 'x'));
}

TEST_F(HttpServerTest, DelayedReplyIsRecordedAtOnceAndAnsweredLater)
{
    server.route("GET", "/slow", HttpResponse::ok("late").delayed(300));
    QNetworkRequest request(server.url("/slow"));
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = manager.get(request);
    // The request must be on record while the reply is still open, so a test can act between the
    // two.
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_FALSE(reply->isFinished());
    ASSERT_TRUE(wait_until([&] { return reply->isFinished(); }));
    // The clock was started before the request was sent, so the measured time covers the full
    // delay of 300 ms.
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(reply->readAll(), "late");
    delete reply;
}

TEST_F(HttpServerTest, NoAnswerLeavesTheClientToItsTimeout)
{
    server.route("GET", "/silent", HttpResponse::no_answer());
    // The transfer time-out of 300 ms is far below fetch's default wait of 5000 ms, so it is Qt
    // that ends the request and the reply does finish.
    const FetchResult reply = fetch(manager, "GET", server.url("/silent"), {.transfer_timeout_ms = 300});
    ASSERT_TRUE(reply.finished);
    // Qt 6.4 ends a transfer time-out as OperationCanceledError ("Operation canceled").
    EXPECT_EQ(reply.error, QNetworkReply::OperationCanceledError);
    // No status line arrived, so the status stays 0, though the server did record the request.
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HttpServerTest, CloseMidBodyIsAnErrorForTheClient)
{
    // The client is told of a longer body than it gets, so it can tell the early close from a
    // normal end.
    server.route("GET", "/cut", HttpResponse::close_mid_body(QByteArray(1000, 'a'), 100));
    const FetchResult reply = fetch(manager, "GET", server.url("/cut"));
    ASSERT_TRUE(reply.finished);
    EXPECT_EQ(reply.error, QNetworkReply::RemoteHostClosedError) << reply.error_string.toStdString();
    EXPECT_LT(reply.body.size(), 1000);
}

TEST_F(HttpServerTest, RedirectIsNotFollowedUnderManualPolicy)
{
    for (int status : {301, 302}) {
        SCOPED_TRACE(status);
        // The server lives through both rounds; without clearing, the second round would count two
        // requests.
        server.clear_requests();
        server.route("GET", "/old", HttpResponse::redirect(status, server.url("/new").toEncoded()));
        // The target exists so that a client which did follow the redirect would get a normal
        // reply and leave a second recorded request.
        server.route("GET", "/new", HttpResponse::ok("moved here"));
        const FetchResult reply = fetch(manager, "GET", server.url("/old"));
        EXPECT_EQ(reply.status, status);
        EXPECT_EQ(reply.header("Location"), server.url("/new").toEncoded());
        EXPECT_EQ(server.requests().size(), 1);
    }
}

TEST_F(HttpServerTest, ConnectionIsKeptAcrossRequestsUntilAReplyCloses)
{
    server.route("GET", "/a", HttpResponse::ok("a"));
    server.route("GET", "/bye", HttpResponse::ok("bye").closing());
    // The order matters: the first three requests share one connection, "/bye" ends it after its
    // reply, and the last "/a" has to open a second.
    for (const char* path : {"/a", "/a", "/bye", "/a"})
        EXPECT_EQ(fetch(manager, "GET", server.url(path)).error, QNetworkReply::NoError) << path;

    ASSERT_EQ(server.requests().size(), 4);
    const auto& r = server.requests();
    EXPECT_EQ(r[0].connection_id, r[1].connection_id);
    EXPECT_EQ(r[1].connection_id, r[2].connection_id);
    EXPECT_NE(r[2].connection_id, r[3].connection_id);
    EXPECT_EQ(server.connection_count(), 2);
}

TEST_F(HttpServerTest, ReadsChunkedAndPipelinedRequestsOnOneConnection)
{
    server.route("POST", "/up", [](const RecordedRequest& r) { return HttpResponse::ok("got " + r.body); });
    // The last reply closes the connection, which is what lets raw_exchange return.
    server.route("GET", "/last", HttpResponse::ok("done").closing());

    const QByteArray received =
        raw_exchange(server, "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n"
                             "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                             "GET /last HTTP/1.1\r\nHost: x\r\n\r\n");

    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[0].body, "hello, world");
    EXPECT_EQ(server.requests()[1].body, "abc");
    EXPECT_EQ(server.connection_count(), 1);
    // Replies come back in request order.
    const qsizetype first = received.indexOf("got hello, world");
    const qsizetype second = received.indexOf("got abc");
    const qsizetype third = received.indexOf("done");
    EXPECT_TRUE(first >= 0 && first < second && second < third) << received.toStdString();
}

TEST_F(HttpServerTest, DeclaredLengthCanDisagreeWithTheBody)
{
    // Six bytes are sent under a declared length of 3. Closing afterwards keeps the surplus "def"
    // from being read as the start of another response, and lets raw_exchange finish.
    server.route("GET", "/over", HttpResponse::ok("abcdef").declared_length(3).closing());
    const QByteArray raw = raw_exchange(server, "GET /over HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(raw.contains("\r\nContent-Length: 3\r\n")) << raw.toStdString();
    EXPECT_TRUE(raw.endsWith("\r\n\r\nabcdef")) << raw.toStdString();
    // The declared length has to replace the computed header, not stand beside it.
    EXPECT_EQ(raw.count("Content-Length"), 1);

    const FetchResult reply = fetch(manager, "GET", server.url("/over"));
    // The HTTP client trusts the header and stops after three bytes, whereas the raw socket saw
    // all six.
    EXPECT_EQ(reply.body, "abc");
}

TEST_F(HttpServerTest, MalformedRequestGets400AndTheConnectionCloses)
{
    const QByteArray raw = raw_exchange(server, "NONSENSE\r\n\r\n");
    EXPECT_TRUE(raw.startsWith("HTTP/1.1 400 Bad Request\r\n")) << raw.toStdString();
    // A request that cannot be parsed is answered but not recorded, so tests that count requests
    // do not see it.
    EXPECT_TRUE(server.requests().isEmpty());
}
