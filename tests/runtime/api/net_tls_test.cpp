// The program trusts the roots of its own certificate file and nothing else. A throwaway CA and a
// server certificate for 127.0.0.1 are made for each run; an HTTPS server on loopback serves them.

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/net/net.h"

#include "support/api_client_fixture.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

using namespace qv;

namespace {

// Runs the openssl tool in `dir`; false (with its output in the test log) when it fails.
bool openssl(const QTemporaryDir& dir, const QStringList& args)
{
    // Starting the tool and waiting for its end happen in turn, so the files of one step are
    // complete before a later call reads them.
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // The tool writes its complaints to standard error; merging the channels puts them into what
    // readAll() returns for the failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), args);
    // The wait gives false when the tool cannot be started as well as after 30 seconds, so a
    // machine without openssl gets a failure naming the command line.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << args.join(u' ').toStdString() << ": " << process.readAll().toStdString();
        return false;
    }
    return true;
}

// A CA (P-256) and a server certificate for IP 127.0.0.1 signed by it.
struct Pki {
    // Deleted with all keys and certificates when the Pki goes, so each test works with a root of
    // its own.
    QTemporaryDir dir;
    QString ca_pem() const { return dir.filePath(QStringLiteral("ca.pem")); }
    // A file that cannot be opened gives empty bytes, not a failure; a certificate or key built
    // from them is null.
    QByteArray read(const char* name) const
    {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The order is fixed: extension file, root, server key with its request, then the signature,
    // which reads the output of all three. The first step that fails stops the chain.
    bool make()
    {
        QFile ext(dir.filePath(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly)) {
            return false;
        }
        // The address stands in the certificate as an IP entry. TheHostNameIsChecked depends on
        // there being no entry for "localhost".
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        // Closing flushes the text to disk, where the separate openssl process reads it.
        ext.close();
        // Shared by the root and the server request. "-nodes" leaves the private keys unencrypted,
        // so QSslKey can load the server key without a passphrase.
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
        return openssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                                QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                            "/CN=Throwaway test root", "-addext", "basicConstraints=critical,CA:TRUE",
                                            "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
               openssl(dir, QStringList{QStringLiteral("req")} + ec +
                                QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}) &&
               openssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
    }
};

// HTTPS/1.1: answers every request with 200 "ok" and closes.
class TlsServer : public QTcpServer {
public:
    TlsServer(QSslCertificate certificate, QSslKey key) : certificate_(std::move(certificate)), key_(std::move(key))
    {
        // Both stacks, so that "localhost" reaches it whichever address it resolves to first.
        listen(QHostAddress::Any, 0);
    }
    // Goes up only after a complete request header has been decrypted. Zero therefore means that
    // no client got as far as sending its request.
    int served = 0;

protected:
    // Takes the raw descriptor in place of the base class, which would make a plain QTcpSocket and
    // queue it as a pending connection.
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            socket->deleteLater();
            return;
        }
        socket->setLocalCertificate(certificate_);
        socket->setPrivateKey(key_);
        // A request may arrive in several pieces, so they are gathered per connection. The
        // handler's copy of the pointer keeps the buffer alive after this function returns.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->contains("\r\n\r\n")) {
                ++served;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                // Bytes still waiting to be written are sent before the connection closes, so the
                // reply is not cut off.
                socket->disconnectFromHost();
            }
        });
        // A client that refuses the certificate can raise both an error and a disconnect. Calling
        // deleteLater() twice is allowed and deletes the socket once.
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
        // Comes last: the handshake needs the certificate and key, and the handlers must be in
        // place before it can fail.
        socket->startServerEncryption();
    }

private:
    QSslCertificate certificate_;
    QSslKey key_;
};

// The server has no thread of its own: it accepts and answers while the test's thread runs its
// event loop, so a blocking wait in a test would stall both sides.
class NetTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pki.make());
        // The key type must match the curve key that make() asks for; read as RSA, the key would
        // be null.
        server = std::make_unique<TlsServer>(QSslCertificate(pki.read("server.pem")),
                                             QSslKey(pki.read("server.key"), QSsl::Ec));
        ASSERT_TRUE(server->isListening());
    }

    // The port is picked by the system at listen(), so the address can be built only once the
    // server exists.
    QString base(const char* host = "127.0.0.1") const
    {
        return QStringLiteral("https://%1:%2").arg(QString::fromLatin1(host)).arg(server->serverPort());
    }

    // Without a configuration the client is left to its default trust, which is what the refusal
    // test needs. A new client is made for each call, so no connection is carried over from an
    // earlier one.
    net::HttpReply get(std::optional<QSslConfiguration> tls, const char* host = "127.0.0.1")
    {
        net::ClientOptions options;
        options.base = QUrl(base(host));
        options.tls = std::move(tls);
        options.timeout = std::chrono::milliseconds(5000);
        net::HttpClient http(options);
        return test::finish(http.send("GET", QStringLiteral("/probe")));
    }

    Pki pki;
    std::unique_ptr<TlsServer> server;
};

TEST_F(NetTls, TheSharedContextHoldsExactlyTheProgramsBundle)
{
    const QSslConfiguration& first = net::tls_context();
    const QSslConfiguration& second = net::tls_context();
    // Addresses are compared, not contents: both calls must give the one shared configuration.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.peerVerifyMode(), QSslSocket::VerifyPeer);
    const auto bundle = net::read_bundle(net::ca_bundle_path());
    // Keeps the comparison below from passing on two empty lists.
    EXPECT_GT(bundle.size(), 100);
    EXPECT_EQ(first.caCertificates(), bundle);
}

TEST_F(NetTls, AServerOutsideTheBundleIsRefused)
{
    const auto reply = get(std::nullopt);
    // The handshake fails before the request is written, hence "not sent" with status 0 rather
    // than a lost reply.
    EXPECT_EQ(reply.transport, net::Transport::not_sent);
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(server->served, 0);

    // The core client reports it as no connection.
    api::CoreApiClient client(base(), QStringLiteral("tok"), 5.0);
    const auto error = test::api_error_of(client.exchanges());
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(error.detail(), qv::t(u"common.no_connection"));
    // This client holds a token; a count still at zero shows that no request carrying it reached
    // the server.
    EXPECT_EQ(server->served, 0);
}

TEST_F(NetTls, AServerSignedByATrustedRootIsAccepted)
{
    const auto roots = net::read_bundle(pki.ca_pem());
    // An unreadable file would leave no roots, and the request would then fail for a reason that
    // has nothing to do with the server.
    ASSERT_EQ(roots.size(), 1);
    const auto reply = get(net::make_tls_configuration(roots));
    EXPECT_EQ(reply.transport, net::Transport::ok) << reply.error_text.toStdString();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray("ok"));
}

TEST_F(NetTls, TheHostNameIsChecked)
{
    // The certificate names 127.0.0.1 only; "localhost" reaches the same server but is refused.
    const auto reply = get(net::make_tls_configuration(net::read_bundle(pki.ca_pem())), "localhost");
    EXPECT_EQ(reply.transport, net::Transport::not_sent);
    // The root is trusted here, so the text has to show that the name was the reason for the
    // refusal and not the signer.
    EXPECT_TRUE(reply.error_text.contains(u"host name", Qt::CaseInsensitive)) << reply.error_text.toStdString();
    EXPECT_EQ(server->served, 0);
}

}  // namespace
