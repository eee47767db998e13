// A unit's walking steps (one per script call and frame) and its handling of other units in the
// way: overlap, walking round the other unit (Resolve), pushing lower-priority units aside,
// head-on avoidance (Avoid) and the slow-down in a crowd.

#include "Foundation/Log.h"
#include "Utils/Noise.h"
#include "platform/system/CrtRand.h"
#include "scenery/VectorDistances.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitManager.h"
#include "scenery/people/UnitSurface.h"

#include <algorithm>
#include <cmath>

namespace {

// Tolerance for comparing a new target's x and y with the destination. m_fCrowdedSince counts as
// unset when below it.
constexpr float kDestinationTolerance = 1.1920929e-7f;
// Marks "no destination". A real target never matches it, so assigning it makes the next
// FollowPathStep, MoveToStep or BuildPathTo take the target as new and build the path again from
// the current position.
const D3DXVECTOR3 kUnset(FLT_MAX, FLT_MAX, FLT_MAX);
// The longest a resolve may last: a unit that stands still (speed 0) would otherwise never leave
// Resolve. The same as the manager's detour.
constexpr float kMaxResolveTime = 10.0f;

float GroundDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

using Vectors::Distance;

// The angle between two vectors, 0 to pi; 0 when either has no length.
float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    // atan2 of the cross product's length and the dot product gives 0..pi and stays accurate near
    // both ends. With a zero vector both arguments are 0 and atan2 returns 0.
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}

// Any switch value above 0.1 turns this on. FollowPathStep then skips the crowd slow-down, overlap
// handling and head-on avoidance, though steps through WalkOwnPath still react to overlaps.
bool UseAltCollision()
{
    return Units::g_UseAltCollisionAlgorithm > 0.1f;
}

// Only x and y count, so a change of height alone never rebuilds the path.
bool TargetChanged(const D3DXVECTOR3& target, const D3DXVECTOR3& destination)
{
    return std::fabs(target.x - destination.x) > kDestinationTolerance ||
           std::fabs(target.y - destination.y) > kDestinationTolerance;
}

}  // namespace

bool CUnit::PassWait()
{
    // A zero m_fWaitUntil means no wait. Until the time comes, the caller returns without moving;
    // after that, the wait is cleared. PushAside sets 0.5 s waits and ResolveCollision sets 0.3 s
    // waits.
    if (m_fWaitUntil != 0.0f) {
        if (m_fWaitUntil > Now())
            return false;
        m_fWaitUntil = 0.0f;
    }
    return true;
}

bool CUnit::Advance(float step)
{
    m_fPathDistance += step;
    // GetPoint's result is returned unchanged; every caller treats false as having run past the
    // path's end.
    const bool onPath = m_Path.GetPoint(m_fPathDistance, m_vPosition);
    // A path without a direction yet (a point-sized line) leaves the heading as it was.
    if (D3DXVec3LengthSq(&m_Path.m_CurrentDirection) > 0.0f)
        m_vDirection = m_Path.m_CurrentDirection;
    return onPath;
}

void CUnit::ReactToOverlap(float step, float savedDistance, const D3DXVECTOR3& savedPosition,
                           const D3DXVECTOR3& savedDirection)
{
    // The step stands when no unit overlaps, or when the first overlapping unit could be pushed
    // out of the way. Otherwise the step is taken back first, because ResolveStep starts its arc
    // from the current position and direction.
    if (!DetectCollisions() || PushAside(*m_Colliding.front()))
        return;
    m_fPathDistance = savedDistance;
    m_vPosition = savedPosition;
    m_vDirection = savedDirection;
    ResolveCollision(step);
}

// This runs before FollowPathStep clears m_bNearUnit and m_NearUnits, so it sees the previous
// step's DetectCollisions results. The radius scale falls by elapsed * 0.25 per step while near a
// unit or resolving, and rises otherwise. Going from 1 to under 0.1 takes 3.6 s of crowding, e.g.
// 180 steps of 0.02 s.
void CUnit::Crowding(float elapsed)
{
    const float time = Now();
    const float change = elapsed * 0.25f;
    m_fCollisionRadiusScale += (m_bNearUnit || m_iState == kResolve) ? -change : change;
    float crowdedSince = 0.0f;
    // Below 0.1 the crowding clock starts, set one second ahead. It is reset whenever the scale
    // recovers.
    if (m_fCollisionRadiusScale < 0.1f) {
        if (m_fCrowdedSince < kDestinationTolerance)
            m_fCrowdedSince = time + 1.0f;
        crowdedSince = m_fCrowdedSince;
    } else {
        m_fCrowdedSince = 0.0f;
    }
    m_fCollisionRadiusScale = std::clamp(m_fCollisionRadiusScale, 0.0f, 1.0f);
    // One second after the clock started, the unit may slow down. It does so if no slow-down is
    // running and no near unit is already slowed. The speed is scaled by RandomFloat(0.5, 0.75)
    // for three seconds; the neighbour check keeps near units from all slowing together.
    if (m_fSlowDownUntil == 0.0f && crowdedSince != 0.0f && time > crowdedSince) {
        m_fCrowdedSince = 0.0f;
        const bool nearSlowed =
            std::any_of(m_NearUnits.begin(), m_NearUnits.end(), [](const CUnit* u) { return u->m_bSlowedDown; });
        if (!nearSlowed) {
            SlowDown(RandomFloat(0.5f, 0.75f));
            m_fSlowDownUntil = time + 3.0f;
        }
    }
    // The slow-down ends only when its time is up and no unit was near; the radius scale then goes
    // straight back to 1.
    if (m_fSlowDownUntil != 0.0f && time > m_fSlowDownUntil && !m_bNearUnit) {
        m_fSlowDownUntil = 0.0f;
        m_fCollisionRadiusScale = 1.0f;
        RestoreSpeed();
    }
}

void CUnit::FollowPathStep(const D3DXVECTOR3& target)
{
    // ApplyPlacement is given the height the unit had before this step.
    const float h0 = m_vPosition.z;
    UpdateSpeed();
    if (!PassWait())
        return;
    const float elapsed = Elapsed();
    const bool alt = UseAltCollision();
    if (alt)
        m_fCollisionRadiusScale = 1.0f;
    else
        Crowding(elapsed);
    m_bNearUnit = false;
    m_NearUnits.clear();

    // A new target only builds the path this step; the unit starts moving on the next call. On
    // failure the unit is marked on position and the destination unset, so the next call with the
    // same target tries again.
    if (TargetChanged(target, m_vDestination)) {
        m_vDestination = target;
        m_bOnPosition = false;
        if (m_Path.BuildPath(m_vPosition, target)) {
            m_fPathDistance = 0.0f;
            m_iState = kMoving;
            ApplyPlacement(h0);
            return;
        }
        if (m_bOutputDebugInfo) {
            m_DebugStrings.push_back("___Debug_Error: Failed to build path");
            DrawFailedPath(target);
        }
        m_bOnPosition = true;
        m_vDestination = kUnset;
        return;
    }

    // The state before the step is kept so ReactToOverlap can take the step back.
    const float step = elapsed * m_fSpeed;
    const float savedDistance = m_fPathDistance;
    const D3DXVECTOR3 savedPosition = m_vPosition, savedDirection = m_vDirection;
    if (m_iState == kMoving) {
        if (!Advance(step)) {
            m_vPosition = m_vDestination;
            m_bOnPosition = true;
            m_fPathDistance = 0.0f;
        }
        if (!alt) {
            ReactToOverlap(step, savedDistance, savedPosition, savedDirection);
            // A head-on unit sends this one into Avoid for three seconds. The higher-priority unit
            // picks the side and gives the same value to the other. When both are avoiding, they
            // turn in the same rotational sense, which moves two units facing each other apart.
            if (CUnit* oncoming = FindOncomingUnit()) {
                m_iState = kAvoid;
                if (m_iPriority > oncoming->m_iPriority) {
                    ChooseAvoidSide(*oncoming);
                    oncoming->m_iAvoidSide = m_iAvoidSide;
                }
                m_fAvoidUntil = Now() + 3.0f;
            }
        }
    } else if (m_iState == kResolve) {
        // At the end of the arc the path to the destination is rebuilt and the resolve time is
        // zeroed, so the timeout below ends the resolve in this same step.
        if (!Advance(step)) {
            if (!m_Path.BuildPath(m_vPosition, m_vDestination)) {
                m_iState = kMoving;
                m_bOnPosition = false;
            }
            m_fPathDistance = 0.0f;
            m_fResolveTime = 0.0f;
        }
        if (!alt) {
            ReactToOverlap(step, savedDistance, savedPosition, savedDirection);
            m_fResolveTime -= elapsed;
            // Written as !(t > 0) so a NaN time also ends the resolve. On a successful rebuild the
            // destination is unset, so the next call builds the path once more from distance 0.
            if (!(m_fResolveTime > 0.0f)) {
                const bool built = m_Path.BuildPath(m_vPosition, m_vDestination);
                m_iState = kMoving;
                m_fPathDistance = 0.0f;
                m_fResolveTime = 0.0f;
                if (built)
                    m_vDestination = kUnset;
            }
        }
    } else if (m_iState == kAvoid) {
        if (FindOncomingUnit()) {
            // While an oncoming unit is still found, each step rotates the direction about z by
            // elapsed * m_fRotationSpeed radians, negative for side 2.
            const float turn = elapsed * m_fRotationSpeed * (m_iAvoidSide == 2 ? -1.0f : 1.0f);
            const float c = std::cos(turn), s = std::sin(turn);
            const D3DXVECTOR3 d = m_vDirection;
            m_vDirection = D3DXVECTOR3(d.x * c - d.y * s, d.x * s + d.y * c, d.z);
            D3DXVec3Normalize(&m_vDirection, &m_vDirection);
        }
        const float avoidDistance = m_fPathDistance;
        const D3DXVECTOR3 avoidPosition = m_vPosition, avoidDirection = m_vDirection;
        // The unit walks straight along its turned direction. The path distance still advances, so
        // onPath is the point it would have reached. Straying more than three radii from that
        // point (1.5 for radius 0.5) ends the avoidance with the destination unset, so the next
        // call plans from where the unit stands.
        m_fPathDistance += step;
        D3DXVECTOR3 onPath = m_vPosition;
        m_Path.GetPoint(m_fPathDistance, onPath);
        D3DXVec3Normalize(&m_vDirection, &m_vDirection);
        m_vPosition += m_vDirection * step;
        if (Distance(m_vPosition, onPath) > 3.0f * m_fRadius) {
            m_vDestination = kUnset;
            m_iState = kMoving;
            m_fPathDistance = 0.0f;
            m_fAvoidUntil = 0.0f;
        }
        ReactToOverlap(step, avoidDistance, avoidPosition, avoidDirection);
        // Avoid also ends when its three seconds are up.
        if (Now() > m_fAvoidUntil) {
            m_vDestination = kUnset;
            m_fAvoidUntil = 0.0f;
            m_fPathDistance = 0.0f;
            m_iState = kMoving;
        }
    }
    ApplyPlacement(h0);
}

void CUnit::MoveToStep(const D3DXVECTOR3& target)
{
    const float h0 = m_vPosition.z;
    // Exactly at the target's x and y, the unit is on position and nothing else runs, not even
    // UpdateSpeed.
    if (m_vPosition.x == target.x && m_vPosition.y == target.y) {
        m_bOnPosition = true;
        return;
    }
    UpdateSpeed();
    if (m_iState == kAvoid)
        m_iState = kMoving;
    if (!PassWait())
        return;
    // A new target replaces the path with a straight line from here, and the unit starts moving on
    // the next call.
    if (target.x != m_vDestination.x || target.y != m_vDestination.y) {
        m_vDestination = target;
        m_bOnPosition = false;
        m_Path.SetLine(m_vPosition, target);
        m_fPathDistance = 0.0f;
        m_iState = kMoving;
        ApplyPlacement(h0);
        return;
    }
    // At the arc's end the line is set again from here. When the resolve times out, the
    // destination is also unset, so the next call sets a fresh line from distance 0.
    WalkOwnPath(
        m_vDestination, [this] { m_Path.SetLine(m_vPosition, m_vDestination); },
        [this] {
            m_Path.SetLine(m_vPosition, m_vDestination);
            m_vDestination = kUnset;
        });
    ApplyPlacement(h0);
}

// Holds the moving and resolving steps shared by MoveToStep and FollowRoundPathStep. Unlike
// FollowPathStep, it always reacts to overlaps whatever the collision switch, and never enters
// Avoid. The caller supplies how the path is rebuilt at an arc's end and when the resolve time
// runs out.
void CUnit::WalkOwnPath(const D3DXVECTOR3& end, const std::function<void()>& rebuildAtEnd,
                        const std::function<void()>& rebuildWhenDone)
{
    const float elapsed = Elapsed();
    const float step = elapsed * m_fSpeed;
    const float savedDistance = m_fPathDistance;
    const D3DXVECTOR3 savedPosition = m_vPosition, savedDirection = m_vDirection;
    if (m_iState == kMoving) {
        if (!Advance(step)) {
            m_vPosition = end;
            m_bOnPosition = true;
            m_fPathDistance = 0.0f;
        }
        ReactToOverlap(step, savedDistance, savedPosition, savedDirection);
    } else if (m_iState == kResolve) {
        if (!Advance(step)) {
            rebuildAtEnd();
            m_fPathDistance = 0.0f;
            m_fResolveTime = 0.0f;
        }
        ReactToOverlap(step, savedDistance, savedPosition, savedDirection);
        m_fResolveTime -= elapsed;
        if (!(m_fResolveTime > 0.0f)) {
            m_iState = kMoving;
            rebuildWhenDone();
            m_fPathDistance = 0.0f;
            m_fResolveTime = 0.0f;
        }
    }
}

void CUnit::FollowRoundPathStep(const D3DXVECTOR3& centre, const D3DXVECTOR3& end)
{
    const float h0 = m_vPosition.z;
    UpdateSpeed();
    if (m_iState == kAvoid)
        m_iState = kMoving;
    if (!PassWait())
        return;
    // Centre and end are compared in all three coordinates. A change of either builds a new corner
    // arc and ends the step.
    if (centre != m_vRoundPathCentre || end != m_vRoundPathEnd) {
        m_vRoundPathCentre = centre;
        m_vRoundPathEnd = end;
        m_bOnPosition = false;
        m_Path.BuildCornerArc(m_vPosition, centre, end);
        m_iState = kMoving;
        ApplyPlacement(h0);
        return;
    }
    WalkOwnPath(
        m_vRoundPathEnd,
        [this] {
            // When no arc can be built, the centre and end are unset, so the next call treats its
            // arguments as new.
            if (!m_Path.BuildCornerArc(m_vPosition, m_vRoundPathCentre, m_vRoundPathEnd)) {
                m_iState = kMoving;
                m_vRoundPathCentre = m_vRoundPathEnd = kUnset;
                m_bOnPosition = false;
            }
        },
        [this] {
            if (!m_Path.BuildCornerArc(m_vPosition, m_vRoundPathCentre, m_vRoundPathEnd))
                m_vRoundPathCentre = m_vRoundPathEnd = kUnset;
        });
    ApplyPlacement(h0);
}

void CUnit::MoveStep()
{
    // Moves along the current path with no wait, overlap or avoidance handling. m_fPathDistance
    // keeps growing past the end, and m_bOnPosition follows GetPoint's result.
    const float h0 = m_vPosition.z;
    UpdateSpeed();
    m_iState = kMoving;
    float distance = m_fPathDistance + Elapsed() * m_fSpeed;
    if (m_Path.GetPoint(distance, m_vPosition)) {
        if (D3DXVec3LengthSq(&m_Path.m_CurrentDirection) > 0.0f)
            m_vDirection = m_Path.m_CurrentDirection;
        m_bOnPosition = false;
    } else {
        m_bOnPosition = true;
    }
    m_fPathDistance = distance;
    ApplyPlacement(h0);
}

bool CUnit::BuildPathTo(const D3DXVECTOR3& target)
{
    // Returns true when the target is unchanged (nothing is rebuilt) or the new path was built. On
    // failure the destination is unset so a later call retries.
    if (!TargetChanged(target, m_vDestination))
        return true;
    m_vDestination = target;
    m_bOnPosition = false;
    if (!m_Path.BuildPath(m_vPosition, target)) {
        m_vDestination = kUnset;
        return false;
    }
    m_iState = kMoving;
    m_fPathDistance = 0.0f;
    return true;
}

bool CUnit::TurnToPathDirection(const D3DXVECTOR3& target)
{
    // Turns on the spot towards the path's direction one unit along it. It returns true once the
    // facing is reached, and also when no path can be built. Unlike BuildPathTo, it leaves
    // m_fPathDistance alone.
    if (target.x != m_vDestination.x || target.y != m_vDestination.y) {
        m_vDestination = target;
        m_bOnPosition = false;
        if (!m_Path.BuildPath(m_vPosition, target)) {
            m_vDestination = kUnset;
            return true;
        }
        m_iState = kMoving;
    }
    float probe = 1.0f;
    D3DXVECTOR3 point = m_vPosition;
    if (m_Path.GetPoint(probe, point)) {
        const D3DXVECTOR3 d(m_Path.m_CurrentDirection.x, m_Path.m_CurrentDirection.y, 0.0f);
        if (D3DXVec3LengthSq(&d) > 0.0f)
            D3DXVec3Normalize(&m_vDirection, &d);
    }
    if (m_vTurnStartDirection == kUnset) {
        const D3DXVECTOR3 d(m_vDirection.x, m_vDirection.y, 0.0f);
        D3DXVec3Normalize(&m_vTurnStartDirection, &d);
    }
    const float heading = UnitHeading(m_vDirection);
    const float angle = SmoothRotationAccelerated(heading);
    const bool reached = angle == heading;
    if (reached)
        m_vTurnStartDirection = kUnset;
    SetModelMatrix(angle);
    return reached;
}

bool CUnit::DetectCollisions()
{
    // Two tests run against every other unit. A unit is near when the centres are closer than
    // twice the sum of radii. It is colliding when closer than the radii each scaled by its
    // m_fCollisionRadiusScale. Example: radii 0.5 and 0.5 give near below 2.0, and colliding below
    // 1.0 at scales 1 but below 0.2 at scales 0.2. FollowPathStep clears m_bNearUnit.
    m_Colliding.clear();
    if (m_pManager) {
        for (const auto& other : m_pManager->GetUnits()) {
            CUnit* u = other.get();
            if (!u || u == this)
                continue;
            // Squared distances: this scan runs for every unit against every other each step.
            const float dx = m_vPosition.x - u->m_vPosition.x, dy = m_vPosition.y - u->m_vPosition.y;
            const float squared = dx * dx + dy * dy;
            const float near = 2.0f * m_fRadius + 2.0f * u->m_fRadius;
            if (near > 0.0f && squared < near * near) {
                m_bNearUnit = true;
                m_NearUnits.insert(u);
            }
            const float touch = u->m_fRadius * u->m_fCollisionRadiusScale + m_fRadius * m_fCollisionRadiusScale;
            if (touch > 0.0f && squared < touch * touch)
                m_Colliding.push_back(u);
        }
    }
    if (!m_Colliding.empty()) {
        m_bCollisionDetected = true;
        return true;
    }
    // With no overlap, a collision animation still running is ended and flagged for restoring.
    if (m_bCollisionAnimationActive) {
        m_bCollisionAnimationActive = false;
        m_bRestoreAnimation = true;
    }
    m_bCollisionDetected = false;
    return false;
}

void CUnit::ResolveCollision(float step)
{
    // Only the first overlapping unit is handled. When that unit is not in the moving state, its
    // own side is reused; otherwise this unit picks one from where the other stands.
    CUnit& other = *m_Colliding.front();
    bool moved = false;
    if (m_bAllowPriorityWhileResolving) {
        const bool still = other.m_iState != kMoving;
        const int32_t side = still ? other.m_iAvoidSide : ChooseAvoidSide(other);
        // A lower-priority unit sets up its arc with a zero step, so it stays put, and it waits
        // 0.3 s.
        if (m_iPriority < other.m_iPriority) {
            moved = ResolveStep(other, 0.0f, side);
            m_fWaitUntil = Now() + 0.3f;
        } else {
            moved = ResolveStep(other, step, side);
        }
    } else {
        const int32_t side = other.m_iState == kMoving ? ChooseAvoidSide(other) : other.m_iAvoidSide;
        moved = ResolveStep(other, step, side);
    }
    m_iState = kResolve;
    // The collision animation is on while the unit could not move. Going from blocked to moving
    // asks for the previous animation back.
    if (m_bCollisionAnimationActive && moved)
        m_bRestoreAnimation = true;
    m_bCollisionAnimationActive = !moved;
}

int32_t CUnit::ChooseAvoidSide(CUnit& other)
{
    // right is the heading turned a quarter turn clockwise in the ground plane. A unit more than
    // 90 degrees from it lies on the left and gets side 2. Example: facing +x, right is (0, -1); a
    // unit at +y gives an angle of pi, so side 2.
    const D3DXVECTOR3 toOther = other.m_vPosition - m_vPosition;
    const D3DXVECTOR3 right(m_vDirection.y, -m_vDirection.x, 0.0f);
    m_iAvoidSide = AngleBetween(toOther, right) > D3DX_PI / 2 ? 2 : 1;
    return m_iAvoidSide;
}

bool CUnit::ResolveStep(CUnit& other, float step, int32_t side)
{
    m_fPathDistance = 0.0f;
    const float angle = AngleBetween(m_vDirection, other.m_vPosition - m_vPosition);
    // The arc goes round the other unit, through this unit's position, at 1.01 times their
    // distance.
    float radius = 1.01f * Distance(m_vPosition, other.m_vPosition);
    // Two units on the same spot have no arc between them: step out to their radii instead.
    if (!(radius > 0.0f))
        radius = 1.01f * (m_fRadius + other.m_fRadius);
    const float vx = m_vPosition.x - other.m_vPosition.x, vy = m_vPosition.y - other.m_vPosition.y;
    // asin gives only -pi/2..pi/2, so a unit on the other's negative-x side is mirrored. For
    // example, at (-1, 0) from the other, asin gives 0 and start becomes pi. A zero offset gives
    // 0/0, a NaN, which is replaced by 0.
    float start = std::asin(vy / std::sqrt(vx * vx + vy * vy));
    if (vx < 0.0f)
        start = D3DX_PI - start;
    if (std::isnan(start))
        start = 0.0f;
    const float random = 0.8f + static_cast<float>(platform::system::CrtRand()) * 1.2207405e-5f;
    // The span is pi minus twice the angle between heading and the direction to the other, at
    // least 0.5. It is scaled by 0.8 plus a scaled CrtRand() value. Heading straight at the other
    // gives about a half circle.
    const float span = random * std::max(D3DX_PI - 2.0f * angle, 0.5f);
    m_Path.m_Kind = kPathArc;
    m_Path.m_ArcCentre = other.m_vPosition;
    m_Path.m_ArcRadius = radius;
    m_Path.m_ArcStartAngle = start;
    m_Path.m_ArcSpan = span;
    m_Path.m_ArcDirection = side;
    m_Path.m_bLoop = false;
    m_Path.m_LineStart = m_vPosition;
    // The resolve time is half the time needed to walk the arc. Example: radius 2, span pi, speed
    // 1 gives about 3.14 s. The !(t <= max) test also caps the infinite or NaN time that a speed
    // of 0 gives.
    m_fResolveTime = radius * span / m_fSpeed * 0.5f;
    if (!(m_fResolveTime <= kMaxResolveTime))
        m_fResolveTime = kMaxResolveTime;

    const D3DXVECTOR3 savedPosition = m_vPosition, savedDirection = m_vDirection;
    m_fPathDistance = step;
    // The first step along the arc is tried. If it ends inside any unit's radius sum, this unit
    // stays where it was and false is returned, though the arc remains the current path.
    if (m_Path.GetPoint(m_fPathDistance, m_vPosition)) {
        m_vDirection = m_Path.m_CurrentDirection;
        bool free = true;
        if (m_pManager)
            for (const auto& u : m_pManager->GetUnits())
                if (u && u.get() != this && GroundDistance(m_vPosition, u->m_vPosition) < m_fRadius + u->m_fRadius)
                    free = false;
        if (free)
            return true;
    }
    m_vPosition = savedPosition;
    m_vDirection = savedDirection;
    m_fPathDistance = 0.0f;
    return false;
}

bool CUnit::PushAside(CUnit& other)
{
    // Equal priority may push. The other unit goes to a spot beside this one's line of travel:
    // ahead is how far in front it lies, and aside puts the spot 1.01 radius sums from this unit.
    // Example: radius sum 1, other 0.6 straight ahead: aside is sqrt(1.0201 - 0.36), about 0.81,
    // and the spot lies at distance 1.01.
    if (!m_bPushLowerPriority || m_iPriority < other.m_iPriority)
        return false;
    D3DXVECTOR3 d(other.m_vPosition.x - m_vPosition.x, other.m_vPosition.y - m_vPosition.y, 0.0f);
    const float c = D3DXVec3Length(&d);
    D3DXVec3Normalize(&d, &d);
    D3DXVECTOR3 f(m_vDirection.x, m_vDirection.y, 0.0f);
    D3DXVec3Normalize(&f, &f);
    const float ahead = std::cos(AngleBetween(d, f)) * c;
    const D3DXVECTOR3 right(f.y, -f.x, 0.0f);
    // The push goes to whichever side of the heading the other unit is already on.
    const D3DXVECTOR3 sideVector = AngleBetween(d, right) <= D3DX_PI / 2 ? right : D3DXVECTOR3(-f.y, f.x, 0.0f);
    const float reach = m_fRadius + other.m_fRadius;
    const float aside = std::sqrt(std::max(reach * reach * 1.0201f - ahead * ahead, 0.0f));
    D3DXVECTOR3 place = m_vPosition + f * ahead + sideVector * aside;
    place.z = m_vPosition.z;
    if (other.m_bUseSurfaceHeight && other.m_pSurface && other.m_pSurface->IsReady())
        other.m_pSurface->GetHeight(place, place.x, place.y);
    // The spot is refused when it lies within the radius sum of any unit but the pushed one. This
    // unit stands 1.01 radius sums from it, beyond that limit.
    if (m_pManager)
        for (const auto& u : m_pManager->GetUnits())
            if (u && u.get() != &other && GroundDistance(place, u->m_vPosition) < other.m_fRadius + u->m_fRadius)
                return false;
    // The pushed unit waits 0.5 s and is reset to moving with its destination unset, so its next
    // step plans a new path from the spot.
    other.m_vPosition = place;
    other.m_fWaitUntil = other.Now() + 0.5f;
    other.m_iState = kMoving;
    other.m_vDestination = kUnset;
    other.m_fPathDistance = 0.0f;
    other.m_fResolveTime = 0.0f;
    other.ApplyPlacement(place.z);
    return true;
}

CUnit* CUnit::FindOncomingUnit()
{
    // Both units must allow avoiding. Of those that pass IsOncoming, the nearest is returned, or
    // null if there is none.
    if (!m_bAllowAvoiding || !m_pManager)
        return nullptr;
    CUnit* nearest = nullptr;
    float nearestDistance = FLT_MAX;
    for (const auto& other : m_pManager->GetUnits()) {
        CUnit* u = other.get();
        if (!u || u == this || !u->m_bAllowAvoiding || !IsOncoming(*u))
            continue;
        const float d = Distance(m_vPosition, u->m_vPosition);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = u;
        }
    }
    return nearest;
}

bool CUnit::IsOncoming(const CUnit& other) const
{
    // A unit is oncoming when its heading is within 0.349 rad (20 degrees) of opposite to this
    // one's. It must also lie within 0.175 rad (10 degrees) of this unit's heading, and no further
    // than ten radii away.
    return std::fabs(AngleBetween(m_vDirection, other.m_vDirection) - D3DX_PI) <= 0.34906587f &&
           AngleBetween(m_vDirection, other.m_vPosition - m_vPosition) <= 0.17453294f &&
           Distance(m_vPosition, other.m_vPosition) <= 10.0f * m_fRadius;
}

void CUnit::SlowDown(float factor)
{
    // Ignored while slowed or on a detour, so a second call cannot overwrite the saved speed with
    // an already reduced one.
    if (m_bSlowedDown || m_bDetourActive)
        return;
    m_fSavedSpeed = m_fSpeed;
    m_bSlowedDown = true;
    m_fSpeed *= factor;
}

void CUnit::RestoreSpeed()
{
    if (m_bSlowedDown)
        m_fSpeed = m_fSavedSpeed;
    // Ending a detour also rebuilds the path to the destination from where the unit stands.
    if (m_bDetourActive) {
        m_Path.BuildPath(m_vPosition, m_vDestination);
        m_iState = kMoving;
        m_fPathDistance = 0.0f;
    }
    m_bSlowedDown = false;
    m_bDetourActive = false;
}

void CUnit::StartResolvePath(const D3DXVECTOR3& offset)
{
    // Ignored while a detour or resolve is running. The detour steps sideways by offset, then one
    // and two unit lengths along the heading. Starting m_fResolveTime at kMaxResolveTime lets the
    // resolve timeout in FollowPathStep or WalkOwnPath end it by rebuilding the path.
    if (m_bDetourActive || m_iState == kResolve)
        return;
    D3DXVECTOR3 r;
    D3DXVec3Normalize(&r, &m_vDirection);
    const D3DXVECTOR3 p = m_vPosition;
    m_Path.BuildCustomPath({p, p + offset, p + offset + r, p + offset + 2.0f * r});
    m_bDetourActive = true;
    m_iState = kResolve;
    m_fPathDistance = 0.0f;
    m_fResolveTime = kMaxResolveTime;
}
