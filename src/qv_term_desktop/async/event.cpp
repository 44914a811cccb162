/*
 * Implements the event as a flag plus a list of waiting slots, in a state shared with the pending
 * waits. set() resolves the slots and the destructor cancels them. Either way a suspended wait is
 * resumed later from the event loop, so waiting code does not run inside these calls.
 */
#include "qv_term_desktop/async/event.h"

#include "qv_term_desktop/async/wait_core.h"

#include <utility>
#include <vector>

namespace qv::async {

namespace detail {

struct EventState {
    bool set = false;
    // Weak, so a wait that was cancelled and has ended leaves just an expired entry, skipped by
    // take_waiters().
    std::vector<std::weak_ptr<Slot<void>>> waiters;

    std::vector<std::shared_ptr<Slot<void>>> take_waiters()
    {
        std::vector<std::shared_ptr<Slot<void>>> live;
        for (auto& weak : std::exchange(waiters, {})) {
            if (auto slot = weak.lock()) {
                live.push_back(std::move(slot));
            }
        }
        return live;
    }
};

}  // namespace detail

Event::Event() : state_(std::make_shared<detail::EventState>())
{}

Event::~Event()
{
    for (auto& slot : state_->take_waiters()) {
        slot->cancel();
    }
}

void Event::set()
{
    if (state_->set) {
        return;
    }
    state_->set = true;
    for (auto& slot : state_->take_waiters()) {
        slot->resolve();
    }
}

bool Event::is_set() const noexcept
{
    return state_->set;
}

Task<> Event::wait(CancelToken token)
{
    // The state, not `this`: the event may be destroyed while the wait is pending.
    auto state = state_;
    auto waiter = detail::wait<void>(std::move(token), [state](const std::shared_ptr<detail::Slot<void>>& slot) {
        // Settling during setup means the coroutine does not suspend at all.
        if (state->set) {
            slot->resolve();
            return;
        }
        state->waiters.push_back(slot);
    });
    co_await waiter;
}

}  // namespace qv::async
