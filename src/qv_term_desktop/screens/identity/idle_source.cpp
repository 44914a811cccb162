/*
 * Answers how long the user has been idle, asking the desktop first and falling back to an event
 * filter on the application object. The filter stamps the time of each input event, and the idle
 * time is the distance from that stamp to now.
 */
#include "qv_term_desktop/screens/identity/idle_source.h"

#include "qv_term_desktop/platform/idle_time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

namespace qv::screens::identity {

namespace {

// Counts from the first call, so only differences between two readings mean anything.
qint64 now_ms()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

bool is_input(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The application object must exist by now: it is the parent that deletes the watch and the object
// whose events are filtered. Starting at the current time makes the idle time begin at zero.
InputIdleWatch::InputIdleWatch() : QObject(QCoreApplication::instance()), last_ms_(now_ms())
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputIdleWatch& InputIdleWatch::instance()
{
    static InputIdleWatch* watch = new InputIdleWatch();
    return *watch;
}

double InputIdleWatch::idle_seconds() const
{
    return double(now_ms() - last_ms_) / 1000.0;
}

bool InputIdleWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (is_input(event->type())) {
        last_ms_ = now_ms();
    }
    // Input is only observed here, and the event goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

double system_idle_seconds()
{
    // The watch runs from the first ask on, so that it is there when the desktop stops telling.
    const InputIdleWatch& own = InputIdleWatch::instance();
    if (const std::optional<std::uint64_t> desktop = platform::system_idle_ms()) {
        return double(*desktop) / 1000.0;
    }
    return own.idle_seconds();
}

}  // namespace qv::screens::identity
