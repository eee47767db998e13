#pragma once
// A sliding door or barrier: the scene objects whose whole names match a pattern, opened and closed
// by playing two fixed segments of their keyframe animation (frames 0-19 open, 19-39 close). What
// triggers it is the subclass's ShouldOpen; Update drives the state machine once a frame.
//
// States: 0 closed, 1 opening, 2 open, 3 closing. Two time events on the first part move 1 -> 2 at
// frame 18 and 3 -> 0 at frame 38. A door goes before the scene that holds its parts.

#include "Utils/TuningControl.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <cstdint>
#include <string>
#include <vector>

class GeomObject;
class Scene;

class AutomaticDoors {
public:
    enum State : int32_t { kClosed = 0, kOpening = 1, kOpen = 2, kClosing = 3 };

    AutomaticDoors(const Scene& scene, const std::string& pattern);
    virtual ~AutomaticDoors();
    AutomaticDoors(const AutomaticDoors&) = delete;
    AutomaticDoors& operator=(const AutomaticDoors&) = delete;

    virtual bool ShouldOpen() = 0;

    // The frame numbers and, once, the two time events on the first part.
    void Init();
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);
    // One frame: asks ShouldOpen and starts the opening or closing segment when the wish changed.
    void Update();

    const std::vector<GeomObject*>& GetParts() const { return m_Parts; }
    // False for a door without parts: it has nothing to average, so nothing is ever near it.
    bool HasCentre() const { return m_bHasCentre; }
    const D3DXVECTOR3& GetCentre() const { return m_vCentre; }
    int32_t GetState() const { return m_State; }

    float m_fCheckRadius = 2.0f;
    float m_fAnimationSpeed = 1.0f;
    bool m_bDrawCheckSphere = false;  // kept for the tuning editor; nothing draws it
    uint32_t m_OpenStartFrame = 0, m_OpenEndFrame = 0;
    uint32_t m_CloseStartFrame = 0, m_CloseEndFrame = 0;

protected:
    // Whether the nearest trigger (distance from the centre) is inside the check radius.
    bool IsNear(float nearestDistance) const { return m_bHasCentre && nearestDistance < m_fCheckRadius; }

private:
    // Plays start..end frames on every part (with descendants), resuming mirrored by the carry-over.
    void PlaySegment(uint32_t startFrame, uint32_t endFrame, float carryOver);

    std::vector<GeomObject*> m_Parts;
    D3DXVECTOR3 m_vCentre{0, 0, 0};
    bool m_bHasCentre = false;
    int32_t m_State = kClosed;
    bool m_bEventsAdded = false;
    std::vector<TuningControl::CScopedLink> m_TuningLinks;
};

// The largest float: the distance to "nothing found".
inline constexpr float kNoTriggerDistance = 3.4028235e38f;
