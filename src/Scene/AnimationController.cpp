/*
 * Keeps named animation entries and starts, stops, times and measures them by looking each name up
 * in a list. Each entry points at a scene object and a frame window. Start turns the window into
 * milliseconds and either hands it to the object's key animation (matrix and skeletal entries) or
 * fills the geometry object's mesh-frame state. Every start records the entry in m_pCurrent, and
 * the speed, status and phase queries consult that pointer. Skeletal entries may attach one
 * CPU-skinning modifier per geometry object name; these bindings stay until DetachSkinning, which
 * the destructor also runs. The script forms read their arguments off a Lua stack and check its
 * height afterwards.
 */
#include "Scene/AnimationController.h"

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Utils/Lua/LuaStackArgs.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Scene/SkeletalAnimationModifierSSE.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// ms of a frame number on the object's frame clock, truncated toward zero.
int64_t FrameToMs(const Object& object, int32_t frame)
{
    // The frame duration is in seconds, so 1/30 s gives about 33.33 ms a frame and frame 30 gives
    // 1000 ms. The float product is truncated, and negative frames give negative times.
    const float msPerFrame = object.m_FrameDuration * 1000.0f;
    return static_cast<int64_t>(static_cast<float>(frame) * msPerFrame);
}

// A window time as the key timeline takes it: nothing before 0.
uint32_t ClampMs(int64_t ms)
{
    // For example, -500 ms becomes 0, and anything above INT32_MAX stops there, so the result also
    // fits an int32.
    return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, INT32_MAX));
}

// The window of a matrix or skeletal entry, the sentinels standing for the object's own times.
void MatrixWindow(const AnimationEntry& e, uint32_t* startMs, uint32_t* endMs)
{
    *startMs = e.m_StartFrame == kAnimationOwnStart ? e.m_pObject->m_AnimTimeStart
                                                    : ClampMs(FrameToMs(*e.m_pObject, e.m_StartFrame));
    *endMs = e.m_EndFrame == kAnimationOwnEnd ? e.m_pObject->m_AnimTimeEnd
                                              : ClampMs(FrameToMs(*e.m_pObject, e.m_EndFrame));
}

// Removes only the first match and reports whether it found one, so that DetachSkinning can fall
// back to the pending list.
bool RemoveFirst(std::vector<ObjectModifier*>& list, ObjectModifier* modifier)
{
    auto it = std::find(list.begin(), list.end(), modifier);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

void LogStackError(const char* function, int expected, int after)
{
    LogPrintf(g_Log, "ERROR: Function AnimationController:%s stack size error. \n", function);
    LogPrintf(g_Log, "       Stack size before %d after %d\n", expected, after);
}

}  // namespace

AnimationController::AnimationController() = default;

AnimationController::~AnimationController()
{
    // Runs before the bindings are destroyed along with the controller, so the geometry object's
    // lists no longer hold modifiers that the bindings kept alive.
    DetachSkinning();
}

void AnimationController::DetachSkinning()
{
    // Each binding's geometry object must still exist, because only its raw pointer is held. The
    // modifier is searched for among the active modifiers first, then the pending ones. The meshes
    // get back the cull test that AddSkeletalAnimation turned off.
    for (const auto& binding : m_SkinningBindings) {
        GeomObject* geom = binding->m_pGeomObject;
        ObjectModifier* modifier = binding->m_pModifier.get();
        if (!RemoveFirst(geom->m_Modifiers, modifier))
            RemoveFirst(geom->m_PendingModifiers, modifier);
        for (uint32_t i = 0; i < geom->GetNumMeshes(); ++i)
            geom->GetMesh(i)->m_bCullTest = true;
    }
    // Clearing drops the bindings' shared owners of the modifiers, which by now have been taken
    // out of the geometry lists.
    m_SkinningBindings.clear();
}

void AnimationController::AddObjectAnimation(const std::string& name, Object* object, int32_t startFrame,
                                             int32_t endFrame)
{
    // A null object is ignored without a log. Duplicate names are appended too, but FindAnimation
    // only ever returns the first.
    if (!object)
        return;
    m_Animations.push_back(std::make_unique<AnimationEntry>(
        AnimationEntry{name, object, startFrame, endFrame, 1.0f, AnimationKind::Matrix}));
}

void AnimationController::AddMeshAnimation(const std::string& name, GeomObject* geom, int32_t startFrame,
                                           int32_t endFrame)
{
    if (!geom)
        return;
    m_Animations.push_back(std::make_unique<AnimationEntry>(
        AnimationEntry{name, geom, startFrame, endFrame, 1.0f, AnimationKind::MeshFrames}));
}

void AnimationController::AddSkeletalAnimation(const std::string& name, int32_t startFrame, int32_t endFrame,
                                               Scene* scene, const std::string& rootObjectName,
                                               const std::string& geomObjectName)
{
    // A null scene leaves geom null and returns here, so scene is non-null below.
    GeomObject* geom = scene ? scene->GetGeomObject(geomObjectName) : nullptr;
    if (!geom) {
        LogPrintf(g_Log, "Error while adding animation no GeomObject with name \"%s\"\n", geomObjectName.c_str());
        return;
    }
    // A geometry object with no meshes counts as all hardware and gets no modifier.
    bool allHardware = true;
    for (uint32_t i = 0; i < geom->GetNumMeshes(); ++i)
        allHardware = allHardware && geom->GetMesh(i)->m_bHardwareSkinning;
    // One binding per geometry object name: a second skeletal entry on the same object reuses the
    // first entry's modifier.
    const bool bound = std::any_of(m_SkinningBindings.begin(), m_SkinningBindings.end(),
                                   [&](const auto& b) { return b->m_GeomObjectName == geomObjectName; });
    if (!allHardware && !bound) {
        auto binding = std::make_unique<SkinningBinding>();
        binding->m_GeomObjectName = geomObjectName;
        binding->m_pGeomObject = geom;
        binding->m_pModifier = std::make_shared<SkeletalAnimationModifierSSE>(scene);
        geom->AddModifier(binding->m_pModifier.get());
        geom->m_bVisible = true;
        for (Object* child : geom->GetChildren())
            if (auto* geomChild = dynamic_cast<GeomObject*>(child))
                geomChild->SetVisible(true, true);
        // The modifier sets up on the object at identity: its records are the rest pose as authored.
        const D3DXMATRIX world = geom->m_WorldMatrix;
        D3DXMatrixIdentity(&geom->m_LocalMatrix);
        if (geom->m_bExternallyControlled)
            geom->ReleaseExternalControl();
        geom->Update();
        // The world matrix is restored after the update, so the object keeps its placement while
        // its local matrix stays identity. External control is released both before and after
        // Update.
        geom->m_WorldMatrix = world;
        if (geom->m_bExternallyControlled)
            geom->ReleaseExternalControl();
        // Culling stays off for these meshes until DetachSkinning turns it back on.
        for (uint32_t i = 0; i < geom->GetNumMeshes(); ++i)
            geom->GetMesh(i)->m_bCullTest = false;
        m_SkinningBindings.push_back(std::move(binding));
    }
    auto it = scene->m_Objects.find(rootObjectName);
    // A missing root object returns after the binding has been made, so the modifier stays
    // attached without any entry.
    if (it == scene->m_Objects.end() || !it->second) {
        LogPrintf(g_Log, "Error while adding animation no object with name \"%s\"\n", rootObjectName.c_str());
        return;
    }
    m_Animations.push_back(std::make_unique<AnimationEntry>(
        AnimationEntry{name, it->second, startFrame, endFrame, 1.0f, AnimationKind::Skeletal}));
}

// Linear search: the first entry with the name wins.
AnimationEntry* AnimationController::FindAnimation(const std::string& name)
{
    for (const auto& entry : m_Animations)
        if (entry->m_Name == name)
            return entry.get();
    return nullptr;
}

bool AnimationController::Start(const std::string& name, int32_t cycles, float offset, bool forChildren,
                                bool resetOnEnd)
{
    AnimationEntry* e = FindAnimation(name);
    if (!e) {
        LogPrintf(g_Log, "Error at function AnimationController::Start no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    // The entry becomes current before its window is checked, so a mesh entry that starts nothing
    // is still current.
    m_pCurrent = e;
    if (e->m_Kind != AnimationKind::MeshFrames) {
        uint32_t startMs, endMs;
        MatrixWindow(*e, &startMs, &endMs);
        // The offset arrives in seconds and is passed on in ms. The speed is the entry's stored
        // speed, so a SetAnimationSpeed made earlier applies from the start.
        e->m_pObject->StartMatrixAnimation(startMs, endMs, offset * 1000.0f, e->m_Speed, cycles, forChildren,
                                           resetOnEnd);
        return true;
    }
    auto* geom = static_cast<GeomObject*>(e->m_pObject);
    MeshAnimationState& anim = geom->m_MeshAnimation;
    // With fewer than two stored frame times there is nothing to play. The call still reports
    // success and changes no state.
    if (anim.frameTimes.size() < 2)
        return true;
    // Negative frames are not a window of stored vertex sets.
    const int64_t startMs = FrameToMs(*geom, e->m_StartFrame), endMs = FrameToMs(*geom, e->m_EndFrame);
    // With 1/30 s frames, frames 30 to 60 pass as 1000 to 2000 ms, which gives a start of 1 s and
    // a duration of 1 s. A reversed, empty or negative window returns true without starting.
    if (startMs < 0 || startMs >= endMs || endMs > UINT32_MAX)
        return true;
    const float startS = static_cast<float>(uint32_t(startMs)) * 0.001f;
    const float endS = static_cast<float>(uint32_t(endMs)) * 0.001f;
    // Large ms values can round to the same float second. Then no state is set here, but external
    // control and the buffers below are still changed.
    if (startS != endS) {
        anim.start = startS;
        anim.loopCount = cycles;
        anim.duration = endS - startS;
        anim.timer.SetSpeed(e->m_Speed);
        anim.resetAtEnd = resetOnEnd;
        anim.running = true;
        geom->m_bPreUpdateWork = true;
        const float offsetMs = offset * 1000.0f;
        // A positive offset is cut to whole ms before becoming seconds: 0.0125 s gives 12 ms, so
        // 0.012 s. Zero or negative offsets start at 0.
        anim.timer.SetTime(offsetMs > 0.0f ? static_cast<float>(static_cast<uint32_t>(offsetMs)) * 0.001f : 0.0f);
    }
    if (geom->m_bExternallyControlled)
        geom->ReleaseExternalControl();
    for (uint32_t i = 0; i < geom->GetNumMeshes(); ++i) {
        Mesh* mesh = geom->GetMesh(i);
        // Meshes without a vertex buffer are skipped. The others keep their usage with
        // D3DUSAGE_DYNAMIC added.
        if (mesh->m_VertexBuffer)
            mesh->SetVertexBufferUsage(mesh->m_VertexBuffer->GetUsage() | D3DUSAGE_DYNAMIC);
    }
    return true;
}

bool AnimationController::StartBlended(const std::string& name, int32_t cycles, float blendTime, float offset,
                                       bool forChildren, bool resetOnEnd)
{
    AnimationEntry* e = FindAnimation(name);
    if (!e) {
        LogPrintf(g_Log,
                  "Error at function AnimationController::StartBlended no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    // Set before the kind check, so a rejected mesh entry still becomes current.
    m_pCurrent = e;
    if (e->m_Kind == AnimationKind::MeshFrames) {
        LogPrintf(g_Log,
                  "Error at function AnimationController::StartBlended impossible to start mesh animation with "
                  "blending.\n");
        return false;
    }
    // Only Start knows the sentinels: here they are frame numbers like any other, far before the
    // timeline's start, so they stand for 0 ms (both together start nothing).
    const uint32_t startMs = ClampMs(FrameToMs(*e->m_pObject, e->m_StartFrame));
    const uint32_t endMs = ClampMs(FrameToMs(*e->m_pObject, e->m_EndFrame));
    e->m_pObject->StartBlendedMatrixAnimation(startMs, endMs, offset * 1000.0f, e->m_Speed, blendTime, cycles,
                                              forChildren, resetOnEnd);
    return true;
}

bool AnimationController::Start(AnimationRequest& request)
{
    if (request.m_Name.empty()) {
        LogPrintf(g_Log, "Error at function AnimationController::Start wrong animation parameters.\n");
        return false;
    }
    // Any nonzero blend time, negative ones included, picks the blended start.
    const bool started =
        request.m_BlendTime != 0.0f
            ? StartBlended(request.m_Name, request.m_Cycles, request.m_BlendTime, request.m_Offset,
                           request.m_ForChildren, request.m_ResetOnEnd)
            : Start(request.m_Name, request.m_Cycles, request.m_Offset, request.m_ForChildren, request.m_ResetOnEnd);
    if (started)
        request.m_StartTime = static_cast<float>(m_Timer.GetTime());
    return started;
}

void AnimationController::Stop(const std::string& name)
{
    AnimationEntry* e = FindAnimation(name);
    if (!e) {
        LogPrintf(g_Log, "Error at function AnimationController::Stop no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    // Stopping only sets a speed of 0. The mesh-frame running flag and m_pCurrent are left as they
    // were.
    e->m_pObject->SetAnimationSpeed(0.0f);
    // Mesh frames have their own clock: it stops as well.
    if (e->m_Kind == AnimationKind::MeshFrames)
        static_cast<GeomObject*>(e->m_pObject)->m_MeshAnimation.timer.SetSpeed(0.0f);
}

bool AnimationController::IsRunning(const AnimationEntry& e) const
{
    // Skeletal entries ask the root object with true, matrix entries with false. A kind outside
    // the three falls through to the final false.
    switch (e.m_Kind) {
    case AnimationKind::MeshFrames:
        return static_cast<const GeomObject*>(e.m_pObject)->m_MeshAnimation.running;
    case AnimationKind::Matrix:
        return e.m_pObject->IsAnimationStarted(false);
    case AnimationKind::Skeletal:
        return e.m_pObject->IsAnimationStarted(true);
    }
    return false;
}

bool AnimationController::IsAnyAnimationStarted() const
{
    // False until some Start has set m_pCurrent. After that every entry is scanned, not only the
    // current one.
    if (!m_pCurrent)
        return false;
    for (const auto& entry : m_Animations)
        if (IsRunning(*entry))
            return true;
    return false;
}

void AnimationController::SetSkinningEnabled(bool enabled)
{
    // Bindings without a modifier are skipped.
    for (const auto& binding : m_SkinningBindings)
        if (binding->m_pModifier)
            binding->m_pModifier->SetEnabled(enabled);
}

void AnimationController::SetAnimationSpeed(const std::string& name, float speed)
{
    AnimationEntry* e = FindAnimation(name);
    if (!e) {
        LogPrintf(g_Log,
                  "Error at function AnimationController::SetAnimationSpeed no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    SetAnimationSpeed(*e, speed);
}

void AnimationController::SetAnimationSpeed(AnimationEntry& entry, float speed)
{
    // The speed is always stored for later starts, but it is applied live only to the current
    // entry while it runs. On any other entry, a speed of 2 waits for its next Start.
    entry.m_Speed = speed;
    if (&entry != m_pCurrent || !IsRunning(entry))
        return;
    if (entry.m_Kind == AnimationKind::MeshFrames)
        static_cast<GeomObject*>(entry.m_pObject)->m_MeshAnimation.timer.SetSpeed(speed);
    else
        entry.m_pObject->SetAnimationSpeed(speed);
}

float AnimationController::GetAnimationLength(const std::string& name)
{
    AnimationEntry* e = FindAnimation(name);
    if (!e) {
        LogPrintf(g_Log, "Error at function AnimationController::GetAnimationLength no animation with name \"%s\".\n",
                  name.c_str());
        return 0.0f;
    }
    // Seconds of the window at the stored speed: frames 0 to 60 at 1/30 s and speed 2 give 1 s.
    return static_cast<float>(e->m_EndFrame - e->m_StartFrame) * e->m_pObject->m_FrameDuration / e->m_Speed;
}

bool AnimationController::IsAnimationStarted(const std::string& name)
{
    AnimationEntry* e = FindAnimation(name);
    if (!e) {
        LogPrintf(g_Log,
                  "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
                  "animation \"%s\".\n",
                  name.c_str());
        return false;
    }
    // Needs both a start by this controller and this entry running.
    return m_pCurrent && IsRunning(*e);
}

float AnimationController::GetAnimationPhase(const std::string& name)
{
    AnimationEntry* e = FindAnimation(name);
    // Unknown names return 0 without a log, unlike the other queries.
    if (!e || !m_pCurrent || !IsRunning(*e))
        return 0.0f;
    if (e->m_Kind != AnimationKind::MeshFrames)
        return e->m_pObject->GetAnimationPhase();
    MeshAnimationState& anim = static_cast<GeomObject*>(e->m_pObject)->m_MeshAnimation;
    if (!(anim.duration > 0.0f))
        return 0.0f;
    // With a 2 s duration and the timer at 5 s, fmod gives 1 s and the phase is 0.5. A negative
    // timer value clamps to 0.
    const float t = std::fmod(static_cast<float>(anim.timer.GetTime()), anim.duration);
    return std::clamp(t / anim.duration, 0.0f, 1.0f);
}

// Script forms. Arguments are read from the top: the last one first, each taken off after its test.

namespace {

// False (logged) when the stack is not expected high after the reads.
bool StackAsExpected(lua_State* L, const char* function, int expected)
{
    if (lua_gettop(L) == expected)
        return true;
    LogStackError(function, expected, lua_gettop(L));
    return false;
}

}  // namespace

void AnimationController::AddAnimation(lua_State* L, Object* object)
{
    // Three arguments are taken, so the stack must end three lower. A height mismatch logs and
    // adds nothing, while a bad type returns before the height is checked.
    const int expected = lua_gettop(L) - 3;
    LuaStackArgs args{L};
    int32_t startFrame = 0, endFrame = 0;
    std::string name;
    if (!args.Int(&endFrame) || !args.Int(&startFrame) || !args.String(&name)) {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::AddAnimation\n");
        return;
    }
    if (StackAsExpected(L, "AddAnimation", expected))
        AddObjectAnimation(name, object, startFrame, endFrame);
}

void AnimationController::Start(lua_State* L)
{
    // The script form has no offset or blend time: it always starts at 0 without blending.
    const int expected = lua_gettop(L) - 4;
    LuaStackArgs args{L};
    bool resetOnEnd = false, forChildren = false;
    int32_t cycles = 0;
    std::string name;
    if (!args.Boolean(&resetOnEnd) || !args.Boolean(&forChildren) || !args.Int(&cycles) || !args.String(&name)) {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::Start\n");
        return;
    }
    if (StackAsExpected(L, "Start", expected))
        Start(name, cycles, 0.0f, forChildren, resetOnEnd);
}

void AnimationController::Stop(lua_State* L)
{
    const int expected = lua_gettop(L) - 2;
    LuaStackArgs args{L};
    bool stopChildren = false;
    std::string name;
    if (!args.Boolean(&stopChildren) || !args.String(&name)) {
        LogPrintf(g_Log, "Units Error: bad parameters at function AnimationController::Stop\n");
        return;
    }
    if (StackAsExpected(L, "Stop", expected))
        Stop(name);
}
