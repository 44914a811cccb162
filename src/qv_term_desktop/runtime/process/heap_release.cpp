/*
 * Gives freed heap pages back to the system after large frames, at a limited rate. One static
 * clock, shared by the calling threads, decides which frame triggers the trim.
 */
#include "qv_term_desktop/runtime/process/heap_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv::process {

bool ReleaseClock::due(std::int64_t bytes, time_point now) noexcept
{
    if (bytes < LARGE_FRAME_BYTES) {
        return false;
    }
    const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::int64_t last = last_ms_.load(std::memory_order_relaxed);
    // INT64_MIN means no trim yet and is tested first, because subtracting it would overflow.
    if (last != INT64_MIN && now_ms - last < RELEASE_INTERVAL.count()) {
        return false;
    }
    // If another thread stored its time since the load, the exchange fails and this caller gets
    // false.
    return last_ms_.compare_exchange_strong(last, now_ms, std::memory_order_relaxed);
}

void trim_heap_after_frame(std::int64_t bytes)
{
#if defined(__GLIBC__)
    static ReleaseClock clock;
    if (clock.due(bytes, std::chrono::steady_clock::now())) {
        // Every arena's free pages, the holes between the chunks in use included.
        malloc_trim(0);
    }
#else
    (void)bytes;
#endif
}

}  // namespace qv::process
