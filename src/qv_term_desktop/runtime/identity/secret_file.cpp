#include "qv_term_desktop/runtime/identity/secret_file.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/atomic_file.h"
#include "qv_term_desktop/runtime/config/json_store.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::identity {
namespace {

const qv::log::Module logger("qv_term_desktop.identity.secrets");

}  // namespace

SecretFile::SecretFile(QString path, qsizetype limit) : path_(std::move(path)), limit_(limit)
{}

wire::Json SecretFile::load() const
{
    const QByteArray name = QFile::encodeName(path_);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return wire::Json::object();
        }
        throw SecretsUnreadable(
            QStringLiteral("cannot read %1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(errno))).toStdString(),
            path_);
    }
    QByteArray bytes;
    bool too_large = false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw SecretsUnreadable(QStringLiteral("cannot read %1: %2")
                                        .arg(path_, QString::fromLocal8Bit(std::strerror(error)))
                                        .toStdString(),
                                    path_);
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, n);
        if (bytes.size() > limit_) {
            too_large = true;
            break;
        }
    }
    ::close(fd);
    if (too_large) {
        set_aside("too large");
        return wire::Json::object();
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        set_aside("byte-order mark");
        return wire::Json::object();
    }
    wire::Json data = wire::Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (data.is_discarded() || !data.is_object()) {
        set_aside("not a JSON object");
        return wire::Json::object();
    }
    return data;
}

void SecretFile::save(const wire::Json& data) const
{
    config::write_file_atomic(path_, config::JsonStore::serialise(data), config::Access::owner_only);
}

void SecretFile::remove() const
{
    if (::unlink(QFile::encodeName(path_).constData()) != 0 && errno != ENOENT) {
        throw std::runtime_error(QStringLiteral("cannot remove %1: %2")
                                     .arg(path_, QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
    }
}

void SecretFile::set_aside(const char* reason) const
{
    const QByteArray from = QFile::encodeName(path_);
    const QByteArray to = from + ".bad";
    if (std::rename(from.constData(), to.constData()) == 0) {
        ::chmod(to.constData(), 0600);
        logger()->warn("Файл {} повреждён ({}), перемещён в {}", path_.toStdString(), reason, to.toStdString());
    } else {
        logger()->warn("Файл {} повреждён ({}) и не перемещён ({})", path_.toStdString(), reason, std::strerror(errno));
    }
}

}  // namespace qv::identity
