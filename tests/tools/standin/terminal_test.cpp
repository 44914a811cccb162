// The whole road: the terminal program started against a running stand-in comes up with its
// main window and takes the live state frames.

#include "tools/standin/server.h"

#include "support/testkit.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using qv::testkit::wait_until;

TEST(TerminalOnStandin, ComesUpWithItsMainWindowAndAppliesLiveFrames)
{
    qv::standin::ServerOptions options;
    options.token = QStringLiteral("terminal-test-token");
    qv::standin::StandinServer server(options);
    ASSERT_TRUE(server.listen());
    qv::testkit::TempUserFolder folder;

    // The child gets a copy of this process's environment with a few entries replaced. The
    // offscreen platform lets Qt open windows on a machine with no display, and the API address is
    // read only after listen() has succeeded.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("WIN_PD_OVERRIDE_LOCAL_APPDATA"), folder.path());
    env.insert(QStringLiteral("QVTERM_API_URL"), server.base_url());
    env.insert(QStringLiteral("QVTERM_API_TOKEN"), options.token);
    env.insert(QStringLiteral("QVTERM_AUTH_API_URL"), QString());
    QProcess terminal;
    terminal.setProcessEnvironment(env);
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    terminal.start(QStringLiteral(QV_TERM_BINARY), {});
    ASSERT_TRUE(terminal.waitForStarted(10000)) << terminal.errorString().toStdString();

    // Collects across calls, because readAll() hands over just the bytes that arrived since the
    // last read; a line seen in one poll must still be found by the checks at the end.
    QByteArray output;
    const auto said = [&](const char* line) {
        output += terminal.readAll();
        QFile log(folder.file(QStringLiteral("logs/app.log")));
        const QByteArray logged = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        return output.contains(line) || logged.contains(line);
    };
    // An early exit of the terminal also ends the wait with true, so a crash does not cost the
    // full 30 s. The flag alone is therefore no proof that the window came up; the line is looked
    // for again below.
    const bool shown =
        wait_until([&] { return said("Главное окно показано") || terminal.state() == QProcess::NotRunning; }, 30000);
    const bool framed =
        shown &&
        wait_until(
            [&] { return said("Первый кадр состояния счёта получен") || terminal.state() == QProcess::NotRunning; },
            30000);
    // Taken before kill(), after which the state could no longer tell a live terminal from one
    // that had ended by itself.
    const bool running = terminal.state() == QProcess::Running;
    terminal.kill();
    terminal.waitForFinished(5000);
    EXPECT_TRUE(running) << output.toStdString();
    EXPECT_TRUE(said("Главное окно показано")) << output.toStdString();
    EXPECT_TRUE(framed && said("Первый кадр состояния счёта получен")) << output.toStdString();
}
