// A restart runs the program again in the same process, with the same arguments: whoever waits
// for the terminal (a launcher, the script that serves it a stand-in) goes on waiting for the new
// run instead of seeing it end.

#include "qv_term_desktop/app/restart.h"

#include "support/event_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// The file where each run of the restarting program notes its process id and arguments.
constexpr char RUNS_FILE[] = "QV_RESTART_TEST_RUNS";

std::vector<std::string> runs(const QString& path)
{
    QFile file(path);
    std::vector<std::string> lines;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                lines.push_back(line.toStdString());
            }
        }
    }
    return lines;
}

// The restarting program: this test program run again by the test below.
TEST(RestartingProgram, RestartsOnceOnItsFirstRun)
{
    const QString path = qEnvironmentVariable(RUNS_FILE);
    if (path.isEmpty()) {
        GTEST_SKIP() << "run by Restart.RunsAgainInTheSameProcessWithTheSameArguments";
    }
    const bool first = runs(path).empty();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
               QCoreApplication::arguments().mid(1).join(u' ').toUtf8() + '\n');
    file.close();
    if (first) {
        qv::app::restart_app({});
        qv::app::run_pending_restart();
    }
}

TEST(Restart, RunsAgainInTheSameProcessWithTheSameArguments)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(RUNS_FILE), path);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Through the environment, so that the program's own arguments are only the one below.
    env.insert(QStringLiteral("GTEST_FILTER"), QStringLiteral("RestartingProgram.*"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    const QString argument = QStringLiteral("--kept-across-the-restart");
    program.start(QCoreApplication::applicationFilePath(), {argument});
    ASSERT_TRUE(program.waitForStarted(10000));
    const qint64 pid = program.processId();
    ASSERT_TRUE(program.waitForFinished(60000));
    const QByteArray output = program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    // A run started elsewhere would note itself after the first process has ended.
    qv::testkit::wait_until([&] { return runs(path).size() >= 2; }, 5000);
    const std::string expected = std::to_string(pid) + ' ' + argument.toStdString();
    EXPECT_EQ(runs(path), (std::vector<std::string>{expected, expected})) << output.toStdString();
}

}  // namespace
