/*
 * Memoises values by key in a list that runs from the most to the least recently used, with a hash
 * from each key to its list node. A hit or an update moves the node to the front, and an insertion
 * that passes the bound drops nodes from the back. The two containers must change together,
 * because the hash holds iterators into the list.
 */
#pragma once

// A small memo with a bound on its entries: the least recently used entry goes first.

#include <QHash>

#include <list>
#include <optional>
#include <utility>

namespace qv::design {

template <typename Key, typename Value>
class LruCache {
public:
    explicit LruCache(qsizetype bound) : bound_(bound) {}

    std::optional<Value> get(const Key& key)
    {
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        // splice relinks the node without copying it, so the iterator stored in the hash stays
        // valid.
        order_.splice(order_.begin(), order_, it.value());
        return it.value()->second;
    }

    void put(const Key& key, Value value)
    {
        auto it = index_.find(key);
        if (it != index_.end()) {
            it.value()->second = std::move(value);
            order_.splice(order_.begin(), order_, it.value());
            return;
        }
        order_.emplace_front(key, std::move(value));
        index_.insert(key, order_.begin());
        while (index_.size() > bound_) {
            // The key is read from the back node, so the hash entry has to go before pop_back
            // destroys it.
            index_.remove(order_.back().first);
            order_.pop_back();
        }
    }

    template <typename Make>
    Value get_or(const Key& key, Make&& make)
    {
        if (auto hit = get(key)) return *hit;
        Value value = make();
        put(key, value);
        return value;
    }

    void clear()
    {
        index_.clear();
        order_.clear();
    }

    qsizetype size() const { return index_.size(); }

private:
    using Entry = std::pair<Key, Value>;
    qsizetype bound_;
    std::list<Entry> order_;
    QHash<Key, typename std::list<Entry>::iterator> index_;
};

}  // namespace qv::design
