// Addresses built from data stay what they were meant to be, and the token goes nowhere it could
// be read on the way.

#include "qv_term_desktop/runtime/net/net.h"

#include "support/api_client_fixture.h"

using namespace qv;

namespace {

// Each raw id is paired with its percent-encoded UTF-8 form. Letters, digits, "-", "_", "." and
// "~" pass unchanged, while "/", "?", "#", "+", "%" and the space are escaped, because a bare "/"
// would add a path step and a bare "?" or "#" would end the path.
TEST(NetUrl, SegmentsNeverLeaveTheirPlace)
{
    struct Case {
        const char* input;
        const char* encoded;
    };
    // Three dots, or two dots followed by a letter, are ordinary names and pass. Each of the four
    // Cyrillic letters takes two bytes in UTF-8, so that input becomes eight escapes.
    const Case cases[] = {
        {"plain-id_1.2~x", "plain-id_1.2~x"},
        {"a/b", "a%2Fb"},
        {"BTC/USDT?x=1#y", "BTC%2FUSDT%3Fx%3D1%23y"},
        {"...", "..."},
        {"..a", "..a"},
        {"a b+c%", "a%20b%2Bc%25"},
        {"ключ", "%D0%BA%D0%BB%D1%8E%D1%87"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(net::encode_segment(QString::fromUtf8(c.input)), QString::fromLatin1(c.encoded));
    }
    // Segments that would change the path itself are refused rather than sent.
    for (const char* bad : {"", ".", ".."}) {
        SCOPED_TRACE(bad);
        // Escaping cannot rescue these: URL rules resolve "." and ".." as path steps, and an empty
        // segment would leave two slashes side by side.
        EXPECT_THROW(net::encode_segment(QString::fromLatin1(bad)), std::invalid_argument);
    }
}

// Sends a real request to a loopback server and compares what arrives, both as raw bytes and
// decoded, so client encoding and server decoding are checked as a round trip.
TEST(NetUrl, EncodedSegmentsAndQueriesArriveAsOneValue)
{
    testkit::LoopbackHttpServer server;
    server.set_default(testkit::HttpResponse::json("{}"));
    net::ClientOptions options;
    // The base has a path of its own; the request path is appended below it, so "/x/..." arrives
    // as "/api/x/..." although it starts with a slash.
    options.base = QUrl(server.base() + QStringLiteral("/api/"));
    net::HttpClient http(options);

    const QString path = QStringLiteral("/x/") + net::encode_segment(u"../admin?x=1#y") + QStringLiteral("/") +
                         net::encode_segment(u"a b");
    // Names and values both hold separators: "&" and "=" must not split an item, and "+" must not
    // come back as a space. The last item has a null value and must still arrive, in its place.
    const net::Query query = {{QStringLiteral("symbol"), QStringLiteral("BTC/USDT?x=1#y")},
                              {QStringLiteral("q&k=v"), QStringLiteral("a+b c=d&e")},
                              {QStringLiteral("empty"), QString()}};
    const auto reply = test::finish(http.send("GET", path, query));
    ASSERT_EQ(reply.transport, net::Transport::ok);
    EXPECT_EQ(reply.status, 200);

    const auto request = server.last_request();
    // The raw path shows that the slash after ".." was sent as %2F, so the server sees one segment
    // and not a step up out of /api/x. The decoded path alone could not tell the two apart.
    EXPECT_EQ(request.raw_path, QByteArray("/api/x/..%2Fadmin%3Fx%3D1%23y/a%20b"));
    EXPECT_EQ(request.path, QStringLiteral("/api/x/../admin?x=1#y/a b"));
    const testkit::QueryItems expected = {{QStringLiteral("symbol"), QStringLiteral("BTC/USDT?x=1#y")},
                                          {QStringLiteral("q&k=v"), QStringLiteral("a+b c=d&e")},
                                          {QStringLiteral("empty"), QString()}};
    EXPECT_EQ(request.query, expected);
}

TEST(NetUrl, ATokenTravelsOnlyOverTlsOrToThisComputer)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://gateway.example/", true},
        {"wss://gateway.example/ws", true},
        {"http://127.0.0.1:8000/", true},
        {"http://127.10.0.3/", true},
        {"http://[::1]:9000/", true},
        {"ws://LOCALHOST:9000/ws", true},
        {"http://gateway.example/", false},
        {"ws://gateway.example/ws", false},
        {"http://10.0.0.5/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://localhost.example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(net::may_carry_token(QUrl(QString::fromLatin1(c.url))), c.allowed);
    }
}

// Every request that may speak TLS trusts only the program's roots; a plain-http one that
// follows no redirect cannot, and is not held up reading them.
TEST(NetUrl, OnlyRequestsThatMaySpeakTlsCarryTheRoots)
{
    struct Case {
        const char* base;
        bool follow;
        bool roots;
    };
    // The second case starts on plain http but follows redirects, and a redirect may lead to
    // https, so it needs the roots as well.
    for (const Case& c : {Case{"https://gateway.example/", false, true}, Case{"http://127.0.0.1:9/", true, true},
                          Case{"http://127.0.0.1:9/", false, false}}) {
        net::ClientOptions options;
        options.base = QUrl(QString::fromLatin1(c.base));
        options.follow_redirects = c.follow;
        net::HttpClient http(options);
        // The request is only built, never sent, so nothing has to listen at these addresses.
        const QNetworkRequest request = http.request(http.url(QStringLiteral("/a"), {}));
        if (c.roots) {
            EXPECT_EQ(request.sslConfiguration().caCertificates(), net::tls_context().caCertificates()) << c.base;
        } else {
            EXPECT_TRUE(request.sslConfiguration() == QSslConfiguration::defaultConfiguration()) << c.base;
        }
    }
}

// Checks the defaults on a built request without any network traffic, then header lookup on a
// reply filled in by hand.
TEST(NetUrl, RequestsCarryTheLayerDefaults)
{
    net::ClientOptions options;
    options.base = QUrl(QStringLiteral("https://gateway.example/"));
    options.headers = {{"X-One", "1"}};
    options.timeout = std::chrono::milliseconds(1234);
    net::HttpClient http(options);
    const QUrl url = http.url(QStringLiteral("/a"), {{QStringLiteral("k"), QStringLiteral("v w")}});
    // A space in a query is written as %20, not as "+".
    EXPECT_EQ(url.toEncoded(), QByteArray("https://gateway.example/a?k=v%20w"));
    const QNetworkRequest request = http.request(url);
    // follow_redirects was left unset, so a redirect comes back to the caller as a reply.
    EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
              int(QNetworkRequest::ManualRedirectPolicy));
    EXPECT_EQ(request.transferTimeout(), 1234);
    EXPECT_EQ(request.rawHeader("X-One"), QByteArray("1"));
    EXPECT_EQ(request.sslConfiguration().caCertificates(), net::tls_context().caCertificates());

    net::HttpReply reply;
    // The same header appears twice in different letter case: lookup ignores case and gives the
    // first, "a". A missing header reads as empty.
    reply.headers = {{"Content-Type", "a"}, {"content-type", "b"}};
    EXPECT_EQ(reply.header("CONTENT-TYPE"), QByteArray("a"));
    EXPECT_TRUE(reply.header("Missing").isEmpty());
}

TEST(NetUrl, AClosedClientSendsNothing)
{
    testkit::LoopbackHttpServer server;
    net::ClientOptions options;
    options.base = QUrl(server.base());
    net::HttpClient http(options);
    http.close();
    EXPECT_TRUE(http.closed());
    const auto reply = test::finish(http.send("GET", QStringLiteral("/x")));
    EXPECT_EQ(reply.transport, net::Transport::not_sent);
    EXPECT_EQ(reply.status, 0);
    // The lower-level start also refuses after close and returns null, so its callers must check
    // the pointer.
    EXPECT_EQ(http.start(http.request(http.url(QStringLiteral("/x")))), nullptr);
    // Gives a request sent by mistake time to reach the server before the list is checked.
    testkit::pump(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Closing finishes a waiting send with the transport cancelled, so its caller gets a reply and is
// not left hanging. A send begun after the close gives not_sent instead.
TEST(NetUrl, ClosingAbortsWhatIsInFlight)
{
    testkit::LoopbackHttpServer server;
    server.route("GET", "/slow", testkit::HttpResponse::no_answer());
    net::ClientOptions options;
    options.base = QUrl(server.base());
    net::HttpClient http(options);
    auto out = std::make_shared<test::TaskResult<net::HttpReply>>();
    auto runner = test::collect(http.send("GET", QStringLiteral("/slow")), out);
    // The request must have reached the server before the close, or the test would not show a
    // transfer being aborted in flight.
    ASSERT_TRUE(server.wait_for_requests(1));
    http.close();
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }, 3000));
    ASSERT_TRUE(out->value.has_value());
    EXPECT_EQ(out->value->transport, net::Transport::cancelled);
}

}  // namespace

namespace {

// Transport tells whether an answer came at all, and status tells what the answer was: a 404 or
// 503 is still transport ok, with its body kept for the caller.
TEST(NetReplies, EveryHttpStatusIsAReplyWithItsBody)
{
    // Qt reports most of these as errors of its own; each is still an answer of the server.
    testkit::LoopbackHttpServer server;
    net::ClientOptions options;
    options.base = QUrl(server.base());
    net::HttpClient http(options);
    for (const int status : {201, 204, 302, 400, 401, 403, 404, 405, 409, 410, 418, 422, 429, 500, 502, 503}) {
        SCOPED_TRACE(status);
        // A 204 carries no body by the HTTP rules, so an empty one is expected there.
        const QByteArray body = status == 204 ? QByteArray() : QByteArray("{\"n\":") + QByteArray::number(status) + "}";
        server.route("GET", "/s",
                     status == 302 ? testkit::HttpResponse::redirect(302, "/elsewhere")
                                   : testkit::HttpResponse::json(body, status));
        const auto reply = test::finish(http.send("GET", QStringLiteral("/s")));
        EXPECT_EQ(reply.transport, net::Transport::ok) << reply.error_text.toStdString();
        EXPECT_EQ(reply.status, status);
        if (status != 302) {
            EXPECT_EQ(reply.body, body);
        } else {
            EXPECT_EQ(reply.header("location"), QByteArray("/elsewhere"));
        }
    }
    // The 302 was handed back with its location header, and its target was never requested.
    EXPECT_TRUE(server.requests_to(QStringLiteral("/elsewhere")).isEmpty());
}

}  // namespace
