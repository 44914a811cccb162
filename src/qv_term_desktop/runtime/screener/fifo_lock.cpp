#include "qv_term_desktop/runtime/screener/fifo_lock.h"

#include <deque>

namespace qv::screener {

struct FifoLock::State {
    bool held = false;
    bool gone = false;  // the lock was destroyed
    std::deque<std::shared_ptr<async::Event>> waiters;

    // Hands the lock to the first waiter, or frees it.
    void pass_on()
    {
        if (waiters.empty()) {
            held = false;
            return;
        }
        const std::shared_ptr<async::Event> next = waiters.front();
        waiters.pop_front();
        next->set();  // the lock stays held: it is the waiter's now
    }
};

FifoLock::Guard& FifoLock::Guard::operator=(Guard&& other) noexcept
{
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

void FifoLock::Guard::release()
{
    if (const std::shared_ptr<State> state = std::exchange(state_, nullptr)) {
        state->pass_on();
    }
}

FifoLock::FifoLock() : state_(std::make_shared<State>())
{}

FifoLock::~FifoLock()
{
    state_->gone = true;
    for (const auto& waiter : state_->waiters) {
        waiter->set();
    }
    state_->waiters.clear();
}

bool FifoLock::locked() const
{
    return state_->held;
}

async::Task<FifoLock::Guard> FifoLock::acquire()
{
    const std::shared_ptr<State> state = state_;
    if (!state->held) {
        state->held = true;
        co_return Guard(state);
    }
    const auto turn = std::make_shared<async::Event>();
    state->waiters.push_back(turn);
    bool cancelled = false;
    try {
        co_await turn->wait();
    } catch (const async::Cancelled&) {
        cancelled = true;
    }
    if (state->gone) {
        throw async::Cancelled();
    }
    if (cancelled) {
        if (turn->is_set()) {
            state->pass_on();  // it was handed over just as the wait ended: hand it on
        } else {
            std::erase(state->waiters, turn);
        }
        throw async::Cancelled();
    }
    co_return Guard(state);
}

}  // namespace qv::screener
