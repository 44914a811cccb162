#pragma once

// The stand-in's randomness: one seeded generator per stream of events, and hashes of a seed and
// some coordinates for values that must be the same whenever they are asked for (history).
// Nothing here depends on the standard library's distributions, whose output differs between
// library versions, so a seed gives the same market everywhere.

#include <QUuid>

#include <cmath>
#include <cstdint>

namespace qv::standin {

inline std::uint64_t mix64(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A hash of a seed and up to three coordinates.
inline std::uint64_t hash_of(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0)
{
    return mix64(mix64(mix64(seed ^ mix64(a)) ^ b) ^ c);
}

// A uniform value in [0, 1) from a hash.
inline double unit_of(std::uint64_t h)
{
    return double(h >> 11) * (1.0 / 9007199254740992.0);
}

// A standard normal value from two hashes (Box-Muller).
inline double normal_of(std::uint64_t h1, std::uint64_t h2)
{
    const double u1 = std::max(unit_of(h1), 1e-300);
    const double u2 = unit_of(h2);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

class Rng {
public:
    explicit Rng(std::uint64_t seed = 1) : state_(seed) {}

    std::uint64_t next() { return mix64(state_++); }
    double uniform() { return unit_of(next()); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // An integer in [lo, hi].
    std::int64_t between(std::int64_t lo, std::int64_t hi)
    {
        return lo + std::int64_t(next() % std::uint64_t(hi - lo + 1));
    }
    bool chance(double p) { return uniform() < p; }
    double normal()
    {
        const auto a = next();
        return normal_of(a, next());
    }
    // A random (version 4) id drawn from this generator.
    QUuid uuid()
    {
        const std::uint64_t hi = next();
        const std::uint64_t lo = next();
        quint8 b[8];
        for (int i = 0; i < 8; ++i) {
            b[i] = quint8(lo >> (56 - 8 * i));
        }
        b[0] = quint8((b[0] & 0x3f) | 0x80);                     // the variant
        const auto w2 = ushort((ushort(hi) & 0x0fff) | 0x4000);  // version 4
        return QUuid(uint(hi >> 32), ushort(hi >> 16), w2, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    }

private:
    std::uint64_t state_;
};

}  // namespace qv::standin
