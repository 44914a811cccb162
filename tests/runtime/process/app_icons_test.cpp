#include "qv_term_desktop/runtime/process/app_icons.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

TEST(AppIcons, LoadsAnIconFileAndGivesAnEmptyIconOtherwise)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("app.ico"));
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QByteArray format = QImageWriter::supportedImageFormats().contains("ico") ? "ICO" : "PNG";
    ASSERT_TRUE(image.save(good, format.constData()));
    const QIcon icon = qv::process::load_icon(good);
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(32, 32).isNull());

    const QString broken = dir.filePath(QStringLiteral("tray.ico"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    f.close();
    EXPECT_TRUE(qv::process::load_icon(broken).isNull());
    EXPECT_TRUE(qv::process::load_icon(dir.filePath(QStringLiteral("missing.ico"))).isNull());
    EXPECT_TRUE(qv::process::load_icon(dir.path()).isNull());  // a folder, not a file
}

namespace {

// Writes a 32-pixel red icon file; false when it cannot be written.
bool write_icon(const QString& path)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QByteArray format = QImageWriter::supportedImageFormats().contains("ico") ? "ICO" : "PNG";
    return image.save(path, format.constData());
}

}  // namespace

TEST(AppIcons, ADeferredIconReadsItsFileOnFirstUseAndReadsLikeALoadedOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Made before the file exists: nothing is read until the icon is used.
    const QString later = dir.filePath(QStringLiteral("app.ico"));
    const QIcon icon = qv::process::deferred_icon(later);
    ASSERT_TRUE(write_icon(later));
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(32, 32).toImage().pixelColor(16, 16), QColor(Qt::red));
    EXPECT_FALSE(icon.availableSizes().isEmpty());

    const QString broken = dir.filePath(QStringLiteral("tray.ico"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    f.close();
    for (const QString& path : {broken, dir.filePath(QStringLiteral("missing.ico")), dir.path()}) {
        const QIcon empty = qv::process::deferred_icon(path);
        EXPECT_TRUE(empty.isNull()) << path.toStdString();
        EXPECT_TRUE(empty.pixmap(32, 32).isNull()) << path.toStdString();
        // A fallback stands in for a file that gives no image, and only then is it made.
        const QIcon stand_in = qv::process::deferred_icon(path, [&] { return icon; });
        EXPECT_FALSE(stand_in.isNull()) << path.toStdString();
        EXPECT_EQ(stand_in.pixmap(32, 32).toImage().pixelColor(16, 16), QColor(Qt::red));
    }
    int made = 0;
    const QIcon with_fallback = qv::process::deferred_icon(later, [&] {
        ++made;
        return QIcon();
    });
    EXPECT_FALSE(with_fallback.isNull());
    EXPECT_FALSE(with_fallback.pixmap(32, 32).isNull());
    EXPECT_EQ(made, 0);
}

TEST(AppIcons, ComeFromTheSourceTreesAssetsInDevelopmentRuns)
{
#ifndef QV_PACKAGED
    EXPECT_EQ(QDir(qv::process::assets_dir()), QDir(QStringLiteral(QV_SOURCE_ROOT "/assets")));
#endif
    // Whether or not the files are there yet, asking never fails.
    (void)qv::process::app_icon();
    (void)qv::process::tray_icon();
}
