#include "qv_term_desktop/app/restart.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/process/single_instance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <atomic>

namespace qv::app {

namespace {

std::atomic<bool> pending{false};

const log::Module logger("qv_term_desktop.app.restart");

}  // namespace

void restart_app(const std::function<void()>& on_quit)
{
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
    single_instance::release_active_lock();
    QStringList arguments = QCoreApplication::arguments();
    const QString program = QCoreApplication::applicationFilePath();
    if (!arguments.isEmpty()) {
        arguments.removeFirst();
    }
    qint64 pid = 0;
    if (QProcess::startDetached(program, arguments, QString(), &pid)) {
        logger()->info("Терминал перезапущен, новый процесс {}", pid);
        return true;
    }
    logger()->error("Новый процесс терминала не запустился; терминал закрывается без перезапуска");
    return false;
}

}  // namespace qv::app
