#pragma once

// A binding's spread chart as the core service computes it: candles, bands around a basis
// line, the chart as loaded in one request and the live tick the chart stream pushes.

#include "qv_term_contracts/strategy.h"
#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qv::wire {

// An integer key written as text: optional minus sign and decimal digits, nothing else.
std::optional<std::int64_t> parse_int_key(std::string_view text) noexcept;

// Objects whose keys are integers written as decimal texts ({"2": "0.01"}); read as integers,
// a key that is not an integer text makes the object invalid. Member order is kept; a repeated
// key keeps its last value.
template <class T>
struct Codec<std::vector<std::pair<std::int64_t, T>>> {
    using Map = std::vector<std::pair<std::int64_t, T>>;
    static void read(od::value v, Map& out, unsigned flags)
    {
        if (kind_of(v) != od::json_type::object) {
            fail_kind("an object");
        }
        od::object object;
        if (const auto error = v.get_object().get(object)) {
            fail_json(error);
        }
        out.clear();
        for (auto member : object) {
            std::string_view key;
            if (const auto error = member.unescaped_key().get(key)) {
                fail_json(error);
            }
            const auto number = parse_int_key(key);
            if (!number) {
                throw ValidationError(std::string(key), "int", "should be an integer");
            }
            od::value element;
            if (const auto error = member.value().get(element)) {
                fail_json(error);
            }
            T value{};
            try {
                Codec<T>::read(element, value, flags);
            } catch (const ValidationError& e) {
                throw e.prefixed(key);
            }
            put(out, *number, std::move(value));
        }
    }
    static Json write(const Map& v)
    {
        Json out = Json::object();
        for (const auto& [key, value] : v) {
            out[std::to_string(key)] = Codec<T>::write(value);
        }
        return out;
    }
    static void print(const Map& v, std::string& out)
    {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : v) {
            if (!first) {
                out += ", ";
            }
            first = false;
            out += std::to_string(key);
            out += ": ";
            Codec<T>::print(value, out);
        }
        out += '}';
    }
    static void check(const Map& v, const Constraint& c)
    {
        check_count(c, static_cast<std::int64_t>(v.size()), true);
    }

private:
    static void put(Map& out, std::int64_t key, T&& value)
    {
        for (auto& entry : out) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        out.emplace_back(key, std::move(value));
    }
};

}  // namespace qv::wire

namespace qv::contracts {

// The chart timeframes offered, in minutes, in the order they are offered.
inline constexpr std::array<int, 5> TIMEFRAMES_MIN = {1, 3, 5, 10, 15};

// A band value by band multiplier.
using BandValues = std::vector<std::pair<std::int64_t, wire::Decimal>>;

// One spread candle; prices are spreads as fractions.
struct SpreadCandleView {
    QDateTime ts;  // identifies the candle within a chart
    wire::Decimal open;
    wire::Decimal high;
    wire::Decimal low;
    wire::Decimal close;
    std::int64_t sample_count = 0;  // 0: not measured
    bool closed = true;             // false for the candle still forming
    static const wire::Schema<SpreadCandleView>& schema();
};

// One point of the bands.
struct BandsPoint {
    QDateTime ts;  // the time of the candle it belongs to
    wire::Decimal basis;
    BandValues upper;
    BandValues lower;
    static const wire::Schema<BandsPoint>& schema();
};

// A binding's chart as loaded.
struct ChartView {
    QUuid binding_id;
    GridMode grid_mode = GridMode::manual;
    QString axis;  // the series charted
    std::int64_t tf = 1;  // timeframe in minutes
    std::optional<wire::Decimal> lot_base;
    std::optional<std::int64_t> period;  // the bands period
    QList<std::int64_t> mults;           // band multipliers drawn; keys of upper and lower
    QList<SpreadCandleView> candles;
    std::optional<SpreadCandleView> current;  // the candle still forming
    QList<BandsPoint> bands;
    QList<wire::Decimal> available_lots;
    QString long_label;
    QString short_label;
    static const wire::Schema<ChartView>& schema();
};

// One live update of a chart; it may carry a candle, a band point, both or neither.
struct ChartTick {
    QUuid binding_id;
    std::optional<SpreadCandleView> current;
    std::optional<BandsPoint> band;
    static const wire::Schema<ChartTick>& schema();
};

}  // namespace qv::contracts
