#pragma once

// Wall time per iteration of a benchmark loop, for figures reported as a multiple of a floor
// measured in the same run.

#include <benchmark/benchmark.h>

#include <chrono>

namespace qv::bench {

inline double ms_per_iteration(std::chrono::steady_clock::time_point start, const benchmark::State& state)
{
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return state.iterations() ? spent.count() / double(state.iterations()) : 0;
}

}  // namespace qv::bench
