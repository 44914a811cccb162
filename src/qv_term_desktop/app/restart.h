#pragma once

// A restart is only ever marked: the new process starts after the event loop has ended and the
// graceful shutdown has run.

#include <functional>

namespace qv::app {

// Marks a restart as pending, then calls `on_quit` (which ends the main loop).
void restart_app(const std::function<void()>& on_quit);
bool restart_pending();
// Forgets a pending restart (tests).
void clear_restart();

// When a restart is pending: releases the single-instance lock and starts this program again,
// detached, with the same arguments. Whether a new process started.
bool run_pending_restart();

}  // namespace qv::app
