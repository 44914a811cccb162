#pragma once

// The update watcher: checks the signed feed at start and then once a day; when a newer release
// is downloaded and verified (packaged builds only), a non-modal prompt asks whether to restart
// now to install it.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/update/model.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class QWidget;

namespace qv::chrome {
class MessageDialog;
}

namespace qv::app {

inline constexpr std::chrono::seconds CHECK_INTERVAL{86'400};

// Never ends by itself; cancel it.
async::Task<> watch(QWidget* parent, std::function<void()> on_quit,
                    std::chrono::milliseconds interval = CHECK_INTERVAL);
async::Task<> check_once(QWidget* parent, std::function<void()> on_quit);

// Shows the prompt for the installer, or keeps the open one when it names the same installer;
// an open prompt for another installer is replaced. The prompt shown (or kept).
chrome::MessageDialog* ask(QWidget* parent, const update::Release& release, const QString& installer,
                           std::function<void()> on_quit);
// The open prompt, if any.
chrome::MessageDialog* open_prompt();

}  // namespace qv::app
