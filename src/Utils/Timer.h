#pragma once
// Scene time and real clocks, in seconds. One process-wide global timer holds scene time; the shell
// advances it once per frame; every animated element reads it through a local timer of its own.
// In testing mode (timer mode 1) the global timer advances a fixed step per frame and both real
// clocks and the date functions follow it, so runs are repeatable.
//
// Scene time is never rounded to single precision: a renderer left running for days (wallpaper
// mode) keeps smooth millisecond steps.

#include <cstdint>

class CTimer {
public:
    virtual ~CTimer() = default;
    virtual void SetSpeed(float speed) {}
    virtual float GetSpeed() { return 0.0f; }
    virtual void Update() {}
    virtual double GetTime() = 0;
    virtual void SetTime(float time) {}
    virtual float GetElapsedTime() { return 0.0f; }
    virtual float GetAverageElapsedTime() { return 0.0f; }
    virtual void SetElapsedTime(float elapsed) {}
    virtual void Pause() {}
    virtual void Resume() {}
};

// 0: real time; 1: testing mode. Set before the first GetGlobalTimer.
void SetTimerMode(int mode);
int GetTimerMode();

// The multimedia clock: milliseconds, wrapping after 2^32, read as a signed difference to its base.
class CMultimediaTimer : public CTimer {
public:
    CMultimediaTimer();
    double GetTime() override;
    void SetTime(float time) override;
    void SetSpeed(float speed) override;

private:
    uint32_t m_BaseTick = 0;
    double m_Offset = 0.0;
    float m_Speed = 1.0f;
};

// The high-resolution counter.
class CQueryPerformanceTimer : public CTimer {
public:
    CQueryPerformanceTimer();
    double GetTime() override;
    void SetTime(float time) override;

private:
    int64_t m_BaseCount = 0;
    int64_t m_Frequency = 1;
    double m_SecondsPerCount = 1.0;
    double m_Offset = 0.0;
};

// The global scene timer over a real clock T (anything with GetTime() -> double seconds).
template <class T>
class CGlobalRealTimer : public CTimer {
public:
    CGlobalRealTimer() { m_LastClock = m_Clock.GetTime(); }

    void Update() override
    {
        if (m_bPaused)
            return;
        const double clock = m_Clock.GetTime();
        ++m_UpdateCount;
        m_Elapsed = (clock - m_LastClock) * m_Speed;
        m_LastClock = clock;
        m_Time += m_Elapsed;
    }
    double GetTime() override { return m_Time; }
    float GetElapsedTime() override { return static_cast<float>(m_Elapsed); }
    float GetSpeed() override { return static_cast<float>(m_Speed); }
    void SetSpeed(float speed) override { m_Speed = speed; }
    void SetTime(float time) override
    {
        m_Elapsed = 0.0;
        m_Time = time;
        m_AverageBase = time;
        m_LastClock = m_Clock.GetTime();
        m_UpdateCount = 0;
        m_PauseStart = 0.0;
    }
    float GetAverageElapsedTime() override
    {
        return m_UpdateCount == 0 ? 0.0f : static_cast<float>((m_Time - m_AverageBase) / m_UpdateCount);
    }
    void SetElapsedTime(float elapsed) override { m_Elapsed = elapsed; }
    void Pause() override
    {
        m_bPaused = true;
        m_Elapsed = 0.0;
        m_PauseStart = m_Clock.GetTime();
    }
    // The average keeps its base: it stays the mean frame time since the last SetTime.
    void Resume() override
    {
        m_bPaused = false;
        m_LastClock = m_Clock.GetTime();
    }

private:
    double m_Speed = 1.0;
    double m_Time = 0.0;
    double m_LastClock = 0.0;
    double m_Elapsed = 0.0;
    T m_Clock;
    double m_PauseStart = 0.0;
    bool m_bPaused = false;
    uint32_t m_UpdateCount = 0;
    double m_AverageBase = 0.0;
};

// Testing mode's global timer: a fixed step per Update (its "speed").
class CGlobalDebugTimer : public CTimer {
public:
    void Update() override { m_Time += m_Step; }
    double GetTime() override { return m_Time; }
    void SetTime(float time) override { m_Time = time; }
    void SetSpeed(float speed) override { m_Step = speed; }
    float GetElapsedTime() override { return static_cast<float>(m_Step); }

private:
    double m_Step = 0.01f;  // the single-precision 0.01, as the testing runs have always stepped
    double m_Time = 0.0;
};

// Follows the global timer at its own speed; advances when read.
class CLocalTimer : public CTimer {
public:
    CLocalTimer();
    explicit CLocalTimer(CTimer* global);
    double GetTime() override;
    void SetTime(float time) override;
    void SetSpeed(float speed) override;
    float GetSpeed() override { return m_Speed; }
    float GetElapsedTime() override;
    float GetAverageElapsedTime() override;

protected:
    float m_Speed = 1.0f;
    double m_Time = 0.0;
    double m_LastGlobal = 0.0;
    CTimer* m_pGlobal = nullptr;
};

// The debug overlay's local timer: a new speed applies to the whole interval since the last read,
// and the global time is taken at single precision, so late in a long run it advances in coarse
// steps (1/128 s after 65,536 s) and a read between two steps adds nothing.
class CAdjustableLocalTimer : public CLocalTimer {
public:
    using CLocalTimer::CLocalTimer;
    double GetTime() override;
    void SetSpeed(float speed) override { m_Speed = speed; }
    float GetAverageElapsedTime() override { return 0.0f; }
};

// The process-wide scene timer of the present mode, created on first use; lives as long as the
// process (owners never delete it).
CTimer* GetGlobalTimer();

// Calendar date and time in the field order of the Windows SYSTEMTIME.
struct SystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// Local date and time for the scene and the log; in testing mode 2022-08-01 01:35:25 plus scene time.
void TimerGetLocalTime(SystemTime* out);
// Seconds since 1970; in testing mode the same fixed date (as local time) plus whole seconds of scene time.
int64_t TimerGetTime();
