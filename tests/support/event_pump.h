#pragma once

#include <functional>

namespace qv::testkit {

// How long a test waits by default for what it expects: long enough for a loaded machine, and
// spent only when the expectation fails.
inline constexpr int WAIT_MS = 20'000;

// Runs the event loop (timers, sockets, posted and deferred-delete events, coroutine
// continuations) until `done` holds or `timeout_ms` has passed. Returns whether it holds.
bool wait_until(const std::function<bool()>& done, int timeout_ms = WAIT_MS);

// Runs the event loop for `ms` milliseconds.
void pump(int ms = 0);

}  // namespace qv::testkit
