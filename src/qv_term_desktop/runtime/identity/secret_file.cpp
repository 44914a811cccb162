/*
 * Reads, replaces, moves aside and deletes one JSON file of secrets, going to the disk on each
 * call. load tells three outcomes apart: a missing file gives an empty object, a failed open or
 * read throws, and unusable content goes through set_aside and then gives an empty object.
 * set_aside_if_unreadable runs load and answers the throwing case by renaming the file, so that
 * later loads find none. save and remove report failures by throwing.
 */
#include "qv_term_desktop/runtime/identity/secret_file.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/atomic_file.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/config/set_aside.h"
#include "qv_term_desktop/wire/tree.h"

#include <QDateTime>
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
        // A signal interrupted the read before any data arrived; nothing is lost by asking again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Saved before close, which may change errno.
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
        // Checked while reading, so memory stays bounded by the limit plus one buffer. With the
        // default limit a file of exactly 1048576 bytes passes and one byte more is refused.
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
    // The tree reader refuses a byte-order mark, a NUL byte, hostile nesting (the tree's copies
    // and printing recurse) and integers it could not write back as they stand.
    wire::TreeRefusal why;
    wire::Json data = wire::bounded_tree(std::string_view(bytes.constData(), std::size_t(bytes.size())), &why);
    if (data.is_discarded()) {
        set_aside(why.message.c_str());
        return wire::Json::object();
    }
    if (!data.is_object()) {
        set_aside("not a JSON object");
        return wire::Json::object();
    }
    return data;
}

void SecretFile::set_aside_if_unreadable() const
{
    // The parsed value is dropped; the call is made for its outcome. Damaged content is already
    // moved to ".bad" inside load and does not reach the handler, which sees SecretsUnreadable
    // alone.
    try {
        (void)load();
        return;
    } catch (const SecretsUnreadable& error) {
        const QByteArray from = QFile::encodeName(path_);
        // The time in the name keeps files set aside at different seconds apart.
        const QString aside =
            path_ + QStringLiteral(".unreadable-") + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss");
        const QByteArray to = QFile::encodeName(aside);
        if (std::rename(from.constData(), to.constData()) != 0) {
            logger()->error("Файл {} не читается ({}) и не перемещён ({})", path_.toStdString(), error.what(),
                            std::strerror(errno));
            return;
        }
        // chmod follows symbolic links, so the mode is changed only when the moved entry itself is
        // a regular file; otherwise a link's target would be altered.
        if (struct stat info{}; ::lstat(to.constData(), &info) == 0 && S_ISREG(info.st_mode)) {
            ::chmod(to.constData(), 0600);
        }
        logger()->warn("Файл {} не читается ({}), перемещён в {}", path_.toStdString(), error.what(),
                       aside.toStdString());
        config::note_set_aside({path_, aside});
    }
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
    // rename replaces an earlier ".bad" of the same name, so at most one damaged copy is kept.
    if (std::rename(from.constData(), to.constData()) == 0) {
        ::chmod(to.constData(), 0600);
        logger()->warn("Файл {} повреждён ({}), перемещён в {}", path_.toStdString(), reason, to.toStdString());
        config::note_set_aside({path_, QFile::decodeName(to)});
    } else {
        logger()->warn("Файл {} повреждён ({}) и не перемещён ({})", path_.toStdString(), reason, std::strerror(errno));
    }
}

}  // namespace qv::identity
