#pragma once
// rand() and srand() of the C runtime the system was designed on: a 15-bit linear congruential
// generator (RAND_MAX 32767), one state per thread, starting from seed 1. The C library's own rand()
// has another range and sequence and is never used in its place.

namespace platform::system {

inline constexpr int kRandMax = 32767;

int Rand();
void SRand(unsigned seed);

}  // namespace platform::system
