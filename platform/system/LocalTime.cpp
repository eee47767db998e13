/*
 * Reads the realtime clock once and converts it with localtime_r, so the hour, minute, second and
 * the milliseconds cut from its nanoseconds all come from one instant.
 */
#include "platform/system/LocalTime.h"

#include <ctime>
#include <sys/time.h>

namespace platform::system {

TimeOfDay LocalTimeOfDay()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    return {static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
            static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(now.tv_nsec / 1000000)};
}

}  // namespace platform::system
