/*
 * Reports facts about the machine and the user, drawn from the processor counter, the monotonic
 * clock, the locale environment variables and the effective user id. LocaleUses24HourClock builds
 * on UserLocaleName and loads that locale only to read its time format.
 */
#include "platform/system/SystemInfo.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <string_view>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace platform::system {

std::uint64_t ReadTimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    // Returns the raw counter of the executing core; on other processors the function returns 0.
    return __rdtsc();
#else
    return 0;
#endif
}

std::int64_t PerformanceCounter()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The result is in nanoseconds, matching the frequency of 1000000000 per second.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t PerformanceFrequency() { return 1000000000; }

std::string UserLocaleName(LocaleCategory category)
{
    const char* own = category == LocaleCategory::Time          ? "LC_TIME"
                      : category == LocaleCategory::Measurement ? "LC_MEASUREMENT"
                                                                : "LC_MESSAGES";
    const char* variables[] = {"LC_ALL", own, "LANG"};
    // The first non-empty variable wins; an empty one counts as unset.
    for (const char* variable : variables) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

bool LocaleUses24HourClock()
{
    const std::string name = UserLocaleName(LocaleCategory::Time);
    locale_t locale = ::newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (!locale)
        return false;
    // The format string belongs to the locale, so it is scanned before freelocale releases it.
    const std::string_view format = ::nl_langinfo_l(T_FMT, locale);
    // %H, %k, %T and %R are 24-hour forms; %I, %l and %r are 12-hour ones.
    bool uses24 = false;
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        const char conversion = format[i + 1];
        if (conversion == 'H' || conversion == 'k' || conversion == 'T' || conversion == 'R')
            uses24 = true;
        // Skips the conversion letter, so in "%%H" the H is literal text. For example, "%H:%M:%S"
        // gives true and "%r" gives false.
        ++i;
    }
    ::freelocale(locale);
    return uses24;
}

bool IsSuperUser() { return ::geteuid() == 0; }

}  // namespace platform::system
