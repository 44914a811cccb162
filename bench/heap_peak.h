#pragma once

// The peak of heap memory in use while a piece of code runs, for benchmarks. Every allocation
// of the process goes through the functions below (they replace glibc's own for the whole
// program, Qt and simdjson included); they count only while a measure runs. Include in one file
// of a benchmark program only.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace heap_peak {

inline std::atomic<bool> counting{false};
inline std::atomic<long long> in_use{0};
inline std::atomic<long long> peak{0};

inline void add(long long bytes)
{
    const long long now = in_use.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    long long seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {}
}

inline void* counted(void* p)
{
    if (p && counting.load(std::memory_order_relaxed)) {
        add(static_cast<long long>(malloc_usable_size(p)));
    }
    return p;
}

// The most heap in use above what was in use when `f` started, in bytes.
template <class F>
long long measure(F&& f)
{
    in_use = 0;
    peak = 0;
    counting = true;
    f();
    counting = false;
    return peak.load();
}

}  // namespace heap_peak

extern "C" {

void* malloc(std::size_t size) noexcept
{
    return heap_peak::counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    return heap_peak::counted(__libc_calloc(count, size));
}

void free(void* p) noexcept
{
    if (p && heap_peak::counting.load(std::memory_order_relaxed)) {
        heap_peak::add(-static_cast<long long>(malloc_usable_size(p)));
    }
    __libc_free(p);
}

void* realloc(void* p, std::size_t size) noexcept
{
    const bool on = heap_peak::counting.load(std::memory_order_relaxed);
    const long long before = (on && p) ? static_cast<long long>(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, size);
    if (on && (q || size == 0)) {
        heap_peak::add((q ? static_cast<long long>(malloc_usable_size(q)) : 0) - before);
    }
    return q;
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    return heap_peak::counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    return heap_peak::counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    void* p = heap_peak::counted(__libc_memalign(alignment, size));
    if (!p) {
        return 12;  // ENOMEM
    }
    *out = p;
    return 0;
}

}  // extern "C"
