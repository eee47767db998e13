#pragma once
// A steady clock for timers: never jumps with the wall clock, starts at an arbitrary point.

#include <cstdint>

namespace platform::system {

// Nanoseconds since an arbitrary fixed point (boot); monotonic.
uint64_t MonotonicNanoseconds();

}  // namespace platform::system
