#pragma once

// The arrays the plot items draw from. The items share them with their owner instead of copying
// them: the owner may patch or extend the vectors in place, and the items draw the new values at
// their next render.

#include <memory>
#include <vector>

namespace qv::plot {

using Values = std::vector<double>;
// One flag per point: true where the point was measured, false where it was filled in.
using Flags = std::vector<bool>;

struct CandleArrays {
    Values xs;
    Values opens;
    Values highs;
    Values lows;
    Values closes;

    std::size_t size() const { return xs.size(); }
};

// Points of one curve, in ascending x.
struct XY {
    Values xs;
    Values ys;
};

using ValuesRef = std::shared_ptr<const Values>;
using FlagsRef = std::shared_ptr<const Flags>;

// A curve's points as shared, read-only views.
struct XYRef {
    ValuesRef xs;
    ValuesRef ys;

    std::size_t size() const { return xs ? xs->size() : 0; }
};

// A line with its measured flags (one per point).
struct LineRef {
    ValuesRef xs;
    ValuesRef ys;
    FlagsRef measured;

    std::size_t size() const { return xs ? xs->size() : 0; }
};

}  // namespace qv::plot
