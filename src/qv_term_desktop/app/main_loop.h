#pragma once

// Between showing the main window and exiting: the account state stream feeds the window, the
// update watcher runs, the window's initial load happens, and after the shutdown event the
// program shuts down in order within a time bound.

#include "qv_term_desktop/async/async.h"

#include <chrono>

namespace qv::api {
class CoreApiClient;
}
namespace qv::config {
struct DesktopSettings;
}
namespace qv::screens::main_window {
class MainWindow;
}

namespace qv::app {

class SshTunnel;

inline constexpr std::chrono::seconds SHUTDOWN_BOUND{15};

struct LoopOptions {
    std::chrono::milliseconds shutdown_bound = SHUTDOWN_BOUND;
    // Whether the update watcher runs (tests leave it out).
    bool watch_updates = true;
};

// Returns once the shutdown event has been set and the graceful shutdown has ended or run out of
// time.
async::Task<> run_main_loop(screens::main_window::MainWindow& window, api::CoreApiClient& api,
                            config::DesktopSettings& settings, async::Event& shutdown, SshTunnel* tunnel,
                            LoopOptions options = {});

}  // namespace qv::app
