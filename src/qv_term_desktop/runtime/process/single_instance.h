#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace qv::single_instance {

inline constexpr const char* BASE_NAME = "qv-term-desktop-single-instance";

// The socket name: BASE_NAME, plus "-" and the data tag when the tag is not empty, so instances
// with different data folders never see each other.
QString server_name(const QString& data_tag);

// Where the socket of `name` lives: the per-user runtime folder (XDG_RUNTIME_DIR, else the
// per-user folder), never the shared temporary folder, so another local user can neither take
// the name first nor connect to it.
QString socket_path(const QString& name);

// Whether another instance answered: connects to `name` and waits up to 500 ms; on success
// disconnects at once. No bytes are exchanged: the connection itself is the request.
bool notify_running_instance(const QString& name);

// Holds the listening socket of the running instance; every connection to it calls the
// activation callback once (on the GUI thread).
class InstanceLock : public QObject {
public:
    InstanceLock(std::function<void()> on_activate, QString name, QObject* parent = nullptr);
    ~InstanceLock() override;

    const QString& name() const { return name_; }
    bool listening() const;
    // Closes the server and removes the socket, so a new process can take the name at once.
    void release();

private:
    friend std::unique_ptr<InstanceLock> acquire_or_activate(std::function<void()>, const QString&);
    bool listen();
    void answer();

    std::function<void()> on_activate_;
    QString name_;
    QLocalServer* server_;
};

// The lock, or null when another instance answered the ping. A server that cannot listen is
// logged as a warning and the lock is returned all the same (no protection then). The lock
// becomes the process's active lock.
std::unique_ptr<InstanceLock> acquire_or_activate(std::function<void()> on_activate, const QString& name);

// Releases the active lock, if any, and forgets it; called right before the process hands over
// to a restarted terminal or an installer.
void release_active_lock();

}  // namespace qv::single_instance
