#pragma once

// An SSH tunnel for the service addresses: each loopback address of the settings is forwarded to
// the same port on the SSH host's own loopback, so the addresses stay as they are.

#include "qv_term_desktop/async/async.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace qv::app {

class SshTunnel {
public:
    // The forwards of the loopback addresses among `urls` through `host`.
    static std::unique_ptr<SshTunnel> for_urls(const QStringList& urls, const QString& host);
    ~SshTunnel();

    // The ssh command's arguments; the host comes after "--" so that it can never be an option.
    QStringList arguments() const;
    const QList<int>& ports() const { return ports_; }

    void start();
    // Throws std::runtime_error when the forwards do not answer within `timeout_s`.
    async::Task<> wait_ready(double timeout_s);
    async::Task<> stop();
    // Ends the process at once (when a graceful stop is out of time).
    void kill();

private:
    SshTunnel(QString host, QList<int> ports);

    QString host_;
    QList<int> ports_;
    std::unique_ptr<QProcess> process_;
};

}  // namespace qv::app
