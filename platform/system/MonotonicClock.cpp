/*
 * Reads CLOCK_MONOTONIC and folds its seconds and nanoseconds into one 64-bit nanosecond count.
 */
#include "platform/system/MonotonicClock.h"

#include <time.h>

namespace platform::system {

uint64_t MonotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace platform::system
