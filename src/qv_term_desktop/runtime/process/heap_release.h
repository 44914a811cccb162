#pragma once

// Memory freed by the large frames of the streams goes back to the system now and then. The
// heap keeps freed memory for the next frame (see main.cpp), but frames of a few megabytes,
// each a little larger or smaller than the one before and read on whichever worker thread is
// free, leave holes that later frames do not fit: the process held ever more pages it no
// longer used. A trim at most every RELEASE_INTERVAL costs the next frame a few page faults.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace qv::process {

// Frames of at least this many bytes are large.
inline constexpr std::int64_t LARGE_FRAME_BYTES = 1024 * 1024;
inline constexpr std::chrono::milliseconds RELEASE_INTERVAL{10'000};

// When the heap was last trimmed; shared by the threads that read frames.
class ReleaseClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // Whether a frame of `bytes` read at `now` is the one to trim after: a large one, the first
    // or RELEASE_INTERVAL after the last. Only one of several threads asking at once gets true.
    bool due(std::int64_t bytes, time_point now) noexcept;

private:
    std::atomic<std::int64_t> last_ms_{INT64_MIN};
};

// After a frame of `bytes` has been read: trims the heap when that is due (glibc only).
void trim_heap_after_frame(std::int64_t bytes);

}  // namespace qv::process
