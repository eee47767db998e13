#pragma once
// Every few group shots the camera control inserts a tracking shot: the scene camera
// "Camera_tracking" follows a moving car or the boat from behind and slightly above, for a random
// time, and then hands back to the camera groups. A target is only taken when it will stay on its
// path for the whole shot, away from the path's ends.

#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "scenery/VellmoorCameraControl.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

class CTrackingCamera : public VellmoorCameraControl::CustomCamera {
public:
    // Something the camera can follow. The scene's Z axis points up.
    class Target {
    public:
        explicit Target(CTimer* clock = GetGlobalTimer());
        Target(const Target&) = delete;
        Target& operator=(const Target&) = delete;

        virtual D3DXVECTOR3 GetPosition() = 0;
        virtual ~Target();
        // True starts the shot's clock at -duration.
        virtual void SetActive(bool active);
        // Draws a new duration and tells whether the target can carry a shot of it now.
        virtual bool CanStart() = 0;
        // The direction of travel, normalised.
        virtual D3DXVECTOR3 GetDirection() = 0;
        virtual void RegisterTuning(TuningControl& tuning, const std::string& prefix);

        // The point the camera looks at: the position moved by the target offset (x backwards,
        // y sideways, z up).
        D3DXVECTOR3 GetLookAtPoint();
        // duration := a random value between duration min and max.
        void DrawDuration();
        // The shot of an active target lasts while its clock is below 0.
        bool HasTimeLeft() { return m_Timer.GetTime() < 0.0; }

        // Whether a car at distance d along a path of the given length, driving at 75% of its top
        // speed for the duration, stays between the skips at the path's ends.
        static bool CarPathAllows(float distance, float maxSpeed, float duration, float pathLength, float skipStart,
                                  float skipEnd);
        // The same for a vehicle at its own speed for the whole duration.
        static bool VehiclePathAllows(float distance, float speed, float duration, float pathLength, float skipStart,
                                      float skipEnd);

        bool m_bActive = false;
        CLocalTimer m_Timer;
        float m_DurationMin = 10.0f;
        float m_DurationMax = 15.0f;
        float m_Duration = 0.0f;
        D3DXVECTOR3 m_Displacement{5.0f, 1.0f, 0.5f};  // back, side, up
        D3DXVECTOR3 m_TargetOffset{0.0f, 0.0f, 0.0f};

    protected:
        std::vector<TuningControl::CScopedLink> m_Links;
    };

    // A target that rides a path: a shot is only taken while it stays clear of the path's ends, which
    // the tuning keys prefix + ".PathSkipStart" / ".PathSkipEnd" give.
    class PathTarget : public Target {
    public:
        using Target::Target;
        // The base keys, then the two skips.
        void RegisterTuning(TuningControl& tuning, const std::string& prefix) override;
        // The X axis of a world matrix, normalised: the way a vehicle's object faces.
        static D3DXVECTOR3 ForwardAxisOf(const D3DXMATRIX& world);

        float m_PathSkipStart = 30.0f;
        float m_PathSkipEnd = 40.0f;
    };

    explicit CTrackingCamera(Camera* camera, CTimer* clock = GetGlobalTimer());
    ~CTrackingCamera() override;

    Camera* GetCamera() override { return m_pCamera; }
    // Picks a target for a new shot; false while a target is current or when none is suitable.
    bool PickTarget() override;
    bool IsActive() override { return m_bActive; }
    float GetDuration() override;

    // Every frame: glides toward the target, or drops it once its shot is over.
    void Update();
    void SetTarget(std::shared_ptr<Target> target);
    // The first target in a random order whose CanStart holds.
    std::shared_ptr<Target> FindSuitableTarget(const std::vector<std::shared_ptr<Target>>& targets);
    // Where the camera sits behind the current target; (0, 0, 0) without one.
    D3DXVECTOR3 ComputeCameraPosition();
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);

    Camera* m_pCamera = nullptr;
    std::shared_ptr<Target> m_pCurrentTarget;
    std::vector<std::shared_ptr<Target>> m_BoatTargets;  // high priority
    std::vector<std::shared_ptr<Target>> m_CarTargets;
    D3DXVECTOR3 m_LookAtPoint{0.0f, 0.0f, 0.0f};
    float m_FieldOfView = 0.0f;  // degrees
    float m_PositionFactor = 0.03f;
    float m_TargetFactor = 0.1f;
    bool m_bActive = false;
    int32_t m_HighPriorityProbability = 75;  // percent
    CLocalTimer m_Timer;

private:
    // Points the camera from the position at the look-at point.
    void Aim(const D3DXVECTOR3& position);

    std::vector<TuningControl::CScopedLink> m_Links;
};
