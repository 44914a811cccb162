// A reply is bounded in size and in time, whatever the server does: a body that never ends, one
// announced larger than the limit, one that trickles in a byte at a time. A transfer whose
// chunk framing breaks is a failure, never a complete reply.

#include "qv_term_desktop/runtime/net/net.h"

#include "support/hostile_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace qv;
using Piece = testkit::HostileHttpServer::Piece;
using End = testkit::HostileHttpServer::End;

namespace {

class HostileTransfer : public testing::Test {
protected:
    std::unique_ptr<net::HttpClient> client(std::chrono::milliseconds timeout, qint64 max_body)
    {
        net::ClientOptions options;
        options.base = QUrl(server.base());
        options.timeout = timeout;
        options.max_body = max_body;
        return net::async_client(std::move(options));
    }

    net::HttpReply get(net::HttpClient& http)
    {
        return task_test::finish(http.send("GET", QStringLiteral("/x")), 20000);
    }

    testkit::HostileHttpServer server;
};

QByteArray chunk(const QByteArray& data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// Qt's warnings while a test runs.
class QtWarnings {
public:
    QtWarnings() { previous_ = qInstallMessageHandler(&QtWarnings::note); }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    static QStringList& seen()
    {
        static QStringList list;
        return list;
    }

private:
    static void note(QtMsgType, const QMessageLogContext&, const QString& text) { seen().append(text); }
    QtMessageHandler previous_;
};

TEST_F(HostileTransfer, AnEndlessBodyStopsAtTheLimitWhateverTheMethod)
{
    // A request with a body starts its transfer later than one without, and a large body is
    // still going out when the reply comes: the cap must hold from the first byte all the same.
    const QByteArray large(4 * 1024 * 1024, ' ');
    const struct {
        QByteArray method;
        std::optional<QByteArray> body;
    } cases[] = {
        {"GET", std::nullopt},
        {"POST", QByteArray(R"({"ticket":"t"})")},
        {"POST", large},
        {"PUT", large},
    };
    QtWarnings warnings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " with a body of " + std::to_string(c.body ? c.body->size() : 0));
        testkit::HostileHttpServer endless;
        endless.script({{testkit::HostileHttpServer::chunked_head()}, {chunk(QByteArray(64 * 1024, 'a'))}},
                       End::Repeat);
        net::ClientOptions options;
        options.base = QUrl(endless.base());
        options.timeout = std::chrono::milliseconds(20000);
        options.max_body = 256 * 1024;
        auto http = net::async_client(std::move(options));
        const net::HttpReply reply = task_test::finish(http->send(c.method, QStringLiteral("/x"), {}, c.body), 30000);
        EXPECT_EQ(reply.transport, net::Transport::too_large);
        EXPECT_EQ(reply.status, 0);
        EXPECT_TRUE(reply.body.isEmpty());
        // Stopped soon after the limit, not when the server gave up.
        EXPECT_LT(endless.bytes_sent(), 64 * 1024 * 1024);
    }
    EXPECT_TRUE(QtWarnings::seen().isEmpty()) << QtWarnings::seen().join(u'\n').toStdString();
}

TEST_F(HostileTransfer, ABodyAnnouncedAboveTheLimitIsNotRead)
{
    server.script({{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 999999999\r\n\r\n["}},
                  End::Keep);
    auto http = client(std::chrono::milliseconds(20000), 1024 * 1024);
    QElapsedTimer clock;
    clock.start();
    const net::HttpReply reply = get(*http);
    EXPECT_EQ(reply.transport, net::Transport::too_large);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(HostileTransfer, ATricklingReplyEndsAtTheDeadline)
{
    // One byte every 100 ms: Qt's own time-out restarts on every byte and would never fire.
    QList<Piece> pieces{{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"}, {"[", 100}};
    server.script(pieces, End::Repeat);
    auto http = client(std::chrono::milliseconds(800), net::DEFAULT_MAX_BODY);
    QElapsedTimer clock;
    clock.start();
    const net::HttpReply reply = get(*http);
    EXPECT_EQ(reply.transport, net::Transport::no_answer);
    EXPECT_EQ(reply.status, 0);
    EXPECT_GE(clock.elapsed(), 700);
    EXPECT_LT(clock.elapsed(), 4000);
}

TEST_F(HostileTransfer, BrokenChunkFramingIsNoReply)
{
    // The cases Qt reports; see the note in HttpClient::exchange for the ones it cannot tell.
    const struct {
        const char* name;
        QByteArray after_valid_chunk;
        End end;
    } cases[] = {
        {"a size line that is not hex", "zz\r\n", End::Close},
        {"a size line that is not hex, connection kept", "zz\r\n", End::Keep},
        {"a size beyond 64 bits", "ffffffffffffffff\r\n", End::Close},
        {"a chunk shorter than its size", "10\r\nabc", End::Close},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script({{testkit::HostileHttpServer::chunked_head() + chunk("[]")}, {c.after_valid_chunk, 50}}, c.end);
        auto http = client(std::chrono::milliseconds(1500), net::DEFAULT_MAX_BODY);
        const net::HttpReply reply = get(*http);
        EXPECT_NE(reply.transport, net::Transport::ok);
        EXPECT_FALSE(reply.is_success());
        EXPECT_TRUE(reply.body.isEmpty());
    }
}

}  // namespace
