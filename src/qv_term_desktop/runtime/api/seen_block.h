#pragma once

// Whether a frame block is another value than the one a view took last. Unchanged blocks arrive
// in every merged frame as the same shared value, so comparing the values' identity is enough;
// the block is held, not only its address kept, so that a block freed while frames were parked
// (a hidden tab keeps only the latest frame) can never come back at the same address as a new
// value and pass for the old one.

#include <array>
#include <cstddef>
#include <memory>

namespace qv::api {

class SeenBlock {
public:
    // True when `block` is not the block taken last; it becomes the one taken.
    bool take(std::shared_ptr<const void> block)
    {
        const bool changed = !known_ || block != block_;
        block_ = std::move(block);
        known_ = true;
        return changed;
    }
    // Holds no block, as when new: a frame that lacks the block is no change.
    void reset()
    {
        block_.reset();
        known_ = true;
    }
    // Knows nothing: the next block taken is a change, whatever it is.
    void forget()
    {
        block_.reset();
        known_ = false;
    }

private:
    std::shared_ptr<const void> block_;
    bool known_ = true;
};

// Takes every block of a group; true when any of them changed.
template <std::size_t N>
bool take_all(std::array<SeenBlock, N>& seen, const std::array<std::shared_ptr<const void>, N>& blocks)
{
    bool changed = false;
    for (std::size_t i = 0; i < N; ++i) {
        changed = seen[i].take(blocks[i]) || changed;
    }
    return changed;
}

template <std::size_t N>
void forget_all(std::array<SeenBlock, N>& seen)
{
    for (SeenBlock& s : seen) {
        s.forget();
    }
}

}  // namespace qv::api
