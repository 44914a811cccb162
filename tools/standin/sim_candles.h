#pragma once

// Spread candles: one-minute candles built from the live samples, candles of longer timeframes
// made of them, and the bands drawn around their closes.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace qv::standin {

struct Candle {
    std::int64_t minute = 0;  // start, in whole minutes since the epoch
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    std::int64_t samples = 0;

    void add(double value);
};

// The one-minute candles of one series; the oldest are dropped beyond `keep`.
class CandleSeries {
public:
    explicit CandleSeries(std::size_t keep = 1440) : keep_(keep) {}

    void add(std::int64_t ts_ms, double value);
    const std::deque<Candle>& closed() const { return closed_; }
    const std::optional<Candle>& current() const { return current_; }
    // The first minute this series measured; none before the first sample.
    std::optional<std::int64_t> first_minute() const;

private:
    std::size_t keep_;
    std::deque<Candle> closed_;
    std::optional<Candle> current_;
};

// Candles of `tf` minutes, each starting at a minute divisible by `tf`, from one-minute candles
// in time order. Minutes without samples add nothing.
std::vector<Candle> aggregate(const std::vector<Candle>& minutes, int tf);

struct Band {
    double basis = 0;
    std::vector<double> upper;  // one per multiplier
    std::vector<double> lower;
};

// The band of the last `period` closes ending at `end` (exclusive): their mean, and the mean
// plus and minus each multiplier times their standard deviation. None with fewer than two.
std::optional<Band> band_at(const std::vector<double>& closes, std::size_t end, int period,
                            const std::vector<int>& mults);

}  // namespace qv::standin
