/*
 * Draws tinted glyphs and stores them as PNG files in a temporary folder, for a style sheet to
 * name by path. glyph asks the memo first and otherwise has write_glyph render and save the image.
 * The file name is made of the same three parts as the memo key, so a path dropped from the memo
 * is found again on disk without a second write.
 */
#include "qv_term_desktop/kit/design/qss_assets.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/lru_cache.h"
#include "qv_term_desktop/kit/design/png_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>

#include <memory>

namespace qv::design {

namespace {

// Removed with its contents when the process exits; a failed removal is ignored.
QTemporaryDir* temp_dir()
{
    static std::unique_ptr<QTemporaryDir> dir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qv-term-qss-XXXXXX"));
    // The folder is made once; if that failed, later calls return null too.
    return dir->isValid() ? dir.get() : nullptr;
}

LruCache<QString, QString>& memo()
{
    static LruCache<QString, QString> m(64);
    return m;
}

bool write_png(const QString& path, const QImage& image)
{
    const QByteArray bytes = png_bytes(image);
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString write_glyph(const QString& name, const QString& color, int size)
{
    const QPixmap image = pixmap(name, color, size * GLYPH_OVERSAMPLE, 1.0);
    if (image.isNull()) return {};
    QTemporaryDir* dir = temp_dir();
    if (!dir) return {};
    QString hex = color;
    if (hex.startsWith(QLatin1Char('#'))) hex.remove(0, 1);
    // The name "check" in "#ff0000" at size 10 gives "check-ff0000-10.png", although the image is
    // drawn for 40 pixels.
    const QString file = dir->filePath(QStringLiteral("%1-%2-%3.png").arg(name, hex, QString::number(size)));
    if (!QFileInfo::exists(file) && !write_png(file, image.toImage())) return {};
    return QDir::fromNativeSeparators(file);
}

}  // namespace

QString glyph(const QString& name, const QString& color, int size)
{
    // The control character keeps the three parts from running into each other.
    const QString key = name + QChar(0x1f) + color + QChar(0x1f) + QString::number(size);
    if (auto hit = memo().get(key)) return *hit;
    const QString path = write_glyph(name, color, size);
    // A failure is not remembered, so a later build of the sheet tries again.
    if (!path.isEmpty()) memo().put(key, path);
    return path;
}

QString glyph_dir()
{
    QTemporaryDir* dir = temp_dir();
    return dir ? QDir::fromNativeSeparators(dir->path()) : QString();
}

}  // namespace qv::design
