/*
 * Converts between seconds since the epoch and local broken-down time with localtime_r and mktime,
 * undoing tm's 1900-based year and 0-based month.
 */
#include "platform/system/CalendarClock.h"

#include <ctime>
#include <time.h>

namespace platform::system {

namespace {

CalendarTime FromLocal(time_t seconds)
{
    tm local{};
    ::localtime_r(&seconds, &local);
    CalendarTime out;
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.dayOfWeek = local.tm_wday;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    return out;
}

}  // namespace

CalendarTime LocalCalendarTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    CalendarTime out = FromLocal(now.tv_sec);
    // Nanoseconds are truncated to whole milliseconds, 0 to 999.
    out.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return out;
}

CalendarTime LocalCalendarTimeAt(int64_t seconds)
{
    return FromLocal(static_cast<time_t>(seconds));
}

int64_t CalendarSecondsNow()
{
    return static_cast<int64_t>(::time(nullptr));
}

int64_t LocalCalendarSeconds(int year, int month, int day, int hour, int minute, int second)
{
    tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = hour;
    date.tm_min = minute;
    date.tm_sec = second;
    // With tm_isdst 0, mktime reads the fields as standard time. It also normalizes out-of-range
    // fields, so month 13 becomes January of the next year.
    date.tm_isdst = 0;
    return static_cast<int64_t>(::mktime(&date));
}

}  // namespace platform::system
