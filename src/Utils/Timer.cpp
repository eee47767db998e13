// Real clocks, local timers, the global timer and the testing mode's fixed date.

#include "Utils/Timer.h"

#include "platform/system/CalendarClock.h"
#include "platform/system/SystemInfo.h"

namespace {

// Read on every clock call and by GetGlobalTimer. CQueryPerformanceTimer also fixes its frequency
// from it at construction, so a timer built before the mode changes keeps counting in the old
// units.
int g_TimerMode = 0;

// In testing mode the real clocks read scene time in whole milliseconds.
int64_t TestingMilliseconds()
{
    // Scene seconds times 1000, truncated toward zero: 1.2345 s reads as 1234.
    return static_cast<int64_t>(GetGlobalTimer()->GetTime() * 1000.0);
}

uint32_t MultimediaTicks()
{
    if (g_TimerMode == 1)
        return static_cast<uint32_t>(TestingMilliseconds());
    // Counter ticks per millisecond: a 10 MHz counter gives 10,000, so a count of 25,000,000 reads
    // as 2,500 ms. The cast to uint32_t wraps after 2^32 ms, and the signed difference in GetTime
    // absorbs that wrap.
    const int64_t perMillisecond = platform::system::PerformanceFrequency() / 1000;
    return static_cast<uint32_t>(platform::system::PerformanceCounter() / perMillisecond);
}

int64_t PerformanceCount()
{
    if (g_TimerMode == 1)
        return TestingMilliseconds();
    return platform::system::PerformanceCounter();
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, so January and February belong to the previous year and a leap
    // day is the last day of its year. Era is floor division by 400, even for negative years.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Worked through for 1970-01-01: year becomes 1969, era 4, yearOfEra 369, dayOfYear 306 and
    // dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int& year, unsigned& month, unsigned& day)
{
    // The inverse of DaysFromCivil. Day 0 gives era 4, dayOfEra 135080, yearOfEra 369, dayOfYear
    // 306 and mp 10, so day 1, month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2));
}

// 100-nanosecond units between 1601-01-01 and 1970-01-01, as a FILETIME counts.
constexpr uint64_t kFileTimeTo1970 = 116444736000000000ull;

uint64_t ToFileTime(const SystemTime& time)
{
    const int64_t days = DaysFromCivil(time.wYear, time.wMonth, time.wDay);
    // No time zone is applied: the fields are taken as they stand and counted from 1970 like UTC.
    const int64_t seconds = days * 86400 + time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
    return kFileTimeTo1970 + static_cast<uint64_t>(seconds) * 10000000u + time.wMilliseconds * 10000u;
}

SystemTime FromFileTime(uint64_t fileTime)
{
    const uint64_t units = fileTime - kFileTimeTo1970;
    const int64_t seconds = static_cast<int64_t>(units / 10000000u);
    const int64_t days = seconds / 86400;
    const int64_t secondOfDay = seconds % 86400;
    SystemTime out;
    int year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    out.wYear = static_cast<uint16_t>(year);
    out.wMonth = static_cast<uint16_t>(month);
    out.wDay = static_cast<uint16_t>(day);
    // With Sunday as 0, day 0 gives 11 % 7 = 4. Adding 11 before the second modulo keeps a
    // negative remainder, down to -6, from going below zero.
    out.wDayOfWeek = static_cast<uint16_t>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
    out.wHour = static_cast<uint16_t>(secondOfDay / 3600);
    out.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    out.wSecond = static_cast<uint16_t>(secondOfDay % 60);
    out.wMilliseconds = static_cast<uint16_t>(units % 10000000u / 10000u);
    return out;
}

const SystemTime kTestingDate = {2022, 8, 1, 1, 1, 35, 25, 0};

}  // namespace

void SetTimerMode(int mode)
{
    g_TimerMode = mode;
}

int GetTimerMode()
{
    return g_TimerMode;
}

// ---- Real clocks ----------------------------------------------------------------------------------

CMultimediaTimer::CMultimediaTimer() : m_BaseTick(MultimediaTicks()) {}

double CMultimediaTimer::GetTime()
{
    // Unsigned subtraction then a signed cast: base 0xFFFFFF00 and now 0x00000100 give 512 ms
    // across the wrap, correct while the gap stays under 2^31 ms.
    const int32_t ticks = static_cast<int32_t>(MultimediaTicks() - m_BaseTick);
    return ticks * 0.001 * m_Speed + m_Offset;
}

void CMultimediaTimer::SetTime(float time)
{
    m_BaseTick = MultimediaTicks();
    m_Offset = time;
}

void CMultimediaTimer::SetSpeed(float speed)
{
    m_Speed = speed;
    // Kept in double: rounding the running time to float here would lose precision on long runs.
    const double now = GetTime();
    // Rebasing folds the time just read into m_Offset, so later reads scale only the ticks counted
    // from here.
    m_BaseTick = MultimediaTicks();
    m_Offset = now;
}

// In testing mode PerformanceCount returns milliseconds, so a frequency of 1000 makes one count
// one millisecond.
CQueryPerformanceTimer::CQueryPerformanceTimer()
    : m_BaseCount(PerformanceCount()),
      m_Frequency(g_TimerMode == 1 ? 1000 : platform::system::PerformanceFrequency()),
      m_SecondsPerCount(1.0 / static_cast<double>(m_Frequency))
{
}

double CQueryPerformanceTimer::GetTime()
{
    return static_cast<double>(PerformanceCount() - m_BaseCount) * m_SecondsPerCount + m_Offset;
}

void CQueryPerformanceTimer::SetTime(float time)
{
    m_Offset = time;
    m_BaseCount = PerformanceCount();
}

// ---- Local timers ---------------------------------------------------------------------------------

CLocalTimer::CLocalTimer() : CLocalTimer(GetGlobalTimer()) {}

// m_LastGlobal starts at the global time of construction, so the local timer counts only global
// time that passes after it is made.
CLocalTimer::CLocalTimer(CTimer* global) : m_LastGlobal(global->GetTime()), m_pGlobal(global) {}

double CLocalTimer::GetTime()
{
    const double global = m_pGlobal->GetTime();
    // Advances by the global change since the last read: a global move from 10.0 to 10.5 at speed
    // 2 adds 1.0.
    m_Time += (global - m_LastGlobal) * m_Speed;
    m_LastGlobal = global;
    return m_Time;
}

void CLocalTimer::SetTime(float time)
{
    m_Time = time;
    // Resyncing m_LastGlobal keeps global time that passed before this call out of the next read.
    m_LastGlobal = m_pGlobal->GetTime();
}

void CLocalTimer::SetSpeed(float speed)
{
    // Reading first banks the interval so far at the old speed; only time after this call runs at
    // the new one.
    GetTime();
    m_Speed = speed;
}

double CAdjustableLocalTimer::GetTime()
{
    const double global = static_cast<float>(m_pGlobal->GetTime());
    m_Time += (global - m_LastGlobal) * m_Speed;
    m_LastGlobal = global;
    return m_Time;
}

float CLocalTimer::GetElapsedTime()
{
    return m_pGlobal->GetElapsedTime() * m_Speed;
}

float CLocalTimer::GetAverageElapsedTime()
{
    return m_pGlobal->GetAverageElapsedTime() * m_Speed;
}

// ---- Global timer and dates -------------------------------------------------------------------------

CTimer* GetGlobalTimer()
{
    if (g_TimerMode == 1) {
        // Each mode has its own static, built the first time GetGlobalTimer runs in that mode.
        static CGlobalDebugTimer debugTimer;
        return &debugTimer;
    }
    // The monotonic clock is always there, so the multimedia fallback is never needed here.
    static CGlobalRealTimer<CQueryPerformanceTimer> realTimer;
    return &realTimer;
}

void TimerGetLocalTime(SystemTime* out)
{
    if (g_TimerMode != 1) {
        const platform::system::CalendarTime now = platform::system::LocalCalendarTime();
        *out = {static_cast<uint16_t>(now.year),   static_cast<uint16_t>(now.month),
                static_cast<uint16_t>(now.dayOfWeek), static_cast<uint16_t>(now.day),
                static_cast<uint16_t>(now.hour),   static_cast<uint16_t>(now.minute),
                static_cast<uint16_t>(now.second), static_cast<uint16_t>(now.millisecond)};
        return;
    }
    // Scene time in 100 ns units is added to the fixed date: 1.5 s adds 15,000,000 units and reads
    // as 01:35:26.500.
    const double sum = static_cast<double>(ToFileTime(kTestingDate)) + GetGlobalTimer()->GetTime() * 10000000.0;
    *out = FromFileTime(static_cast<uint64_t>(sum));
}

int64_t TimerGetTime()
{
    if (g_TimerMode != 1)
        return platform::system::CalendarSecondsNow();
    const int64_t calendar = platform::system::LocalCalendarSeconds(2022, 8, 1, 1, 35, 25);
    const int64_t milliseconds = static_cast<int32_t>(GetGlobalTimer()->GetTime() * 1000.0);
    // Scaling to 100 ns units and back leaves the calendar seconds plus the truncated whole scene
    // seconds: 2700 ms adds 2.
    return (calendar * 10000000 + milliseconds * 10000) / 10000000;
}
