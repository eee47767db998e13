// How a car drives its path: speed control, curve slow-down, braking, and the one-second look-ahead
// that finds cars it would touch.

#include "scenery/VectorDistances.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarPath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {


using Vectors::Distance;

}  // namespace

// Gives v·v/(2d), written as v·t − d·t·t/2 with t = v/d. Speed 10 and deceleration 5 give t 2, and
// 20 − 10 = 10.
float Car::StoppingDistance() const
{
    const float v = m_fSpeed;
    const float t = v / m_fStopDeceleration;
    return v * t - t * t * (m_fStopDeceleration * 0.5f);
}

bool Car::IsMoving() const { return m_eState == kDriving || (m_eState == kStopping && m_fSpeed > 0.01f); }

// The needed deceleration is v·v/(2·distance), floored at m_fDeceleration and capped at 30. The
// 0.01 floor on the distance keeps the division finite; speed 10 over 5 gives 10.
void Car::BrakeTo(float distance)
{
    m_eState = kStopping;
    m_fBrakeDeceleration = std::clamp(m_fSpeed * 0.5f * m_fSpeed / std::max(distance, 0.01f), m_fDeceleration, 30.0f);
}

bool Car::Update(float step)
{
    if (!m_pPath || m_pPath->GetLength() <= m_fDistance)
        return false;
    // A car ahead that is not driving makes this car brake to its own stopping distance plus 0.1,
    // when that distance is below the padded distance to it plus 3.
    if (m_pCarAhead && m_pCarAhead->m_eState != kDriving) {
        const float stopping = StoppingDistance();
        if (stopping < DistanceTo(m_pCarAhead.get()) + 3.0f)
            BrakeTo(stopping + 0.1f);
    }
    UpdateCurveFactor();
    UpdateSpeed(step);
    UpdateRearLights();
    if (!Advance(step))
        return false;
    UpdateSway(step);
    return true;
}

// A stopping car becomes stopped below speed 0.001 and keeps its factor. The factor is recomputed
// only for cars that are neither stopping nor stopped, moving at least 0.01, with more than 11 of
// path left.
void Car::UpdateCurveFactor()
{
    if (!m_pPath) {
        m_eState = kStopped;
        return;
    }
    if (m_eState == kStopping) {
        if (m_fSpeed < 0.001f)
            m_eState = kStopped;
        return;
    }
    if (m_eState == kStopped)
        return;
    const float s = m_fDistance;
    if (m_fSpeed < 0.01f || !(m_pPath->GetLength() > s + 11.0f))
        return;
    // Tangents 1 apart are taken here and 10 ahead; the smaller dot product, the sharper bend,
    // wins.
    const D3DXVECTOR3 t0 = m_pPath->GetPoint(s).tangent;
    const D3DXVECTOR3 t1 = m_pPath->GetPoint(s + 1.0f).tangent;
    const D3DXVECTOR3 t10 = m_pPath->GetPoint(s + 10.0f).tangent;
    const D3DXVECTOR3 t11 = m_pPath->GetPoint(s + 11.0f).tangent;
    // Rounding can push a dot product of unit vectors past 1; acos would give not-a-number.
    const float c = std::clamp(std::min(D3DXVec3Dot(&t10, &t11), D3DXVec3Dot(&t0, &t1)), -1.0f, 1.0f);
    const float a = std::acos(c) * 3.8197186f;
    // The factor is 1 − 0.67·a, kept between 0.25 and 1. A straight road (dot 1, a 0) gives 1; any
    // a above about 1.12 gives 0.25.
    m_fCurveFactor = std::clamp(0.33f * a + (1.0f - a), 0.25f, 1.0f);
}

void Car::UpdateSpeed(float step)
{
    float target = m_eState == kDriving ? m_fMaxSpeed : 0.0f;
    target *= m_fCurveFactor;
    if (m_pCarAhead && m_pCarAhead->m_pPath) {
        // Follows the car ahead at 95% of its speed, or stops when that is under half of this
        // car's own target. Target 10 behind a car at 8 gives 7.6; behind a car at 4 (3.8) it
        // gives 0.
        const float ahead = std::min(0.95f * m_pCarAhead->m_fSpeed, target);
        target = target > 2.0f * ahead ? 0.0f : ahead;
    } else {
        // A car ahead without a path is dropped.
        m_pCarAhead.reset();
    }
    m_fTargetSpeed = target;
    const float diff = target - m_fSpeed;
    if (std::fabs(diff) > FLT_EPSILON) {
        // Speeding up uses the acceleration and slowing to near zero uses the stop deceleration;
        // any other slowing uses the plain deceleration. A change larger than the remaining gap
        // snaps to the target.
        float rate = m_fDeceleration;
        if (target > m_fSpeed)
            rate = m_fAcceleration;
        else if (target < 0.1f)
            rate = m_fStopDeceleration;
        m_fCurrentAcceleration = diff < 0.0f ? -rate : rate;
        const float change = m_fCurrentAcceleration * step;
        m_fSpeed = std::fabs(diff) < std::fabs(change) ? target : m_fSpeed + change;
    } else {
        m_fCurrentAcceleration = 0.0f;
    }
    m_fSpeed = std::clamp(m_fSpeed, 0.0f, m_fMaxSpeed);
}

float Car::DistanceTo(const Car* other) const
{
    if (!other || !other->m_pPath || !m_pPath)
        return FLT_MAX;
    const D3DXVECTOR3 mine = m_pPath->GetPoint(m_fDistance).position;
    const D3DXVECTOR3 theirs = other->m_pPath->GetPoint(other->m_fDistance).position;
    // Not the gap: the distance between the two positions, padded by the other car's wheelbase,
    // twice the overhang and the full width. It is FLT_MAX when either car or path is missing.
    return Distance(mine, theirs) + other->m_fWheelbase + m_fOverhang + 2.0f * m_fHalfWidth + m_fOverhang;
}

// Simulates 1 s in 10 steps of 0.1 s, with both cars keeping their current acceleration; a car
// that is not moving stays put and its ends are computed once. The result is true when this car's
// front or rear comes nearer than the two half widths to either end of the other car. moved then
// receives how far this car had gone.
bool Car::WillCollide(const Car* other, float* moved) const
{
    if (!m_pPath || !other || !other->m_pPath || other == this)
        return false;
    CarPath& path = *m_pPath;
    CarPath& otherPath = *other->m_pPath;
    const float length = path.GetLength();
    const float otherLength = otherPath.GetLength();
    float speed = m_fSpeed;
    float distance = m_fDistance;
    float otherSpeed = other->m_fSpeed;
    float otherDistance = other->m_fDistance;
    const bool otherMoving = other->IsMoving();
    const float reach = m_fHalfWidth + other->m_fHalfWidth;
    D3DXVECTOR3 otherFront(0, 0, 0), otherRear(0, 0, 0);
    for (int i = 0; i < 10; ++i) {
        const CarPathPoint front = path.GetPoint(std::clamp(distance + m_fOverhang, 0.0f, length));
        const D3DXVECTOR3 rear =
            path.GetPoint(std::clamp(distance - m_fWheelbase - m_fOverhang, 0.0f, length)).position;
        if (otherMoving || i == 0) {
            otherFront = otherPath.GetPoint(std::clamp(otherDistance + other->m_fOverhang, 0.0f, otherLength)).position;
            otherRear = otherPath
                            .GetPoint(std::clamp(otherDistance - other->m_fWheelbase - other->m_fOverhang, 0.0f,
                                                 otherLength))
                            .position;
            const D3DXVECTOR3 ahead = otherFront - front.position;
            // The other car's front is behind this car's front along its heading, so it is not
            // this car's concern.
            if (D3DXVec3Dot(&ahead, &front.tangent) < 0.0f)
                return false;
        }
        for (const D3DXVECTOR3* mine : {&front.position, &rear})
            for (const D3DXVECTOR3* theirs : {&otherFront, &otherRear})
                if (Distance(*mine, *theirs) < reach) {
                    if (moved)
                        *moved = distance - m_fDistance;
                    return true;
                }
        speed = std::clamp(m_fCurrentAcceleration * 0.1f + speed, 0.0f, m_fMaxSpeed);
        distance += speed * 0.1f;
        if (otherMoving) {
            otherSpeed = std::clamp(other->m_fCurrentAcceleration * 0.1f + otherSpeed, 0.0f, other->m_fMaxSpeed);
            otherDistance += otherSpeed * 0.1f;
        }
    }
    return false;
}

std::size_t Car::GetNearbySegments(std::array<CarPathSegment*, 3>& out) const
{
    if (!m_pPath || m_pPath->m_Segments.empty())
        return 0;
    const auto& segments = m_pPath->m_Segments;
    const auto& starts = m_pPath->m_SegmentStarts;
    std::ptrdiff_t b = 0;
    for (std::size_t i = 0; i < starts.size() && i < segments.size(); ++i)
        if (starts[i] <= m_fDistance)
            b = static_cast<std::ptrdiff_t>(i);
    // Returns pieces b − 1, b and b + 1, clamped to the path. With 4 pieces, b 0 gives 0,0,1 and b
    // 3 gives 2,3,3.
    const auto last = static_cast<std::ptrdiff_t>(segments.size()) - 1;
    for (std::ptrdiff_t k = 0; k < 3; ++k)
        out[static_cast<std::size_t>(k)] = segments[static_cast<std::size_t>(std::clamp(b - 1 + k, std::ptrdiff_t{0}, last))];
    return 3;
}
