/*
 * Replaces a whole file by preparing its folder, writing and flushing a sibling temporary file,
 * then renaming that over the target. Each failing step after the open removes the temporary file
 * and throws through fail, so the target keeps its old content until the rename succeeds.
 */
#include "qv_term_desktop/runtime/config/atomic_file.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::config {
namespace {

[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    // One arg call fills all three places in a single pass, so a path containing "%3" stays as it
    // is.
    throw std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))).toStdString());
}

void make_folder(const QString& folder, Access access)
{
    if (QFileInfo::exists(folder)) {
        if (access == Access::owner_only) {
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        }
        return;
    }
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("cannot create folder"), folder, errno ? errno : EACCES);
    }
    if (access == Access::owner_only) {
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
}

}  // namespace

QString last_error_text()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void write_file_atomic(const QString& path, const QByteArray& bytes, Access access)
{
    const QFileInfo info(path);
    make_folder(info.absolutePath(), access);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray temp = target + ".tmp";
    const mode_t mode = access == Access::owner_only ? 0600 : 0644;

    ::unlink(temp.constData());  // a leftover of a failed write
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        fail(QStringLiteral("cannot write"), path, errno);
    }
    // The umask can only take bits away from the mode given to open; fchmod sets exactly 0600
    // before any byte is written.
    if (access == Access::owner_only && ::fchmod(fd, 0600) != 0) {
        // Saved first, since close and unlink may overwrite errno.
        const int error = errno;
        ::close(fd);
        ::unlink(temp.constData());
        fail(QStringLiteral("cannot protect"), path, error);
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked: if 4096 of 10000 go through, the next call
        // starts at offset 4096 and asks for 5904.
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            ::unlink(temp.constData());
            fail(QStringLiteral("cannot write"), path, error);
        }
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail(QStringLiteral("cannot write"), path, error);
    }
    // Both names lie in one folder, because rename cannot move a file across file systems.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        fail(QStringLiteral("cannot replace"), path, error);
    }
}

}  // namespace qv::config
