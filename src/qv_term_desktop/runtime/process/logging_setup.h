#pragma once

#include <QString>

#include <spdlog/common.h>
#include <spdlog/formatter.h>

#include <memory>
#include <optional>

namespace qv::process {

// The application log is rotated before a line would bring it to this size.
inline constexpr qint64 LOG_MAX_BYTES = 2'097'152;
inline constexpr int LOG_BACKUPS = 3;
// A fault log larger than this at start is moved aside to "fault.log.1".
inline constexpr qint64 FAULT_LOG_MAX_BYTES = 1'048'576;

// "logs" in the per-user folder and the two files in it; nothing is created.
QString log_dir();
QString log_file();
QString fault_file();

// Sets the level of every logger and attaches the terminal's handlers to all of them (those
// made so far and those made later): the rotating "app.log" and, in unpackaged runs, the
// standard error stream, both with the line form of make_formatter(). Qt's own messages are
// routed into the log as well. Returns the path of "app.log", or nullopt when it cannot be
// opened: then nothing is attached and the process runs without a file or console log. A second
// call only sets the level.
std::optional<QString> setup_logging(spdlog::level::level_enum level = spdlog::level::info);

// Installs the crash hooks: std::terminate is logged to the crash logger, after which the
// process ends with exit code 1 (no abort, no core dump), and once per process the fault log
// is prepared (rolled over when too large, a start header written) and handed to the native
// fault handler. A fault log that cannot be prepared is skipped without a word. Exceptions out
// of event handlers are caught by GuardedApplication (guarded_application.h), those out of our
// threads by crash_guard::run_guarded.
void install_crash_log();

// The line form of the log: "2025-01-31 14:05:09,042 WARNING qv_term_desktop.net: text".
std::unique_ptr<spdlog::formatter> make_formatter();

// Moves `path` to "<path>.1" (replacing it) when it is larger than FAULT_LOG_MAX_BYTES.
void roll_fault_log(const QString& path);

}  // namespace qv::process
