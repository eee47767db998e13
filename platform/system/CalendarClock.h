#pragma once
// The local calendar date and time, and local dates turned into calendar seconds.

#include <cstdint>

namespace platform::system {

struct CalendarTime {
    int year = 1970;
    int month = 1;      // 1..12
    int dayOfWeek = 4;  // 0 = Sunday
    int day = 1;        // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The present local date and time, to the millisecond.
CalendarTime LocalCalendarTime();

// The local date and time of a count of seconds since 1970-01-01 UTC (milliseconds 0).
CalendarTime LocalCalendarTimeAt(int64_t seconds);

// Seconds since 1970-01-01 UTC, now.
int64_t CalendarSecondsNow();

// Seconds since 1970-01-01 UTC of a local date and time given without daylight saving time (the C
// library's mktime with tm_isdst 0); -1 when it cannot be represented.
int64_t LocalCalendarSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace platform::system
