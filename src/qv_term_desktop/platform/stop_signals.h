#pragma once

#include <string>

// The operating system's requests to end the program, handed to the event loop. On Linux they are
// the signals SIGTERM (logout, shutdown, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (that
// terminal closed). The handler only writes the signal's number to a pipe, which is safe inside a
// signal handler; the program watches the pipe from its event loop and shuts down in order.
//
// Windows sends a windowed program no such request: console control events do not reach a
// process that uses user32, and the end of the Windows session arrives as a window message that
// the toolkit turns into its session manager's commit-data request.
namespace qv::platform {

// Installs the handlers and returns the descriptor to watch for reading; -1 where the system has
// no such requests or the handlers cannot be set up (nothing is installed then). A signal that
// the program was started with ignored (nohup, a background job) stays ignored. The first request
// makes the descriptor readable; any later one ends the process at once with the status 128 + the
// signal's number, without waiting for the shutdown the first one started. A second call while
// the handlers stay returns the same descriptor.
int watch_stop_signals();

// The name of the first request's signal ("SIGTERM") once the descriptor is readable; empty
// while none came. Reads the descriptor empty.
std::string take_stop_signal();

// Puts back the actions the signals had before and closes the descriptor.
void unwatch_stop_signals();

}  // namespace qv::platform
