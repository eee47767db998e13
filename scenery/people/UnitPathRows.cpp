// The scripts' path methods of a unit: the walking steps, the named custom paths of its manager,
// and the unit's distance along its path.

#include "Foundation/Log.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "Utils/Lua/LuaState.h"
#include "scenery/VectorDistances.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitManager.h"
#include "scenery/people/UnitSurface.h"

#include <cmath>

namespace {

// The last argument is read first, so a script's x, y, z comes off as z, y, x; false at the first
// one that is not a number.
bool ReadXYZ(LuaStackArgs& args, D3DXVECTOR3& point)
{
    return args.Float(&point.z) && args.Float(&point.y) && args.Float(&point.x);
}

using Vectors::Distance;

// The point at a path's very end. Some kinds answer "no point" exactly there (their end belongs
// to nothing walked), so the end is read from what the path holds.
bool EndPoint(CPath& path, D3DXVECTOR3& point)
{
    float at = path.GetLength();
    if (path.GetPoint(at, point))
        return true;
    // A path that has no point at its own length falls back on what it stores, by kind; the other
    // kinds give false.
    switch (path.m_Kind) {
    case kPathPolyline:
        point = path.m_Records.back().point;
        return true;
    case kPathLine:
        point = path.m_LineEnd;
        return true;
    case kPathArc:
        // The arc is asked at the largest float below its length, the last distance it still has a
        // point for.
        at = std::nextafter(path.GetLength(), 0.0f);
        return path.GetPoint(at, point);
    default:
        return false;
    }
}

}  // namespace

int CUnit::BuildPathLua(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    D3DXVECTOR3 target;
    if (!ReadXYZ(args, target)) {
        ArgumentError("Units Error: bad parameters at function Unit::BuildPath\n");
        return 0;
    }
    lua_pushboolean(L, BuildPathTo(target));
    // The three coordinates are popped and one boolean pushed: top - 3 + 1.
    LuaCheckStackSize(L, "CUnit::BuildPath", top - 2);
    return 1;
}

int CUnit::FollowPath(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    D3DXVECTOR3 target;
    if (!ReadXYZ(args, target)) {
        ArgumentError("Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n");
        return 0;
    }
    FollowPathStep(target);
    // The three coordinates are popped and nothing is pushed.
    LuaCheckStackSize(L, "CUnit::FollowPath", top - 3);
    return 0;
}

int CUnit::MoveTo(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    D3DXVECTOR3 target;
    if (!ReadXYZ(args, target)) {
        ArgumentError("Units Error: bad parameters at function Unit::MoveTo (GoTo)\n");
        return 0;
    }
    MoveToStep(target);
    LuaCheckStackSize(L, "CUnit::MoveTo", top - 3);
    return 0;
}

int CUnit::Move(lua_State*)
{
    MoveStep();
    return 0;
}

int CUnit::FollowRoundPathPos(lua_State* L)
{
    static const char* const kErrors[] = {
        "Units Error: bad parameter(1) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(2) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(3) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(4) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(5) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(6) at function Unit::FollowRoundPathPos expected number\n",
    };
    float values[6] = {};
    LuaStackArgs args{L};
    // The six numbers come off last first, so values[0..2] are the first point (the centre passed
    // to FollowRoundPathStep) and values[3..5] the second; the error text names the 1-based
    // argument that failed.
    for (int i = 5; i >= 0; --i)
        if (!args.Float(&values[i])) {
            ArgumentError(kErrors[i]);
            return 0;
        }
    FollowRoundPathStep(D3DXVECTOR3(values[0], values[1], values[2]), D3DXVECTOR3(values[3], values[4], values[5]));
    return 0;
}

int CUnit::OnPosition(lua_State* L)
{
    lua_pushboolean(L, m_bOnPosition);
    return 1;
}

int CUnit::TurnToPathDirectionLua(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    D3DXVECTOR3 target;
    if (!ReadXYZ(args, target)) {
        ArgumentError("Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, TurnToPathDirection(target));
    LuaCheckStackSize(L, "CUnit::TurnToPathDirection", top - 2);
    return 1;
}

int CUnit::AllowAvoidingCollisions(lua_State* L)
{
    ReadFlag(L, &m_bAllowAvoiding, "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n",
                nullptr);
    return 0;
}

int CUnit::SetAllowPriorityWhileResolving(lua_State* L)
{
    ReadFlag(L, &m_bAllowPriorityWhileResolving,
                "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n", nullptr);
    return 0;
}

int CUnit::PushLowerPriorityFromPath(lua_State* L)
{
    ReadFlag(L, &m_bPushLowerPriority,
                "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n",
                "CUnit::PushLowerPriorityFromPath");
    return 0;
}

// ---- Custom paths and positions along the path ----

bool CUnit::PlaceOnPath(float distance)
{
    // GetPoint takes the distance by reference and may change it; the changed value is what is
    // stored, while the arrival test below compares the distance as asked.
    float wrapped = distance;
    D3DXVECTOR3 point = m_vPosition;
    if (!m_Path.GetPoint(wrapped, point)) {
        ArgumentError("Warning unable to set new path position, failed to get position from path.\n");
        return false;
    }
    // When another unit holds that point the unit stays where it was and false is returned.
    if (m_pManager && m_pManager->IsPositionOccupied(point, this)) {
        ArgumentError("Warning unable to set new path position, collisions detected.\n");
        return false;
    }
    m_fPathDistance = wrapped;
    m_vPosition = point;
    // A zero direction from the path keeps the unit's old facing.
    if (D3DXVec3LengthSq(&m_Path.m_CurrentDirection) > 0.0f)
        m_vDirection = m_Path.m_CurrentDirection;
    // Exact float comparison: only a request of exactly the path's length marks the unit as
    // arrived.
    m_bOnPosition = distance == m_Path.GetLength();
    // With surface height in use, the surface is given the position and its x, y to fit it; its
    // result is not checked here.
    if (m_bUseSurfaceHeight && m_pSurface)
        m_pSurface->IsValidPosition(m_vPosition, m_vPosition.x, m_vPosition.y);
    ApplyPlacement(m_vPosition.z);
    return true;
}

bool CUnit::BuildIntermediatePath(const std::string& name, float length, float* resultDistance)
{
    // Replaces the unit's own path with a stretch from where it is now onto the named custom path,
    // and reports through resultDistance the distance on the named path where the stretch joins
    // it.
    CPath* target = m_pManager ? m_pManager->FindCustomPath(name) : nullptr;
    if (!target) {
        LogPrintf(g_Log, "Error at function CUnit::BuildIntermediatePath, no path with name %s.\n", name.c_str());
        LogPrintf(g_Log, "\tUnit name: \"%s\"\n", m_Name.c_str());
        return false;
    }
    auto fail = [this]() {
        ArgumentError("Error at function CUnit::BuildIntermediatePath failed to build path.\n");
        return false;
    };
    // The start is the unit's point on its own path and the direction read straight after
    // GetPoint, as PlaceOnPath does.
    float here = m_fPathDistance;
    D3DXVECTOR3 p0 = m_vPosition;
    if (!m_Path.GetPoint(here, p0)) {
        LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n");
        return fail();
    }
    const D3DXVECTOR3 d0 = m_Path.m_CurrentDirection;

    // The named path is sampled at 31 distances from 0 to its end, and the sample nearest the unit
    // in a straight line is the join; on equal distances the earlier sample is kept.
    const float total = target->GetLength();
    const float sampleStep = total * 0.033333335f;
    float nearestAt = 0.0f, nearestDistance = FLT_MAX;
    D3DXVECTOR3 nearest = p0;
    for (int i = 0; i <= 30; ++i) {
        // The last sample is the end itself: i x step may round past it, where a path has no point.
        float at = i == 30 ? total : static_cast<float>(i) * sampleStep;
        // The distance as requested is kept, not what GetPoint may write back into at.
        const float asked = at;
        D3DXVECTOR3 q = p0;
        const bool found = i == 30 ? EndPoint(*target, q) : target->GetPoint(at, q);
        if (!found) {
            LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n");
            return fail();
        }
        const float d = Distance(q, p0);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearestAt = asked;
            nearest = q;
        }
    }

    // Length 0 gives a straight line to the nearest sample, and the result is that sample's
    // distance.
    if (length == 0.0f) {
        m_Path.SetLine(p0, nearest);
        *resultDistance = nearestAt;
    } else {
        // Otherwise a four-point spline: leaving the unit along its direction and entering the
        // named path along that path's direction at the join, with both inner control points
        // offset by length times the same factor t.
        m_Path.m_bLoop = false;
        m_Path.Clear();
        m_Path.m_Kind = kPathSpline;
        const float t = length * 0.33333334f;
        m_Path.m_SmoothPath.AddPoint(p0);
        m_Path.m_SmoothPath.AddPoint(p0 + t * d0);
        // The join lies length further along the named path than the nearest sample: nearest at 4
        // with length 2 joins at 6.
        float joinAt = nearestAt + length;
        D3DXVECTOR3 q1 = nearest;
        if (!target->GetPoint(joinAt, q1)) {
            LogPrintf(g_Log, "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n");
            // On failure the half-built spline is cleared, leaving the unit with an empty path.
            m_Path.Clear();
            return fail();
        }
        const D3DXVECTOR3 d1 = target->m_CurrentDirection;
        m_Path.m_SmoothPath.AddPoint(q1 - t * d1);
        m_Path.m_SmoothPath.AddPoint(q1);
        *resultDistance = joinAt;
    }
    // The unit is put at the start of its new path; the placement's result is not used, so true is
    // returned either way.
    PlaceOnPath(0.0f);
    return true;
}

int CUnit::SetCustomPath(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaStackArgs{L}.String(&name)) {
        ArgumentError("Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n");
        return 0;
    }
    // Checked before the lookup, once the name is off the stack.
    LuaCheckStackSize(L, "CUnit::SetCustomPath", top - 1);
    CPath* path = m_pManager ? m_pManager->FindCustomPath(name) : nullptr;
    if (!path) {
        LogPrintf(g_Log, "Failed to set custom path '%s' (doesn't exist)\n", name.c_str());
        return 0;
    }
    // The manager's path is assigned into the unit's own m_Path, so SetPathLoop and
    // SetUseSmoothPath later act on the unit's m_Path, not the manager's.
    m_Path = *path;
    m_bOnPosition = false;
    return 0;
}

int CUnit::SetPathLoop(lua_State* L)
{
    ReadFlag(L, &m_Path.m_bLoop, "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n",
                "CUnit::SetPathLoop");
    return 0;
}

int CUnit::SetUseSmoothPath(lua_State* L)
{
    ReadFlag(L, &m_Path.m_bSmooth, "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n",
                "CUnit::SetUseSmoothPath");
    return 0;
}

int CUnit::GetPathLength(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushnumber(L, m_Path.GetLength());
    LuaCheckStackSize(L, "CUnit::GetPathLength", top + 1);
    return 1;
}

int CUnit::GetPositionOnPath(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushnumber(L, m_fPathDistance);
    LuaCheckStackSize(L, "CUnit::GetPositionOnPath", top + 1);
    return 1;
}

int CUnit::SetPositionOnPath(lua_State* L)
{
    const int top = lua_gettop(L);
    float distance = 0.0f;
    if (!LuaStackArgs{L}.Float(&distance)) {
        ArgumentError("Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n");
        return 0;
    }
    lua_pushboolean(L, PlaceOnPath(distance));
    // The number is popped and the boolean pushed, so the size is back to top.
    LuaCheckStackSize(L, "CUnit::SetPositionOnPath", top);
    return 1;
}

int CUnit::BuildIntermediatePathLua(lua_State* L)
{
    const int top = lua_gettop(L);
    float length = 0.0f;
    std::string name;
    LuaStackArgs args{L};
    // Length is the last argument and is read first; the script passes the name, then the length.
    if (!args.Float(&length)) {
        ArgumentError("Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n");
        return 0;
    }
    if (!args.String(&name)) {
        ArgumentError("Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n");
        return 0;
    }
    float distance = 0.0f;
    // Nil when no stretch could be built; either way one value replaces the two arguments: top - 2
    // + 1.
    if (BuildIntermediatePath(name, length, &distance))
        lua_pushnumber(L, distance);
    else
        lua_pushnil(L);
    LuaCheckStackSize(L, "CUnit::BuildIntermediatePath", top - 1);
    return 1;
}
