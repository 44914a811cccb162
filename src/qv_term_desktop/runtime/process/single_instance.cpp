/*
 * Lets one process own a local socket and turns a later start into a connection to it.
 * acquire_or_activate() pings first and listens only when nobody answers, an order that matters
 * because listen() deletes whatever entry it finds at the path. Both sides derive the path through
 * socket_path(), so they meet at the same place. The listening side treats a connection as a
 * request and runs the activation callback. The current lock is also kept in a process-wide
 * pointer, so it can be released without access to its owner.
 */
#include "qv_term_desktop/runtime/process/single_instance.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <spdlog/logger.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::process {
namespace {

constexpr int PING_TIMEOUT_MS = 500;

// A QPointer turns null by itself when the lock is destroyed, so no dangling pointer is left for
// release_active_lock().
QPointer<InstanceLock>& active_lock()
{
    static QPointer<InstanceLock> lock;
    return lock;
}

QString runtime_dir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative path or one that is not an existing folder is ignored, as if the variable were
    // unset.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        return QDir::cleanPath(runtime);
    }
    return config::user_dir();
}

bool fits_socket_address(const QString& path)
{
    // The limit applies to encoded bytes, not characters: in UTF-8 a Cyrillic letter takes two.
    return QFile::encodeName(path).size() <= MAX_SOCKET_PATH_BYTES;
}

QString& short_parent()
{
    static QString parent = QString::fromLatin1(SHORT_SOCKET_PARENT);
    return parent;
}

QString short_dir()
{
    return QStringLiteral("%1/qv-term-%2").arg(short_parent()).arg(::geteuid());
}

const qv::log::Module logger("qv_term_desktop.single_instance");

}  // namespace

QString server_name(const QString& data_tag)
{
    const QString base = QString::fromLatin1(BASE_NAME);
    return data_tag.isEmpty() ? base : base + u'-' + data_tag;
}

QString socket_path(const QString& name)
{
    const QString usual = runtime_dir() + u'/' + name;
    // Example: "/run/user/1000/" plus the 31 bytes of BASE_NAME makes 46 bytes, well within 106,
    // so the usual folder is used.
    return fits_socket_address(usual) ? usual : short_dir() + u'/' + name;
}

void set_short_socket_parent_for_tests(const QString& parent)
{
    short_parent() = parent;
}

std::optional<QString> owner_only_dir(const QString& path, bool create)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no error here; whether it will do is decided by the checks below, which
    // apply to a new folder as well.
    if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    struct stat info {};
    // lstat describes a link itself instead of its target, so a link fails the folder test.
    if (::lstat(native.constData(), &info) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // The folder may sit in a place every user can write to: only a real folder of this user's
    // will do, never a link or someone else's folder placed there first.
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("не папка");
    }
    if (info.st_uid != ::geteuid()) {
        return QStringLiteral("папка другого пользователя");
    }
    // The mask includes the set-id and sticky bits, so a mode of 01700 is also reset to 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return std::nullopt;
}

bool notify_running_instance(const QString& name)
{
    const QString path = socket_path(name);
    // owner_only_dir() returns a reason on failure, so a filled result means the folder will not
    // do. With create off, a mere ping leaves no folder behind.
    if (QFileInfo(path).absolutePath() == short_dir() && owner_only_dir(short_dir(), false)) {
        return false;  // nobody of ours listens in a folder that is missing or not ours alone
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(PING_TIMEOUT_MS)) {
        return false;
    }
    socket.disconnectFromServer();
    return true;
}

InstanceLock::InstanceLock(std::function<void()> on_activate, QString name, QObject* parent)
    : QObject(parent), on_activate_(std::move(on_activate)), name_(std::move(name)), server_(new QLocalServer(this))
{
    // Only this user may connect (and the socket sits in a folder only this user may write).
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_, &QLocalServer::newConnection, this, &InstanceLock::answer);
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::listening() const
{
    return server_->isListening();
}

std::optional<QString> InstanceLock::listen()
{
    const QString path = socket_path(name_);
    const QString dir = QFileInfo(path).absolutePath();
    if (dir == short_dir()) {
        // The usual folder gives a path too long for a local socket.
        if (const auto error = owner_only_dir(dir, true)) {
            return QStringLiteral("обычный путь сокета длиннее %1 байт, а запасная папка %2 не годится: %3")
                .arg(MAX_SOCKET_PATH_BYTES)
                .arg(dir, *error);
        }
    } else {
        QDir().mkpath(dir);
    }
    // This would also take the socket away from a living instance, so listen() may only follow a
    // ping that got no answer.
    QLocalServer::removeServer(path);  // a stale entry of a process that did not end cleanly
    if (!server_->listen(path)) {
        return server_->errorString();
    }
    return std::nullopt;
}

void InstanceLock::release()
{
    if (server_->isListening()) {
        server_->close();  // also removes the socket file
    }
    // The comparison keeps an older lock from clearing the pointer to a newer one. A repeated
    // release() finds nothing left to do.
    if (active_lock() == this) {
        active_lock() = nullptr;
    }
}

void InstanceLock::answer()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        // The pinging side hangs up at once, so the connection may already be closed here and its
        // disconnected signal past; it is then deleted directly. The request still counts.
        if (connection->state() != QLocalSocket::ConnectedState) {
            connection->deleteLater();
        }
        if (on_activate_) {
            on_activate_();
        }
    }
}

std::unique_ptr<InstanceLock> acquire_or_activate(std::function<void()> on_activate, const QString& name)
{
    if (notify_running_instance(name)) {
        return nullptr;
    }
    auto lock = std::make_unique<InstanceLock>(std::move(on_activate), name);
    if (const auto error = lock->listen()) {
        logger()->warn("Не удалось занять локальный сокет единственного экземпляра: {}", error->toStdString());
    }
    // The lock becomes active even if listening failed; releasing it then closes nothing.
    active_lock() = lock.get();
    return lock;
}

void release_active_lock()
{
    if (InstanceLock* lock = active_lock()) {
        lock->release();
    }
    active_lock() = nullptr;
}

}  // namespace qv::process
