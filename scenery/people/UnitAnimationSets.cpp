// Animation sets: clips a unit plays back to back while its walking speed blends from each clip's
// start speed to its end speed; the overshoot of a clip that ends inside a frame is carried into
// the next one. Also the clips whose playback speed follows the walking speed.

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Utils/DebugInfo.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "scenery/people/Unit.h"

#include <algorithm>
#include <cstdio>

namespace {

// The running test of the set step: the entry's own object only (no descendants).
bool SetClipRuns(const AnimationController& controller, const AnimationEntry& entry)
{
    // With no current entry on the controller or no object on the entry, the clip counts as
    // stopped, which sends StepAnimationSet down its start branch rather than its end-of-clip
    // check.
    if (!controller.GetCurrent() || !entry.m_pObject)
        return false;
    // Mesh-frame clips keep their running flag in the GeomObject's mesh animation rather than on
    // the object itself, so the object is read as a GeomObject only for that kind.
    if (entry.m_Kind == AnimationKind::MeshFrames)
        return static_cast<const GeomObject*>(entry.m_pObject)->m_MeshAnimation.running;
    return entry.m_pObject->IsAnimationStarted(false);
}

// Screen columns of the debug panels, one per unit, handed out in the order units first draw. Keyed
// by name, not by address: a deleted unit's address may come back for another unit.
int DebugColumn(const std::string& unitName)
{
    // Both statics live for the whole run and no entry is ever removed, so a unit name keeps its
    // column across frames, even after the unit is gone.
    static std::map<std::string, int> columns;
    static int next = 10;
    auto found = columns.find(unitName);
    if (found != columns.end())
        return found->second;
    // Columns step by 330 from 310: the first name gets 310, the second 640, the third 970.
    const int x = next + 300;
    next += 330;
    columns.emplace(unitName, x);
    return x;
}

}  // namespace

std::string CUnit::GetCurrentSetAnimationName() const
{
    return m_AnimationSet.Current();
}

// StepAnimationSet treats an empty name from here as the end of the set and stops without starting
// anything.
std::string CUnit::NextSetAnimation()
{
    return m_AnimationSet.Next();
}

// Runs once per frame. A running clip is checked for ending inside this frame. A stopped clip is
// either started for the first time or, if the set had started it, taken as finished. When a clip
// ends, the next name starts with the time already past the end as its offset, and m_fSpeed is
// then blended from the current clip's phase.
void CUnit::StepAnimationSet()
{
    AnimationController* controller = Animations();
    // With no controller, or the set switched off or empty, nothing changes, m_fSpeed included.
    if (!controller || !m_bUseAnimationSet || m_AnimationSet.Empty())
        return;
    std::string name = GetCurrentSetAnimationName();
    AnimationEntry* entry = controller->FindAnimation(name);
    // A current name the controller does not know leaves the set where it is and m_fSpeed
    // untouched.
    if (!entry)
        return;
    const float dt = Elapsed();
    // Captures name by reference, so it starts whatever name holds when called, which after
    // NextSetAnimation is the new clip. One cycle and zero blend time make clips join back to
    // back. The started flag tells a later frame that a stop means the clip finished rather than
    // never began.
    auto start = [&](float offset) {
        m_SetAnimation = InitialAnimationParams();
        m_SetAnimation.m_Name = name;
        m_SetAnimation.m_Cycles = 1;
        m_SetAnimation.m_BlendTime = 0.0f;
        m_SetAnimation.m_Offset = offset;
        m_SetAnimation.m_ForChildren = true;
        m_SetAnimation.m_ResetOnEnd = false;
        controller->Start(m_SetAnimation);
        m_bSetAnimationStarted = true;
    };
    if (SetClipRuns(*controller, *entry)) {
        // Time left in the clip. With length 2 at phase 0.75 it is 0.5, so a frame of 0.6 ends the
        // clip and leaves 0.1 over.
        const float remaining = controller->GetAnimationLength(name) * (1.0f - controller->GetAnimationPhase(name));
        if (dt > remaining) {
            // The clip ends within this frame: the next one starts where this frame ends.
            float over = dt - remaining;
            m_bSetAnimationStarted = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
            if (const AnimationEntry* next = controller->FindAnimation(name))
                over *= next->m_Speed;
            start(over);
        }
    } else {
        float offset = 0.0f;
        if (m_bSetAnimationStarted) {
            const float length = controller->GetAnimationLength(name);
            const float rate = entry->m_Speed;
            const float now = static_cast<float>(controller->GetTime());
            // How far the controller clock is past the clip's end, measured from m_StartTime and
            // in clip time, plus this frame's share. Start 8, length 2, now 10.3 and rate 1 give
            // over 0.3, and with dt 0.1 the offset is 0.4.
            const float over = (now - m_SetAnimation.m_StartTime - length) * rate;
            offset = dt * rate + over;
            m_bSetAnimationStarted = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
        }
        start(offset);
    }
    const float phase = controller->GetAnimationPhase(name);
    const SetAnimationParameters& speeds = m_AnimationSetParameters[name];
    // Linear blend from start speed at phase 0 to end speed at phase 1, never below zero: start 1
    // and end 3 at phase 0.25 give 1.5.
    m_fSpeed = std::max(0.0f, phase * speeds.endSpeed + (1.0f - phase) * speeds.startSpeed);
    if (!m_bOutputDebugInfo)
        return;
    CDebugInfo* debug = CDebugInfo::Instance();
    if (!debug)
        return;
    const DebugColor white{1, 1, 1, 1};
    // All rows of one unit share this column. Name, clip count and progress sit at heights 90 to
    // 110, then one clip per row every 10 from 130.
    const unsigned x = static_cast<unsigned>(DebugColumn(m_Name));
    char line[256];
    debug->AddText(x, 90, m_Name.c_str(), white, false);
    std::snprintf(line, sizeof line, "Num animations in set: %zd", m_AnimationSet.Size());
    debug->AddText(x, 100, line, white, false);
    std::string bar = "[[[";
    // A truncated percent. Because the bar fills up to and including that index, phase 0 still
    // shows one mark and phase 0.5 shows 51 of 100.
    const int filled = static_cast<int>(phase * 100.0f);
    for (int i = 0; i < 100; ++i)
        bar += i <= filled ? '|' : ' ';
    bar += "]]]";
    std::snprintf(line, sizeof line, "%s, progress: %s", name.c_str(), bar.c_str());
    debug->AddText(x, 110, line, white, false);
    const std::vector<std::string>& names = m_AnimationSet.Names();
    for (size_t i = 0; i < names.size(); ++i) {
        const AnimationEntry* clip = controller->FindAnimation(names[i]);
        std::snprintf(line, sizeof line, "%s (%f)", names[i].c_str(), clip ? clip->m_Speed : 0.0f);
        debug->AddText(x, static_cast<unsigned>(130 + 10 * i), line, white, false);
    }
}

int CUnit::SetUseAnimationSet(lua_State* L)
{
    bool on = false;
    if (!ReadFlag(L, &on, "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n",
                  "CUnit::SetUseAnimationSet"))
        return 0;
    m_bUseAnimationSet = on;
    // Turning the set on switches the collision animation off, while turning it off leaves that
    // flag alone. A non-boolean argument changes nothing.
    if (on)
        m_bUseCollisionAnimation = false;
    return 0;
}

int CUnit::AddAnimationToSet(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaStackArgs{L}.String(&name)) {
        ArgumentError("Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n");
        return 0;
    }
    // Only names the controller already holds join the set; any other name is logged and dropped.
    if (Animations() && Animations()->FindAnimation(name)) {
        m_AnimationSet.Add(name);
    } else {
        LogPrintf(g_Log, "Error at CUnit::AddAnimationToSet failed to add animation %s to set,\n", name.c_str());
        LogPrintf(g_Log, " animation with given name was not added to controller\n");
    }
    // Reading the name took one value off the stack, so the stack should end one below where it
    // began.
    LuaCheckStackSize(L, "CUnit::AddAnimationToSet", top - 1);
    return 0;
}

int CUnit::ClearAnimationSet(lua_State*)
{
    m_AnimationSet.Clear();
    return 0;
}

int CUnit::SetAnimationSetLoop(lua_State* L)
{
    bool loop = false;
    if (ReadFlag(L, &loop, "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n",
                 "CUnit::SetAnimationSetLoop"))
        m_AnimationSet.SetLoop(loop);
    return 0;
}

int CUnit::GetNumAnimationsInSet(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushnumber(L, static_cast<lua_Number>(m_AnimationSet.Size()));
    LuaCheckStackSize(L, "CUnit::GetNumAnimationsInSet", top + 1);
    return 1;
}

int CUnit::GetNumAnimationsInSetName(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaStackArgs{L}.String(&name)) {
        ArgumentError("Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n");
        return 0;
    }
    lua_pushnumber(L, static_cast<lua_Number>(m_AnimationSet.CountFromCurrent(name)));
    // One string is read off and one number pushed, so the stack ends at its starting height.
    LuaCheckStackSize(L, "CUnit::GetNumAnimationsInSetName", top);
    return 1;
}

int CUnit::GetCurrentSetAnimation(lua_State* L)
{
    const int top = lua_gettop(L);
    const std::string name = GetCurrentSetAnimationName();
    lua_pushlstring(L, name.data(), name.size());
    LuaCheckStackSize(L, "CUnit::GetCurrentSetAnimation", top + 1);
    return 1;
}

int CUnit::AddSetAnimationParameters(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    SetAnimationParameters speeds;
    std::string name;
    const char* failure = nullptr;
    // Arguments come off the top of the stack, so the last parameter is read first: end speed,
    // then start speed, then the name.
    if (!args.Float(&speeds.endSpeed))
        failure = "Error at function CUnit::AddSetAnimationParameters bad parameter 3, expected number.\n";
    else if (!args.Float(&speeds.startSpeed))
        failure = "Error at function CUnit::AddSetAnimationParameters bad parameter 2, expected number.\n";
    else if (!args.String(&name))
        failure = "Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n";
    if (failure) {
        ArgumentError(failure);
        return 0;
    }
    // A later call for the same name replaces its speeds.
    m_AnimationSetParameters[name] = speeds;
    LuaCheckStackSize(L, "CUnit::AddSetAnimationParameters", top - 3);
    return 0;
}

int CUnit::AddSpeedDependentAnimation(lua_State* L)
{
    const int top = lua_gettop(L);
    LuaStackArgs args{L};
    float base = 0.0f;
    std::string name;
    if (!args.Float(&base)) {
        ArgumentError("Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected number.\n");
        return 0;
    }
    if (!args.String(&name)) {
        ArgumentError("Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected string.\n");
        return 0;
    }
    LuaCheckStackSize(L, "CUnit::AddSpeedDependentAnimation", top - 2);
    // Written as a negated test so that NaN is rejected too.
    if (!(base > 0.0f)) {
        LogPrintf(g_Log, "Failed to add speed dependent animation, unit speed must be > 0.\n");
        return 0;
    }
    AnimationEntry* entry = Animations() ? Animations()->FindAnimation(name) : nullptr;
    if (!entry) {
        LogPrintf(g_Log, "Failed to add speed dependent animation, no animation with name %s at unit %s.\n",
                  name.c_str(), m_Name.c_str());
        return 0;
    }
    // Only raises positive values below 0.001; for example, 0.0001 becomes 0.001.
    base = std::max(base, 0.001f);
    // One record per animation entry: adding the same clip again updates its base speed instead of
    // adding a second record.
    auto found = std::find_if(m_SpeedDependentAnimations.begin(), m_SpeedDependentAnimations.end(),
                              [entry](const SpeedDependentAnimation& a) { return a.entry == entry; });
    if (found != m_SpeedDependentAnimations.end())
        found->baseSpeed = base;
    else
        m_SpeedDependentAnimations.push_back({entry, base});
    return 0;
}
