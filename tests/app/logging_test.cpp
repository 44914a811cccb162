/*
 * Tests the log file's format, rotation and permissions, and what is recorded when an error or a
 * signal ends a thread, an event or the process. File tests write into a temporary folder and read
 * the files back. Where a process has to die, a forked child does so and the parent waits for it
 * before reading what it left. The guard tests instead capture what reaches the crash logger.
 */
#include "qv_term_desktop/app/guarded_application.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/platform/thread_stack.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/process/crash_guard.h"
#include "qv_term_desktop/runtime/process/logging_setup.h"

#include "support/async_fixture.h"
#include "support/testkit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <spdlog/details/log_msg.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace {

using namespace qv::process;
using qv::async::test::LogCapture;

// Runs one record through the program's own formatter with no logger or sink involved, so tests
// can compare or measure a line without writing a file.
std::string format_line(spdlog::level::level_enum level, std::string_view logger, std::string_view text)
{
    spdlog::memory_buf_t out;
    make_formatter()->format(spdlog::details::log_msg(logger, level, text), out);
    return std::string(out.data(), out.size());
}

// A file that cannot be opened gives an empty list. Empty parts are dropped, so the line end after
// the last record does not count as one more line.
QStringList lines_of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The length of a formatted line for this logger and text, line end included.
qint64 line_length(std::string_view logger, std::string_view text)
{
    // Counts UTF-8 bytes, not letters: "строка" adds 12, not 6. The result fits info records only,
    // and the time of the call does not change it, as the timestamp has a fixed width.
    return qint64(format_line(spdlog::level::info, logger, text).size());
}

TEST(LogLine, HasTheTimestampAPaddedLevelTheLoggerAndTheMessage)
{
    // Levels are padded to seven characters: DEBUG gets two spaces, WARNING none. CRITICAL has
    // eight and is not cut, so the rest of its line moves one place to the right.
    const struct {
        spdlog::level::level_enum level;
        const char* field;
    } cases[] = {
        {spdlog::level::debug, "DEBUG  "}, {spdlog::level::info, "INFO   "},      {spdlog::level::warn, "WARNING"},
        {spdlog::level::err, "ERROR  "},   {spdlog::level::critical, "CRITICAL"},
    };
    // The group is greedy and gives back only the one space before the logger's name, so it
    // captures the level together with its padding.
    static const QRegularExpression form(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} (.+) qv_term_desktop\\.net: связь потеряна\n$"));
    for (const auto& c : cases) {
        const QString line = QString::fromStdString(format_line(c.level, "qv_term_desktop.net", "связь потеряна"));
        const auto match = form.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_EQ(match.captured(1), QString::fromLatin1(c.field));
    }
}

// Each test starts without the terminal's handlers, as a fresh process would, so the tests of
// this fixture may also run one after another in one process.
class FileLog : public qv::testkit::TempUserFolderTest {
protected:
    // Without this the next test's loggers would still hold sinks on this test's log file. The
    // body runs before the base class is destroyed, so the sinks go while user_folder still
    // exists. The default logger is cleared on its own as well, whether or not the registry lists
    // it.
    ~FileLog() override
    {
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->sinks().clear(); });
        spdlog::default_logger()->sinks().clear();
    }
};

TEST_F(FileLog, SetupAttachesOneFileHandlerToEveryLoggerAndDropsDebug)
{
    auto early = qv::log::get("qv_term_desktop.early");  // made before the log exists
    const auto path = setup_logging();
    ASSERT_EQ(path, user_folder.file(QStringLiteral("logs/app.log")));
    EXPECT_EQ(setup_logging(), path);  // the second call attaches nothing more
    // Made after the setup, so it shows that new loggers get the sinks too, not just those that
    // existed at the time.
    auto late = qv::log::get("qv_term_desktop.late");
    early->info("первая");
    early->debug("не видна");
    late->warn("вторая");
    qWarning("from Qt");
    // Nothing is flushed by hand, so the records must have reached the file by the time each call
    // returned. Four were sent; the debug one is dropped.
    const QStringList lines = lines_of(*path);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(" INFO    qv_term_desktop.early: первая")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" WARNING qv_term_desktop.late: вторая")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains("WARNING qv_term_desktop.qt: ") && lines[2].endsWith("from Qt"))
        << lines[2].toStdString();
    EXPECT_EQ(early->sinks().size(), 2u);  // the file and, unpackaged, the console
    // Sinks are shared pointers, so equality means the very same objects: both loggers write
    // through one file sink, not through two on the same file.
    EXPECT_EQ(late->sinks(), early->sinks());
}

TEST_F(FileLog, RotatesBeforeALineWouldReachTheLimit)
{
    const std::string text = "строка";
    const qint64 length = line_length("qv_term_desktop.rot", text);
    // The file already holds one byte less than the limit minus the line: the line fits.
    ASSERT_TRUE(user_folder.write(QStringLiteral("logs/app.log"), QByteArray(LOG_MAX_BYTES - length - 1, 'a')));
    // Each backup has its own text, so the checks below can tell which file moved where.
    ASSERT_TRUE(user_folder.write(QStringLiteral("logs/app.log.1"), "one"));
    ASSERT_TRUE(user_folder.write(QStringLiteral("logs/app.log.2"), "two"));
    ASSERT_TRUE(user_folder.write(QStringLiteral("logs/app.log.3"), "three"));
    ASSERT_TRUE(setup_logging());
    auto logger = qv::log::get("qv_term_desktop.rot");
    logger->info(text);
    // The prefilled LOG_MAX_BYTES - length - 1 bytes plus the line's `length` make LOG_MAX_BYTES -
    // 1, still under the limit.
    EXPECT_EQ(QFileInfo(user_folder.file("logs/app.log")).size(), LOG_MAX_BYTES - 1);
    // Backup 1 is untouched, so the first record caused no rotation.
    EXPECT_EQ(user_folder.read("logs/app.log.1"), "one");
    // One more byte would make it exactly the limit: rotate first.
    logger->info("x");
    EXPECT_EQ(QFileInfo(user_folder.file("logs/app.log.1")).size(), LOG_MAX_BYTES - 1);
    EXPECT_EQ(user_folder.read("logs/app.log.2"), "one");
    // Every backup moved up by one and "three", the oldest, is gone: three backups are kept.
    EXPECT_EQ(user_folder.read("logs/app.log.3"), "two");
    EXPECT_EQ(lines_of(user_folder.file("logs/app.log")).size(), 1);
}

TEST_F(FileLog, AnOversizedRecordRotatesAnEmptyLogAndStandsAlone)
{
    ASSERT_TRUE(setup_logging());
    const std::string huge(3 * 1024 * 1024, 'z');
    qv::log::get("qv_term_desktop.big")->info(huge);
    // The log just set up held nothing yet, so the file moved aside is empty.
    EXPECT_EQ(QFileInfo(user_folder.file("logs/app.log.1")).size(), 0);
    // The record is written whole although it is larger than a log may grow; it is neither cut nor
    // split.
    EXPECT_EQ(QFileInfo(user_folder.file("logs/app.log")).size(), line_length("qv_term_desktop.big", huge));
}

TEST_F(FileLog, EveryLogFileIsTheOwnersAlone)
{
    // Only the permission bits are kept, without the file type. `info` starts zeroed, so a path
    // that cannot be read gives 0 and fails the comparisons below.
    const auto mode = [&](const char* name) {
        struct stat info {};
        ::stat(QFile::encodeName(user_folder.file(QString::fromLatin1(name))).constData(), &info);
        return info.st_mode & 0777;
    };
    // The umask belongs to the whole process and decides the mode of new files. With 022 a file
    // made the ordinary way would be readable by others, so the checks do not pass merely because
    // of a strict umask in the environment.
    const mode_t umask_before = ::umask(022);
    // What an older run left: a readable folder, log and backup.
    ASSERT_TRUE(user_folder.write(QStringLiteral("logs/app.log"), "old\n"));
    ASSERT_TRUE(user_folder.write(QStringLiteral("logs/app.log.1"), "older\n"));
    ::chmod(QFile::encodeName(user_folder.file(QStringLiteral("logs"))).constData(), 0755);
    ::chmod(QFile::encodeName(user_folder.file(QStringLiteral("logs/app.log"))).constData(), 0644);
    ::chmod(QFile::encodeName(user_folder.file(QStringLiteral("logs/app.log.1"))).constData(), 0644);
    ASSERT_TRUE(setup_logging());
    // Setup has to tighten what already exists. The folder keeps the owner's execute bit, without
    // which nothing inside it could be opened.
    EXPECT_EQ(mode("logs"), 0700u);
    EXPECT_EQ(mode("logs/app.log"), 0600u);
    EXPECT_EQ(mode("logs/app.log.1"), 0600u);
    // A fresh file after a rotation is made owner-only from the start.
    qv::log::get("qv_term_desktop.big")->info(std::string(3 * 1024 * 1024, 'z'));
    EXPECT_EQ(mode("logs/app.log"), 0600u);
    // This is the older run's backup, moved from .1 to .2 by the rotation; the rename keeps the
    // mode set during setup.
    EXPECT_EQ(mode("logs/app.log.2"), 0600u);
    ::umask(umask_before);
}

TEST_F(FileLog, ALogThatCannotBeOpenedGivesNothing)
{
    // "logs" is a file, so the folder cannot be made.
    ASSERT_TRUE(user_folder.write(QStringLiteral("logs"), "not a folder"));
    // The failure comes back as an empty result, not as an exception, so the caller can go on
    // without a log file.
    EXPECT_EQ(setup_logging(), std::nullopt);
}

TEST(FaultLogRoll, MovesOnlyAFileLargerThanTheLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fault.log");
    // The two sizes sit on either side of the rule: a file of exactly the limit stays, one byte
    // more moves it.
    for (const qint64 size : {FAULT_LOG_MAX_BYTES, FAULT_LOG_MAX_BYTES + 1}) {
        // Written anew in each round, so a backup that was not replaced can be recognised by its
        // size.
        QFile older(path + ".1");
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("earlier backup");
        older.close();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'f'));
        // Closing writes out what QFile still buffers; the size has to be on disk before the roll
        // looks at it.
        file.close();
        roll_fault_log(path);
        const bool moved = size > FAULT_LOG_MAX_BYTES;
        EXPECT_EQ(QFile::exists(path), !moved) << size;
        // 14 is the length of "earlier backup": the old backup survives when nothing moves and is
        // replaced when the file does.
        EXPECT_EQ(QFileInfo(path + ".1").size(), moved ? size : qint64(14)) << size;
    }
    roll_fault_log(dir.filePath("missing.log"));  // nothing there: nothing happens
}

TEST_F(FileLog, ACrashWritesTheStartHeaderAndTheFaultToTheFaultLog)
{
    // The crash happens in a child, so the test process survives it; both see the same temporary
    // folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        install_crash_log();
        std::raise(SIGSEGV);
        ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Writing the fault log must not swallow the signal: the child still has to end by SIGSEGV, as
    // the system would report it without the crash log.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    const QString text = QString::fromUtf8(user_folder.read("logs/fault.log"));
    // The header must open the file. The program's version is written out in the pattern, so this
    // line has to change along with it.
    static const QRegularExpression header(
        QStringLiteral("^=== запуск \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d, pid (\\d+), версия 2\\.41\\.1\n"));
    const auto match = header.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    // The pid is the child's, so the header comes from the process that crashed, not from the one
    // running the test.
    EXPECT_EQ(match.captured(1).toInt(), child);
    EXPECT_TRUE(text.contains("SIGSEGV")) << text.toStdString();
}

// Stands for a start-up step that fails with nothing around it to catch the error.
[[noreturn]] void read_settings_or_throw()
{
    throw std::invalid_argument("request_timeout_s: must be greater than 0");
}

// An exception that tries to leave a noexcept function calls std::terminate. Without it the error
// would travel on up to GoogleTest, whose own handler could catch it.
void start_up() noexcept
{
    read_settings_or_throw();
}

TEST_F(FileLog, AnErrorNothingCatchesEndsTheProcessWithCodeOneAfterTheCrashLine)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Code 3 keeps a log that did not open apart from code 1, which the test expects of the
        // crash itself.
        if (!setup_logging()) {
            ::_exit(3);
        }
        install_crash_log();
        start_up();
        ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // By default std::terminate aborts, which would show here as an end by signal; a plain exit
    // shows that the installed handler ended the process.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const QString text = QString::fromUtf8(user_folder.read("logs/app.log"));
    EXPECT_TRUE(text.contains(QStringLiteral(" CRITICAL qv_term_desktop.crash: Необработанное исключение\n"
                                             "std::invalid_argument: request_timeout_s: must be greater than 0\n")))
        << text.toStdString();
}

TEST(CrashGuard, AnErrorEndingAThreadIsLoggedWithTheThreadsName)
{
    LogCapture log(qv::log::get(qv::log::CRASH));
    std::thread worker([] {
        qv::platform::set_current_thread_name("tls-warm-up");
        // An exception leaving a thread's function would end the whole process; run_guarded has to
        // stop it inside the thread.
        qv::process::run_guarded([] { throw std::runtime_error("bundle unreadable"); });
    });
    worker.join();
    std::thread bare([] {
        qv::platform::set_current_thread_name("");
        // An int is no std::exception and has no what(), so the record can give only the type. The
        // thread's empty name appears as "?".
        qv::process::run_guarded([] { throw 42; });
    });
    bare.join();
    const auto critical = log.at(spdlog::level::critical);
    ASSERT_EQ(critical.size(), 2u);
    // rfind with position 0 tests for a prefix; what follows the message in the record is left
    // open.
    EXPECT_EQ(
        critical[0].rfind("Необработанное исключение в потоке «tls-warm-up»\nstd::runtime_error: bundle unreadable", 0),
        0u)
        << critical[0];
    EXPECT_EQ(critical[1], "Необработанное исключение в потоке «?»: int");
}

TEST(CrashGuard, AnErrorInTheTlsWarmUpEndsOnlyThatThread)
{
    LogCapture log(qv::log::get(qv::log::CRASH));
    // The work given to the warm-up thread throws at once. Reaching the checks below already shows
    // that the error did not end the process.
    qv::net::warm_up([] { throw std::runtime_error("bundle unreadable"); });
    // A detached thread: on a loaded machine it may start late.
    ASSERT_TRUE(qv::testkit::wait_until([&] { return !log.at(spdlog::level::critical).empty(); }, 30'000));
    const auto critical = log.at(spdlog::level::critical);
    EXPECT_EQ(
        critical[0].rfind("Необработанное исключение в потоке «tls-warm-up»\nstd::runtime_error: bundle unreadable", 0),
        0u)
        << critical[0];
}

TEST(CrashGuard, AnErrorOutOfAnEventHandlerIsLoggedAndTheEventCountsAsUnhandled)
{
    LogCapture log(qv::log::get(qv::log::CRASH));
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    EXPECT_FALSE(qv::process::guarded_dispatch([]() -> bool { throw std::logic_error("slot broke"); }));
    // A handler's own result passes through unchanged, so the false above stems from the
    // exception.
    EXPECT_TRUE(qv::process::guarded_dispatch([] { return true; }));
    const auto critical = log.at(spdlog::level::critical);
    // One record for two calls: the handler that succeeded logged nothing.
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].rfind("Необработанное исключение\nstd::logic_error: slot broke\n", 0), 0u) << critical[0];
}

}  // namespace
