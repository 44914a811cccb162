#pragma once

// How the alerts and blacklist pages and the alert wizard word and log a failed request, and the
// guard that clears a running flag on every way out of a task.

#include <QPointer>
#include <QString>

#include <exception>

namespace qv::screens::screener {

// "screener.err.load" with the failure's text (the service's detail for a refusal), logged.
// Rethrows the task's cancellation.
QString load_failure(std::exception_ptr error, const char* what);
// "screener.status.save_failed" with the failure's text, logged; rethrows cancellation.
QString save_failure(std::exception_ptr error, const char* what);
// The failure's own text, logged; rethrows cancellation.
QString failure_detail(std::exception_ptr error, const char* what);

// Clears the owner's `busy_` when the task leaves its scope, unless the owner is gone.
template <class Owner>
struct BusyGuard {
    QPointer<Owner> owner;
    ~BusyGuard()
    {
        if (owner) owner->busy_ = false;
    }
};

}  // namespace qv::screens::screener
