/*
 * Works out a walking unit's speed and facing for one step: the speed from how far along its path
 * it is or from a ramp toward a target speed, the turning rate from the speed, and the heading
 * moved toward a target angle without passing it. The functions keep no state; callers pass the
 * profile, distances, elapsed time and current values and keep the results.
 */
#include "scenery/people/UnitMotion.h"

#include "platform/d3dx9/D3DX9Math.h"

#include <cmath>

float EvaluateProfile(const UnitProfile& p, float covered, float total)
{
    const float ramps = p.accelerationDist + p.decelerationDist;
    float accelLen = p.accelerationDist, decelLen = p.decelerationDist;
    // When both ramps don't fit in total, they are shrunk in proportion: ramps of 2 and 2 on a
    // path of 3 become 1.5 and 1.5.
    if (!(total > ramps)) {
        accelLen = ramps > 0.0f ? p.accelerationDist * total / ramps : 0.0f;
        decelLen = total - accelLen;
    }
    float v = p.max;
    if (covered < accelLen && p.accelerationDist != 0.0f) {
        const float t = covered / p.accelerationDist;
        v = (1.0f - t) * p.min + t * p.max;
    }
    // The slowing test runs last, so where the two ramps overlap its value wins.
    if (total - covered < decelLen && p.decelerationDist != 0.0f) {
        const float t = (total - covered) / p.decelerationDist;
        v = (1.0f - t) * p.min + t * p.max;
    }
    return v;
}

float RampSpeed(const UnitProfile& p, float speed, float target, float elapsed)
{
    if (target == speed)
        return speed;
    const float d = p.max - p.min;
    if (speed > target) {
        // A zero ramp distance gives FLT_MAX, so the speed reaches the target in one step; fabs
        // keeps a negative elapsed from turning the step around.
        const float rate = p.decelerationDist > 0.0f ? d * d / (2.0f * p.decelerationDist) : FLT_MAX;
        const float next = speed - std::fabs(elapsed * rate);
        return next < target ? target : next;
    }
    const float rate = p.accelerationDist > 0.0f ? d * d / (2.0f * p.accelerationDist) : FLT_MAX;
    const float next = speed + std::fabs(elapsed * rate);
    return next > target ? target : next;
}

float SpeedDependentTurnRate(float speed, float minSpeed, float maxSpeed, float minRate, float maxRate)
{
    const float span = maxSpeed - minSpeed;
    const float c = span != 0.0f ? (speed - minSpeed) / span : 1.0f;
    return (1.0f - c) * minRate + c * maxRate;
}

float WrapAngleOnce(float angle)
{
    if (angle > 2.0f * D3DX_PI)
        angle -= 2.0f * D3DX_PI;
    if (angle < 0.0f)
        angle += 2.0f * D3DX_PI;
    return angle;
}

float TurnStep(float angle, float target, float step)
{
    if (angle == FLT_MAX)
        angle = target;
    angle = WrapAngleOnce(angle);
    target = WrapAngleOnce(target);
    const float e = std::fabs(target - angle);
    // Snap to the target when the gap is within one step, either directly or the other way round
    // through 0 and 2 pi.
    if (!(e > step) || !(step < std::fabs(2.0f * D3DX_PI - e)))
        return target;
    if (angle > target) {
        // A gap of pi or more is shorter through 0 or 2 pi, so the turn goes the other way; the
        // result may leave [0, 2 pi) and is wrapped on the next call.
        if (angle - target >= D3DX_PI)
            return angle + step;
        const float next = angle - step;
        return next < target ? target : next;
    }
    if (target - angle >= D3DX_PI)
        return angle - step;
    const float next = angle + step;
    return next > target ? target : next;
}
