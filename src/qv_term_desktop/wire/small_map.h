#pragma once

// An object read as a map whose members are mostly few: up to N of them live inside the value,
// more move to one heap block. A list of many small maps (a chart reply's 200,000 band maps) then
// costs no allocation per map, and the maps stand next to the records that hold them.
//
// It holds no pointer into itself, so a record holding one may be moved as bytes (QList
// relocates such records when it grows); K and T must allow that too, as integers and Decimal do.
// Members keep the order they were added in; the interface is the part of std::vector's the
// readers and their users need.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace qv::wire {

template <class K, class T, std::size_t N>
class SmallMap {
    static_assert(N > 0 && N < (std::size_t{1} << 31));
    static_assert(std::is_nothrow_move_constructible_v<std::pair<K, T>>);

public:
    using value_type = std::pair<K, T>;
    using size_type = std::size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    SmallMap() noexcept {}
    SmallMap(std::initializer_list<value_type> items)
    {
        reserve(items.size());
        for (const value_type& item : items) {
            emplace_back(item);
        }
    }
    SmallMap(const SmallMap& other)
    {
        reserve(other.size());
        for (const value_type& item : other) {
            emplace_back(item);
        }
    }
    SmallMap(SmallMap&& other) noexcept { take(other); }
    SmallMap& operator=(const SmallMap& other)
    {
        if (this != &other) {
            SmallMap copy(other);
            release();
            take(copy);
        }
        return *this;
    }
    SmallMap& operator=(SmallMap&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    SmallMap& operator=(std::initializer_list<value_type> items) { return *this = SmallMap(items); }
    ~SmallMap() { release(); }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_type capacity() const noexcept { return capacity_; }
    // Whether the members live in the value itself.
    bool is_inline() const noexcept { return capacity_ == N; }

    value_type* data() noexcept { return is_inline() ? inline_items() : heap_; }
    const value_type* data() const noexcept { return is_inline() ? inline_items() : heap_; }
    value_type& operator[](size_type i) noexcept { return data()[i]; }
    const value_type& operator[](size_type i) const noexcept { return data()[i]; }
    value_type& front() noexcept { return data()[0]; }
    const value_type& front() const noexcept { return data()[0]; }
    value_type& back() noexcept { return data()[size_ - 1]; }
    const value_type& back() const noexcept { return data()[size_ - 1]; }

    void reserve(size_type wanted)
    {
        if (wanted > capacity_) {
            grow(wanted);
        }
    }
    template <class... A>
    value_type& emplace_back(A&&... args)
    {
        if (size_ == capacity_) {
            grow(std::size_t{capacity_} * 2);
        }
        value_type* at = ::new (static_cast<void*>(data() + size_)) value_type(std::forward<A>(args)...);
        ++size_;
        return *at;
    }
    void push_back(const value_type& item) { emplace_back(item); }
    void push_back(value_type&& item) { emplace_back(std::move(item)); }
    // The members from `first` on are removed; the room stays.
    void erase(const_iterator first, const_iterator last)
    {
        value_type* items = data();
        auto* to = items + (first - items);
        auto* from = items + (last - items);
        to = std::move(from, items + size_, to);
        std::destroy(to, items + size_);
        size_ = static_cast<std::uint32_t>(to - items);
    }
    void clear() noexcept
    {
        std::destroy(begin(), end());
        size_ = 0;
    }

    friend bool operator==(const SmallMap& a, const SmallMap& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    value_type* inline_items() noexcept { return std::launder(reinterpret_cast<value_type*>(storage_)); }
    const value_type* inline_items() const noexcept
    {
        return std::launder(reinterpret_cast<const value_type*>(storage_));
    }

    void grow(size_type wanted)
    {
        auto* grown = static_cast<value_type*>(::operator new(wanted * sizeof(value_type)));
        value_type* items = data();
        std::uninitialized_move(items, items + size_, grown);
        std::destroy(items, items + size_);
        if (!is_inline()) {
            ::operator delete(heap_);
        }
        heap_ = grown;
        capacity_ = static_cast<std::uint32_t>(wanted);
    }
    // Destroys the members and gives back the heap block; the value is then empty and inline.
    void release() noexcept
    {
        clear();
        if (!is_inline()) {
            ::operator delete(heap_);
            capacity_ = N;
        }
    }
    // Takes the members of `other`, which is left empty; this value must be empty and inline.
    void take(SmallMap& other) noexcept
    {
        if (other.is_inline()) {
            std::uninitialized_move(other.begin(), other.end(), inline_items());
            size_ = other.size_;
            other.clear();
        } else {
            heap_ = other.heap_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.size_ = 0;
            other.capacity_ = N;
        }
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;  // N while inline, else the heap block's
    union {
        value_type* heap_;
        alignas(value_type) unsigned char storage_[N * sizeof(value_type)];
    };
};

}  // namespace qv::wire
