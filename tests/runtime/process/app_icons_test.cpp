/*
 * Checks that icon loading gives a usable icon for a readable image and a null icon for a broken
 * file, a missing one or a folder. Development runs must also take their assets from the source
 * tree.
 */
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
    // Writing ICO depends on an image plugin. Without it, PNG data goes into the file named
    // app.ico, so the format is passed explicitly and loading must not rely on the suffix.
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

TEST(AppIcons, ComeFromTheSourceTreesAssetsInDevelopmentRuns)
{
#ifndef QV_PACKAGED
    EXPECT_EQ(QDir(qv::process::assets_dir()), QDir(QStringLiteral(QV_SOURCE_ROOT "/assets")));
#endif
    // Whether or not the files are there yet, asking never fails.
    (void)qv::process::app_icon();
    (void)qv::process::tray_icon();
}
