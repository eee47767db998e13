#pragma once
// The local time of day, read once per log message.

namespace platform::system {

struct TimeOfDay {
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    unsigned millisecond = 0;
};

TimeOfDay LocalTimeOfDay();

}  // namespace platform::system
