#pragma once

// One request at a time for the sign-in dialogs: the request runs under a child object of its
// dialog, so closing the dialog ends it, and the dialog is busy while that child lives.

#include "qv_term_desktop/async/async.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace qv::screens::identity {

// Runs `work` under a new child of `dialog` that `running` points at until the work ends; then
// calls `after`. `after` is also called once when the work starts. Nothing runs on once `dialog`
// is destroyed.
void run_request(QObject* dialog, QPointer<QObject>& running, std::function<async::Task<>()> work,
                 std::function<void()> after);

}  // namespace qv::screens::identity
