// The program as a process in static-token mode against a loopback service: it comes up into its
// main window, applies the state frames, and a second launch hands over to it and exits with 0.

#include "support/event_pump.h"
#include "support/loopback_http_server.h"
#include "support/loopback_ws_server.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

QString frame_text()
{
    QFile file(qv::testkit::data_path(QStringLiteral("frames/state_partial.json")));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Each test launches the built program with its folders inside one temporary directory, so the
// runs of a test meet each other but not a terminal the user has open.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(runtime()));
        // The XDG rules require the runtime folder to belong to the user with access for nobody
        // else, hence the owner-only permissions.
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        http.set_default(qv::testkit::HttpResponse::with_status(503));
    }

    void TearDown() override
    {
        // A failed assertion can leave a program running. It is killed and waited for here, before
        // the members, the temporary folder among them, are destroyed.
        for (QProcess* process : {&first, &second}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QString runtime() const { return dir.filePath(QStringLiteral("run")); }

    // Reads the file afresh on each call, so that wait_until can poll it while the program writes.
    // Until the file exists the result is empty.
    QByteArray log() const
    {
        QFile file(dir.filePath(QStringLiteral("qv-term/logs/app.log")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QByteArray fault_log() const
    {
        QFile file(dir.filePath(QStringLiteral("qv-term/logs/fault.log")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    void start(QProcess& process, const QList<std::pair<QString, QString>>& extra = {})
    {
        // Later inserts win: the values below replace those inherited from the shell, and extra,
        // applied last, can override them in turn.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("WIN_PD_OVERRIDE_LOCAL_APPDATA"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QVTERM_API_URL"), ws.http_base());
        env.insert(QStringLiteral("QVTERM_API_TOKEN"), QStringLiteral("token"));
        env.insert(QStringLiteral("QVTERM_AUTH_API_URL"), QString());
        for (const auto& [name, value] : extra) {
            env.insert(name, value);
        }
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(QV_TERM_BINARY));
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    QTemporaryDir dir;
    qv::testkit::LoopbackHttpServer http;
    qv::testkit::LoopbackWsServer ws;
    QProcess first;
    QProcess second;
};

TEST_F(ProgramTest, StartsIntoTheWindowAppliesFramesAndASecondLaunchExitsWithZero)
{
    start(first);
    ASSERT_TRUE(ws.wait_for_connections(1, 20000)) << log().toStdString();
    // The log lines are the only view into the other process, so rewording these messages in the
    // program breaks the test. The frame is sent after the window is shown.
    ASSERT_TRUE(qv::testkit::wait_until([&] { return log().contains("Главное окно показано"); }, 10000));
    ASSERT_TRUE(ws.send_text(frame_text()));
    EXPECT_TRUE(qv::testkit::wait_until([&] { return log().contains("Первый кадр состояния счёта получен"); }, 10000));

    // Gets the same folders as the first launch, which is still running; that is what the second
    // one has to notice before it exits.
    start(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << fault_log().toStdString();
    EXPECT_TRUE(log().contains("Терминал уже открыт"));
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(ProgramTest, UnreadableSettingsReachTheCrashCaptureAndEndWithOne)
{
    // "soon" is not a number, so reading the settings fails.
    start(first, {{QStringLiteral("QVTERM_REQUEST_TIMEOUT_S"), QStringLiteral("soon")}});
    ASSERT_TRUE(first.waitForFinished(30000));
    // NormalExit with code 1 means that the program caught the error and ended by itself, rather
    // than being brought down by a signal.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 1);
    const QByteArray logged = log();
    EXPECT_TRUE(logged.contains("CRITICAL qv_term_desktop.crash: Необработанное исключение")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("request_timeout_s")) << logged.toStdString();
    // The failure comes before the stream is opened, so the service sees no connection.
    EXPECT_EQ(ws.accepted_count(), 0);
}

}  // namespace
