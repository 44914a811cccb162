#include "qv_term_desktop/runtime/process/single_instance.h"

#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/log/logger.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <spdlog/logger.h>

namespace qv::single_instance {
namespace {

constexpr int PING_TIMEOUT_MS = 500;

QPointer<InstanceLock>& active_lock()
{
    static QPointer<InstanceLock> lock;
    return lock;
}

QString runtime_dir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        return QDir::cleanPath(runtime);
    }
    return config::user_dir();
}

}  // namespace

QString server_name(const QString& data_tag)
{
    const QString base = QString::fromLatin1(BASE_NAME);
    return data_tag.isEmpty() ? base : base + u'-' + data_tag;
}

QString socket_path(const QString& name)
{
    return runtime_dir() + u'/' + name;
}

bool notify_running_instance(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(socket_path(name));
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

bool InstanceLock::listen()
{
    const QString path = socket_path(name_);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLocalServer::removeServer(path);  // a stale entry of a process that did not end cleanly
    return server_->listen(path);
}

void InstanceLock::release()
{
    if (server_->isListening()) {
        server_->close();  // also removes the socket file
    }
    if (active_lock() == this) {
        active_lock() = nullptr;
    }
}

void InstanceLock::answer()
{
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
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
    if (!lock->listen()) {
        qv::log::get("qv_term_desktop.single_instance")
            ->warn("Не удалось занять локальный сокет единственного экземпляра: {}",
                   lock->server_->errorString().toStdString());
    }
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

}  // namespace qv::single_instance
