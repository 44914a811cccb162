#pragma once

// Header-only so that the runtime library itself needs no widget module; whoever creates the
// application links Qt Widgets anyway.

#include "qv_term_desktop/runtime/process/crash_guard.h"

#include <QApplication>

namespace qv::app {

// The application class of the terminal: an exception thrown out of any event handler or slot
// is logged and the event counts as not handled, instead of ending the process.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        return process::guarded_dispatch([&] { return QApplication::notify(receiver, event); });
    }
};

}  // namespace qv::app
