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

// When a restart is pending: releases the single-instance lock and starts this program again with
// the same arguments. Where the system can, the program replaces itself in the same process, so
// that whoever waits for it (a launcher, a script that serves it) goes on waiting for the new
// run; elsewhere, or when that fails, a new process starts detached. Returns only when no
// restart was pending (false) or a detached process started (true) or failed to (false).
bool run_pending_restart();

}  // namespace qv::app
