#pragma once

// The prices of the stand-in's market. Every asset has a fair price and every instrument trades
// at a premium to it that wanders and reverts, so two venues of one asset form a spread that
// moves, spikes and comes back. Both parts have a slow course that is a pure function of time
// (so history of any length can be drawn on demand, and the same each time) and a live part
// that starts at zero when the market starts: a random walk with drift and jumps for the fair
// price, a mean-reverting walk with jumps for each premium.

#include "sim_catalog.h"
#include "sim_random.h"

#include <cstdint>
#include <vector>

namespace qv::standin {

struct TopOfBook {
    double bid = 0;
    double ask = 0;
};

class Market {
public:
    // One live step every STEP_MS of market time.
    static constexpr std::int64_t STEP_MS = 250;

    Market(const Catalog& catalog, std::uint64_t seed, std::int64_t start_ms);

    // Advances the live walk to `now_ms` step by step (a gap of more than an hour is skipped
    // without walking). Never goes back.
    void advance_to(std::int64_t now_ms);
    std::int64_t now_ms() const { return now_ms_; }
    std::int64_t start_ms() const { return start_ms_; }

    // The live mid price now.
    double mid(int inst) const;
    // The mid price at a moment before the live start, from the slow course alone.
    double history_mid(int inst, std::int64_t t_ms) const;

    TopOfBook top(int inst, double mid) const;
    // The average price of taking `size` base units from the book around `mid`: buying from the
    // asks when `buy`, else selling into the bids. Deeper levels cost more.
    double fill_price(int inst, double mid, double size, bool buy) const;

    // Funding of a perpetual at a moment (fraction), and the next funding time after it.
    double funding_rate(int inst, std::int64_t t_ms) const;
    std::int64_t next_funding_ms(int inst, std::int64_t t_ms) const;

    const Catalog& catalog() const { return catalog_; }

private:
    double fair_log(int asset, std::int64_t t_ms) const;
    double premium(int inst, std::int64_t t_ms) const;
    void step_once();

    const Catalog& catalog_;
    std::uint64_t seed_;
    std::int64_t start_ms_;
    std::int64_t now_ms_;
    Rng rng_;
    std::vector<double> walk_;     // per asset: live log-price walk
    std::vector<double> deviate_;  // per instrument: live premium deviation
};

}  // namespace qv::standin
