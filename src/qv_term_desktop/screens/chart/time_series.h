#pragma once

// Records of one chart kept in time order, at most one per instant. A sorted list rather than a
// tree: a whole history arrives in time order and is adopted as it stands, walked in order
// without chasing nodes, looked up by binary search and freed in one block.

#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace qv::screens::chart {

// An instant as milliseconds since the epoch (UTC): the key of a bar.
using Ts = qint64;

template <class T>
class TimeSeries {
public:
    // Replaces the content with `values` in any order; of records at the same instant the last
    // one given is kept. `key_of` tells a record's instant.
    template <class KeyOf>
    void assign(QList<T>&& values, KeyOf key_of)
    {
        std::vector<Ts> keys;
        keys.reserve(std::size_t(values.size()));
        for (const T& value : std::as_const(values)) {
            keys.push_back(key_of(value));
        }
        if (std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<Ts>()) == keys.end()) {
            keys_ = std::move(keys);
            values_ = std::move(values);
            return;
        }
        // Out of order or repeated: sorted stably, so the last of a run of equal instants is the
        // one given last.
        std::vector<std::size_t> order(keys.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        keys_.clear();
        values_.clear();
        keys_.reserve(keys.size());
        values_.reserve(values.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i + 1 < order.size() && keys[order[i + 1]] == keys[order[i]]) {
                continue;
            }
            keys_.push_back(keys[order[i]]);
            values_.push_back(std::move(values[qsizetype(order[i])]));
        }
    }

    // Sets the record at an instant; its position and whether the instant is new.
    std::pair<std::size_t, bool> insert_or_assign(Ts ts, T value)
    {
        const auto at = std::lower_bound(keys_.begin(), keys_.end(), ts);
        const auto position = std::size_t(at - keys_.begin());
        if (at != keys_.end() && *at == ts) {
            values_[qsizetype(position)] = std::move(value);
            return {position, false};
        }
        keys_.insert(at, ts);
        values_.insert(qsizetype(position), std::move(value));
        return {position, true};
    }

    void clear()
    {
        keys_.clear();
        values_.clear();
    }

    // The position of an instant, if it has a record.
    std::optional<std::size_t> position(Ts ts) const
    {
        const auto at = std::lower_bound(keys_.begin(), keys_.end(), ts);
        if (at == keys_.end() || *at != ts) {
            return std::nullopt;
        }
        return std::size_t(at - keys_.begin());
    }
    bool contains(Ts ts) const { return position(ts).has_value(); }
    const T* find(Ts ts) const
    {
        const auto at = position(ts);
        return at ? &values_[qsizetype(*at)] : nullptr;
    }

    // The instants in ascending order, one per record.
    const std::vector<Ts>& keys() const { return keys_; }
    // The records in the order of keys().
    const QList<T>& values() const { return values_; }
    const T& operator[](std::size_t position) const { return values_[qsizetype(position)]; }
    const T& back() const { return values_.back(); }
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }

    // Changes every record in place; the instants must stay as they are.
    template <class F>
    void transform(F f)
    {
        for (T& value : values_) {
            value = f(value);
        }
    }

private:
    std::vector<Ts> keys_;
    QList<T> values_;
};

}  // namespace qv::screens::chart
