#pragma once
// The node of the scene graph: a name, a parent and children, a local and a world matrix, a matrix
// keyframe animation (cycles, a blended start, speed, time events), per-frame modifiers, three
// billboard modes and the pack's JSON metadata. Matrices are row-vector D3DX matrices: world =
// local x parent's world; the translation is the fourth row.
//
// The Scene owns every object; an object owns neither its children nor its modifiers, and its
// destructor touches neither.

#include "Utils/Timer.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ScenePack {
class ObjectProperties;
}

class Object;

// Applied to an object once per frame, after its world matrix, before its children's.
class ObjectModifier {
public:
    virtual ~ObjectModifier() = default;
    virtual void Apply(Object* object) = 0;
    virtual std::string GetName() const { return "Undefined"; }
    // True when a second Apply in the same frame (same scene time, same world matrix) leaves the
    // world matrix and the modifier as the first left them. The frame's walk then spares the
    // object the second pass before drawing (Object::UpdateFrame).
    virtual bool IsRepeatable() const { return false; }
};

// Called when the animation passes `time` (key-timeline seconds): (user data, object, sample time).
using TimeEventCallback = std::function<void(void* userData, Object* object, float time)>;

struct TimeEvent {
    float time = 0.0f;
    TimeEventCallback callback;
    void* userData = nullptr;
};

struct KeyframeRecord {
    float time = 0.0f;  // s
    D3DXMATRIX matrix;
};

class Object {
public:
    enum Type : int32_t { kGeomObject = 0, kLight = 1, kCamera = 2, kAny = 3 };

    // An object made by name: identity matrices, no keys, no pack defaults.
    explicit Object(const std::string& name);
    // An object of a scene pack. Metadata that is not JSON is logged and left out.
    explicit Object(const ScenePack::ObjectProperties& properties);
    // A copy under a new name, linked as the last child of the source's parent (unlinked when the
    // source has none). Keys are shared with the source; children and modifiers are not copied.
    Object(const Object& source, const std::string& name);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    virtual int32_t GetType() const { return kAny; }
    virtual bool IsGeomObject() const { return false; }
    virtual bool HasAlphaMaterial() const { return false; }
    virtual void UpdateWorldMatrix(const D3DXMATRIX* parentWorld);
    // Work before the world matrix, called by the walks while m_bPreUpdateWork is set.
    virtual void PreUpdate() {}
    virtual bool IsVisible() const { return true; }
    virtual const D3DXVECTOR3* GetPosition() const;
    virtual const D3DXVECTOR3* GetLocalPosition() const;
    // Clears external control on this object and its whole subtree.
    virtual void ReleaseExternalControl();
    virtual bool SetDebugDraw(bool on);
    virtual bool IsDebugDraw() const { return m_bDebugDraw; }

    // Hierarchy. Link moves the child here (out of its old parent's list first). A link that would
    // make the object its own ancestor is refused with a log line and returns false: the frame
    // update would recurse without end.
    bool Link(Object* child);
    void RemoveChild(Object* child);
    // Children in order, then each child's descendants (the object itself is not visited).
    void ForEachDescendant(const std::function<void(Object*)>& f);
    bool IsAncestorOf(const Object* object) const;
    const std::string& GetName() const { return m_Name; }
    Object* GetParent() const { return m_pParent; }
    const std::string& GetParentName() const { return m_ParentName; }
    const std::vector<Object*>& GetChildren() const { return m_Children; }

    // From the root: debug drawing, modifiers, then each child's PreUpdate, UpdateWorldMatrix and
    // Update.
    void Update();
    // The frame's walk from the root, as Update. A frame passes the tree twice: here, before the
    // cameras, tracking camera and sun move and draw, and again right before the scene is drawn.
    // Only subtrees whose second pass can give another result are passed again: billboards and
    // cameras, objects with debug drawing, modifiers that step on every pass or modifiers added
    // during this walk. Their roots are appended to `secondPass` in walk order; Scene::Render
    // passes them (PreUpdate, UpdateWorldMatrix, Update), every other object keeps this walk's
    // result.
    void UpdateFrame(std::vector<Object*>& secondPass);
    bool NeedsSecondPass() const;
    void SampleMatrixAnimation();

    // Animation. Times in ms on the key timeline; loops -1 plays for ever.
    void StartMatrixAnimation(uint32_t startMs, uint32_t endMs, float offsetMs, float speed, int32_t loops,
                              bool forChildren, bool resetAtEnd);
    void StartBlendedMatrixAnimation(uint32_t startMs, uint32_t endMs, float offsetMs, float speed,
                                     float blendSeconds, int32_t loops, bool forChildren, bool resetAtEnd);
    void ResetToFirstFrame();
    void SetAnimationSpeed(float speed);
    void SetStartAnimationFromParent(bool follow, bool recursive);
    bool IsAnimationStarted(bool recursive) const;
    float GetAnimationPhase();
    // One process-wide record, overwritten by the next call: (0, identity) past the last key.
    const KeyframeRecord* GetKeyframe(uint32_t index) const;
    size_t GetKeyCount() const { return m_Keyframes.size(); }
    void AddTimeEvent(float timeSeconds, TimeEventCallback callback, void* userData = nullptr);

    // Approximate distance from the world position, by the square-root table.
    float GetDistanceTo(float x, float y, float z) const;
    void DrawDebug();

    void AddModifier(ObjectModifier* modifier) { m_PendingModifiers.push_back(modifier); }

    const nlohmann::json& GetMetadata() const { return m_Metadata; }

    // Members in the open, as the scene, the loaders and the Lua faces read and write them. The
    // first ones are what the frame update reads of every object; the world matrix, which drawing
    // reads too, starts on a cache line of its own when the object is allocated aligned (geometry
    // objects are).
    bool m_bAnimating = false;
    bool m_bExternallyControlled = false;
    bool m_bBillboard = false;
    bool m_bHasChildren = false;
    bool m_bDebugDraw = false;
    // Aimed after the frame's walk (cameras): passed again before drawing.
    bool m_bAimedAfterWalk = false;
    // PreUpdate has work (a mesh animation runs): the walks read this flag, not the subclass's state
    // on lines of its own, of every object.
    bool m_bPreUpdateWork = false;
    std::vector<Object*> m_Children;
    std::vector<ObjectModifier*> m_Modifiers;
    D3DXMATRIX m_WorldMatrix;
    D3DXMATRIX m_LocalMatrix;
    std::vector<ObjectModifier*> m_PendingModifiers;

    D3DXMATRIX m_BlendStartMatrix;
    int32_t m_LoopCount = 0;
    float m_AnimDuration = 0.0f;
    float m_AnimStart = 0.0f;
    bool m_bResetAtEnd = false;
    float m_LastTimerTime = 0.0f;
    CLocalTimer m_AnimTimer;
    bool m_bFollowParentAnimation = true;
    bool m_bBlending = false;
    float m_BlendDuration = 0.0f;
    std::string m_Name;
    Object* m_pParent = nullptr;
    std::string m_ParentName;
    uint32_t m_AnimTimeStart = 0;
    uint32_t m_AnimTimeEnd = 0;
    // The key tables are made once at load, in one block, and shared by every copy (a crowd copies
    // one model often). An object made by name has none.
    std::shared_ptr<const void> m_KeyBlock;
    std::span<const D3DXMATRIX> m_Keyframes;
    std::span<const float> m_KeyTimes;
    float m_TimelineStep = 0.0f;
    std::span<const int32_t> m_PositionToKey;
    bool m_bBillboardAroundZ = false;
    bool m_bBillboardCameraUp = false;
    float m_FrameDuration = 0.0f;
    float m_LastSampleTime = 0.0f;
    std::vector<TimeEvent> m_TimeEvents;
    nlohmann::json m_Metadata;

private:
    // Update's walk; collects second-pass roots when `secondPass` is given.
    void UpdateTree(std::vector<Object*>* secondPass);
    void BuildKeyTimeline(const ScenePack::ObjectProperties& properties);
    void StartAnimation(uint32_t startMs, uint32_t endMs, float offsetMs, float speed, int32_t loops,
                        bool resetAtEnd);
    void FireTimeEvents(float tk);
    void ApplyBillboard();
    // The timeline position of a key-timeline time, clamped to the table.
    size_t TimelinePosition(float tk) const;
};

// Parses pack metadata; text that is not JSON logs "ERROR: invalid metadata of %s: %s\n" and gives
// null, so a bad exporter string never ends a load.
nlohmann::json ParseMetadata(const std::string& text, const std::string& owner);
