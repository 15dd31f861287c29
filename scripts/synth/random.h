// Random: the one generator behind every noise sample and starting phase in
// the data files, so that they come out the same on every machine and run.
//   Random random{seed}; uint64_t bits = random.next();
#pragma once
#include <cstdint>

// splitmix64: small, fast, and fully defined by its 64-bit state.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return double(next() >> 11) / double(1ull << 53); }
    // Uniform in [-1, 1).
    double signedUnit() { return 2.0 * unit() - 1.0; }
};
