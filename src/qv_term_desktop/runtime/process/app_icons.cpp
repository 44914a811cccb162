#include "qv_term_desktop/runtime/process/app_icons.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QImageReader>
#include <QPixmap>

#include <algorithm>
#include <optional>

namespace qv::process {
namespace {

// Reads its file into a plain icon the first time anything is asked of it, then answers from it.
class DeferredIconEngine : public QIconEngine {
public:
    DeferredIconEngine(QString path, std::function<QIcon()> fallback)
        : path_(std::move(path)), fallback_(std::move(fallback))
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return loaded().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().availableSizes(mode, state);
    }
    // With a fallback there is an icon either way: nothing needs reading to say so (the tray
    // asks as it is shown).
    bool isNull() override { return (fallback_ && !icon_) ? false : loaded().isNull(); }
    QString key() const override { return QStringLiteral("qv.deferred"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    const QIcon& loaded()
    {
        if (!icon_) {
            icon_ = load_icon(path_);
            if (icon_->isNull() && fallback_) {
                icon_ = fallback_();
            }
        }
        return *icon_;
    }

    QString path_;
    std::function<QIcon()> fallback_;
    std::optional<QIcon> icon_;
};

}  // namespace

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

QIcon deferred_icon(const QString& path, std::function<QIcon()> fallback)
{
    return QIcon(new DeferredIconEngine(path, std::move(fallback)));
}

QIcon app_icon()
{
    return deferred_icon(QDir(assets_dir()).filePath(QStringLiteral("app.ico")));
}

QIcon tray_icon(std::function<QIcon()> fallback)
{
    return deferred_icon(QDir(assets_dir()).filePath(QStringLiteral("tray.ico")), std::move(fallback));
}

}  // namespace qv::process
