#pragma once
// A small seeded generator with its own arithmetic, so the city is the same on every library and
// machine (the standard distributions are not specified bit for bit).

#include <cstdint>

namespace CityGen {

class Random {
public:
    explicit Random(uint64_t seed) : m_State(seed) {}

    uint64_t Next()
    {
        uint64_t z = (m_State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, 1).
    float Unit() { return float(Next() >> 40) / float(1ull << 24); }
    float Range(float low, float high) { return low + (high - low) * Unit(); }
    int Below(int count) { return int(Next() % uint64_t(count)); }

private:
    uint64_t m_State;
};

}  // namespace CityGen
