#pragma once

// A lock for coroutines on one thread: waiters get it in the order they came, it is not
// re-entrant, and destroying the lock ends every pending wait with async::Cancelled.

#include "qv_term_desktop/async/async.h"

#include <memory>

namespace qv::screener {

class FifoLock {
public:
    struct State;

    // Holds the lock until it is destroyed (or released), also when the lock is gone by then.
    class Guard {
    public:
        Guard() = default;
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&& other) noexcept;
        ~Guard() { release(); }
        void release();

    private:
        std::shared_ptr<State> state_;
    };

    FifoLock();
    ~FifoLock();
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;

    async::Task<Guard> acquire();
    bool locked() const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace qv::screener
