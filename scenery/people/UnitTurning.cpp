// A unit's speed along its path and its facing: the speed profile or manual ramp at the start of
// every walking step, the facing that follows the walking direction at a limited rate, and the
// script's turn-on-the-spot methods.

#include "Foundation/Log.h"
#include "Scene/Object.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "Utils/Lua/LuaState.h"
#include "scenery/people/Unit.h"

#include <cmath>

namespace {


// The all-FLT_MAX vector is the "not set" marker for m_vTurnStartDirection. TurnTo and
// TurnToPathDirection put it back once a turn is complete, so the next turn records a fresh start
// direction.
bool IsUnset(const D3DXVECTOR3& v)
{
    return v.x == FLT_MAX && v.y == FLT_MAX && v.z == FLT_MAX;
}

// The normalised ground-plane direction from a to b.
D3DXVECTOR3 GroundDirection(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    // z is zeroed before normalising, so the result is a ground-plane direction whatever the two
    // heights.
    D3DXVECTOR3 d(b.x - a.x, b.y - a.y, 0.0f), n;
    D3DXVec3Normalize(&n, &d);
    return n;
}

}  // namespace

// The collision flag is cleared here each step and set again by DetectCollisions when an overlap
// is found. With acceleration off, m_fSpeed is left as it was set. Type 2 ramps the current speed
// towards m_fDestSpeed by the elapsed time. Any other type reads the speed off the profile at the
// distance walked, against the path's whole length.
void CUnit::UpdateSpeed()
{
    m_bCollisionDetected = false;
    if (!m_bUseAcceleration)
        return;
    if (m_iAccelerationType == 2)
        m_fSpeed = RampSpeed(m_SpeedProfile, m_fSpeed, m_fDestSpeed, Elapsed());
    else
        m_fSpeed = EvaluateProfile(m_SpeedProfile, m_fPathDistance, m_Path.GetLength());
}

// Without smoothing, the facing jumps to the heading. Otherwise TurnStep is allowed Elapsed() *
// rate radians this frame. The rate is the fixed m_fRotationSpeed, or, with both accelerations on,
// a rate between the rotation profile's min and max, chosen by where m_fSpeed lies between the
// speed profile's min and max.
float CUnit::SmoothRotation(float heading)
{
    if (!m_bSmoothRotation) {
        m_fAngle = heading;
        return heading;
    }
    float rate = m_fRotationSpeed;
    if (m_bUseAcceleration && m_bUseRotAcceleration)
        rate = SpeedDependentTurnRate(m_fSpeed, m_SpeedProfile.min, m_SpeedProfile.max, m_RotationProfile.min,
                                      m_RotationProfile.max);
    m_fAngle = TurnStep(m_fAngle, heading, Elapsed() * rate);
    return m_fAngle;
}

float CUnit::SmoothRotationAccelerated(float heading)
{
    if (!m_bUseRotAcceleration)
        return SmoothRotation(heading);
    // FLT_MAX means the unit has no facing yet, so it takes the heading at once.
    if (m_fAngle == FLT_MAX)
        m_fAngle = heading;
    m_fAngle = WrapAngleOnce(m_fAngle);
    const float h = WrapAngleOnce(heading);
    const float angle = m_fAngle;
    // Within one frame's turn at m_fRotationSpeed, the facing is set to the wrapped heading
    // itself, which lets callers test for an exact match.
    if (std::fabs(h - angle) <= Elapsed() * m_fRotationSpeed) {
        m_fAngle = h;
        return h;
    }
    // With no recorded turn start, pi/2 is taken as the heading the turn began from.
    const float o = IsUnset(m_vTurnStartDirection) ? D3DX_PI / 2 : UnitHeading(m_vTurnStartDirection);
    // The turn's whole angle and where the facing lies in it, from the lower end of the sweep.
    float total = 0.0f, done = 0.0f;
    // The turn is measured along the shorter way between start o and target h. Example: o = 3.0, h
    // = 0.5 gives o - h = 2.5 < pi, so total is 2.5 and done is angle - h. With o = 6.0, h = 0.5,
    // o - h is 5.5 > pi, so total is 2pi - 5.5, about 0.78, and done is measured from o.
    if (o > h) {
        total = o - h < D3DX_PI ? o - h : 2.0f * D3DX_PI - (o - h);
        done = o - h < D3DX_PI ? angle - h : WrapAngleOnce(angle - o);
    } else {
        total = h - o < D3DX_PI ? h - o : 2.0f * D3DX_PI - (h - o);
        done = h - o < D3DX_PI ? angle - o : WrapAngleOnce(angle - h);
    }
    // The rotation profile gives the rate for the point reached within the turn, as the speed
    // profile does for distance along a path. fabs keeps the rate non-negative.
    const float rate = std::fabs(EvaluateProfile(m_RotationProfile, done, total));
    if (angle != h)
        m_fAngle = TurnStep(angle, h, Elapsed() * rate);
    return m_fAngle;
}

// Returns true once the facing equals the heading towards point, and at once when the unit already
// stands on point. The first call of a turn records the current ground direction as the start that
// SmoothRotationAccelerated measures progress from.
bool CUnit::TurnTo(const D3DXVECTOR3& point)
{
    if (m_vPosition == point)
        return true;
    if (IsUnset(m_vTurnStartDirection))
        m_vTurnStartDirection = GroundDirection(D3DXVECTOR3(0, 0, 0), m_vDirection);
    m_vDirection = GroundDirection(m_vPosition, point);
    const float heading = UnitHeading(m_vDirection);
    const float angle = SmoothRotationAccelerated(heading);
    const bool reached = angle == heading;
    if (reached)
        m_vTurnStartDirection = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    SetModelMatrix(angle);
    return reached;
}

void CUnit::TurnToAtOnce(const D3DXVECTOR3& point)
{
    if (m_vPosition == point)
        return;
    m_vDirection = GroundDirection(m_vPosition, point);
    m_fAngle = UnitHeading(m_vDirection);
    SetModelMatrix(m_fAngle);
}

// Switching acceleration off puts the speed back to the profile maximum, since UpdateSpeed no
// longer changes it.
int CUnit::SetUseAcceleration(lua_State* L)
{
    const bool was = m_bUseAcceleration;
    ReadFlag(L, &m_bUseAcceleration, "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n",
                "CUnit::SetUseAcceleration");
    if (was && !m_bUseAcceleration)
        m_fSpeed = m_SpeedProfile.max;
    return 0;
}

int CUnit::SetUseSmoothRotation(lua_State* L)
{
    ReadFlag(L, &m_bSmoothRotation, "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
                "CUnit::SetUseSmoothRotation");
    return 0;
}

int CUnit::SetMaxRotSpeed(lua_State* L)
{
    ReadSetting(L, &m_RotationProfile.max, "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n",
                "CUnit::SetMaxRotSpeed");
    return 0;
}

int CUnit::SetMinRotSpeed(lua_State* L)
{
    ReadSetting(L, &m_RotationProfile.min, "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n",
                "CUnit::SetMinRotSpeed");
    return 0;
}

int CUnit::SetRotAccelerationDist(lua_State* L)
{
    ReadSetting(L, &m_RotationProfile.accelerationDist,
                "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n",
                "CUnit::SetRotAccelerationDist");
    return 0;
}

int CUnit::SetRotDecelerationDist(lua_State* L)
{
    ReadSetting(L, &m_RotationProfile.decelerationDist,
                "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n",
                "CUnit::SetRotDecelerationDist");
    return 0;
}

int CUnit::SetUseRotAcceleration(lua_State* L)
{
    const bool was = m_bUseRotAcceleration;
    ReadFlag(L, &m_bUseRotAcceleration,
                "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n",
                "CUnit::SetUseRotAcceleration");
    // Switching off sets the fixed rate to the rotation profile maximum.
    if (was && !m_bUseRotAcceleration)
        m_fRotationSpeed = m_RotationProfile.max;
    return 0;
}

int CUnit::TurnToUnit(lua_State* L)
{
    // A unit userdata is expected on top of the stack; bad arguments log and push false. The
    // target is the translation row of the other unit's model dummy world matrix when it has one,
    // else its position. A null unit leaves the result false.
    if (lua_gettop(L) < 1 || !lua_isuserdata(L, -1)) {
        ArgumentError("Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    luaL_checkudata(L, -1, kLuaClassName);
    std::shared_ptr<CUnit> other = LuaClassBinding<CUnit>::Get(L, -1);
    lua_pop(L, 1);
    const int top = lua_gettop(L);
    bool reached = false;
    if (other && other->m_pModelDummy) {
        const D3DXMATRIX& world = other->m_pModelDummy->m_WorldMatrix;
        reached = TurnTo(D3DXVECTOR3(world._41, world._42, world._43));
    } else if (other) {
        reached = TurnTo(other->m_vPosition);
    }
    lua_pushboolean(L, reached);
    if (lua_gettop(L) != top + 1)
        LogPrintf(g_Log, "ERROR: Function Unit:TurnToUnit stack size error. \n");
    return 1;
}

int CUnit::TurnToPosition(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    D3DXVECTOR3 p;
    // The numbers are taken z first, then y, then x, so a script passes x, y, z. The expected
    // size, top - 2, is three numbers taken and one boolean pushed.
    if (!args.Float(&p.z) || !args.Float(&p.y) || !args.Float(&p.x)) {
        ArgumentError("Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n");
        return 0;
    }
    lua_pushboolean(L, TurnTo(p));
    LuaCheckStackSize(L, "CUnit::TurnToPosition", top - 2);
    return 1;
}

int CUnit::TurnToPositionAtOnce(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    D3DXVECTOR3 p;
    if (!args.Float(&p.z)) {
        LogPrintf(g_Log, "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n");
        return 0;
    }
    if (!args.Float(&p.y)) {
        LogPrintf(g_Log, "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)\n");
        return 0;
    }
    if (!args.Float(&p.x)) {
        LogPrintf(g_Log, "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n");
        return 0;
    }
    // This skips the turn-start bookkeeping of TurnTo and pushes nothing, so the stack should end
    // three below where it began.
    TurnToAtOnce(p);
    LuaCheckStackSize(L, "CUnit::TurnToPositionAtOnce", top - 3);
    return 0;
}
