/*
 * Prices instruments by adding a slow course, computed from the seed and the time, to live walks
 * that advance in fixed steps. An asset's fair price is built as a logarithm and each instrument's
 * premium multiplies it, so instruments of one asset move together and differ by their premiums.
 * advance_to must be called to move the live part; the const methods read the state it leaves.
 * Book tops and fills are derived from a mid the caller passes in, so they work for live and past
 * prices alike.
 */
#include "sim_market.h"

#include <algorithm>
#include <cmath>

namespace qv::standin {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double DAY_MS = 86400000.0;

// A smooth course: a sum of waves of the given periods (ms) and amplitudes, phases from a hash.
double waves(std::uint64_t key, std::int64_t t_ms, const double* periods, const double* amplitudes, int count)
{
    double sum = 0;
    for (int k = 0; k < count; ++k) {
        const double phase = TWO_PI * unit_of(mix64(key + std::uint64_t(k) * 7919));
        sum += amplitudes[k] * std::sin(TWO_PI * double(t_ms) / periods[k] + phase);
    }
    return sum;
}

}  // namespace

// The start is rounded down to a whole step, 1000130 to 1000000, and the clock begins there. The
// catalogue is held by reference and must outlive the market.
Market::Market(const Catalog& catalog, std::uint64_t seed, std::int64_t start_ms)
    : catalog_(catalog),
      seed_(seed),
      start_ms_(start_ms - start_ms % STEP_MS),
      now_ms_(start_ms_),
      rng_(hash_of(seed, 0x11fe)),
      walk_(catalog.assets().size(), 0.0),
      deviate_(catalog.instruments().size(), 0.0)
{}

// Staying in logarithms lets mid add the live walk before the exponent, so the fair price stays
// positive. The four waves together move it by at most 4.05 times the daily volatility.
double Market::fair_log(int asset, std::int64_t t_ms) const
{
    const AssetDef& def = catalog_.assets()[std::size_t(asset)];
    static const double periods[] = {6 * 3600e3, 1.7 * DAY_MS, 9 * DAY_MS, 31 * DAY_MS};
    const double amplitudes[] = {def.daily_vol * 0.25, def.daily_vol * 0.6, def.daily_vol * 1.2, def.daily_vol * 2.0};
    return std::log(def.price) + waves(hash_of(seed_, 0xfa1, std::uint64_t(asset)), t_ms, periods, amplitudes, 4);
}

double Market::premium(int inst, std::int64_t t_ms) const
{
    const InstrumentDef& def = catalog_.instrument(inst);
    const double scale = def.asset >= 3 ? 1.5 : 1.0;
    static const double periods[] = {3 * 60e3, 11 * 60e3, 47 * 60e3, 5 * 3600e3, 2 * DAY_MS};
    const double amplitudes[] = {0.0002 * scale, 0.0004 * scale, 0.0006 * scale, 0.0008 * scale, 0.001 * scale};
    return def.basis + waves(hash_of(seed_, 0xb1a5, std::uint64_t(inst)), t_ms, periods, amplitudes, 5);
}

double Market::history_mid(int inst, std::int64_t t_ms) const
{
    const InstrumentDef& def = catalog_.instrument(inst);
    // A little noise of its own per 10 s, so candles have bodies and wicks.
    const std::uint64_t slot = std::uint64_t(t_ms / 10000);
    const double noise = 0.00006 * normal_of(hash_of(seed_, 0x40153, std::uint64_t(inst), slot),
                                             hash_of(seed_, 0x40154, std::uint64_t(inst), slot));
    return std::exp(fair_log(def.asset, t_ms)) * (1.0 + premium(inst, t_ms) + noise);
}

// Uses the same slow course as history_mid, with the live walks in place of the noise. The walks
// start at zero, so live prices carry on from where history ends.
double Market::mid(int inst) const
{
    const InstrumentDef& def = catalog_.instrument(inst);
    return std::exp(fair_log(def.asset, now_ms_) + walk_[std::size_t(def.asset)]) *
           (1.0 + premium(inst, now_ms_) + deviate_[std::size_t(inst)]);
}

void Market::advance_to(std::int64_t now_ms)
{
    if (now_ms <= now_ms_) {
        return;
    }
    // The walks keep their values over such a gap; the clock lands one step short of the target,
    // so the loop below takes a single step.
    if (now_ms - now_ms_ > 3600 * 1000) {
        // After a long pause the walk does not replay the hours missed.
        now_ms_ = now_ms - now_ms % STEP_MS - STEP_MS;
    }
    // Only whole steps are taken: from 1000 to 1600 the clock stops at 1500, and the other 100 ms
    // wait for the next call.
    while (now_ms_ + STEP_MS <= now_ms) {
        step_once();
    }
}

// Assets and instruments draw from one generator in a fixed order, so an added or moved draw
// changes every later price for the same seed.
void Market::step_once()
{
    const double dt = double(STEP_MS) / 1000.0;
    for (std::size_t a = 0; a < walk_.size(); ++a) {
        const AssetDef& def = catalog_.assets()[a];
        const double sigma = def.daily_vol / std::sqrt(86400.0);
        const double drift = 0.02 / 86400.0 * ((a % 2 == 0) ? 1.0 : -1.0);  // a slight lean per asset
        double move = drift * dt + sigma * std::sqrt(dt) * rng_.normal();
        // With 345600 steps a day this makes about 28 jumps per asset.
        if (rng_.chance(0.00008)) {
            move += def.daily_vol * 0.08 * rng_.normal();
        }
        walk_[a] += move;
    }
    // The premium reverts over about five minutes; now and then a venue jumps away and back.
    const double theta = 1.0 / 300.0;
    // For a reverting walk this sigma gives a long-run standard deviation of 0.0007, before the
    // jumps.
    const double sigma = 0.0007 * std::sqrt(2.0 * theta);
    for (std::size_t i = 0; i < deviate_.size(); ++i) {
        double x = deviate_[i];
        x += -theta * x * dt + sigma * std::sqrt(dt) * rng_.normal();
        if (rng_.chance(0.00006)) {
            x += 0.0025 * rng_.normal();
        }
        deviate_[i] = x;
    }
    now_ms_ += STEP_MS;
}

TopOfBook Market::top(int inst, double mid) const
{
    const InstrumentDef& def = catalog_.instrument(inst);
    const double tick = std::pow(10.0, catalog_.asset_of(inst).tick_exp);
    TopOfBook book;
    book.bid = std::floor(mid * (1.0 - def.half_spread) / tick) * tick;
    book.ask = std::ceil(mid * (1.0 + def.half_spread) / tick) * tick;
    if (book.ask <= book.bid) {
        book.ask = book.bid + tick;
    }
    return book;
}

// Walks the levels from the best price. With 40000 of depth and a mid of 100 the levels hold 400,
// 500, 600 and so on, so buying 650 takes 400 at the ask and 250 one gap higher. A size of zero or
// less returns the best price, which avoids dividing by zero.
double Market::fill_price(int inst, double mid, double size, bool buy) const
{
    const AssetDef& asset = catalog_.asset_of(inst);
    const double tick = std::pow(10.0, asset.tick_exp);
    const TopOfBook book = top(inst, mid);
    const double gap = std::max(tick, std::round(mid * 0.00003 / tick) * tick);
    const double level_size = asset.depth_usd / mid;
    double left = std::max(size, 0.0);
    if (left <= 0) {
        return buy ? book.ask : book.bid;
    }
    double cost = 0;
    double taken = 0;
    for (int k = 0; left > 0; ++k) {
        const double price = buy ? book.ask + gap * k : book.bid - gap * k;
        const double here = std::min(left, level_size * (1.0 + 0.25 * k));
        cost += here * price;
        taken += here;
        left -= here;
        if (k > 200) {
            break;
        }
    }
    // Divides by what was taken, not by the size asked, because the level limit can end the walk
    // early.
    return cost / taken;
}

double Market::funding_rate(int inst, std::int64_t t_ms) const
{
    const InstrumentDef& def = catalog_.instrument(inst);
    if (!def.perp()) {
        return 0;
    }
    static const double periods[] = {3 * DAY_MS, 7 * 3600e3};
    static const double amplitudes[] = {0.00015, 0.00005};
    return def.funding_base + waves(hash_of(seed_, 0xf0, std::uint64_t(inst)), t_ms, periods, amplitudes, 2);
}

// The result is strictly later than t_ms: with 8-hour funding, a call at exactly 08:00 UTC returns
// 16:00.
std::int64_t Market::next_funding_ms(int inst, std::int64_t t_ms) const
{
    const InstrumentDef& def = catalog_.instrument(inst);
    const std::int64_t interval = std::int64_t(std::max(def.funding_h, 1)) * 3600 * 1000;
    return (t_ms / interval + 1) * interval;
}

}  // namespace qv::standin
