#pragma once
// rand()/srand() with the Microsoft C runtime's behaviour: 15-bit results (RAND_MAX 32767) from its
// linear congruential recurrence, one state per thread, seed 1 until seeded. Engine code calls
// these, never the C library's rand(), so a seed gives the same sequence on every machine and
// every C library (the testing mode's pictures depend on it).

#include <cstdint>

namespace platform::system {

inline constexpr int kCrtRandMax = 32767;

// state = state * 214013 + 2531011; the result is bits 16..30 of the new state.
int CrtRand();

// Seeds the calling thread's generator.
void CrtSrand(std::uint32_t seed);

// The calling thread's generator state: CrtSrand with it puts the sequence back where it was.
std::uint32_t CrtRandState();

}  // namespace platform::system
