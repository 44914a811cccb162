#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QObject;

namespace qv::async {

// Thrown out of a wait whose cancel token fired (or whose awaited object vanished). A spawned
// task that ends with it is not a fault: it is logged at debug level only.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Thrown out of with_timeout() when the time ran out before the awaited work ended.
class Timeout : public std::exception {
public:
    const char* what() const noexcept override { return "timed out"; }
};

namespace detail {
struct CancelState;
}

// Keeps one cancel callback registered; dropping it unregisters the callback.
class CancelRegistration {
public:
    CancelRegistration() = default;
    CancelRegistration(CancelRegistration&& other) noexcept;
    CancelRegistration& operator=(CancelRegistration&& other) noexcept;
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;
    ~CancelRegistration();

    void reset();

private:
    friend class CancelToken;
    std::weak_ptr<detail::CancelState> state_;
    std::uint64_t id_ = 0;
};

// The side of a cancellation that work looks at. A default token is never cancelled. Copies
// share one state. Callbacks run on the thread that calls cancel() (the GUI thread in this
// program); is_cancelled() may be polled from any thread, e.g. by a worker.
class CancelToken {
public:
    CancelToken() = default;

    bool is_cancelled() const noexcept;
    bool can_be_cancelled() const noexcept { return state_ != nullptr; }
    void throw_if_cancelled() const;

    // Runs `callback` once when the token is cancelled; at once if it already is. The callback
    // stays registered while the returned registration lives.
    [[nodiscard]] CancelRegistration on_cancel(std::function<void()> callback) const;

private:
    friend class CancelSource;
    friend CancelToken cancel_on_destroy(QObject* object);
    explicit CancelToken(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::CancelState> state_;
};

// The side that cancels. Copies share one state; dropping every source does not cancel.
class CancelSource {
public:
    CancelSource();
    // A source that is also cancelled when `parent` is.
    explicit CancelSource(const CancelToken& parent);

    CancelToken token() const { return CancelToken(state_); }
    bool is_cancelled() const noexcept;
    // Marks the state cancelled and runs the registered callbacks once; later calls do nothing.
    void cancel();

private:
    std::shared_ptr<detail::CancelState> state_;
};

// A token that is cancelled when `object` is destroyed (from its destroyed() signal, that is
// while ~QObject runs, before its children are deleted). A null object gives a token that is
// cancelled already. The link to the object is dropped with the last copy of the token, so
// long-lived owners do not collect connections.
CancelToken cancel_on_destroy(QObject* object);

}  // namespace qv::async
