#include "support/event_pump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace qv::testkit {

namespace {

void process_once()
{
    // The wake-up timer bounds the wait, so a quiet loop still comes back to check the clock.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(2);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // deleteLater() posted from here would otherwise wait for a loop that is never entered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        process_once();
    }
}

void pump(int ms)
{
    const QDeadlineTimer deadline(ms);
    do {
        process_once();
    } while (!deadline.hasExpired());
}

}  // namespace qv::testkit
