// A unit's named animations: the script methods over its AnimationController, the record of the
// clip its script started last (restored after a collision), the collision animation, and the
// per-frame speeds of the clips that follow the walking speed.

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "scenery/people/Unit.h"

namespace {

// The single-line stack checks of the animation methods.
void CheckStackLine(lua_State* L, int expected, const char* line)
{
    // The stack height after reading is compared with the height the caller expects; a mismatch
    // only writes the line to the log, and the method still returns normally.
    if (lua_gettop(L) != expected)
        LogPrintf(g_Log, "%s", line);
}

// name, cycles, blend time, start child animations, reset on end, read from the last: 0, or the
// number of the first argument found missing.
int ReadBlendedStart(LuaStackArgs& args, AnimationRequest& start)
{
    // Arguments are read from the top of the stack, so the last script argument (reset on end)
    // comes first. Any failure returns that argument's script position, so a missing blend time
    // gives 3. Fields read before the failure keep their new values, but every caller returns
    // without using the request.
    if (!args.Boolean(&start.m_ResetOnEnd))
        return 5;
    if (!args.Boolean(&start.m_ForChildren))
        return 4;
    if (!args.Float(&start.m_BlendTime))
        return 3;
    if (!args.Int(&start.m_Cycles))
        return 2;
    if (!args.String(&start.m_Name))
        return 1;
    return 0;
}

}  // namespace

// Cycles -1, start child animations and reset on end. The name and blend time keep
// AnimationRequest's own defaults, and StartUnblockedAnimation zeroes the blend time again itself.
AnimationRequest CUnit::InitialAnimationParams()
{
    AnimationRequest params;
    params.m_Cycles = -1;
    params.m_ForChildren = true;
    params.m_ResetOnEnd = true;
    return params;
}

int CUnit::AddSkeletalAnimation(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    std::string name, root, geom;
    int32_t first = 0, last = 0;
    // Read in reverse of the script order, which is name, root, geometry, first frame, last frame.
    if (!args.Int(&last) || !args.Int(&first) || !args.String(&geom) || !args.String(&root) || !args.String(&name)) {
        ArgumentError("Units Error: bad parameters at function Unit::AddSkeletalAnimation\n");
        return 0;
    }
    // Once the unit has ended there is no controller. The arguments are still consumed and the
    // stack check still runs, so a call through a stale unit does not unbalance the stack.
    if (Animations())
        Animations()->AddSkeletalAnimation(name, first, last, m_pScene, root, geom);
    // After the five arguments have been read, the stack should be back to its height before them.
    CheckStackLine(L, top - 5, "ERROR: Function Unit:InitAnimation stack size error. \n");
    return 0;
}

int CUnit::AddMeshAnimation(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    std::string name;
    int32_t first = 0, last = 0;
    if (!args.Int(&last) || !args.Int(&first) || !args.String(&name)) {
        ArgumentError("Units Error: bad parameters at function Unit::AddMeshAnimation\n");
        return 0;
    }
    // A mesh animation needs the geometry given by BindGeomObject. Without it, the call only
    // consumes its arguments.
    if (Animations() && m_pGeomObject)
        Animations()->AddMeshAnimation(name, m_pGeomObject, first, last);
    CheckStackLine(L, top - 3, "ERROR: Function Unit:AddMeshAnimation stack size error. \n");
    return 0;
}

int CUnit::AddMatrixAnimation(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    std::string name;
    int32_t first = 0, last = 0;
    if (!args.Int(&last) || !args.Int(&first) || !args.String(&name)) {
        ArgumentError("Units Error: bad parameters at function Unit::AddMatrixAnimation\n");
        return 0;
    }
    // A matrix animation drives the model dummy, so nothing is added while the unit has none.
    if (Animations() && m_pModelDummy)
        Animations()->AddObjectAnimation(name, m_pModelDummy, first, last);
    CheckStackLine(L, top - 3, "ERROR: Function Unit:AddMatrixAnimation stack size error. \n");
    return 0;
}

int CUnit::StartUnblockedAnimation(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    AnimationRequest start = InitialAnimationParams();
    // An unblocked start never blends. The blend time is zeroed here and 0 is passed to Start, so
    // the recorded request matches what was played.
    start.m_BlendTime = 0.0f;
    const char* failure = nullptr;
    // The checks run from the last argument down, and each message names the script position of
    // the argument that failed.
    if (!args.Boolean(&start.m_ResetOnEnd))
        failure = "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n";
    else if (!args.Boolean(&start.m_ForChildren))
        failure = "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n";
    else if (!args.Int(&start.m_Cycles))
        failure = "Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n";
    else if (!args.String(&start.m_Name))
        failure = "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n";
    if (failure) {
        ArgumentError(failure);
        return 0;
    }
    // Only a start that succeeded replaces m_LastAnimation, the clip UpdateCollisionAnimation
    // restarts after a collision. A failed or unplayable start leaves the previous record in
    // place.
    if (Animations() &&
        Animations()->Start(start.m_Name, start.m_Cycles, 0.0f, start.m_ForChildren, start.m_ResetOnEnd))
        m_LastAnimation = start;
    else
        LogPrintf(g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", start.m_Name.c_str(), m_Name.c_str());
    CheckStackLine(L, top - 4, "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n");
    return 0;
}

int CUnit::StartUnblockedAnimationBlending(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    AnimationRequest start = InitialAnimationParams();
    // For example, a call missing its blend time logs "bad parameter 3".
    if (const int failed = ReadBlendedStart(args, start)) {
        ArgumentError(("Units Error: bad parameter " + std::to_string(failed) +
                       " at function Unit::StartUnblockedAnimationBlending\n")
                          .c_str());
        return 0;
    }
    LuaCheckStackSize(L, "CUnit::StartUnblockedAnimationBlending", top - 5);
    if (Animations() && Animations()->StartBlended(start.m_Name, start.m_Cycles, start.m_BlendTime, 0.0f,
                                                   start.m_ForChildren, start.m_ResetOnEnd))
        m_LastAnimation = start;
    else
        LogPrintf(g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", start.m_Name.c_str(), m_Name.c_str());
    return 0;
}

int CUnit::GetAnimationLength(lua_State* L)
{
    std::string name;
    // The script always gets a number back: 0 for a bad argument, an ended unit or an unknown
    // clip.
    if (!LuaStackArgs{L}.String(&name)) {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushnumber(L, Animations() ? Animations()->GetAnimationLength(name) : 0.0f);
    return 1;
}

int CUnit::StopAnimation(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    bool unused = false;
    std::string name;
    // The boolean on top is read only to take it off the stack, and its value is never used.
    // Script order is name, then flag.
    if (!args.Boolean(&unused) || !args.String(&name)) {
        ArgumentError("Units Error: bad parameters at function Unit::StopAnimation\n");
        return 0;
    }
    if (Animations())
        Animations()->Stop(name);
    CheckStackLine(L, top - 2, "ERROR: Function Unit:StopAnimation stack size error. \n");
    return 0;
}

int CUnit::IsAnimationStarted(lua_State* L)
{
    bool started = false;
    std::string name;
    // An ended unit reports false. A non-nil string as the last argument asks about that clip. No
    // argument, nil, or a value that is not a string asks whether any clip is running.
    if (!Animations())
        started = false;
    else if (lua_gettop(L) > 0 && lua_type(L, -1) != LUA_TNIL && LuaStackArgs{L}.String(&name))
        started = Animations()->IsAnimationStarted(name);
    else
        started = Animations()->IsAnyAnimationStarted();
    lua_pushboolean(L, started);
    return 1;
}

int CUnit::SetAnimationSpeed(lua_State* L)
{
    LuaStackArgs args{L};
    float speed = 0.0f;
    std::string name;
    // Speed is the last script argument, so it is read before the name.
    if (!args.Float(&speed)) {
        ArgumentError("Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n");
        return 0;
    }
    if (!args.String(&name)) {
        ArgumentError("Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n");
        return 0;
    }
    if (Animations())
        Animations()->SetAnimationSpeed(name, speed);
    return 0;
}

int CUnit::GetAnimationSpeed(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaStackArgs{L}.String(&name)) {
        ArgumentError("Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n");
        return 0;
    }
    const AnimationEntry* entry = Animations() ? Animations()->FindAnimation(name) : nullptr;
    lua_pushnumber(L, entry ? entry->m_Speed : 0.0f);
    // The name is popped and one number pushed, so the stack height matches the height on entry.
    LuaCheckStackSize(L, "CUnit::GetAnimationSpeed", top);
    return 1;
}

int CUnit::SetCollisionExternalAnimation(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    AnimationRequest collision = InitialAnimationParams();
    if (const int failed = ReadBlendedStart(args, collision)) {
        ArgumentError(("Units Error: bad parameter " + std::to_string(failed) +
                       " at function Unit::SetCollisionExternalAnimation\n")
                          .c_str());
        return 0;
    }
    LuaCheckStackSize(L, "CUnit::SetCollisionExternalAnimation", top - 5);
    // The request is only stored and switched on here. It is played by UpdateCollisionAnimation
    // while a collision keeps the unit still.
    m_CollisionAnimation = collision;
    m_bUseCollisionAnimation = true;
    return 0;
}

int CUnit::EnableCollisionExtarnalAnimation(lua_State* L)
{
    // ReadFlag logs a missing boolean and, given the label, also checks the stack.
    ReadFlag(L, &m_bUseCollisionAnimation,
             "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n",
             "CUnit::EnableCollisionExtarnalAnimation");
    return 0;
}

void CUnit::UpdateAnimationSpeeds()
{
    if (!Animations())
        return;
    for (const SpeedDependentAnimation& animation : m_SpeedDependentAnimations) {
        // Example: walking speed 5 with a base speed of 2.5 gives playback 2, and a scale of 2
        // brings it down to 1. A scale of zero or below leaves the ratio unscaled.
        float speed = m_fSpeed / animation.baseSpeed;
        // A larger person plays its walk slower at the same speed.
        if (m_fScale > 0.0f)
            speed /= m_fScale;
        // Stored in the entry, and taken at once by the running clip when it is the current one.
        Animations()->SetAnimationSpeed(*animation.entry, speed);
    }
}

void CUnit::UpdateCollisionAnimation()
{
    // There is work only when the collision animation is switched on and a collision is either
    // holding the unit or has just ended.
    if (!Animations() || !m_bUseCollisionAnimation || !(m_bCollisionAnimationActive || m_bRestoreAnimation))
        return;
    // Restoring wins over the collision clip. Once the collision is over, the clip the script
    // started last is started again and the flag is cleared, so this happens a single time. While
    // the collision lasts, the collision clip is started only when not already running, so it is
    // not restarted every frame.
    if (m_bRestoreAnimation) {
        Animations()->Start(m_LastAnimation);
        m_bRestoreAnimation = false;
    } else if (!Animations()->IsAnimationStarted(m_CollisionAnimation.m_Name)) {
        Animations()->Start(m_CollisionAnimation);
    }
}
