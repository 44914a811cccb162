/*
 * Drives the loopback WebSocket server with real QWebSocket clients and checks both sides of the
 * handshake, of messages and of closing. The tests set the server's handshake behaviour first,
 * then open clients and wait on flags, lists or server counters, since everything arrives through
 * the event loop. Several expectations pin down how Qt reports refusals and lost connections,
 * which code using QWebSocket has to work with.
 */
#include "support/event_pump.h"
#include "support/loopback_ws_server.h"

#include <QNetworkRequest>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <gtest/gtest.h>

#include <memory>

using namespace qv::testkit;

namespace {

// A QWebSocket client that keeps what happened to it.
struct Client {
    QWebSocket socket;
    QStringList texts;
    QList<QByteArray> binaries;
    bool connected = false;
    bool disconnected = false;
    QList<QAbstractSocket::SocketError> errors;

    // The handlers are connected before open() can be called, so no early signal is missed. They
    // capture `this`, so the client has to stay at one address; the QWebSocket member already
    // rules out copying and moving.
    Client()
    {
        QObject::connect(&socket, &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { disconnected = true; });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) { texts.append(t); });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& b) { binaries.append(b); });
        // Qt 6.4 still names this signal error(); errorOccurred() came later.
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this](QAbstractSocket::SocketError e) { errors.append(e); });
    }

    void open(const QUrl& url, const QStringList& subprotocols = {},
              const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        QNetworkRequest request(url);
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        // Subprotocols travel in the handshake options and other headers in the request, so the
        // two are set separately.
        QWebSocketHandshakeOptions options;
        options.setSubprotocols(subprotocols);
        socket.open(request, options);
    }
};

class WsServerTest : public ::testing::Test {
protected:
    LoopbackWsServer server;
};

}  // namespace

TEST_F(WsServerTest, AcceptsAnOfferedSubprotocolAndRecordsTheHandshake)
{
    // The server supports one of the two offered names. It must pick that one and still record the
    // whole offer, so a test can read the second entry, "tok-123".
    server.set_supported_subprotocols({"qv-term.auth.bearer"});
    Client client;
    client.open(server.url("/ws/strategy?strategy_id=7&lot_base=a%2Bb"), {"qv-term.auth.bearer", "tok-123"},
                {{"X-Client", "testkit"}});
    // The client reports connected after it has received the server's answer, so the handshake
    // record can be checked without another wait.
    ASSERT_TRUE(wait_until([&] { return client.connected; }));

    EXPECT_EQ(client.socket.subprotocol(), "qv-term.auth.bearer");
    ASSERT_EQ(server.handshakes().size(), 1);
    const WsHandshake& handshake = server.handshakes().first();
    EXPECT_EQ(handshake.requested_subprotocols, (QStringList{"qv-term.auth.bearer", "tok-123"}));
    EXPECT_EQ(handshake.accepted_subprotocol, "qv-term.auth.bearer");
    EXPECT_EQ(handshake.status, 101);
    EXPECT_EQ(handshake.request.path, "/ws/strategy");
    EXPECT_EQ(handshake.request.raw_query, "strategy_id=7&lot_base=a%2Bb");
    // The raw query keeps %2B as sent, while the parsed value has it decoded to a plus sign.
    EXPECT_EQ(handshake.request.query_value("lot_base"), "a+b");
    EXPECT_EQ(handshake.request.headers.value("x-client"), "testkit");
    EXPECT_EQ(server.connected_count(), 1);
    EXPECT_EQ(server.accepted_count(), 1);
}

TEST_F(WsServerTest, ChoosesNoSubprotocolWhenNoneIsSupportedOrOffered)
{
    // The cases are an offer with nothing supported, an offer that matches nothing supported, and
    // support without an offer. All three must still connect, with no subprotocol chosen.
    const struct {
        QStringList supported;
        QStringList offered;
    } cases[] = {
        {{}, {"qv-term.auth.bearer", "tok"}},
        {{"other"}, {"qv-term.auth.bearer"}},
        {{"qv-term.auth.bearer"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.supported.join(',').toStdString() + " / " + c.offered.join(',').toStdString());
        server.set_supported_subprotocols(c.supported);
        Client client;
        client.open(server.url("/ws"), c.offered);
        ASSERT_TRUE(wait_until([&] { return client.connected; }));
        EXPECT_TRUE(client.socket.subprotocol().isEmpty());
        // The server is shared by the rounds and its handshake list grows, so the current one is
        // the last.
        EXPECT_EQ(server.handshakes().last().requested_subprotocols, c.offered);
        if (c.offered.isEmpty()) {
            EXPECT_FALSE(server.handshakes().last().request.headers.contains("Sec-WebSocket-Protocol"));
        }
    }
}

TEST_F(WsServerTest, RefusedHandshakeReportsTheStatusInErrorString)
{
    // What Qt 6.4 reports for a refused handshake, the only place the status shows:
    //   error()       == QAbstractSocket::ConnectionRefusedError
    //   errorString() == "QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized)."
    // The number follows "status code: "; the phrase in parentheses is the reason phrase the
    // server sent, whatever it was, not Qt's own text for the status.
    const struct {
        int status;
        const char* text;
    } cases[] = {
        {401, "QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized)."},
        {403, "QWebSocketPrivate::processHandshake: Unhandled http status code: 403 (Forbidden)."},
        {502, "QWebSocketPrivate::processHandshake: Unhandled http status code: 502 (Bad Gateway)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The body "refused" does not show up in the expected error texts; the client sees just
        // the status and the reason phrase.
        server.refuse_handshakes(c.status, "refused");
        Client client;
        client.open(server.url("/ws"), {"qv-term.auth.bearer", "bad"});
        // Waiting for `connected` would run into the time limit here, because a refused client
        // reports an error instead.
        ASSERT_TRUE(wait_until([&] { return !client.errors.isEmpty(); }));
        EXPECT_EQ(client.errors.first(), QAbstractSocket::ConnectionRefusedError);
        EXPECT_EQ(client.socket.errorString(), c.text);
        EXPECT_FALSE(client.connected);
        EXPECT_EQ(server.handshakes().last().status, c.status);
        EXPECT_TRUE(server.handshakes().last().accepted_subprotocol.isEmpty());
    }
    // Refused handshakes are recorded but do not count as accepted connections.
    EXPECT_EQ(server.accepted_count(), 0);
}

TEST_F(WsServerTest, RefusesTheNextHandshakesThenAcceptsAgain)
{
    // Each status is used for one handshake in list order, so the first two clients get 502 and
    // 403 and the third is accepted.
    server.refuse_next_handshakes({502, 403});
    QList<bool> connected;
    for (int i = 0; i < 3; ++i) {
        Client client;
        client.open(server.url("/ws"));
        // Either outcome ends the wait, so a refused client does not hold up the loop until the
        // time limit.
        wait_until([&] { return client.connected || !client.errors.isEmpty(); });
        connected.append(client.connected);
    }
    EXPECT_EQ(connected, (QList<bool>{false, false, true}));
    EXPECT_EQ(server.handshakes()[0].status, 502);
    EXPECT_EQ(server.handshakes()[1].status, 403);
    EXPECT_EQ(server.handshakes()[2].status, 101);
}

TEST_F(WsServerTest, HeldHandshakeIsRecordedButNeverAnswered)
{
    server.hold_handshakes(true);
    Client client;
    client.open(server.url("/ws"));
    ASSERT_TRUE(server.wait_for_handshakes(1));
    // An unwanted answer would need time to arrive; running the event loop for a while makes the
    // check below meaningful.
    pump(200);
    EXPECT_FALSE(client.connected);
    // A status of 0 marks a handshake that has had no answer.
    EXPECT_EQ(server.handshakes().first().status, 0);
}

TEST_F(WsServerTest, SendsFramesOnDemandAndReadsTheClients)
{
    Client first;
    Client second;
    first.open(server.url("/ws"));
    // The second client opens after the first is connected, which fixes the order of the
    // connections: the first entry of open_connections() is `first`, and the newest is `second`.
    ASSERT_TRUE(server.wait_for_connections(1));
    second.open(server.url("/ws"));
    ASSERT_TRUE(server.wait_for_connections(2));
    ASSERT_TRUE(wait_until([&] { return first.connected && second.connected; }));

    // Each "é" takes two bytes in UTF-8, so the payload is 140000 bytes, above the 65535 that a
    // 16-bit length can hold.
    const QString big(70000, u'é');  // a 64-bit length field
    // Without a connection id the message goes to the newest connection, here `second`; the next
    // line names the other one explicitly.
    EXPECT_TRUE(server.send_text(R"({"type":"state"})"));
    EXPECT_TRUE(server.send_text(big, server.open_connections().first()));
    EXPECT_TRUE(server.send_binary(QByteArray("\x00\x01", 2)));
    // The return value is the number of clients the text was sent to.
    EXPECT_EQ(server.send_text_to_all("all"), 2);

    ASSERT_TRUE(wait_until([&] { return second.texts.size() == 2 && first.texts.size() == 2; }));
    // The exact lists also show that nothing meant for one client reached the other, and that
    // texts arrive in sending order.
    EXPECT_EQ(second.texts, (QStringList{R"({"type":"state"})", "all"}));
    EXPECT_EQ(first.texts, (QStringList{big, "all"}));
    ASSERT_TRUE(wait_until([&] { return second.binaries.size() == 1; }));
    EXPECT_EQ(second.binaries.first(), QByteArray("\x00\x01", 2));

    first.socket.sendTextMessage("from first");
    second.socket.sendBinaryMessage("raw");
    ASSERT_TRUE(server.wait_for_messages(2));
    // received_texts() leaves out the binary message, while received() holds both with a flag that
    // tells them apart.
    EXPECT_EQ(server.received_texts(), QStringList{"from first"});
    EXPECT_EQ(server.received()[1].data, "raw");
    EXPECT_FALSE(server.received()[1].text);
    EXPECT_NE(server.received()[0].connection_id, server.received()[1].connection_id);
}

TEST_F(WsServerTest, ClosesWithACodeOrDropsWithout)
{
    Client closed;
    Client dropped;
    closed.open(server.url("/ws"));
    // `closed` is fully connected before `dropped` opens, so the first open connection below
    // belongs to it.
    ASSERT_TRUE(wait_until([&] { return closed.connected; }));
    dropped.open(server.url("/ws"));
    ASSERT_TRUE(wait_until([&] { return dropped.connected; }));
    const int closed_id = server.open_connections().first();

    ASSERT_TRUE(server.close(4001, "bye", closed_id));
    ASSERT_TRUE(wait_until([&] { return closed.disconnected; }));
    EXPECT_EQ(int(closed.socket.closeCode()), 4001);  // never held in Qt's enum, which has no room for it
    EXPECT_EQ(closed.socket.closeReason(), "bye");
    // The client's own signal does not prove that the server has handled the end of the
    // connection, so its counter is awaited separately.
    ASSERT_TRUE(server.wait_for_disconnections(1));
    EXPECT_EQ(server.connected_count(), 1);

    // No id is needed because one connection is left.
    ASSERT_TRUE(server.drop());
    ASSERT_TRUE(wait_until([&] { return dropped.disconnected; }));
    // No close frame came, yet Qt 6.4 reports CloseCodeNormal with an empty reason: a client
    // cannot tell a drop from a clean close by the code.
    EXPECT_EQ(dropped.socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    EXPECT_TRUE(dropped.socket.closeReason().isEmpty());
    ASSERT_TRUE(server.wait_for_disconnections(2));
    EXPECT_EQ(server.connected_count(), 0);
    // With no connection open, sending reports false.
    EXPECT_FALSE(server.send_text("nobody"));
}

TEST_F(WsServerTest, ClientCloseIsAnswered)
{
    Client client;
    client.open(server.url("/ws"));
    ASSERT_TRUE(wait_until([&] { return client.connected; }));
    // This time the client starts the closing. Both sides have to notice the end: the client
    // through its signal, the server by counting a disconnection and dropping the connection from
    // its open ones.
    client.socket.close(QWebSocketProtocol::CloseCodeGoingAway, "leaving");
    ASSERT_TRUE(wait_until([&] { return client.disconnected; }));
    ASSERT_TRUE(server.wait_for_disconnections(1));
    EXPECT_EQ(server.connected_count(), 0);
}
