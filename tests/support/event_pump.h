#pragma once

#include <functional>

namespace qv::testkit {

// Runs the event loop (timers, sockets, posted and deferred-delete events, coroutine
// continuations) until `done` holds or `timeout_ms` has passed. Returns whether it holds.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);

// Runs the event loop for `ms` milliseconds.
void pump(int ms = 0);

}  // namespace qv::testkit
