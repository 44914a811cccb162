#pragma once

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/async/task_scope.h"

#include <memory>

namespace qv::async {

namespace detail {
struct EventState;
}

// A one-shot event: wait() ends for every waiter once set() has been called, and at once when it
// already has. Setting it again does nothing. Destroying the event ends pending waits with
// Cancelled, so no task is left suspended for ever.
class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    bool is_set() const noexcept;
    Task<> wait(CancelToken token = {});

private:
    std::shared_ptr<detail::EventState> state_;
};

}  // namespace qv::async
