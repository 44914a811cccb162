/*
 * Runs the ssh client as a child process that forwards local ports to the same ports on the remote
 * host. for_urls picks the ports, start launches the process, and wait_ready polls until each port
 * accepts a connection. Calling wait_ready before start throws, because there is no process yet.
 * stop ends the process gently without blocking the event loop at first, while the destructor
 * kills it outright.
 */
#include "qv_term_desktop/app/tunnel.h"

#include "qv_term_desktop/log/logger.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

#include <chrono>
#include <stdexcept>

namespace qv::app {

namespace {

const log::Module logger("qv_term_desktop.app.tunnel");

bool loopback(const QString& host)
{
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

async::Task<bool> answers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    // Waits about half a second at most (10 times 50 ms) and ends early on a connection or a
    // refusal. Success shows that the local port accepts, not that the remote service responds.
    for (int i = 0; i < 10 && socket.state() != QAbstractSocket::ConnectedState &&
                    socket.state() != QAbstractSocket::UnconnectedState;
         ++i) {
        co_await async::sleep(std::chrono::milliseconds(50));
    }
    co_return socket.state() == QAbstractSocket::ConnectedState;
}

}  // namespace

SshTunnel::SshTunnel(QString host, QList<int> ports) : host_(std::move(host)), ports_(std::move(ports))
{}

SshTunnel::~SshTunnel()
{
    kill();
}

// Blocks for up to a second, as a destructor cannot await.
void SshTunnel::kill()
{
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(1000);
    }
}

std::unique_ptr<SshTunnel> SshTunnel::for_urls(const QStringList& urls, const QString& host)
{
    QList<int> ports;
    for (const QString& text : urls) {
        const QUrl url(text);
        if (!url.isValid() || !loopback(url.host())) {
            continue;
        }
        const int port = url.port(url.scheme() == u"https" || url.scheme() == u"wss" ? 443 : 80);
        // A repeated port would make ssh bind it twice, and ExitOnForwardFailure would then end
        // the tunnel.
        if (!ports.contains(port)) {
            ports.append(port);
        }
    }
    return std::unique_ptr<SshTunnel>(new SshTunnel(host.trimmed(), ports));
}

QStringList SshTunnel::arguments() const
{
    // BatchMode makes ssh fail instead of waiting for a password nobody can type.
    QStringList args{QStringLiteral("-N"), QStringLiteral("-o"), QStringLiteral("ExitOnForwardFailure=yes"),
                     QStringLiteral("-o"), QStringLiteral("BatchMode=yes")};
    for (int port : ports_) {
        args << QStringLiteral("-L") << QStringLiteral("127.0.0.1:%1:127.0.0.1:%1").arg(port);
    }
    // The double dash keeps a host that starts with a dash from being read as an option.
    args << QStringLiteral("--") << host_;
    return args;
}

void SshTunnel::start()
{
    process_ = std::make_unique<QProcess>();
    process_->setProgram(QStringLiteral("ssh"));
    process_->setArguments(arguments());
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start();
    logger()->info("SSH-туннель запускается, портов: {}", ports_.size());
}

async::Task<> SshTunnel::wait_ready(double timeout_s)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(timeout_s * 1000)) {
        if (!process_ || process_->state() == QProcess::NotRunning) {
            throw std::runtime_error("the SSH tunnel ended before it was ready");
        }
        // With no ports, a running process is enough. Otherwise all ports must answer in the same
        // round, and the deadline is checked only between rounds.
        bool ready = process_->state() == QProcess::Running;
        for (int port : ports_) {
            if (!ready) {
                break;
            }
            ready = co_await answers(port);
        }
        if (ready) {
            logger()->info("SSH-туннель готов");
            co_return;
        }
        co_await async::sleep(std::chrono::milliseconds(200));
    }
    throw std::runtime_error("the SSH tunnel was not ready in time");
}

async::Task<> SshTunnel::stop()
{
    if (!process_ || process_->state() == QProcess::NotRunning) {
        co_return;
    }
    process_->terminate();
    // Allows about two seconds (20 times 100 ms) for a clean exit before the kill.
    for (int i = 0; i < 20 && process_->state() != QProcess::NotRunning; ++i) {
        co_await async::sleep(std::chrono::milliseconds(100));
    }
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(1000);
    }
    logger()->info("SSH-туннель остановлен");
}

}  // namespace qv::app
