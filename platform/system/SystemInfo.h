#pragma once
// Facts about the machine and the user: processor counters, the user's locale, the user's rights.

#include <cstdint>
#include <string>

namespace platform::system {

// The processor's time-stamp counter (0 where there is none).
std::uint64_t ReadTimeStampCounter();

// A monotonic counter and its ticks per second (nanoseconds here).
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

enum class LocaleCategory { Time, Measurement, Messages };

// The user's locale name for the category as the environment gives it (LC_ALL, then the
// category's own variable, then LANG), e.g. "en_US.UTF-8"; "C" when none is set.
std::string UserLocaleName(LocaleCategory category);

// Whether the user's time format shows hours 0-23. False when the locale cannot be loaded.
bool LocaleUses24HourClock();

// Whether the effective user is the superuser.
bool IsSuperUser();

}  // namespace platform::system
