/*
 * Builds QIcons from the image files in the assets folder, which is located from
 * config::base_dir(). The two named icons share one loader, and a missing or undecodable file
 * yields a null icon and a warning in the log.
 */
#include "qv_term_desktop/runtime/process/app_icons.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

#include <algorithm>

namespace qv::process {

QString assets_dir()
{
    return QDir(config::base_dir()).filePath(QStringLiteral("assets"));
}

QIcon load_icon(const QString& path)
{
    QIcon icon;
    if (!QFileInfo(path).isFile()) {
        log::get("qv_term_desktop.app_icons")->warn("icon file missing: {}", path.toStdString());
        return icon;
    }
    QImageReader reader(path);
    // A format that cannot tell its image count reports 0, so one read is tried anyway. With three
    // images, i runs 0, 1, 2 and the reader jumps before the second and third.
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToNextImage()) {
            break;
        }
        const QImage image = reader.read();
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    if (icon.isNull()) {
        log::get("qv_term_desktop.app_icons")
            ->warn("icon file unreadable: {}: {}", path.toStdString(), reader.errorString().toStdString());
    }
    return icon;
}

QIcon app_icon()
{
    return load_icon(QDir(assets_dir()).filePath(QStringLiteral("app.ico")));
}

QIcon tray_icon()
{
    return load_icon(QDir(assets_dir()).filePath(QStringLiteral("tray.ico")));
}

}  // namespace qv::process
