#pragma once

// The faults the terminal must survive, drawn at a given rate from a seeded generator: a
// connection dropped, a handshake refused, a reply that comes late or empty, a frame that is not
// a frame.

#include "sim_random.h"

#include <algorithm>
#include <cstdint>

namespace qv::standin {

enum class Fault { none, drop, slow, empty, unavailable };

class Faults {
public:
    Faults(double rate, std::uint64_t seed) : rate_(std::clamp(rate, 0.0, 1.0)), rng_(hash_of(seed, 0xfa017)) {}

    bool enabled() const { return rate_ > 0; }
    // The fault, if any, of one request.
    Fault for_request()
    {
        if (!enabled() || !rng_.chance(rate_)) {
            return Fault::none;
        }
        switch (rng_.between(0, 3)) {
        case 0:
            return Fault::drop;
        case 1:
            return Fault::slow;
        case 2:
            return Fault::empty;
        default:
            return Fault::unavailable;
        }
    }
    bool refuse_handshake() { return enabled() && rng_.chance(rate_); }
    // Per frame the rate is a tenth, so a stream lives long enough to be read.
    bool bad_frame() { return enabled() && rng_.chance(rate_ / 10.0); }
    bool drop_stream() { return enabled() && rng_.chance(rate_ / 10.0); }
    int slow_ms() { return int(rng_.between(2000, 6000)); }

private:
    double rate_;
    Rng rng_;
};

}  // namespace qv::standin
