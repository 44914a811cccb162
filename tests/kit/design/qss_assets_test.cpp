/*
 * Checks the PNG glyphs that stylesheets point at: how a file is named, sized and memoised, and
 * how long its folder lives. A process can't look at its folder after its own exit, so the last
 * test starts this same program again, filtered to one test. The child writes its folder's path to
 * a report file named by an environment variable, and the parent then checks that the folder is
 * gone.
 */
#include "qv_term_desktop/kit/design/qss_assets.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace qv::design {
namespace {

TEST(QssGlyph, WrittenOnceAtFourTimesTheSizeInTheRunsFolder)
{
    const QString path = glyph(QStringLiteral("chevron-down"), QStringLiteral("#1a2b3c"), 10);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_FALSE(path.contains(QLatin1Char('\\')));
    const QFileInfo info(path);
    EXPECT_EQ(info.fileName(), QStringLiteral("chevron-down-1a2b3c-10.png"));
    EXPECT_TRUE(info.dir().dirName().startsWith(QStringLiteral("qv-term-qss-")));
    EXPECT_EQ(QDir::fromNativeSeparators(info.absolutePath()), glyph_dir());
    const QImage img(path);
    EXPECT_EQ(img.size(), QSize(40, 40));

    QFile::remove(path);  // a memoised path is not written again
    EXPECT_EQ(glyph(QStringLiteral("chevron-down"), QStringLiteral("#1a2b3c"), 10), path);
    EXPECT_FALSE(QFileInfo::exists(path));

    // The size is part of the memo key too: 7 gives a second file, 4 * 7 = 28 pixels a side.
    const QString other = glyph(QStringLiteral("chevron-down"), QStringLiteral("#1a2b3c"), 7);
    EXPECT_NE(other, path);
    EXPECT_EQ(QImage(other).size(), QSize(28, 28));
}

// Run as a child process by the next test: makes a glyph and reports the folder.
TEST(QssGlyphChild, WritesAGlyphAndReportsItsFolder)
{
    const QByteArray out = qgetenv("QV_QSS_CHILD_OUT");
    if (out.isEmpty()) GTEST_SKIP() << "runs only as the child of FolderIsRemovedAtExit";
    ASSERT_FALSE(glyph(QStringLiteral("check"), QStringLiteral("#000000"), 12).isEmpty());
    QFile f(QString::fromLocal8Bit(out));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The local QFile closes on leaving the test, which flushes the report before the process
    // ends.
    f.write(glyph_dir().toUtf8());
}

TEST(QssGlyph, FolderIsRemovedAtExit)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString report = scratch.filePath(QStringLiteral("dir.txt"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_QSS_CHILD_OUT"), report);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QssGlyphChild.WritesAGlyphAndReportsItsFolder")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // A failed assertion in the child gives a non-zero exit code, and its output is passed on
    // here.
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString folder = QString::fromUtf8(f.readAll());
    // Guards the next check: an empty or garbled report would name a path that doesn't exist, and
    // the test would pass without proving anything.
    ASSERT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("qv-term-qss-"))) << folder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

}  // namespace
}  // namespace qv::design
