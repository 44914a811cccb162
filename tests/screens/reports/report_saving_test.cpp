/*
 * Saves reports into real temporary folders and checks both the returned path and what is left on
 * disk. The helpers write, read and list files directly, so the saver's results are judged without
 * using the saver itself. Failures are compared as errno numbers taken from SaveError, with 0
 * meaning that nothing was thrown.
 */
#include "qv_term_desktop/screens/reports/report_saving.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace qv::screens::reports;

namespace {

// A short write counts as failure, and the destructor closes the file, so the data can be read
// back once this returns.
bool put(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// An unopenable file reads like an empty one, so callers compare against non-empty content.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden and System widen the listing to dot files and broken links, so leftovers show up too;
// sorting makes lists comparable.
QStringList files_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

int save_error(const QString& folder, const QString& name)
{
    try {
        save_report(folder, name, QByteArrayLiteral("x"));
    } catch (const SaveError& e) {
        return e.code();
    }
    return 0;
}

}  // namespace

TEST(ReportSaving, TakenNamesGetTheNextTwinAndNothingIsOverwritten)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    ASSERT_TRUE(put(folder + "/report.xlsx", "old"));

    const QString second = save_report(folder, QStringLiteral("report.xlsx"), "new 2");
    EXPECT_EQ(second, folder + "/report (2).xlsx");
    const QString third = save_report(folder, QStringLiteral("report.xlsx"), "new 3");
    EXPECT_EQ(third, folder + "/report (3).xlsx");
    EXPECT_EQ(read(folder + "/report.xlsx"), "old");
    EXPECT_EQ(read(second), "new 2");
    EXPECT_EQ(read(third), "new 3");

    // Without a suffix the number goes at the very end.
    EXPECT_EQ(save_report(folder, QStringLiteral("notes"), "a"), folder + "/notes");
    EXPECT_EQ(save_report(folder, QStringLiteral("notes"), "b"), folder + "/notes (2)");
    EXPECT_EQ(save_report(folder, QStringLiteral("a.tar.gz"), "c"), folder + "/a.tar.gz");
    // The number goes before the last suffix alone: "a.tar.gz" splits into "a.tar" and ".gz".
    EXPECT_EQ(unique_path(folder, QStringLiteral("a.tar.gz")), folder + "/a.tar (2).gz");
    EXPECT_FALSE(files_in(folder).join(u' ').contains(PART_SUFFIX));
}

TEST(ReportSaving, EveryTwinTakenIsAnError)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    ASSERT_TRUE(put(folder + "/r.csv", ""));
    // With the plain name, numbers 2 to MAX_TWIN inclusive occupy every candidate.
    for (int n = 2; n <= MAX_TWIN; ++n) ASSERT_TRUE(put(folder + QStringLiteral("/r (%1).csv").arg(n), ""));
    try {
        save_report(folder, QStringLiteral("r.csv"), "x");
        FAIL() << "saved although every name is taken";
    } catch (const SaveError& e) {
        EXPECT_EQ(e.code(), EEXIST);
        // The description carries the wanted path here, not a system message.
        EXPECT_EQ(e.description(), folder + "/r.csv");
    }
    EXPECT_FALSE(QFileInfo::exists(folder + "/r.csv.part"));
}

TEST(ReportSaving, ALinkInTheWayIsTakenNotFollowed)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString folder = dir.path();
    // The target does not exist, so an existence check that follows links would call this name
    // free.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path() + "/victim").constData(),
                        QFile::encodeName(folder + "/r.csv").constData()),
              0);
    // A stale ".part" that points elsewhere is replaced, not written through.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path() + "/victim2").constData(),
                        QFile::encodeName(folder + "/r (2).csv.part").constData()),
              0);
    EXPECT_EQ(save_report(folder, QStringLiteral("r.csv"), "data"), folder + "/r (2).csv");
    // Writing through either link would have created its target.
    EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + "/victim"));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.path() + "/victim2"));
    EXPECT_EQ(read(folder + "/r (2).csv"), "data");
}

TEST(ReportSaving, FolderMissingOrReadOnly)
{
    QTemporaryDir dir;
    EXPECT_EQ(save_error(dir.path() + "/gone", QStringLiteral("r.csv")), ENOENT);

    // Root ignores permission bits, so EACCES would not arise; the missing folder is checked
    // before this skip.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const QString locked = dir.path() + "/locked";
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_EQ(save_error(locked, QStringLiteral("r.csv")), EACCES);
    // Write permission is needed again for cleanup to remove anything left inside.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(files_in(locked).isEmpty());
}

TEST(ReportSaving, HostileNamesNeverLeaveTheFolder)
{
    // Pairs a raw name with the plain name expected from it; an empty one means the save must fail
    // with EINVAL. Both slash kinds separate parts, so "a/b\c.csv" gives "c.csv".
    const std::pair<QString, QString> names[] = {
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("..\\..\\boot.ini"), QStringLiteral("boot.ini")},
        {QStringLiteral("a/b\\c.csv"), QStringLiteral("c.csv")},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("x/.."), QString()},
        {QStringLiteral("."), QString()},
        {QStringLiteral("dir/"), QString()},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b.csv"), QString()},
    };
    for (const auto& [raw, plain] : names) EXPECT_EQ(plain_name(raw), plain) << raw.toStdString();

    QTemporaryDir dir;
    // The extra level makes a name that climbs one step land in the outer folder, which is listed
    // at the end.
    const QString folder = dir.path() + "/inner";
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const auto& [raw, plain] : names) {
        if (plain.isEmpty()) {
            EXPECT_EQ(save_error(folder, raw), EINVAL) << raw.toStdString();
        } else {
            EXPECT_EQ(save_report(folder, raw, "x"), folder + u'/' + plain) << raw.toStdString();
        }
    }
    EXPECT_EQ(files_in(folder), (QStringList{"boot.ini", "c.csv", "passwd"}));
    EXPECT_EQ(files_in(dir.path()), QStringList());
}
