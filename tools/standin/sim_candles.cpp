/*
 * Turns timed samples into one-minute candles, merges those into longer ones and computes bands
 * over closing values. CandleSeries keeps one open candle and a queue of closed ones; aggregate()
 * and band_at() keep no state and work on what they are given.
 */
#include "sim_candles.h"

#include <algorithm>
#include <cmath>

namespace qv::standin {

void Candle::add(double value)
{
    if (samples == 0) {
        open = high = low = close = value;
    } else {
        high = std::max(high, value);
        low = std::min(low, value);
        close = value;
    }
    ++samples;
}

void CandleSeries::add(std::int64_t ts_ms, double value)
{
    const std::int64_t minute = ts_ms / 60000;
    // Any change of minute closes the open candle, so samples should arrive in time order. Minutes
    // without samples leave a gap.
    if (current_ && current_->minute != minute) {
        closed_.push_back(*current_);
        current_.reset();
        while (closed_.size() > keep_) {
            closed_.pop_front();
        }
    }
    if (!current_) {
        current_ = Candle{minute};
    }
    current_->add(value);
}

std::optional<std::int64_t> CandleSeries::first_minute() const
{
    if (!closed_.empty()) {
        return closed_.front().minute;
    }
    if (current_) {
        return current_->minute;
    }
    return std::nullopt;
}

std::vector<Candle> aggregate(const std::vector<Candle>& minutes, int tf)
{
    if (tf <= 1) {
        return minutes;
    }
    std::vector<Candle> out;
    for (const Candle& c : minutes) {
        if (c.samples == 0) {
            continue;
        }
        // The double remainder rounds down for negative minutes too: with tf 5, minute 12 starts
        // at 10 and minute -3 at -5.
        const std::int64_t start = c.minute - ((c.minute % tf) + tf) % tf;
        if (out.empty() || out.back().minute != start) {
            Candle bucket = c;
            bucket.minute = start;
            out.push_back(bucket);
            continue;
        }
        Candle& bucket = out.back();
        bucket.high = std::max(bucket.high, c.high);
        bucket.low = std::min(bucket.low, c.low);
        bucket.close = c.close;
        bucket.samples += c.samples;
    }
    return out;
}

std::optional<Band> band_at(const std::vector<double>& closes, std::size_t end, int period,
                            const std::vector<int>& mults)
{
    // A period below 2 counts as 2, and near the start the window shrinks to the closes there are.
    // Closes 1 and 3 give mean 2 and deviation 1, so multiplier 2 gives 4 and 0.
    const std::size_t count = std::min<std::size_t>(end, std::size_t(std::max(period, 2)));
    if (count < 2 || end > closes.size()) {
        return std::nullopt;
    }
    double sum = 0;
    for (std::size_t i = end - count; i < end; ++i) {
        sum += closes[i];
    }
    const double mean = sum / double(count);
    double square = 0;
    for (std::size_t i = end - count; i < end; ++i) {
        square += (closes[i] - mean) * (closes[i] - mean);
    }
    const double deviation = std::sqrt(square / double(count));
    Band band;
    band.basis = mean;
    for (int m : mults) {
        band.upper.push_back(mean + m * deviation);
        band.lower.push_back(mean - m * deviation);
    }
    return band;
}

}  // namespace qv::standin
