// The terminal ended by the operating system: SIGTERM runs the same orderly shutdown as the
// tray's Quit (layout saved, trading sessions released, exit code 0), and a second SIGTERM during
// a shutdown that hangs ends the process at once.

#include "tools/standin/server.h"

#include "support/testkit.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>

namespace {

using qv::testkit::wait_until;

class TerminalStop : public ::testing::Test {
protected:
    // The stand-in asks to disarm on exit, and the terminal reopens the saved tabs, one of them on
    // a binding of the stand-in, so the shutdown has a session to release. The seeded layout also
    // holds a slot the window drops and a key of another owner, and no geometry: the saved one
    // can be told from it.
    void start(bool stall_release)
    {
        qv::standin::ServerOptions options;
        options.token = QStringLiteral("terminal-stop-token");
        if (stall_release) {
            options.stall = [](const QByteArray& method, const QString& path) {
                return method == "DELETE" && path.endsWith(u"/session");
            };
        }
        server = std::make_unique<qv::standin::StandinServer>(options);
        ASSERT_TRUE(server->listen());
        qv::contracts::ProfileSettingsView settings = server->world().profile_settings();
        settings.disarm_levels_on_exit = true;
        server->world().set_profile_settings(settings);
        const auto bindings = server->world().bindings(false);
        ASSERT_FALSE(bindings.isEmpty());
        binding = bindings.first().id.toString(QUuid::WithoutBraces);

        const QString layout = QStringLiteral(R"({"tabs": %1, "kept": {"by": "another owner"}})").arg(tabs(true));
        ASSERT_TRUE(folder.write(QStringLiteral("layout.json"), layout.toUtf8()));
        ASSERT_TRUE(folder.write(QStringLiteral("prefs.json"), R"({"startup_view": "restore_tabs"})"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("WIN_PD_OVERRIDE_LOCAL_APPDATA"), folder.path());
        env.insert(QStringLiteral("QVTERM_API_URL"), server->base_url());
        env.insert(QStringLiteral("QVTERM_API_TOKEN"), options.token);
        env.insert(QStringLiteral("QVTERM_AUTH_API_URL"), QString());
        // A held request outlasts the shutdown's own bound instead of timing out first.
        env.insert(QStringLiteral("QVTERM_REQUEST_TIMEOUT_S"), QStringLiteral("120"));
        terminal.setProcessEnvironment(env);
        terminal.setProcessChannelMode(QProcess::MergedChannels);
        terminal.start(QStringLiteral(QV_TERM_BINARY), {});
        ASSERT_TRUE(terminal.waitForStarted(10000)) << terminal.errorString().toStdString();
        // The first state frame comes once the main loop runs, with the signals watched.
        ASSERT_TRUE(wait_until([&] { return said("Первый кадр состояния счёта получен") || !running(); }, 60000));
        ASSERT_TRUE(running()) << output.toStdString();
    }

    // The seeded tabs: the home list, beside a slot kind the window does not know, and the binding.
    QString tabs(bool with_unknown_slot) const
    {
        const QString home = with_unknown_slot ? QStringLiteral(R"([{"kind": "home"}, {"kind": "mystery"}])")
                                               : QStringLiteral(R"([{"kind": "home"}])");
        return QStringLiteral(R"([{"key": "t1", "slot": "trade", "slots": %1},
                                  {"key": "t2", "slot": "trade", "slots": [{"kind": "strategy", "sid": "%2"}]}])")
            .arg(home, binding);
    }

    void TearDown() override
    {
        if (running()) {
            terminal.kill();
            terminal.waitForFinished(5000);
        }
    }

    bool running() const { return terminal.state() != QProcess::NotRunning; }

    void send(int signal) const { ASSERT_EQ(::kill(pid_t(terminal.processId()), signal), 0); }

    // The event loop runs meanwhile: the stand-in lives in this process.
    bool ends_within(int ms)
    {
        return wait_until([&] { return !running(); }, ms);
    }

    bool said(const char* line)
    {
        output += terminal.readAll();
        return output.contains(line) || folder.read(QStringLiteral("logs/app.log")).contains(line);
    }

    nlohmann::json layout() const
    {
        return nlohmann::json::parse(folder.read(QStringLiteral("layout.json")).toStdString(), nullptr, false);
    }

    void expect_layout_saved()
    {
        const nlohmann::json saved = layout();
        ASSERT_TRUE(saved.is_object()) << folder.read(QStringLiteral("layout.json")).toStdString();
        EXPECT_TRUE(saved.contains("geometry") && saved["geometry"].is_string() &&
                    !saved["geometry"].get<std::string>().empty());
        const nlohmann::json expected = nlohmann::json::parse(tabs(false).toStdString());
        EXPECT_EQ(saved.value("tabs", nlohmann::json()), expected) << saved.dump();
        EXPECT_EQ(saved.value("kept", nlohmann::json()), nlohmann::json::parse(R"({"by": "another owner"})"));
    }

    qv::testkit::TempUserFolder folder;
    std::unique_ptr<qv::standin::StandinServer> server;
    QString binding;
    QProcess terminal;
    QByteArray output;
};

TEST_F(TerminalStop, SigtermShutsDownLikeQuitAndExitsWithZero)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    send(SIGTERM);
    ASSERT_TRUE(ends_within(60000)) << output.toStdString();
    EXPECT_EQ(terminal.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(terminal.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(said("Получен сигнал SIGTERM"));
    EXPECT_TRUE(said("Торговые сессии открытых связок освобождены"));
    EXPECT_FALSE(said("не освобождена"));
    EXPECT_TRUE(said("Завершение прошло штатно")) << output.toStdString();
    expect_layout_saved();
}

TEST_F(TerminalStop, ASecondSigtermDuringAHangingShutdownEndsTheProcessAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    send(SIGTERM);
    ASSERT_TRUE(wait_until([&] { return server->stalled() > 0 || !running(); }, 30000)) << output.toStdString();
    ASSERT_TRUE(running()) << output.toStdString();
    send(SIGTERM);
    // The shutdown's own 15 s bound would have ended the run with 0.
    ASSERT_TRUE(ends_within(30000)) << output.toStdString();
    EXPECT_EQ(terminal.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(terminal.exitCode(), 128 + SIGTERM) << output.toStdString();
    EXPECT_FALSE(said("Завершение прошло штатно"));
    EXPECT_FALSE(said("Завершение не уложилось"));
    // The layout is saved before the shutdown awaits anything.
    expect_layout_saved();
}

}  // namespace
