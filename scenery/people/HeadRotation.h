#pragma once
// People looking around: a modifier of a head bone that now and then turns the head toward a look
// target (a random direction ahead, a marked scene object, or the camera), holds the look for a few
// seconds and turns back, within horizontal and vertical limits.
//
// Three layers: HeadRotationModifier (random looks), TargetedHeadRotationModifier (prioritised groups
// of targets in a view cone), CameraAwareTargetedHeadRotationModifier (the camera as a target).

#include "Scene/Object.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "scenery/vehicles/RandomSelector.h"

#include <string>
#include <vector>

class HeadRotationModifier : public ObjectModifier {
public:
    explicit HeadRotationModifier(Object* reference);

    void Apply(Object* object) override;
    virtual void ChooseLookDirection(Object* reference);
    virtual D3DXVECTOR3 GetTargetPosition();
    // Registers the keys under the prefix; every link runs at once, so the fields take the file's values.
    virtual void RegisterTuning(TuningControl& tuning, const std::string& prefix);

    // The rotation toward the current look, and whether the look lies beyond a limit.
    D3DXQUATERNION ComputeTargetRotation(Object* reference, bool* outOfLimits);

    struct Axes {
        D3DXVECTOR3 forward, yaw, pitch;
    };
    Axes AxesOf(const Object* reference) const;

    Object* m_pReference;
    D3DXVECTOR3 m_LookPoint{0, 0, 0};
    D3DXQUATERNION m_CurrentRotation{0, 0, 0, 1};
    float m_fMinLookTime = 3.0f;
    float m_fMaxLookTime = 5.0f;
    float m_fMinRest = 1.0f;
    float m_fMaxRest = 3.0f;
    float m_fRest = 0.0f;
    bool m_bLooking = false;
    CLocalTimer m_LookTimer;
    float m_fRotationSpeedFactor = 0.02f;
    float m_fVertLimit = 60.0f;
    float m_fHorizLimit = 80.0f;
    bool m_bHasReference;
    bool m_bDrawDebugInfo = false;

protected:
    void DrawRest();
    void StartLook();
    std::vector<TuningControl::CScopedLink> m_Links;
};

class TargetedHeadRotationModifier : public HeadRotationModifier {
public:
    explicit TargetedHeadRotationModifier(Object* reference) : HeadRotationModifier(reference) {}

    void AddTarget(Object* target) { m_Groups[1].Add(target); }
    void ChooseLookDirection(Object* reference) override;
    D3DXVECTOR3 GetTargetPosition() override;
    void RegisterTuning(TuningControl& tuning, const std::string& prefix) override;
    Object* SelectTarget(Object* reference, int group);
    // The groups in their order; without an acceptable target, the random look (which starts its
    // own look). True when a target was chosen.
    bool ChooseTargetOrRandomLook(Object* reference);

    CRandomSelector<Object*> m_Groups[3];
    Object* m_pCurrentTarget = nullptr;
    float m_fTargetAngleLimit = 60.0f;
    float m_fTargetMinDistance = 2.0f;
    float m_fTargetMaxDistance = 20.0f;
    float m_fHighGroupThreshold = 0.7f;
};

class CameraAwareTargetedHeadRotationModifier : public TargetedHeadRotationModifier {
public:
    explicit CameraAwareTargetedHeadRotationModifier(Object* reference) : TargetedHeadRotationModifier(reference) {}

    void ChooseLookDirection(Object* reference) override;
    D3DXVECTOR3 GetTargetPosition() override;
    void RegisterTuning(TuningControl& tuning, const std::string& prefix) override;

    bool m_bTrackingCamera = false;
    float m_fCameraMinDistance = 1.0f;
    float m_fCameraMaxDistance = 20.0f;
    float m_fCameraTrackingProbability = 0.2f;
};

// Within min..max of origin and no more than angle degrees off direction (a unit vector).
bool IsInViewCone(const D3DXVECTOR3& point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float angle,
                  float minimum, float maximum);

// The look pitch draws from one normal distribution (mean 0, deviation 0.1) over g_HeadRotationRandom,
// shared by every head; tests reset it after seeding the engine.
float NextHeadPitchDraw();
void ResetHeadPitchDraws();
