#pragma once

// Running an awaited dialog to its end and releasing it, however the wait ends.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace qv::chrome {

// Schedules a dialog for deletion when the scope holding it ends, however it ends (a thrown
// error, a cancelled task, a destroyed coroutine frame); nothing when something else destroyed
// the dialog first. Read what the dialog holds through `get` before the scope ends.
template <class Dialog>
class DialogRelease {
public:
    explicit DialogRelease(Dialog* dialog) : dialog_(dialog) {}
    ~DialogRelease()
    {
        if (dialog_) dialog_->deleteLater();
    }
    DialogRelease(const DialogRelease&) = delete;
    DialogRelease& operator=(const DialogRelease&) = delete;

    // The dialog, or null once something destroyed it.
    Dialog* get() const { return dialog_.data(); }

private:
    QPointer<Dialog> dialog_;
};

// Shows a dialog, waits for it as `answer` does and schedules it for deletion afterwards, also
// when the waiting task is cancelled: true when it finished Accepted.
QCoro::Task<bool> run_dialog(QDialog* dialog);

}  // namespace qv::chrome
