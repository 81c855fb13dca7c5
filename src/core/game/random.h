#pragma once
// The generator's random source: a seedable 64-bit Mersenne Twister. The draws below are
// spelled out (not std::uniform_int_distribution) so a seed gives the same maps with every
// standard library.
#include <cstdint>
#include <random>

namespace zelvar {

using Random = std::mt19937_64;

// A uniform integer in 0..n-1 (n > 0), without modulo bias.
inline std::uint64_t uniformBelow(Random& random, std::uint64_t n) {
    const std::uint64_t threshold = (std::uint64_t{0} - n) % n;  // 2^64 mod n
    for (;;) {
        const std::uint64_t x = random();
        if (x >= threshold) return x % n;
    }
}

}  // namespace zelvar
