/*
 * Holds one process-wide flag between the request for a restart and the moment it is carried out.
 * Setting the flag launches nothing: the quit callback ends the main loop, and the code that runs
 * after the loop reads the flag, frees the instance lock and starts the program. Outside Windows
 * the process image is replaced first, with a detached child as the fallback.
 */
#include "qv_term_desktop/app/restart.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/process/single_instance.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <atomic>

#ifndef _WIN32
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>
#endif

namespace qv::app {

namespace {

std::atomic<bool> pending{false};

const log::Module logger("qv_term_desktop.app.restart");

#ifndef _WIN32
// Runs the program anew in this process; returns only when that failed.
void replace_process(const QString& program, const QStringList& arguments)
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(arguments.size()) + 1);
    encoded.push_back(path);
    for (const QString& argument : arguments) {
        encoded.push_back(QFile::encodeName(argument));
    }
    // These pointers lead into the byte arrays in encoded, so that vector is complete before the
    // first pointer is taken and must stay unchanged until execv. For arguments x and y the result
    // is path, x, y, null.
    std::vector<char*> argv;
    for (QByteArray& argument : encoded) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    logger()->info("Терминал перезапускается в том же процессе {}", QCoreApplication::applicationPid());
    // A successful execv discards this process's memory without running destructors, so log lines
    // still in a buffer would be lost.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& each) { each->flush(); });
    // Nothing this run opened reaches the next one: files, sockets and pipes close on the
    // replacement; the standard streams stay.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(path.constData(), argv.data());
    // Read at once, because the logging below may overwrite errno.
    const int error = errno;
    logger()->error("Терминал не перезапустился в том же процессе: {}", std::strerror(error));
}
#endif

}  // namespace

void restart_app(const std::function<void()>& on_quit)
{
    // Set before the callback, so that whatever the callback wakes already sees the restart as
    // pending.
    pending = true;
    if (on_quit) {
        on_quit();
    }
}

bool restart_pending()
{
    return pending;
}

void clear_restart()
{
    pending = false;
}

bool run_pending_restart()
{
    if (!pending) {
        return false;
    }
    // The lock goes before the launch: a new process that found it held would hand over to this
    // one and exit.
    process::release_active_lock();
    QStringList arguments = QCoreApplication::arguments();
    const QString program = QCoreApplication::applicationFilePath();
    // The first argument is the program itself, which both ways of launching supply again.
    if (!arguments.isEmpty()) {
        arguments.removeFirst();
    }
#ifndef _WIN32
    replace_process(program, arguments);
#endif
    qint64 pid = 0;
    if (QProcess::startDetached(program, arguments, QString(), &pid)) {
        logger()->info("Терминал перезапущен, новый процесс {}", pid);
        return true;
    }
    logger()->error("Новый процесс терминала не запустился; терминал закрывается без перезапуска");
    return false;
}

}  // namespace qv::app
