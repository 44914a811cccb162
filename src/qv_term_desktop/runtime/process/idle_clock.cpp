/*
 * Measures how long the user has been idle. idle_ms() prefers the injected or platform source and
 * falls back to a timer restarted by touch() and by an application-wide event filter. The
 * QCoreApplication must exist before the clock is built, or no filter is installed.
 */
#include "qv_term_desktop/runtime/process/idle_clock.h"

#include "qv_term_desktop/platform/idle_time.h"

#include <QCoreApplication>
#include <QEvent>

namespace qv::process {

IdleClock::IdleClock(SystemIdle system, QObject* parent)
    : QObject(parent), system_(system ? std::move(system) : SystemIdle(platform::system_idle_ms))
{
    since_input_.start();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

IdleClock::~IdleClock()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

std::uint64_t IdleClock::idle_ms() const
{
    // Asked anew on each call, so a source that returns nullopt now may still answer later.
    if (const auto system = system_()) {
        return *system;
    }
    return std::uint64_t(since_input_.elapsed());
}

void IdleClock::touch()
{
    since_input_.restart();
}

bool IdleClock::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        since_input_.restart();
        break;
    default:
        break;
    }
    // The base returns false, so the watched input still reaches its receiver.
    return QObject::eventFilter(watched, event);
}

}  // namespace qv::process
