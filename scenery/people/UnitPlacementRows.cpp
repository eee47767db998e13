// The scripts' placement methods of a unit that look at the surface or at scene objects: a random
// free place on a circle, surface tests, distances and turns toward objects, walks round them, and
// objects handed to the person and taken back.

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/ObjectRelinking.h"
#include "Scene/Scene.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "Utils/Lua/LuaState.h"
#include "platform/system/CrtRand.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitManager.h"
#include "scenery/people/UnitSurface.h"

#include <cmath>

namespace {

// The world position of the lua_Object argument at index. False for a value that is no userdata
// or a face without an object; a userdata of another class raises the Lua argument error.
bool ObjectPosition(lua_State* L, int index, D3DXVECTOR3* position)
{
    // Only the stack's size and the value's kind are checked here; a userdata of another class is
    // caught by luaL_checkudata.
    if (lua_gettop(L) < 1 || !lua_isuserdata(L, index))
        return false;
    auto* handle = static_cast<LuaObjectHandle<lua_Object>*>(luaL_checkudata(L, index, lua_Object::kLuaClassName));
    if (!handle->object || !handle->object->m_pObject)
        return false;
    *position = *handle->object->m_pObject->GetPosition();
    return true;
}

}  // namespace

bool CUnit::IsFreeSurfacePoint(D3DXVECTOR3& point) const
{
    // True when the surface is not in use or not ready, or when GetHeight succeeds at x, y, with
    // point passed for it to fill; otherwise the point still counts when the nearest walk node
    // lies within cell width plus cell height of it, for cells of 0.5 by 0.5 up to 1.
    if (!m_bUseSurfaceHeight || !m_pSurface || !m_pSurface->IsReady() || m_pSurface->GetHeight(point, point.x, point.y))
        return true;
    const WalkNode* nearest = m_pSurface->FindNearestNode(point);
    if (!nearest)
        return false;
    const D3DXVECTOR3 gap = nearest->Position() - point;
    return D3DXVec3Length(&gap) <= m_pSurface->GetCellWidth() + m_pSurface->GetCellHeight();
}

int CUnit::SetRandomPosition(lua_State* L)
{
    static const char* const kErrors[] = {
        "Units Error: bad parameter(1) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(2) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(3) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(4) at function Unit::SetRandomPosition expected number.\n",
    };
    const int top = lua_gettop(L);
    float values[4] = {};
    LuaStackArgs args{L};
    // Four numbers come off last first: values[0..2] are the centre x, y, z and values[3] the
    // radius.
    for (int i = 3; i >= 0; --i)
        if (!args.Float(&values[i])) {
            ArgumentError(kErrors[i]);
            lua_pushboolean(L, 0);
            return 1;
        }
    const float radius = values[3];
    bool placed = false;
    // Up to 10 random angles on the circle round the centre, keeping the centre's z; the first
    // point that no other unit holds and that IsFreeSurfacePoint accepts is taken, as that call
    // may have changed it.
    for (int attempt = 0; attempt < 10 && !placed; ++attempt) {
        const float angle = static_cast<float>(platform::system::CrtRand()) * 0.00019175345f;
        D3DXVECTOR3 point(values[0] + radius * std::cos(angle), values[1] + radius * std::sin(angle), values[2]);
        if (m_pManager && m_pManager->IsPositionOccupied(point, this))
            continue;
        if (!IsFreeSurfacePoint(point))
            continue;
        m_vPosition = point;
        ApplyPlacement(point.z);
        placed = true;
    }
    lua_pushboolean(L, placed);
    // The four numbers are popped and a boolean pushed: top - 4 + 1.
    LuaCheckStackSize(L, "Unit::SetRandomPosition", top - 3);
    return 1;
}

int CUnit::IsValidSurfacePosition(lua_State* L)
{
    static const char* const kErrors[] = {
        "Units Error: bad parameter(1) at function Unit::IsValidSurfacePosition\n",
        "Units Error: bad parameter(2) at function Unit::IsValidSurfacePosition\n",
        "Units Error: bad parameter(3) at function Unit::IsValidSurfacePosition\n",
    };
    const int top = lua_gettop(L);
    float values[3] = {};
    LuaStackArgs args{L};
    for (int i = 2; i >= 0; --i)
        if (!args.Float(&values[i])) {
            ArgumentError(kErrors[i]);
            lua_pushboolean(L, 0);
            return 1;
        }
    D3DXVECTOR3 point(values[0], values[1], values[2]);
    // False without a surface; otherwise GetHeight decides, whether or not this unit uses surface
    // height.
    lua_pushboolean(L, m_pSurface && m_pSurface->GetHeight(point, point.x, point.y));
    LuaCheckStackSize(L, "CUnit::IsValidSurfacePosition", top - 2);
    return 1;
}

int CUnit::SetGetPositionFromSurface(lua_State* L)
{
    bool on = true;
    if (!LuaStackArgs{L}.Boolean(&on)) {
        ArgumentError("Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n");
        return 0;
    }
    m_bUseSurfaceHeight = on;
    // The same flag drives the path's snapping, so both follow the surface together.
    m_Path.m_bSnap = on;
    return 0;
}

int CUnit::GetDistanceToObject(lua_State* L)
{
    D3DXVECTOR3 position;
    // Index -1: the object is the last argument; it is popped only on success, so the stack check
    // counts from after the pop.
    if (!ObjectPosition(L, -1, &position)) {
        ArgumentError("Units Error: bad parameters at function Unit::GetDistanceToObject()\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pop(L, 1);
    const int top = lua_gettop(L);
    const D3DXVECTOR3 d = position - m_vPosition;
    lua_pushnumber(L, D3DXVec3Length(&d));
    LuaCheckStackSize(L, "CUnit::GetDistanceToObject", top + 1);
    return 1;
}

int CUnit::TurnToObject(lua_State* L)
{
    D3DXVECTOR3 position;
    if (!ObjectPosition(L, -1, &position)) {
        ArgumentError("Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pop(L, 1);
    const int top = lua_gettop(L);
    lua_pushboolean(L, TurnTo(position));
    // The stack is checked by hand here: one boolean above the popped argument.
    if (lua_gettop(L) != top + 1)
        LogPrintf(g_Log, "ERROR: Function Unit:TurnTo stack size error. \n");
    return 1;
}

int CUnit::FollowRoundPath(lua_State* L)
{
    const int top = lua_gettop(L);
    D3DXVECTOR3 centre, end;
    // The end object is the last argument and the centre the one below it; both are read before
    // either is popped.
    if (top < 2 || !ObjectPosition(L, top, &end)) {
        LogPrintf(g_Log, "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n");
        return 0;
    }
    if (!ObjectPosition(L, top - 1, &centre)) {
        LogPrintf(g_Log, "Error at function CUnit::FollowRoundPath bad parameter(1). Expected lua_Object. \n");
        return 0;
    }
    lua_pop(L, 2);
    FollowRoundPathStep(centre, end);
    LuaCheckStackSize(L, "CUnit::FollowRoundPath", top - 2);
    return 0;
}

// The scene object of the lua_Object argument on top, taken off the stack; null (logged) when the
// argument is missing or not an object.
Object* CUnit::PopLinkArgument(lua_State* L, const char* error, const char* function)
{
    if (lua_gettop(L) < 1 || !lua_isuserdata(L, -1)) {
        ArgumentError(error);
        return nullptr;
    }
    return PopSceneObjectArgument(L, function);
}

int CUnit::Link(lua_State* L)
{
    Object* object = PopLinkArgument(L, "Units Error: bad parameters at function Unit::Link\n", "CUnit::Link");
    // The object goes under the model's root dummy, keeping its world placement against the
    // dummy's world matrix; without a dummy the object is still popped but not moved.
    if (object && m_pModelDummy)
        LinkKeepingWorldPlace(object, m_pModelDummy, m_pModelDummy->m_WorldMatrix, "CUnit::Link");
    return 0;
}

int CUnit::Unlink(lua_State* L)
{
    Object* object = PopLinkArgument(L, "Units Error: bad parameters at function Unit::UnLink\n", "CUnit::Unlink");
    Object* root = m_pScene ? m_pScene->m_pRoot : nullptr;
    // The object is handed back to the scene root, placed against the root's local matrix.
    if (object && root)
        LinkKeepingWorldPlace(object, root, root->m_LocalMatrix, "CUnit::Unlink");
    return 0;
}
