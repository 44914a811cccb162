// ./scripts/run builds only what it starts, starts the stand-in and hands its address and token
// to the terminal. Run in a copy of the scripts beside stand-ins for cmake, the stand-in and the
// terminal that note what they are asked.

#include "support/test_data.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void write_program(const QString& path, const QByteArray& text)
{
    // A failed ASSERT leaves only this function; the failure is recorded, but the calling test
    // goes on.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(RunScript, BuildsOnlyTheTerminalAndTheStandinAndStartsThemTogether)
{
    QTemporaryDir root;
    const QDir tree(root.path());
    const QDir scripts(QDir(qv::testkit::data_path(QString())).filePath(QStringLiteral("../../scripts")));
    for (const char* name : {"run", "build"}) {
        QFile source(scripts.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << source.fileName().toStdString();
        write_program(tree.filePath(QStringLiteral("scripts/") + QString::fromLatin1(name)), source.readAll());
    }
    // Succeeds without doing anything, so no real set-up takes place.
    write_program(tree.filePath(QStringLiteral("scripts/bootstrap")), "#!/bin/sh\nexit 0\n");
    write_program(tree.filePath(QStringLiteral("bin/cmake")), "#!/bin/sh\necho \"cmake $*\" >> \"$QV_NOTES\"\n");
    write_program(tree.filePath(QStringLiteral("build/build.ninja")), "");
    // Prints its settings and then stays alive, as a server does. It sleeps for 60 seconds, longer
    // than the 30 the test waits, so a script that waited for it to end by itself would fail the
    // test.
    write_program(tree.filePath(QStringLiteral("build/tools/standin/qv-standin")),
                  "#!/bin/sh\necho QVTERM_API_URL=http://127.0.0.1:9\necho QVTERM_API_TOKEN=tok\n"
                  "echo QVTERM_BOT_USERNAME=bot\nexec sleep 60\n");
    write_program(tree.filePath(QStringLiteral("build/src/qv-term")),
                  "#!/bin/sh\necho \"terminal $QVTERM_API_URL $QVTERM_API_TOKEN "
                  "dev=$QVTERM_DEV_SIGNER_KEYS\" >> \"$QV_NOTES\"\n");

    // Starts from the real environment, so that bash and the usual tools are found, but drops
    // settings from the developer's shell that would change what the script does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QVTERM_API_URL"));
    env.remove(QStringLiteral("QV_STANDIN_ARGS"));
    env.remove(QStringLiteral("QVTERM_DEV_SIGNER_KEYS"));
    env.remove(QStringLiteral("QVTERM_API_TOKEN"));
    // The tree's bin comes first, so "cmake" resolves to the fake one.
    env.insert(QStringLiteral("PATH"), tree.filePath(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("QV_NOTES"), tree.filePath(QStringLiteral("notes")));
    env.insert(QStringLiteral("QV_RUN_STATIC"), QStringLiteral("1"));
    // Shows up below as "--parallel 2".
    env.insert(QStringLiteral("QV_JOBS"), QStringLiteral("2"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), {tree.filePath(QStringLiteral("scripts/run"))});
    ASSERT_TRUE(run.waitForFinished(30000));
    const std::string output = run.readAll().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output;

    QFile notes(tree.filePath(QStringLiteral("notes")));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly)) << output;
    // The terminal started against the stand-in trusts the stand-in's development signer.
    const QString build = QStringLiteral("cmake --build %1 --parallel 2 --target qv-term --target qv-standin\n")
                              .arg(tree.filePath(QStringLiteral("build")));
    const QString expected = build + QStringLiteral("terminal http://127.0.0.1:9 tok dev=1\n");
    // The whole file is compared, so an extra cmake call, another target or another order fails
    // too.
    EXPECT_EQ(QString::fromUtf8(notes.readAll()).toStdString(), expected.toStdString()) << output;
    notes.close();

    // A service of the user's own choice gets no such setting.
    ASSERT_TRUE(notes.remove());
    env.insert(QStringLiteral("QVTERM_API_URL"), QStringLiteral("https://service.example"));
    // QProcess holds a copy of the environment, so the changed one has to be set again.
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("bash"), {tree.filePath(QStringLiteral("scripts/run"))});
    ASSERT_TRUE(run.waitForFinished(30000));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    // The build line is unchanged and still names both targets. No token is set, so it expands to
    // nothing and leaves two spaces in a row.
    EXPECT_EQ(QString::fromUtf8(notes.readAll()).toStdString(),
              (build + QStringLiteral("terminal https://service.example  dev=\n")).toStdString());
}

}  // namespace
