/*
 * Reads the calling thread's processor time in seconds, giving 0.0 when the clock cannot be read.
 */
#include "platform/system/ThreadCpuClock.h"

#include <time.h>

namespace platform::system {

double ThreadCpuSeconds()
{
    timespec now{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace platform::system
