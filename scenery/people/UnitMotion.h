#pragma once
// A person's motion model: the speed profile along a path, the manual ramp toward a target speed,
// and the facing that follows the walking direction at a limited rate, the short way round.

#include <cfloat>

struct UnitProfile {
    float max;
    float min;
    float accelerationDist;
    float decelerationDist;
};

// The speed at distance covered of total: up from min over the acceleration distance, down to min
// over the deceleration distance. Ramps are divided by their full distances even when a short path
// shortens them; a ramp of length 0 gives its end value (max).
float EvaluateProfile(const UnitProfile& profile, float covered, float total);

// One step of the manual ramp from speed toward target: the rate is (max - min)^2 / (2 * distance),
// never past the target.
float RampSpeed(const UnitProfile& profile, float speed, float target, float elapsed);

// The turning rate when it follows the walking speed; with max speed equal to min speed the rate is
// the maximum.
float SpeedDependentTurnRate(float speed, float minSpeed, float maxSpeed, float minRate, float maxRate);

// Brings an angle into [0, 2 pi) by one turn at most.
float WrapAngleOnce(float angle);

// One step of angle (FLT_MAX: unset, becomes target) toward target by step radians, the short way
// round through 0 or 2 pi, never past the target.
float TurnStep(float angle, float target, float step);
