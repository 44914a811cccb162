#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>

namespace qv::testkit {

// A clock that moves only when the test says so, for code that takes its clocks as functions.
// Wall time (milliseconds since the Unix epoch) can be set anywhere, even backwards, as the
// computer's clock can; monotonic time only goes forward, with advance().
class FakeClock {
public:
    static constexpr qint64 START_WALL_MS = 1'700'000'000'000;  // 2023-11-14T22:13:20Z
    static constexpr qint64 START_MONOTONIC_MS = 1'000'000;

    qint64 now_ms() const { return wall_ms_.load(); }
    qint64 monotonic_ms() const { return monotonic_ms_.load(); }

    // Moves both clocks forward by `ms`.
    void advance(qint64 ms)
    {
        Q_ASSERT(ms >= 0);
        wall_ms_ += ms;
        monotonic_ms_ += ms;
    }
    // Sets the wall clock alone.
    void set(qint64 wall_ms) { wall_ms_ = wall_ms; }

    // Adapters for code that takes std::function clocks; they read this clock, which must
    // outlive them.
    std::function<qint64()> wall() const
    {
        return [this] { return now_ms(); };
    }
    std::function<qint64()> monotonic() const
    {
        return [this] { return monotonic_ms(); };
    }

private:
    std::atomic<qint64> wall_ms_{START_WALL_MS};
    std::atomic<qint64> monotonic_ms_{START_MONOTONIC_MS};
};

}  // namespace qv::testkit
