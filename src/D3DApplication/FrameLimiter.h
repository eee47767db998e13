#pragma once
// The frame limiter: a frame is due once a whole period has passed on its clock; the clock then
// restarts carrying the remainder, so the average rate stays at the limit without drifting.

#include <cmath>

class FrameLimiter {
public:
    // t: the clock's seconds since the limiter started (any monotonic source).
    bool IsDue(double t, float limit)
    {
        const double period = 1.0 / static_cast<double>(limit);
        const double elapsed = t - m_Base;
        if (elapsed < period)
            return false;
        m_Base = t - std::fmod(elapsed, period);
        return true;
    }
    void Reset(double t) { m_Base = t; }
    double Elapsed(double t) const { return t - m_Base; }

private:
    double m_Base = 0.0;
};
