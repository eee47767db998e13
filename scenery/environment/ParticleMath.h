#pragma once
// Small helpers both particle systems share: uniform draws from the C runtime's generator, a
// normalisation that leaves a zero vector at zero, and the split of elapsed time into fixed steps.

#include "platform/d3dx9/D3DX9Math.h"
#include "platform/system/CrtRand.h"

#include <cmath>

namespace particles {

inline constexpr float kEpsilon = 1.1920929e-7f;      // 2^-23
inline constexpr float kRandToAngle = 1.9175345e-4f;  // 2 pi / 32767: a rand() result as an angle

// u in [0, 1] from one rand() draw.
inline float UnitRandom()
{
    return static_cast<float>(platform::system::CrtRand()) / static_cast<float>(platform::system::kCrtRandMax);
}
// a + u (b - a) from one draw.
inline float Range(float a, float b) { return a + UnitRandom() * (b - a); }

// A unit vector, or (0, 0, 0) for a vector without length (a particle at rest has no direction).
inline D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? D3DXVECTOR3(v.x / length, v.y / length, v.z / length) : D3DXVECTOR3(0, 0, 0);
}

inline float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Adds dt to the carried remainder and returns how many whole steps it holds; the rest stays in
// remainder. The count is rounded rather than truncated: the difference is a whole number of steps
// by construction, and truncating 0.99999994 steps would lose one. A step of 0 or less runs nothing.
inline int TakeFixedSteps(float& remainder, float dt, float step)
{
    if (!(step > 0.0f))
        return 0;
    const float x = dt + remainder;
    if (!(x > 0.0f)) {
        // Time that ran backwards (a timer set back) is dropped, not owed.
        remainder = 0.0f;
        return 0;
    }
    remainder = std::fmod(x, step);
    return static_cast<int>(std::lround((x - remainder) / step));
}

// Particles due in a step of h seconds. Nothing while both appear times are 0. The accumulator
// gathers steps until they exceed the pending interval; then intervals drawn from [from, to] are
// summed until they cover it, one particle each, and the accumulator starts again. The count is
// bounded, so a tiny interval cannot spin here.
inline int CountAppearances(float& accumulator, float& interval, float h, float from, float to, int bound)
{
    if (from < kEpsilon && to < kEpsilon)
        return 0;
    const float c = accumulator + h;
    if (c <= interval) {
        accumulator = c;
        return 0;
    }
    int count = 0;
    float a = accumulator;
    do {
        a += interval;
        ++count;
        interval = Range(from, to);
    } while (a < c && count < bound);
    accumulator = 0.0f;
    return count;
}

// Opacity of a particle of this age: rising over the start time, falling over the end time
// before its lifetime, times the peak.
inline float FadeAlpha(float age, float lifetime, float startTime, float endTime, float peak)
{
    float alpha = 1.0f;
    if (age < startTime)
        alpha = age / startTime;
    else if (age > lifetime - endTime)
        alpha = (lifetime - age) / endTime;
    return alpha * peak;
}

}  // namespace particles
