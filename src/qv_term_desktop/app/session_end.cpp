/*
 * Turns stop signals and the desktop's save request into calls of two callbacks. A signal shows up
 * as a readable descriptor watched by a socket notifier, so the quit callback runs from the Qt
 * event loop and not inside a signal handler.
 */
#include "qv_term_desktop/app/session_end.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/platform/stop_signals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

namespace qv::app {

namespace {

const log::Module logger("qv_term_desktop.app.session_end");

}  // namespace

SessionEnd::SessionEnd(std::function<void()> quit, std::function<void()> save, QObject* parent)
    : QObject(parent), quit_(std::move(quit))
{
    const int fd = platform::watch_stop_signals();
    // With a negative descriptor notifier_ stays null, and the destructor then leaves the
    // platform's watch alone.
    if (fd >= 0) {
        notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::on_request);
    }
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, [save = std::move(save)](QSessionManager&) {
            logger()->info("Сеанс рабочего стола завершается: состояние окна сохраняется");
            save();
        });
    }
}

SessionEnd::~SessionEnd()
{
    if (notifier_) {
        // The notifier goes before the descriptor it watches is closed.
        delete notifier_;
        platform::unwatch_stop_signals();
    }
}

void SessionEnd::on_request()
{
    const std::string signal = platform::take_stop_signal();
    // The notifier can fire with no signal to take; quitting then would close the program without
    // a request.
    if (signal.empty()) {
        return;
    }
    logger()->info("Получен сигнал {}: терминал закрывается, как по команде «Выход»", signal);
    quit_();
}

}  // namespace qv::app
