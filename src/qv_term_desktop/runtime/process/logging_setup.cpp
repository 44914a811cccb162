/*
 * Sends log records and Qt's messages to a size-rotated file and records crashes. setup_logging()
 * creates the file sink, adds a stderr sink unless config::is_frozen(), hands them to the
 * registered loggers and then takes over Qt's messages; while that sink stays attached, a repeat
 * call only changes the level. install_crash_log() separately sets the terminate handler and the
 * fault handler. Both use the logs folder, which make_log_dir() creates and restricts to its
 * owner.
 */
#include "qv_term_desktop/runtime/process/logging_setup.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/platform/fault_handler.h"
#include "qv_term_desktop/platform/thread_stack.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/process/crash_guard.h"
#include "qv_term_desktop/runtime/process/version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>

namespace qv::process {
namespace {

std::string_view level_name(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
        return "DEBUG";
    case spdlog::level::info:
        return "INFO";
    case spdlog::level::warn:
        return "WARNING";
    case spdlog::level::err:
        return "ERROR";
    case spdlog::level::critical:
        return "CRITICAL";
    default:
        return "NOTSET";
    }
}

// Writes local time, level, logger name and text. The level is padded to seven characters but not
// cut: INFO gains three spaces, while CRITICAL, with eight letters, pushes the rest one column
// right.
class LineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override
    {
        using namespace std::chrono;
        const auto since_epoch = msg.time.time_since_epoch();
        const std::time_t seconds = duration_cast<std::chrono::seconds>(since_epoch).count();
        // Keeps the part below a whole second: 1234567 ms gives 567.
        const auto millis = duration_cast<milliseconds>(since_epoch).count() % 1000;
        std::tm local{};
        ::localtime_r(&seconds, &local);
        ::fmt::format_to(std::back_inserter(dest),
                         "{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03} {:<7} {}: ", local.tm_year + 1900, local.tm_mon + 1,
                         local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis, level_name(msg.level),
                         msg.logger_name);
        dest.append(msg.payload.begin(), msg.payload.end());
        dest.push_back('\n');
    }

    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// "app.log" with size rotation: before a line would bring the file to LOG_MAX_BYTES or more,
// app.log.3 is dropped, the others move one up and a fresh "app.log" receives the line.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit RotatingFileSink(std::string path) : path_(std::move(path))
    {
        if (!open()) {
            throw std::runtime_error("cannot open " + path_);
        }
    }
    ~RotatingFileSink() override
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

protected:
    // base_sink calls this with its mutex held, so file_ and size_ need no lock of their own.
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        // The line is formatted first because its final length, newline included, decides the
        // rotation. With a limit of 1000 and 990 bytes in the file, a 9-byte line still fits,
        // while a 10-byte one rotates first.
        if (size_ + static_cast<qint64>(line.size()) >= LOG_MAX_BYTES) {
            rotate();
        }
        if (file_ == nullptr) {
            return;
        }
        const std::size_t written = std::fwrite(line.data(), 1, line.size(), file_);
        size_ += static_cast<qint64>(written);
        // Flushing each line hands it to the system at once, so it survives a process that dies
        // right afterwards.
        std::fflush(file_);
    }

    void flush_() override
    {
        if (file_ != nullptr) {
            std::fflush(file_);
        }
    }

private:
    bool open()
    {
        // The log names accounts, addresses and what the user did: the owner's alone, like every
        // other file of the user folder, also when an older run left it readable by others.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        ::fchmod(fd, 0600);
        // On success the stream owns fd and fclose() closes it; only a failed fdopen() leaves it
        // to be closed by hand.
        file_ = ::fdopen(fd, "ab");
        if (file_ == nullptr) {
            ::close(fd);
            return false;
        }
        struct stat info {};
        // The file may continue from an earlier run, so counting starts at its present size.
        size_ = ::fstat(::fileno(file_), &info) == 0 ? static_cast<qint64>(info.st_size) : 0;
        return true;
    }

    std::string backup(int n) const { return path_ + "." + std::to_string(n); }

    void rotate()
    {
        if (file_ != nullptr) {
            std::fclose(file_);
            // Stays null if reopening fails, so sink_it_() drops lines instead of writing to a
            // closed stream.
            file_ = nullptr;
        }
        std::remove(backup(LOG_BACKUPS).c_str());
        // Goes from the oldest down so that no rename overwrites a backup still to be moved. With
        // three backups, 2 becomes 3, then 1 becomes 2, which frees 1 for the current file.
        for (int n = LOG_BACKUPS - 1; n >= 1; --n) {
            std::rename(backup(n).c_str(), backup(n + 1).c_str());
        }
        std::rename(path_.c_str(), backup(1).c_str());
        open();  // a file that cannot be reopened drops lines until the next rotation attempt
    }

    std::string path_;
    std::FILE* file_ = nullptr;
    qint64 size_ = 0;
};

// The logs folder, owner-only (0700), with the files an older run left in it made owner-only too.
bool make_log_dir()
{
    const QString dir = log_dir();
    if (!QDir().mkpath(dir)) {
        return false;
    }
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    // Links are left out because chmod() follows them and would change the mode of their targets.
    const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : files) {
        ::chmod(QFile::encodeName(QDir(dir).filePath(name)).constData(), 0600);
    }
    return true;
}

// Held for the whole of setup_logging(), so two calls at once cannot both attach a file sink.
std::mutex setup_guard;
// Weak, so that the loggers keep the sink alive. Once they have let go of it, own_sink_attached()
// returns false and setup_logging() builds a new one.
std::weak_ptr<RotatingFileSink> own_file_sink;

bool own_sink_attached()
{
    const auto own = own_file_sink.lock();
    if (!own) {
        return false;
    }
    for (const auto& sink : spdlog::default_logger()->sinks()) {
        if (sink == own) {
            return true;
        }
    }
    return false;
}

void route_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Looked up once, at the first Qt message, and reused for later ones.
    static const auto qt = qv::log::get("qv_term_desktop.qt");
    const std::string message = text.toStdString();
    const char* category = context.category ? context.category : "default";
    switch (type) {
    case QtDebugMsg:
        qt->debug("[{}] {}", category, message);
        break;
    case QtInfoMsg:
        qt->info("[{}] {}", category, message);
        break;
    case QtWarningMsg:
        qt->warn("[{}] {}", category, message);
        break;
    case QtCriticalMsg:
        qt->error("[{}] {}", category, message);
        break;
    case QtFatalMsg:
        qt->critical("[{}] {}", category, message);
        qt->flush();
        break;  // Qt aborts after the handler returns
    }
}

// Set by install_crash_log() to the thread that calls it, which therefore has to be the main one;
// on_terminate() compares against it to choose the report.
platform::ThreadId main_thread = 0;

// An error nothing caught ends the process once it is in the crash log: with exit code 1, as a
// failed start does, rather than through the runtime's default, which prints to the console and
// aborts with a core dump. Nothing else is run on the way out: other threads may still be busy
// with what static destructors would tear down.
[[noreturn]] void on_terminate()
{
    // Null when std::terminate was called with no exception being handled, for example by
    // destroying a joinable std::thread.
    const std::exception_ptr error = std::current_exception();
    try {
        if (!error) {
            qv::log::get(qv::log::CRASH)->critical("Вызван std::terminate без исключения");
        } else if (platform::current_thread_id() == main_thread) {
            process::report_unhandled(error);
        } else {
            process::report_thread_failure(error);
        }
        // std::_Exit() runs no destructors that would flush the sinks, so it is done here.
        // Anything thrown while logging is swallowed so that the exit is still reached.
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    } catch (...) {}
    std::_Exit(1);
}

void install_fault_log()
{
    if (!make_log_dir()) {
        return;
    }
    const QString path = fault_file();
    // Rolled before the handler gets the path, so that this run's header and faults are not meant
    // for a file about to be renamed.
    roll_fault_log(path);
    const QString header = QStringLiteral("=== запуск %1, pid %2, версия %3")
                               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")))
                               .arg(QCoreApplication::applicationPid())
                               .arg(QString::fromLatin1(APP_VERSION));
    platform::install_fault_handler(QFile::encodeName(path).toStdString(), header.toStdString());
}

}  // namespace

QString log_dir()
{
    return config::user_dir() + QStringLiteral("/logs");
}

QString log_file()
{
    return log_dir() + QStringLiteral("/app.log");
}

QString fault_file()
{
    return log_dir() + QStringLiteral("/fault.log");
}

std::unique_ptr<spdlog::formatter> make_formatter()
{
    return std::make_unique<LineFormatter>();
}

// Returns the log file's path, or nullopt when the folder or file cannot be prepared. In that case
// the sinks and Qt's handler stay as they were, but the new level already applies.
std::optional<QString> setup_logging(spdlog::level::level_enum level)
{
    std::lock_guard lock(setup_guard);
    spdlog::set_level(level);
    const QString path = log_file();
    if (own_sink_attached()) {
        return path;
    }
    std::shared_ptr<RotatingFileSink> file;
    try {
        if (!make_log_dir()) {
            return std::nullopt;
        }
        file = std::make_shared<RotatingFileSink>(QFile::encodeName(path).toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Without this the sink would write in spdlog's default pattern. Each sink takes ownership of
    // its formatter, hence a separate one for the console.
    file->set_formatter(make_formatter());
    std::vector<spdlog::sink_ptr> sinks{file};
    if (!config::is_frozen()) {
        auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        console->set_formatter(make_formatter());
        sinks.push_back(console);
    }
    // Start-up runs this before it starts other threads, so no logger is in use meanwhile.
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) { logger->sinks() = sinks; });
    // own_sink_attached() looks only at the default logger, so that logger must carry the sink for
    // a repeat call to recognise it.
    spdlog::default_logger()->sinks() = sinks;
    own_file_sink = file;
    qInstallMessageHandler(route_qt_message);
    return path;
}

// Only the first call has an effect. The terminate handler is set before the fault log, so it
// stays in place even if the logs folder cannot be made.
void install_crash_log()
{
    static std::once_flag once;
    std::call_once(once, [] {
        main_thread = platform::current_thread_id();
        std::set_terminate(on_terminate);
        install_fault_log();
    });
}

void roll_fault_log(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && info.size() > FAULT_LOG_MAX_BYTES) {
        const QString older = path + QStringLiteral(".1");
        // QFile::rename() refuses to replace an existing file, so the previous ".1" has to go
        // first. One older file is kept at most.
        QFile::remove(older);
        QFile::rename(path, older);
    }
}

}  // namespace qv::process
