#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

namespace qv::process {

inline constexpr const char* BASE_NAME = "qv-term-desktop-single-instance";

// The socket name: BASE_NAME, plus "-" and the data tag when the tag is not empty, so instances
// with different data folders never see each other.
QString server_name(const QString& data_tag);

// The longest socket path Qt's local server listens on, in bytes: a local socket address holds
// 108 bytes, of which Qt keeps two.
inline constexpr int MAX_SOCKET_PATH_BYTES = 106;
// Where the folder for sockets goes when the usual place would give too long a path.
inline constexpr const char* SHORT_SOCKET_PARENT = "/tmp";

// Where the socket of `name` lives: the per-user runtime folder (XDG_RUNTIME_DIR, else the
// per-user folder), so another local user can neither take the name first nor connect to it.
// When that path is longer than MAX_SOCKET_PATH_BYTES: "qv-term-<user id>" in
// SHORT_SOCKET_PARENT, a folder only this user may enter.
QString socket_path(const QString& name);

// Tests: the short folder goes into `parent` instead of SHORT_SOCKET_PARENT.
void set_short_socket_parent_for_tests(const QString& parent);

// Makes sure `path` is a folder of the effective user's that nobody else may enter (mode 0700,
// set when it is looser), creating it first when `create` is set. Nullopt when it is; else why
// not (missing, a link or another kind of file, another user's folder, a system error).
std::optional<QString> owner_only_dir(const QString& path, bool create);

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
    // Nullopt once listening; else why not.
    std::optional<QString> listen();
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

}  // namespace qv::process
