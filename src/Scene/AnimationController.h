#pragma once
// Named animations bound to scene objects, started, stopped, sped up and measured by name. Matrix
// entries play an object's key animation; mesh-frame entries a geometry object's stored vertex
// sets; skeletal entries the key animation of a bone hierarchy's root, with a CPU-skinning modifier
// on the skinned object (one per object and controller). Frames are object frames (1/30 s in packs).
// The objects belong to the scene and must outlive the controller.

#include "Utils/Timer.h"

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;
class SkeletalAnimationModifierSSE;

enum class AnimationKind : int32_t { Matrix = 1, MeshFrames = 2, Skeletal = 3 };

// Frame numbers that stand for the object's own animation start and end.
inline constexpr int32_t kAnimationOwnStart = -10000000;
inline constexpr int32_t kAnimationOwnEnd = -10000001;

struct AnimationEntry {
    std::string m_Name;
    Object* m_pObject = nullptr;
    int32_t m_StartFrame = 0;
    int32_t m_EndFrame = 0;
    float m_Speed = 1.0f;
    AnimationKind m_Kind = AnimationKind::Matrix;
};

struct AnimationRequest {
    std::string m_Name;
    int32_t m_Cycles = 1;
    float m_BlendTime = 0.0f;  // s; 0 starts without blending
    float m_Offset = 0.0f;     // s
    bool m_ForChildren = false;
    bool m_ResetOnEnd = false;
    float m_StartTime = 0.0f;  // written: the controller's time at a successful start
};

class AnimationController {
public:
    AnimationController();
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    void AddObjectAnimation(const std::string& name, Object* object, int32_t startFrame, int32_t endFrame);
    void AddMeshAnimation(const std::string& name, GeomObject* geom, int32_t startFrame, int32_t endFrame);
    void AddSkeletalAnimation(const std::string& name, int32_t startFrame, int32_t endFrame, Scene* scene,
                              const std::string& rootObjectName, const std::string& geomObjectName);

    bool Start(const std::string& name, int32_t cycles, float offset, bool forChildren, bool resetOnEnd);
    bool StartBlended(const std::string& name, int32_t cycles, float blendTime, float offset, bool forChildren,
                      bool resetOnEnd);
    bool Start(AnimationRequest& request);
    void Stop(const std::string& name);
    void SetAnimationSpeed(const std::string& name, float speed);
    // The same for an entry of this controller, as its owner holds it (no look-up by name).
    void SetAnimationSpeed(AnimationEntry& entry, float speed);
    float GetAnimationLength(const std::string& name);
    bool IsAnimationStarted(const std::string& name);
    float GetAnimationPhase(const std::string& name);
    AnimationEntry* FindAnimation(const std::string& name);

    // Script forms: arguments from the top of the stack down (the last argument first), each taken
    // off after its type test; nothing is pushed.
    void AddAnimation(lua_State* L, Object* object);  // name, startFrame, endFrame
    void Start(lua_State* L);                         // name, cycles, forChildren, resetOnEnd
    void Stop(lua_State* L);                          // name, stopChildren (read, no effect)

    // Detaches every skinning modifier (the scene is going away first).
    void DetachSkinning();
    size_t GetSkinningBindingCount() const { return m_SkinningBindings.size(); }
    AnimationEntry* GetCurrent() const { return m_pCurrent; }
    // True when something was started and any entry runs now.
    bool IsAnyAnimationStarted() const;
    // Switches every skinning modifier of the skeletal entries (off while the object is not drawn).
    void SetSkinningEnabled(bool enabled);
    // The controller's clock, as written into a request's start time.
    double GetTime() { return m_Timer.GetTime(); }

private:
    struct SkinningBinding {
        std::string m_GeomObjectName;
        GeomObject* m_pGeomObject = nullptr;
        std::shared_ptr<SkeletalAnimationModifierSSE> m_pModifier;
    };

    bool IsRunning(const AnimationEntry& entry) const;

    AnimationEntry* m_pCurrent = nullptr;
    std::vector<std::unique_ptr<AnimationEntry>> m_Animations;
    std::vector<std::unique_ptr<SkinningBinding>> m_SkinningBindings;
    CLocalTimer m_Timer;
};
