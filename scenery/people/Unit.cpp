/*
 * Implements the scripted crowd unit, a Lua-facing object that scripts place, turn, move and tune
 * through the method table, while its manager drives it each frame through Update. Update resumes
 * each of the unit's coroutines through the manager's resume function, then refreshes culling,
 * animation speeds and debug output. Placement runs through PlaceAt or SetPosition into
 * ApplyPlacement, which snaps to the surface, limits height changes, normalises the direction and
 * builds the model matrix from the derived heading. End detaches the unit from its manager, hides
 * it and, given a Lua state, releases its registry references. End runs at most once, and the
 * destructor calls it as well.
 */
#include "scenery/people/Unit.h"

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "platform/system/CrtRand.h"
#include "scenery/people/LuaVectorTable.h"
#include "scenery/people/UnitManager.h"
#include "scenery/people/UnitSurface.h"

#include <algorithm>
#include <cmath>

namespace {

// Maps script names to members, and the null pair ends the table. GetSpeed answers both "GetSpeed"
// and "GetCurrentMoveSpeed".
const LuaMethodEntry<CUnit> kUnitMethods[] = {
    {"GetName", &CUnit::GetName},
    {"GetPosition", &CUnit::GetPosition},
    {"GetDirection", &CUnit::GetDirection},
    {"SetPosition", &CUnit::SetPosition},
    {"ForceSetPosition", &CUnit::ForceSetPosition},
    {"GetRadius", &CUnit::GetRadius},
    {"SetRadius", &CUnit::SetRadius},
    {"SetVisible", &CUnit::SetVisible},
    {"OutputDebugInfo", &CUnit::OutputDebugInfo},
    {"AddDebugString", &CUnit::AddDebugString},
    {"GetDistanceToUnit", &CUnit::GetDistanceToUnit},
    {"SetVariable", &CUnit::SetVariable},
    {"GetVariable", &CUnit::GetVariable},
    {"AddCoroutine", &CUnit::AddCoroutineLua},
    {"SetSpeed", &CUnit::SetSpeed},
    {"GetSpeed", &CUnit::GetSpeed},
    {"GetCurrentMoveSpeed", &CUnit::GetSpeed},
    {"SetMaxSpeed", &CUnit::SetMaxSpeed},
    {"SetMinSpeed", &CUnit::SetMinSpeed},
    {"SetAccelerationDist", &CUnit::SetAccelerationDist},
    {"SetDecelerationDist", &CUnit::SetDecelerationDist},
    {"SetAccelerationType", &CUnit::SetAccelerationType},
    {"SetDestSpeed", &CUnit::SetDestSpeed},
    {"SetRotationSpeed", &CUnit::SetRotationSpeed},
    {"GetRotationSpeed", &CUnit::GetRotationSpeed},
    {"SetZPosChangeSpeed", &CUnit::SetZPosChangeSpeed},
    {"GetZPosChangeSpeed", &CUnit::GetZPosChangeSpeed},
    {"SetUseAcceleration", &CUnit::SetUseAcceleration},
    {"SetUseSmoothRotation", &CUnit::SetUseSmoothRotation},
    {"SetMaxRotSpeed", &CUnit::SetMaxRotSpeed},
    {"SetMinRotSpeed", &CUnit::SetMinRotSpeed},
    {"SetRotAccelerationDist", &CUnit::SetRotAccelerationDist},
    {"SetRotDecelerationDist", &CUnit::SetRotDecelerationDist},
    {"SetUseRotAcceleration", &CUnit::SetUseRotAcceleration},
    {"c_TurnToUnit", &CUnit::TurnToUnit},
    {"TurnToPosition", &CUnit::TurnToPosition},
    {"TurnToPositionAtOnce", &CUnit::TurnToPositionAtOnce},
    {"BuildPath", &CUnit::BuildPathLua},
    {"FollowPath", &CUnit::FollowPath},
    {"MoveTo", &CUnit::MoveTo},
    {"Move", &CUnit::Move},
    {"FollowRoundPathPos", &CUnit::FollowRoundPathPos},
    {"OnPosition", &CUnit::OnPosition},
    {"TurnToPathDirection", &CUnit::TurnToPathDirectionLua},
    {"AllowAvoidingCollisions", &CUnit::AllowAvoidingCollisions},
    {"SetAllowPriorityWhileResolving", &CUnit::SetAllowPriorityWhileResolving},
    {"PushLowerPriorityFromPath", &CUnit::PushLowerPriorityFromPath},
    {"SetCustomPath", &CUnit::SetCustomPath},
    {"SetPathLoop", &CUnit::SetPathLoop},
    {"SetUseSmoothPath", &CUnit::SetUseSmoothPath},
    {"GetPathLength", &CUnit::GetPathLength},
    {"GetPositionOnPath", &CUnit::GetPositionOnPath},
    {"SetPositionOnPath", &CUnit::SetPositionOnPath},
    {"BuildIntermediatePath", &CUnit::BuildIntermediatePathLua},
    {"SetRandomPosition", &CUnit::SetRandomPosition},
    {"IsValidSurfacePosition", &CUnit::IsValidSurfacePosition},
    {"SetGetPositionFromSurface", &CUnit::SetGetPositionFromSurface},
    {"GetDistanceToObject", &CUnit::GetDistanceToObject},
    {"TurnToObject", &CUnit::TurnToObject},
    {"FollowRoundPath", &CUnit::FollowRoundPath},
    {"Link", &CUnit::Link},
    {"Unlink", &CUnit::Unlink},
    {nullptr, nullptr},
};

// Arguments are taken from the last one back, as SetVariable's messages show, so a script passes
// x, y, z and z is read first. Any value that is not a number makes the read fail.
bool ReadPoint(LuaStackArgs& args, D3DXVECTOR3& point)
{
    return args.Float(&point.z) && args.Float(&point.y) && args.Float(&point.x);
}

}  // namespace

// Heading about z for a direction. s is the sine of its angle from +x; asin is used for x >= 0 and
// pi minus asin for x < 0, then a quarter turn is added. Traced: (1,0) gives pi/2, (0,1) gives pi,
// (-1,0) gives 3pi/2 and (0,-1) gives 0. The height part is ignored.
float UnitHeading(const D3DXVECTOR3& direction)
{
    const float s = direction.y / std::sqrt(direction.x * direction.x + direction.y * direction.y);
    // A direction with no horizontal part divides zero by zero and gets pi/2, the heading of +x.
    if (std::isnan(s))
        return D3DX_PI / 2;
    float angle = direction.x >= 0 ? std::asin(s) : D3DX_PI - std::asin(s);
    angle += D3DX_PI / 2;
    if (angle < 0)
        angle += 2 * D3DX_PI;
    return angle;
}

// The script class gets this file's methods and the behaviour methods under one binding.
void CUnit::Register(lua_State* L)
{
    LuaClassBinding<CUnit>::Register(L, kUnitMethods, UnitBehaviourMethods());
}

CUnit::CUnit()
{
    // The starting direction comes from two random components, each divided by 32767, normalised
    // in the horizontal plane.
    const float y = static_cast<float>(platform::system::CrtRand()) / 32767.0f;
    const float x = static_cast<float>(platform::system::CrtRand()) / 32767.0f;
    D3DXVECTOR3 direction(x, y, 0);
    D3DXVec3Normalize(&m_vDirection, &direction);
}

CUnit::~CUnit()
{
    // Ending without a Lua state leaves the unit's manager and hides its model, but releases no
    // registry references.
    End(nullptr);
}

void CUnit::ArgumentError(const char* line) const
{
    // Every argument error is logged as the given line followed by the unit's name, so it can be
    // traced to a script.
    LogPrintf(g_Log, "%s", line);
    LogPrintf(g_Log, "\tUnit name: \"%s\"\n", m_Name.c_str());
}

void CUnit::BindGeomObject(GeomObject* object)
{
    m_pGeomObject = object;
    if (!object)
        return;
    const D3DXVECTOR3 low = object->GetWorldBoundsMin(false);
    const D3DXVECTOR3 high = object->GetWorldBoundsMax(false);
    // The radius is half the wider of the two horizontal extents of the world bounds. A model 0.8
    // wide in x and 0.6 in y gets 0.4; height plays no part.
    m_fRadius = std::max((high.x - low.x) * 0.5f, (high.y - low.y) * 0.5f);
    UpdateBoundingBox();
}

// coroutine.create over the unit's method of that name; the reference is to the coroutine, or to the
// error text when there is no such function (its resumes then fail and are reported).
int CUnit::MakeCoroutine(lua_State* L, const std::string& functionName, const char* caller)
{
    // coroutine.create is fetched and the coroutine table dropped. Then the function is looked up
    // by name in the unit's global table and that table dropped, leaving create and the function
    // for the call.
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "create");
    lua_remove(L, -2);
    lua_getglobal(L, m_Name.c_str());
    lua_getfield(L, -1, functionName.c_str());
    lua_remove(L, -2);
    // On failure pcall leaves the error text where the coroutine would be, so both outcomes leave
    // exactly one value.
    if (lua_pcall(L, 1, 1, 0) != 0) {
        LogPrintf(g_Log, "Error in %s (unit: %s, coroutine: %s).\n", caller, m_Name.c_str(), functionName.c_str());
        LogPrintf(g_Log, "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    }
    // luaL_ref pops that value into the registry. Pushing it back leaves it for the caller's
    // lua_setglobal, so the stack ends where it began.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    return ref;
}

void CUnit::CreateCoroutine(lua_State* L, const std::string& functionName)
{
    const int ref = MakeCoroutine(L, functionName, "CUnit::CreateCoroutine");
    // Every call uses the same global name, so a later one replaces the earlier in the global
    // table while both stay in the list.
    const std::string name = m_Name + "_coroutine";
    lua_setglobal(L, name.c_str());
    m_Coroutines.push_back({name, ref});
}

void CUnit::AddCoroutine(lua_State* L, const std::string& functionName)
{
    const int ref = MakeCoroutine(L, functionName, "CUnit::AddCoroutine");
    // Numbered by the list size: a unit called "guard" with one coroutine names its next
    // "guard_coroutine2".
    const std::string name = m_Name + "_coroutine" + std::to_string(m_Coroutines.size() + 1);
    lua_setglobal(L, name.c_str());
    // Appended while Update may be walking the list by index: the new one runs from the next frame.
    m_Coroutines.push_back({name, ref});
}

void CUnit::Update(lua_State* L)
{
    // Resuming needs the manager's resume function, so an ended or unmanaged unit does nothing.
    if (m_bEnded || !m_pManager)
        return;
    StepAnimationSet();
    // Coroutines added during this walk start next frame; a unit ended by its own script stops here.
    const size_t count = m_Coroutines.size();
    // count fixes the frame's coroutines. The size check stops the walk if End clears the list
    // mid-frame.
    for (size_t i = 0; i < count && !m_bEnded && i < m_Coroutines.size(); ++i) {
        const int top = lua_gettop(L);
        // The call gets the manager's resume function, then the coroutine and the unit's own
        // script object as its two arguments.
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_pManager->GetResumeRef());
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_Coroutines[i].ref);
        // The unit's global is looked up by name once and kept as a registry reference for later
        // frames and for End.
        if (m_iLuaRef == -1) {
            lua_getglobal(L, m_Name.c_str());
            m_iLuaRef = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_iLuaRef);
        LuaRestartBudget(L);
        const int status = lua_pcall(L, 2, LUA_MULTRET, 0);
        // Failure is a Lua error in the call, or exactly two results with false first, which is
        // how coroutine.resume reports an error. Either way the message is at the top of the
        // stack.
        const bool failed =
            status != 0 || (lua_gettop(L) - top == 2 && lua_isboolean(L, top + 1) && !lua_toboolean(L, top + 1));
        if (failed && !m_bEnded && i < m_Coroutines.size()) {
            CoroutineRecord& record = m_Coroutines[i];
            // Only the first failure of each coroutine is logged; later ones are only counted, so
            // a coroutine failing every frame does not flood the log.
            if (!record.failureLogged) {
                LogPrintf(g_Log, "Error while updating units (coroutine %s).\n", record.name.c_str());
                LogPrintf(g_Log, "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
                record.failureLogged = true;
            } else {
                ++record.silentFailures;
            }
        }
        // Whatever the resume returned is dropped, so each coroutine starts from the same stack
        // height.
        lua_settop(L, top);
    }
    if (m_bEnded)
        return;
    // These steps run only for a unit still alive after its scripts.
    UpdateFrustumAndSkinning();
    UpdateAnimationSpeeds();
    UpdateCollisionAnimation();
    DrawDebugInfo();
    // Debug strings last one frame: scripts add them, DrawDebugInfo shows them and they are
    // cleared here.
    m_DebugStrings.clear();
}

void CUnit::ApplyPlacement(float previousHeight)
{
    // The surface is asked at the unit's x and y and may rewrite the position, its height
    // included.
    if (m_bUseSurfaceHeight && m_pSurface)
        m_pSurface->IsValidPosition(m_vPosition, m_vPosition.x, m_vPosition.y);
    D3DXVECTOR3 direction = m_vDirection;
    D3DXVec3Normalize(&m_vDirection, &direction);
    // The heading comes from the normalised direction, and SmoothRotation's result is the angle
    // the matrix uses.
    const float angle = SmoothRotation(UnitHeading(m_vDirection));
    if (m_bUseSurfaceHeight) {
        // A walking unit climbs or drops at a bounded rate; callers that jump pass the new height.
        const float step = Elapsed() * m_fZPosChangeSpeed;
        if (m_vPosition.z > previousHeight + step)
            m_vPosition.z = previousHeight + step;
        else if (m_vPosition.z < previousHeight - step)
            m_vPosition.z = previousHeight - step;
    }
    SetModelMatrix(angle);
}

void CUnit::SetModelMatrix(float angle)
{
    // A unit without a model dummy still updates its place and direction, but has no matrix to
    // write.
    if (!m_pModelDummy)
        return;
    D3DXMATRIX scale, user, turn, translation;
    D3DXMatrixScaling(&scale, m_fScale, m_fScale, m_fScale);
    D3DXMatrixRotationYawPitchRoll(&user, m_vUserAngles.y, m_vUserAngles.x, m_vUserAngles.z);
    D3DXMatrixRotationZ(&turn, angle);
    D3DXMatrixTranslation(&translation, m_vPosition.x, m_vPosition.y, m_vPosition.z);
    // D3DX applies row-vector matrices left to right, so a vertex is scaled, turned by the user
    // angles, turned to the heading about z and then moved to the position.
    m_pModelDummy->m_LocalMatrix = scale * user * turn * translation;
}

void CUnit::PlaceAt(const D3DXVECTOR3& position)
{
    // The snapped height is passed as the previous one, so the height limit lets the unit jump
    // straight to the surface.
    m_vPosition = position;
    if (m_bUseSurfaceHeight && m_pSurface)
        m_pSurface->IsValidPosition(m_vPosition, m_vPosition.x, m_vPosition.y);
    ApplyPlacement(m_vPosition.z);
}

const char* CUnit::GetStateName(int32_t state)
{
    // States other than these three get an empty name.
    switch (state) {
    case kMoving:
        return "Moving";
    case kResolve:
        return "Resolve";
    case kAvoid:
        return "Avoid";
    default:
        return "";
    }
}

void CUnit::End(lua_State* L)
{
    // The flag is set first, so the destructor after a scripted End does nothing more.
    if (m_bEnded)
        return;
    m_bEnded = true;
    // After this, Update and GetUnitPosition treat the unit as gone.
    if (m_pManager)
        m_pManager->RemoveUnit(this);
    m_pManager = nullptr;
    if (m_pGeomObject && m_pModelDummy && m_pModelDummy->IsGeomObject())
        static_cast<GeomObject*>(m_pModelDummy)->SetVisible(false, true);
    if (L) {
        // The registry references of the coroutines and of the unit's script object are given back
        // only when a state is at hand.
        for (const CoroutineRecord& record : m_Coroutines)
            luaL_unref(L, LUA_REGISTRYINDEX, record.ref);
        if (m_iLuaRef != -1) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_iLuaRef);
            // The handle lets go: later calls through it are refused, and nothing is freed twice.
            LuaClassBinding<CUnit>::Release(L, -1);
            lua_pop(L, 1);
            luaL_unref(L, LUA_REGISTRYINDEX, m_iLuaRef);
            m_iLuaRef = -1;
        }
    }
    if (m_bOutputDebugInfo)
        LogPrintf(g_Log, "\tUnit \"%s\" deleted.\n", m_Name.c_str());
    // Cleared in any case, which also stops Update's coroutine walk when a script ends its own
    // unit.
    m_Coroutines.clear();
    m_DebugStrings.clear();
    // Its skinning modifiers leave the model with it.
    m_SpeedDependentAnimations.clear();
    m_pAnimationController.reset();
}

void CUnit::CopySettings(const CUnit& source)
{
    // The clone keeps its own acceleration type and destination speed, its smoothing switch and
    // everything of its place, path and animations.
    m_fSpeed = source.m_fSpeed;
    m_fResolveTime = source.m_fResolveTime;
    m_fWaitUntil = source.m_fWaitUntil;
    m_fAngle = source.m_fAngle;
    m_fRotationSpeed = source.m_fRotationSpeed;
    m_fZPosChangeSpeed = source.m_fZPosChangeSpeed;
    m_iState = source.m_iState;
    m_iAvoidSide = source.m_iAvoidSide;
    m_bUseSurfaceHeight = source.m_bUseSurfaceHeight;
    m_bAllowPriorityWhileResolving = source.m_bAllowPriorityWhileResolving;
    m_bOutputDebugInfo = source.m_bOutputDebugInfo;
    m_bAllowAvoiding = source.m_bAllowAvoiding;
    m_fAvoidUntil = source.m_fAvoidUntil;
    m_bUseAcceleration = source.m_bUseAcceleration;
    // The speed and rotation profiles are copied whole, limits and distances together.
    m_SpeedProfile = source.m_SpeedProfile;
    m_bUseRotAcceleration = source.m_bUseRotAcceleration;
    m_RotationProfile = source.m_RotationProfile;
    m_bPushLowerPriority = source.m_bPushLowerPriority;
    m_bUseFrustumCulling = source.m_bUseFrustumCulling;
    m_fBoundingBoxScale = source.m_fBoundingBoxScale;
    m_fScale = source.m_fScale;
}

bool CUnit::GetUnitPosition(float* x, float* y, float* z)
{
    // After End the outputs are left untouched and false says so.
    if (m_bEnded)
        return false;
    *x = m_vPosition.x;
    *y = m_vPosition.y;
    *z = m_vPosition.z;
    return true;
}

int CUnit::GetName(lua_State* L)
{
    lua_pushstring(L, m_Name.c_str());
    return 1;
}

int CUnit::GetPosition(lua_State* L)
{
    PushVectorTable(L, m_vPosition);
    return 1;
}

int CUnit::GetDirection(lua_State* L)
{
    D3DXVECTOR3 direction;
    // A normalised copy goes to the script, and the stored direction is left as it is.
    D3DXVec3Normalize(&direction, &m_vDirection);
    PushVectorTable(L, direction);
    return 1;
}

int CUnit::SetPosition(lua_State* L)
{
    LuaStackArgs args{L};
    D3DXVECTOR3 point;
    if (!ReadPoint(args, point)) {
        ArgumentError("Units Error: bad parameters at function Unit::SetPosition\n");
        return 0;
    }
    // The unit itself is passed so that its own place does not count as occupied.
    if (m_pManager && m_pManager->IsPositionOccupied(point, this)) {
        ArgumentError("Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n");
        return 0;
    }
    if (!IsFreeSurfacePoint(point)) {
        ArgumentError("Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n");
        return 0;
    }
    m_vPosition = point;
    // The requested height is what the height limit measures from, so a surface height that
    // differs from it is reached at the change speed, not at once.
    ApplyPlacement(point.z);
    return 0;
}

int CUnit::ForceSetPosition(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    D3DXVECTOR3 point;
    if (!ReadPoint(args, point)) {
        ArgumentError("Units Error: bad parameters at function Unit::ForceSetPosition\n");
        return 0;
    }
    // Neither the occupancy check nor the surface check is made here. PlaceAt still snaps to the
    // surface when surface height is in use.
    PlaceAt(point);
    // Three numbers were consumed, so the stack should sit three below where it started.
    LuaCheckStackSize(L, "CUnit::ForceSetPosition", top - 3);
    return 0;
}

int CUnit::GetRadius(lua_State* L)
{
    lua_pushnumber(L, m_fRadius);
    return 1;
}

int CUnit::SetRadius(lua_State* L)
{
    if (!LuaStackArgs{L}.Float(&m_fRadius))
        ArgumentError("Units Error: bad parameters at function Unit::SetRadius \n");
    return 0;
}

int CUnit::SetVisible(lua_State* L)
{
    bool visible = true;
    if (!LuaStackArgs{L}.Boolean(&visible)) {
        ArgumentError("Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n");
        return 0;
    }
    // Only a model dummy that is itself geometry can be shown or hidden; otherwise the call is
    // accepted and does nothing.
    if (m_pGeomObject && m_pModelDummy && m_pModelDummy->IsGeomObject())
        static_cast<GeomObject*>(m_pModelDummy)->SetVisible(visible, true);
    return 0;
}

int CUnit::OutputDebugInfo(lua_State* L)
{
    if (!LuaStackArgs{L}.Boolean(&m_bOutputDebugInfo))
        ArgumentError("Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n");
    return 0;
}

int CUnit::AddDebugString(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string text;
    if (!LuaStackArgs{L}.String(&text)) {
        ArgumentError("Error at function CUnit::AddDebugString bad parameter 1, expected string.\n");
        return 0;
    }
    m_DebugStrings.push_back(text);
    LuaCheckStackSize(L, "CUnit::AddDebugString", top - 1);
    return 0;
}

int CUnit::GetDistanceToUnit(lua_State* L)
{
    // The other unit must be the top value and a userdata. luaL_checkudata raises a Lua error for
    // a userdata of another class.
    if (lua_gettop(L) < 1 || !lua_isuserdata(L, -1)) {
        ArgumentError("Units Error: bad parameters at function Unit::GetDistanceToUnit()\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    luaL_checkudata(L, -1, kLuaClassName);
    std::shared_ptr<CUnit> other = LuaClassBinding<CUnit>::Get(L, -1);
    lua_pop(L, 1);
    // A handle that yields no unit is answered with false, as for a bad argument.
    if (!other) {
        ArgumentError("Units Error: bad parameters at function Unit::GetDistanceToUnit()\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    const int top = lua_gettop(L);
    // The distance is three-dimensional, height included.
    const D3DXVECTOR3 d = m_vPosition - other->m_vPosition;
    lua_pushnumber(L, D3DXVec3Length(&d));
    if (lua_gettop(L) != top + 1)
        LogPrintf(g_Log, "ERROR: Function Unit:GetDistanceToUnit stack size error. \n");
    return 1;
}

int CUnit::SetVariable(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name, value;
    LuaStackArgs args{L};
    // Read from the last argument back: the value, parameter 2, comes first, then the name.
    if (!args.String(&value)) {
        ArgumentError("Error at function CUnit::SetVariable bad parameter 2, expected string.\n");
        return 0;
    }
    if (!args.String(&name)) {
        ArgumentError("Error at function CUnit::SetVariable bad parameter 1, expected string.\n");
        return 0;
    }
    LuaCheckStackSize(L, "CUnit::SetVariable", top - 2);
    // A name that is already set is overwritten; values are kept as strings.
    m_Variables[name] = value;
    return 0;
}

int CUnit::GetVariable(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaStackArgs{L}.String(&name)) {
        ArgumentError("Error at function CUnit::GetVariable bad parameter 1, expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    // A missing name gives nil. lua_pushlstring keeps the stored length, embedded zero bytes
    // included.
    auto found = m_Variables.find(name);
    if (found == m_Variables.end())
        lua_pushnil(L);
    else
        lua_pushlstring(L, found->second.data(), found->second.size());
    LuaCheckStackSize(L, "CUnit::GetVariable", top);
    return 1;
}

int CUnit::AddCoroutineLua(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaStackArgs{L}.String(&name)) {
        ArgumentError("Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n");
        return 0;
    }
    AddCoroutine(L, name);
    LuaCheckStackSize(L, "CUnit::AddCoroutine", top - 1);
    return 0;
}

// Shared reader for one-flag setters. A failed read logs the given error and returns false; a
// label asks for the one-argument stack check, and a null label skips it.
bool CUnit::ReadFlag(lua_State* L, bool* value, const char* error, const char* label)
{
    const int top = lua_gettop(L);
    if (!LuaStackArgs{L}.Boolean(value)) {
        ArgumentError(error);
        return false;
    }
    if (label)
        LuaCheckStackSize(L, label, top - 1);
    return true;
}

// Same as ReadFlag for one number, written straight into the target.
bool CUnit::ReadSetting(lua_State* L, float* value, const char* error, const char* label)
{
    const int top = lua_gettop(L);
    if (!LuaStackArgs{L}.Float(value)) {
        ArgumentError(error);
        return false;
    }
    if (label)
        LuaCheckStackSize(L, label, top - 1);
    return true;
}

int CUnit::SetSpeed(lua_State* L)
{
    // Read straight into the speed, with no stack check.
    ReadSetting(L, &m_fSpeed, "Units Error: bad parameters at function Unit::SetSpeed \n", nullptr);
    return 0;
}

int CUnit::GetSpeed(lua_State* L)
{
    lua_pushnumber(L, m_fSpeed);
    return 1;
}

int CUnit::SetMaxSpeed(lua_State* L)
{
    // The profile's maximum and minimum are stored as given, without being compared with each
    // other.
    ReadSetting(L, &m_SpeedProfile.max, "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n",
                "CUnit::SetMaxSpeed");
    return 0;
}

int CUnit::SetMinSpeed(lua_State* L)
{
    ReadSetting(L, &m_SpeedProfile.min, "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n",
                "CUnit::SetMinSpeed");
    return 0;
}

int CUnit::SetAccelerationDist(lua_State* L)
{
    float value = 0.0f;
    // Distances below 0.1 are raised to 0.1: 0 becomes 0.1 and 0.5 stays 0.5. A failed read leaves
    // the profile as it was.
    if (ReadSetting(L, &value, "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n",
                    "CUnit::SetAccelerationDist"))
        m_SpeedProfile.accelerationDist = value < 0.1f ? 0.1f : value;
    return 0;
}

int CUnit::SetDecelerationDist(lua_State* L)
{
    float value = 0.0f;
    // Floored at 0.1 like the acceleration distance.
    if (ReadSetting(L, &value, "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n",
                    "CUnit::SetDecelerationDist"))
        m_SpeedProfile.decelerationDist = value < 0.1f ? 0.1f : value;
    return 0;
}

int CUnit::SetAccelerationType(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string type;
    if (!LuaStackArgs{L}.String(&type)) {
        ArgumentError("Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n");
        return 0;
    }
    // Matching is exact and case-sensitive. "Automatic" stores 1 and "Manual" 2; any other word
    // keeps the current type and is reported.
    if (type == "Automatic")
        m_iAccelerationType = 1;
    else if (type == "Manual")
        m_iAccelerationType = 2;
    else
        ArgumentError(
            "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, Manual).\n");
    LuaCheckStackSize(L, "CUnit::SetAccelerationType", top - 1);
    return 0;
}

int CUnit::SetDestSpeed(lua_State* L)
{
    ReadSetting(L, &m_fDestSpeed, "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n",
                "CUnit::SetDestSpeed");
    return 0;
}

int CUnit::SetRotationSpeed(lua_State* L)
{
    float degrees = 0.0f;
    // Scripts give degrees, stored as radians: 90 becomes about 1.5708.
    if (ReadSetting(L, &degrees, "Units Error: bad parameters at function Unit::SetRotationSpeed \n", nullptr))
        m_fRotationSpeed = degrees * 0.017453294f;
    return 0;
}

int CUnit::GetRotationSpeed(lua_State* L)
{
    // Turned back into degrees for the script.
    lua_pushnumber(L, m_fRotationSpeed * 57.295776f);
    return 1;
}

int CUnit::SetZPosChangeSpeed(lua_State* L)
{
    float value = 0.0f;
    if (!ReadSetting(L, &value, "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n",
                     nullptr))
        return 0;
    // A negative speed is refused with a log line and the old value kept. Zero is accepted and
    // keeps a surface-following unit's height fixed while it walks.
    if (value < 0.0f)
        LogPrintf(g_Log, "Units Error: Unable to set ZPosChangeSpeed as negative value. \n");
    else
        m_fZPosChangeSpeed = value;
    return 0;
}

int CUnit::GetZPosChangeSpeed(lua_State* L)
{
    lua_pushnumber(L, m_fZPosChangeSpeed);
    return 1;
}
