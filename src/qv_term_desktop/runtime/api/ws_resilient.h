#pragma once

// Following a stream for as long as its reader wants it: every end or failure of a connection is
// a gap, reported to the owner, after which a new connection follows. Only the service refusing
// the token ends it for good.

#include "qv_term_desktop/async/async.h"

#include <chrono>
#include <exception>
#include <functional>

namespace qv::api {

// The service refused a stream's token: the session is gone. Thrown with the refused
// connection's WsFailure nested in it (std::rethrow_if_nested).
class SessionRevoked : public std::exception {
public:
    const char* what() const noexcept override { return "session revoked"; }
};

// One connection of a stream, e.g. [=](async::CancelToken t) { return state_stream(base, token, sink, t); }
using StreamFactory = std::function<async::Task<>(async::CancelToken)>;
// Waits the retry delay; throws async::Cancelled when the token fires.
using RetryWait = std::function<async::Task<>(std::chrono::milliseconds, async::CancelToken)>;

inline constexpr std::chrono::milliseconds DEFAULT_RETRY_DELAY{2000};

struct ResilientOptions {
    std::chrono::milliseconds retry_delay = DEFAULT_RETRY_DELAY;
    RetryWait wait;                // null: the event loop's timer
    std::function<void()> on_gap;  // called after every end or failure of a connection
};

// Runs a new connection from `factory` after every end or failure, for ever: after each one the
// gap callback is called and the retry delay waited (no growth, no limit). A handshake refused
// with 401 or 403 raises SessionRevoked at once (no gap reported). Cancellation passes through at
// once, also during the wait. Network failures are not logged; any other failure (a frame that
// does not validate) is logged once per distinct reason until a connection ends otherwise.
async::Task<> resilient_stream(StreamFactory factory, ResilientOptions options = {}, async::CancelToken token = {});

}  // namespace qv::api
