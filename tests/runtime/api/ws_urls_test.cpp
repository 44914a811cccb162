/*
 * Checks how stream addresses and connect options are built, and how the HTTP status of a refused
 * handshake is recovered. The builders are compared with tables of exact results. The status is
 * checked from two sides: fixed texts go straight to handshake_status_from_text(), while real
 * sockets are refused by a loopback server and read through handshake_status(). The real sockets
 * run a second time under a translator that alters Qt's texts, because the status must not depend
 * on the language.
 */
#include "qv_term_desktop/runtime/api/ws.h"

#include "support/testkit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTranslator>
#include <QUrlQuery>
#include <QWebSocket>

using namespace qv::api;

namespace {

struct UrlCase {
    const char* base;
    const char* expected;
};

TEST(WsUrls, BaseAddressBecomesTheStateStreamAddress)
{
    const UrlCase cases[] = {
        {"https://core.example.com/", "wss://core.example.com/ws"},
        {"https://core.example.com", "wss://core.example.com/ws"},
        {"http://127.0.0.1:8080//", "ws://127.0.0.1:8080/ws"},
        {"https://core.example.com/api/", "wss://core.example.com/api/ws"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ws_url(QString::fromLatin1(c.base)), QString::fromLatin1(c.expected)) << c.base;
    }
}

// Empty choices are left out, and the others follow strategy_id in a fixed order. In form encoding
// a space becomes "+", so a real plus has to become %2B: "1+2&x=y" turns into 1%2B2%26x%3Dy and
// remains one value.
TEST(WsUrls, StrategyAndChartQueriesAreFormEncodedInOrder)
{
    EXPECT_EQ(strategy_ws_url("https://h/", "7c9e6679-7425-40de-944b-e07fc1f90ae7"),
              "wss://h/ws/strategy?strategy_id=7c9e6679-7425-40de-944b-e07fc1f90ae7");

    const struct {
        QString lot, period, axis, tf;
        const char* expected;
    } cases[] = {
        {{}, {}, {}, {}, "wss://h/ws/chart?strategy_id=id"},
        {"0.5", {}, "a b", {}, "wss://h/ws/chart?strategy_id=id&lot_base=0.5&axis=a+b"},
        {"1", "20", "pct", "5", "wss://h/ws/chart?strategy_id=id&lot_base=1&period=20&axis=pct&tf=5"},
        // "+", "&" and "=" in a value must not change the query's shape.
        {"1+2&x=y", {}, {}, {}, "wss://h/ws/chart?strategy_id=id&lot_base=1%2B2%26x%3Dy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chart_ws_url("https://h", "id", c.lot, c.period, c.axis, c.tf), QString::fromLatin1(c.expected));
    }
}

// The token is offered when it is not empty and the address is either wss or a loopback host, by
// name, IPv4 or IPv6. TLS options follow the scheme alone, so the wss row without a token still
// has them.
TEST(WsConnectOptions, TokenIsOfferedOnlyWhereItMayTravel)
{
    const struct {
        const char* address;
        const char* token;
        bool offered;
        bool tls;
    } cases[] = {
        {"wss://core.example.com/ws", "tok", true, true},  {"ws://127.0.0.1:9000/ws", "tok", true, false},
        {"ws://localhost:9000/ws", "tok", true, false},    {"ws://[::1]:9000/ws", "tok", true, false},
        {"ws://core.example.com/ws", "tok", false, false},  // plain text to a remote host
        {"wss://core.example.com/ws", "", false, true},     // no token, no subprotocol at all
    };
    for (const auto& c : cases) {
        const auto options = connect_options(QString::fromLatin1(c.address), QString::fromLatin1(c.token));
        const QStringList expected =
            c.offered ? QStringList{QStringLiteral("qv-term.auth.bearer"), QString::fromLatin1(c.token)}
                      : QStringList{};
        EXPECT_EQ(options.handshake.subprotocols(), expected) << c.address;
        EXPECT_EQ(options.tls.has_value(), c.tls) << c.address;
        // The token travels in the handshake's subprotocols and must not show up in the address.
        EXPECT_FALSE(options.url.toString().contains(u"tok")) << c.address;
    }
}

// Zero stands for "no status in this text", which covers refused connections, empty text and other
// handshake errors. An empty reason, as in "502 ()", does not stop the number from being read.
TEST(WsHandshakeStatus, ReadsTheStatusFromQtsText)
{
    const struct {
        const char* text;
        int status;
    } cases[] = {
        {"QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized).", 401},
        {"QWebSocketPrivate::processHandshake: Unhandled http status code: 403 (Forbidden).", 403},
        {"QWebSocketPrivate::processHandshake: Unhandled http status code: 502 ().", 502},
        {"Connection refused", 0},
        {"", 0},
        {"QWebSocketPrivate::processHandshake: Unsupported WebSocket version.", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handshake_status_from_text(QString::fromLatin1(c.text)), c.status) << c.text;
    }
}

// Opens a real socket to `url` and gives handshake_status() once it has failed; -1 when it never
// failed.
int status_of_failed_open(const QUrl& url)
{
    QWebSocket socket;
    bool failed = false;
    // In QWebSocket, `error` names both a getter and a signal; qOverload picks the signal. It is
    // connected before open() so that no failure can be missed.
    QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     [&failed](QAbstractSocket::SocketError) { failed = true; });
    socket.open(url);
    if (!qv::testkit::wait_until([&] { return failed; })) {
        // Kept apart from 0, which is the expected answer for a connection without a status; a
        // time-out must not pass for that.
        return -1;
    }
    return handshake_status(socket);
}

// The text format is Qt's, so the real socket decides: a refused handshake from a real server.
TEST(WsHandshakeStatus, ReadsTheStatusOfARealRefusedHandshake)
{
    for (const int status : {401, 403, 404, 502}) {
        qv::testkit::LoopbackWsServer server;
        server.refuse_handshakes(status);
        EXPECT_EQ(status_of_failed_open(server.url(QStringLiteral("/ws"))), status);
    }
    // A connection nobody answers has no status.
    EXPECT_EQ(status_of_failed_open(QUrl(QStringLiteral("ws://127.0.0.1:1/ws"))), 0);
}

// Stands for a translation of Qt's own modules: every text of every module comes out changed,
// its words in capitals and its two values in the other order.
class EveryTextTranslated : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        Q_UNUSED(context);
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        QString text = QString::fromUtf8(source).toUpper();
        // The swap goes through a third marker, because replacing %1 by %2 directly would leave
        // two equal markers. "A: %1 (%2)" becomes "A: %TMP (%2)", then "A: %TMP (%1)", and the
        // last line makes it "A: %2 (%1)". A status of 401 thus ends up in the brackets where the
        // reason stood.
        text.replace(QLatin1String("%1"), QLatin1String("%TMP")).replace(QLatin1String("%2"), QLatin1String("%1"));
        return QStringLiteral("ПЕРЕВЕДЕНО ") + text.replace(QLatin1String("%TMP"), QLatin1String("%2"));
    }
    // A translator that has loaded no file counts as empty, and installTranslator() returns false
    // for an empty one, which would fail the test's ASSERT.
    bool isEmpty() const override { return false; }
};

TEST(WsHandshakeStatus, AQtTranslationDoesNotHideTheStatus)
{
    EveryTextTranslated translation;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translation));
    // The translator applies to the whole application, so it has to go even when an assertion
    // leaves the test early; otherwise later tests would read altered texts. The guard is declared
    // after the translator and so runs while it still exists.
    auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&translation); });
    for (const int status : {401, 403, 502}) {
        qv::testkit::LoopbackWsServer server;
        server.refuse_handshakes(status);
        EXPECT_EQ(status_of_failed_open(server.url(QStringLiteral("/ws"))), status);
    }
    // The untranslated text is still read, the reason the server gave cannot pose as the status.
    EXPECT_EQ(handshake_status_from_text(
                  u"QWebSocketPrivate::processHandshake: Unhandled http status code: 502 (401 (Unauthorized))."),
              502);
}

}  // namespace
