/*
 * Checks the locale and counter queries of the system-information layer: which environment
 * variable decides the locale of a category, whether the time format uses a 24-hour clock, and
 * that the performance and time-stamp counters move forward.
 */
#include "platform/system/SystemInfo.h"
#include "support/ScopedTestDirs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>

using namespace platform::system;
using testing_support::ScopedEnv;

namespace {

TEST(SystemInfo, LocaleNamesFollowTheEnvironmentsPrecedence)
{
    // LC_ALL is cleared first because, when set, it decides every category. LC_TIME then wins for
    // Time, while Measurement, left unset, falls back to LANG.
    ScopedEnv all("LC_ALL", std::nullopt);
    ScopedEnv time("LC_TIME", std::string("de_DE.UTF-8"));
    ScopedEnv measurement("LC_MEASUREMENT", std::nullopt);
    ScopedEnv lang("LANG", std::string("en_US.UTF-8"));
    EXPECT_EQ(UserLocaleName(LocaleCategory::Time), "de_DE.UTF-8");
    EXPECT_EQ(UserLocaleName(LocaleCategory::Measurement), "en_US.UTF-8");
    ScopedEnv allSet("LC_ALL", std::string("C"));
    EXPECT_EQ(UserLocaleName(LocaleCategory::Time), "C");
    EXPECT_TRUE(LocaleUses24HourClock());  // the C locale writes %H:%M:%S
}

TEST(SystemInfo, TwelveHourLocale)
{
    // Probing with newlocale lets the test skip, rather than fail, on a system where this locale
    // is absent.
    locale_t us = ::newlocale(LC_TIME_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    if (!us)
        GTEST_SKIP() << "en_US.UTF-8 is not installed";
    ::freelocale(us);
    ScopedEnv all("LC_ALL", std::string("en_US.UTF-8"));
    EXPECT_FALSE(LocaleUses24HourClock());
}

TEST(SystemInfo, CountersMove)
{
    const std::int64_t start = PerformanceCounter();
    const std::uint64_t cycles = ReadTimeStampCounter();
    // Spins for frequency / 1000 counter ticks, about a millisecond: at 10,000,000 ticks per
    // second that is 10,000 ticks.
    while (PerformanceCounter() - start < PerformanceFrequency() / 1000) {
    }
    EXPECT_GT(ReadTimeStampCounter(), cycles);
}

}  // namespace
