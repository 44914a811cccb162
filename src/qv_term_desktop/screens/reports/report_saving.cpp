#include "qv_term_desktop/screens/reports/report_saving.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qv::screens::reports {

namespace {

QString system_text(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

[[noreturn]] void fail(int code, const QString& path, QString description = {})
{
    throw SaveError(code, path, description.isEmpty() ? system_text(code) : std::move(description));
}

QString joined(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

// The name with " (n)" before its last extension.
QString twin(const QString& name, int n)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString number = QStringLiteral(" (%1)").arg(n);
    if (dot <= 0) return name + number;
    return name.left(dot) + number + name.mid(dot);
}

bool taken(const QString& path)
{
    // A dangling link counts as taken too: writing through it would land elsewhere.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

void remove_quietly(const QString& path)
{
    QFile::remove(path);
}

#ifdef Q_OS_LINUX
// Writes the whole content to a fresh file (an old ".part" is replaced, never followed through
// a link) and flushes it to disk.
void write_part(const QString& part, const QByteArray& content)
{
    const QByteArray native = QFile::encodeName(part);
    ::unlink(native.constData());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) fail(errno, part);
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            fail(code, part);
        }
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) fail(errno, part);
}

// Moves the part to the target only when the target does not exist; false when it does.
bool move_no_replace(const QString& part, const QString& target)
{
    const QByteArray from = QFile::encodeName(part);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail(errno, target);
    // A file system without the no-replace rename: a hard link fails on an existing name.
    if (::link(from.constData(), to.constData()) != 0) {
        if (errno == EEXIST) return false;
        fail(errno, target);
    }
    ::unlink(from.constData());
    return true;
}
#else
void write_part(const QString& part, const QByteArray& content)
{
    QFile::remove(part);
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(content) != content.size() ||
        !file.flush()) {
        fail(EIO, part, file.errorString());
    }
    file.close();
}

bool move_no_replace(const QString& part, const QString& target)
{
    // The platform's rename without replacing: it fails on an existing target.
    if (QFile::rename(part, target)) return true;
    if (taken(target)) return false;
    fail(EIO, target);
}
#endif

}  // namespace

SaveError::SaveError(int code, QString path, QString description)
    : std::runtime_error(description.toStdString()),
      code_(code),
      path_(std::move(path)),
      description_(std::move(description))
{}

QString plain_name(const QString& name)
{
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const QString last = name.mid(cut + 1);
    if (last.isEmpty() || last == u"." || last == u".." || last.contains(QChar(0))) return {};
    return last;
}

QString unique_path(const QString& folder, const QString& name)
{
    const QString wanted = joined(folder, name);
    if (!taken(wanted)) return wanted;
    for (int n = 2; n <= MAX_TWIN; ++n) {
        const QString path = joined(folder, twin(name, n));
        if (!taken(path)) return path;
    }
    fail(EEXIST, wanted, wanted);
}

QString save_report(const QString& folder, const QString& name, const QByteArray& content)
{
    const QFileInfo dir(folder);
    if (!dir.isDir()) fail(ENOENT, folder);
    const QString plain = plain_name(name);
    if (plain.isEmpty()) fail(EINVAL, folder, QStringLiteral("no usable file name"));
    // The final path must lie directly in the chosen folder.
    const QString home = QDir(dir.absoluteFilePath()).absolutePath();
    if (QFileInfo(joined(home, plain)).absolutePath() != home)
        fail(EINVAL, folder, QStringLiteral("no usable file name"));
    QString target = unique_path(folder, plain);
    const QString part = target + PART_SUFFIX;
    try {
        write_part(part, content);
        // Another program may take the name between the look and the move: take the next twin.
        for (int attempt = 0; !move_no_replace(part, target); ++attempt) {
            if (attempt >= MAX_TWIN) fail(EEXIST, joined(folder, plain), joined(folder, plain));
            target = unique_path(folder, plain);
        }
    } catch (...) {
        remove_quietly(part);
        throw;
    }
    return target;
}

}  // namespace qv::screens::reports
